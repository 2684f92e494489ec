// What the speech layer makes of a text before an engine speaks it: long
// words in letter groups, the scripts a voice can read, the least time a text
// can take, and the pieces a chunk is spoken in.

#include "speech/LongWords.h"
#include "speech/PauseMarkup.h"
#include "speech/SampleSink.h"
#include "speech/ScriptCheck.h"
#include "speech/Segmenter.h"
#include "speech/SpeechPieces.h"
#include "speech/SpeechTime.h"
#include "speech/VoiceCatalogue.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <functional>

using namespace lectorix;
using namespace lectorix::test;

namespace {

// Appends `unit` n times, so n of zero or less gives an empty string; the expected values below
// are built with it rather than written out.
QString Times(const QString& unit, int n) {
    QString out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

// `letters` letters a to z, the same on every run.
QString Letters(int letters, quint32 seed = 7) {
    // A fixed seed gives the same sequence each run, so Letters(101) starts with the same 100
    // letters as Letters(100), and expected values can be rebuilt by calling it again.
    QRandomGenerator random(seed);
    QString out;
    // bounded(26) yields 0 to 25, which added to 'a' stays within a to z, so every character is a
    // letter of one script.
    for (int i = 0; i < letters; ++i) out += QChar(u'a' + int(random.bounded(26)));
    return out;
}

// Sample sentences, one per script, shared by the long-word, script, letter-count and spoken
// tests; kEmoji holds only emoji, digits and punctuation, which CountLetters counts as zero.
const QString kEnglish = QStringLiteral(
    "The quick brown fox jumps over the lazy dog and then it runs away into the forest.");
const QString kHebrew =
    QStringLiteral("שלום עולם, זהו משפט בעברית שנכתב כדי לבדוק את המנוע הקולי היום.");
const QString kArabic =
    QStringLiteral("مرحبا بالعالم، هذه جملة باللغة العربية كتبت لاختبار محرك الكلام اليوم.");
const QString kRussian =
    QStringLiteral("Привет мир, это предложение на русском языке для проверки речи сегодня.");
const QString kGreek =
    QStringLiteral("Γεια σου κόσμε, αυτή είναι μια πρόταση στα ελληνικά για δοκιμή σήμερα.");
const QString kChinese =
    QStringLiteral("你好世界，这是一个用中文写的句子，用来测试语音引擎的效果。");
const QString kKana =
    QStringLiteral("こんにちは、これはおんせいエンジンをテストするためのぶんしょうです。");
const QString kEmoji =
    QStringLiteral("😀😀😀 🎉🎉 👍👍👍 ❤️❤️ 2024, 3.5 !?");

}  // namespace

// --- long words ---------------------------------------------------------------

struct LongWordCase {
    // Shown as the test's name and in its printed value.
    const char* name;
    // Input and expectation are functions, so strings such as Letters(20000) are built only when
    // their case runs.
    std::function<QString()> input;
    std::function<QString()> expected;
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const LongWordCase& c, std::ostream* os) {
    *os << c.name;
}

class LongWordsTest : public testing::TestWithParam<LongWordCase> {};

TEST_P(LongWordsTest, LongerThanAHundredLettersGoesInGroupsOfTen) {
    // Each call to the generator builds the string afresh; the seeded Letters makes the two calls
    // agree.
    const QString input = GetParam().input();
    const QString out = SplitLongWords(input);
    EXPECT_EQ(out, GetParam().expected());
    // Nothing is lost or added but spaces.
    EXPECT_EQ(QString(out).remove(u' '), QString(input).remove(u' '));
}

// The first two cases are the boundary: 100 letters stay one word, and only from 101 letters on
// does the split start.
INSTANTIATE_TEST_SUITE_P(
    Words, LongWordsTest,
    testing::Values(
        LongWordCase{"ordinary text", [] { return kEnglish; }, [] { return kEnglish; }},
        LongWordCase{"a hundred letters", [] { return Letters(100); }, [] { return Letters(100); }},
        LongWordCase{"a hundred and one",
                     [] { return QStringLiteral("x ") + Letters(101) + QStringLiteral(" y"); },
                     [] {
                         // Rebuilds the same 101 letters the input uses, then inserts the spaces
                         // the split should produce.
                         QString w = Letters(101);
                         // Inserts at 100, 90, ..., 10, from the back, so each insertion leaves
                         // the earlier positions unshifted; 101 letters become ten groups of ten
                         // and a last group of one.
                         for (int at = 100; at > 0; at -= 10) w.insert(at, u' ');
                         return QStringLiteral("x ") + w + QStringLiteral(" y");
                     }},
        LongWordCase{"digits count with the letters",
                     [] { return Times(QStringLiteral("ab12345678"), 11); },
                     [] { return Times(QStringLiteral("ab12345678 "), 11).chopped(1); }},
        LongWordCase{"pause commas and marks stay where they are",
                     [] {
                         // 110 letters between a leading mark and trailing commas and a mark; the
                         // expected value has ten groups of ten, then the eleventh group with the
                         // commas still attached and the marks unmoved.
                         return QStringLiteral("\f") + Times(QStringLiteral("abcde"), 22) +
                                QStringLiteral(",,, next,,.\f");
                     },
                     [] {
                         return QStringLiteral("\f") + Times(QStringLiteral("abcdeabcde "), 10) +
                                QStringLiteral("abcdeabcde,,, next,,.\f");
                     }},
        LongWordCase{"combining marks stay on their letter",
                     [] { return Times(QStringLiteral("e\u0301"), 101); },
                     [] {
                         // 101 letters each with a combining accent, 202 code units; the groups
                         // count letter and accent as one, so no accent starts a group.
                         return Times(Times(QStringLiteral("e\u0301"), 10) + u' ', 10) +
                                QStringLiteral("e\u0301");
                     }},
        LongWordCase{"letters beyond 16 bits stay whole",
                     [] { return Times(QStringLiteral("\U0002028E"), 101); },
                     [] {
                         // Each of these letters is a surrogate pair of two code units; ten
                         // letters per group shows the count is by letter and no pair is split.
                         return Times(Times(QStringLiteral("\U0002028E"), 10) + u' ', 10) +
                                QStringLiteral("\U0002028E");
                     }},
        LongWordCase{"empty", [] { return QString(); }, [] { return QString(); }}),
    [](const testing::TestParamInfo<LongWordCase>& info) {
        // gtest names allow only letters, digits and underscores, so every other character of the
        // case name is dropped.
        return QString::fromUtf8(info.param.name)
            .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QString())
            .toStdString();
    });

// 20000 letters in groups of kLetterGroup give exactly 2000 words only if each group is 10 long,
// and the loop checks every word, including the last.
TEST(LongWordsTest, TwentyThousandLettersBecomeTwoThousandWords) {
    const QString out = SplitLongWords(Letters(20000));
    const QStringList words = out.split(u' ');
    EXPECT_EQ(words.size(), 2000);
    for (const QString& w : words) ASSERT_EQ(w.size(), kLetterGroup);
}

// --- letters and time -----------------------------------------------------------

TEST(SpeechTimeTest, OnlyLettersOfAScriptCount) {
    // Digits, commas, the full stop, spaces and the form feed are not letters; only a, b and c
    // count.
    EXPECT_EQ(CountLetters(u"abc 123 ,,. \f"), 3);
    EXPECT_EQ(CountLetters(kEmoji), 0);
    // e with a combining accent, t, and the precomposed é: three letters, because the accent
    // counts as none.
    EXPECT_EQ(CountLetters(u"e\u0301t\u00e9"), 3);  // the combining accent is no letter
    // A surrogate-pair Han letter and a single-unit one count as one letter each, not by code
    // units.
    EXPECT_EQ(CountLetters(u"\U0002028E\u4F60"), 2);
    EXPECT_EQ(CountLetters(kHebrew), 50);
    EXPECT_EQ(CountLetters(QString()), 0);
}

// Letter count, rate, and the expected least number of seconds.
struct FewestCase {
    qsizetype letters;
    int rate;
    double seconds;
};
void PrintTo(const FewestCase& c, std::ostream* os) {
    *os << c.letters << " letters at rate " << c.rate;
}

class FewestSecondsTest : public testing::TestWithParam<FewestCase> {};

// A quarter of the time at 5.3 letters for each of espeak-ng's words a minute.
TEST_P(FewestSecondsTest, AQuarterOfTheNormalTimeAtTheRatesWordsPerMinute) {
    // Worked example: 1000 letters are 1000 / 5.3 = 188.7 words; at rate 0, 175 words a minute,
    // that is 64.7 s, and a quarter is 16.17 s. Zero or negative letters give 0.
    EXPECT_NEAR(FewestSpeechSeconds(GetParam().letters, GetParam().rate), GetParam().seconds, 0.01);
}

// The comments give the words a minute the test takes for each rate; the mapping from rate to
// words a minute is not evenly spaced, so the cases sample both ends and a middle value.
INSTANTIATE_TEST_SUITE_P(Rates, FewestSecondsTest,
                         testing::Values(FewestCase{0, 0, 0}, FewestCase{-5, 0, 0},
                                         FewestCase{1000, 0, 16.17},    // 175 words a minute
                                         FewestCase{1000, -10, 35.38},  // 80
                                         FewestCase{1000, -3, 22.46},   // 126
                                         FewestCase{1000, 10, 6.29},    // 450
                                         FewestCase{5000, 0, 80.86}));

// --- scripts ------------------------------------------------------------------------

struct ScriptCase {
    const char* name;
    QString sample;
    const char* language;
    const char* engine;
    // readable is what the voice is expected to say; unreadable is the share of letters it cannot
    // read.
    bool readable;
    double unreadable;
    // Name of the script the sample is judged to be in; empty when the sample has no letters.
    const char* script;
    const char* firstReader;  // "" : none
};
void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptCheckTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptCheckTest, TellsWhetherTheVoiceReadsTheSample) {
    const ScriptCase& c = GetParam();
    const ScriptVerdict v =
        CheckScript(c.sample, QString::fromUtf8(c.language), QString::fromUtf8(c.engine));
    EXPECT_EQ(v.readable, c.readable);
    EXPECT_NEAR(v.unreadableShare, c.unreadable, 0.01);
    EXPECT_EQ(v.script, QString::fromUtf8(c.script));
    // value(0) gives an empty string when there are no readers, which matches the "" cases; on
    // failure the full reader list is printed.
    EXPECT_EQ(v.readers.value(0), QString::fromUtf8(c.firstReader))
        << v.readers.join(u' ').toStdString();
    // A sample has no letters exactly when no script is expected, as with kEmoji and the empty
    // string.
    EXPECT_EQ(v.letters == 0, !*c.script);
    // The VoiceInfo overload, given the same engine and language and a made-up id and name, must
    // give the same unreadable share.
    EXPECT_EQ(
        CheckScript(c.sample, VoiceInfo{QStringLiteral("v"), QStringLiteral("V"),
                                        QString::fromUtf8(c.engine), QString::fromUtf8(c.language)})
            .unreadableShare,
        v.unreadableShare);
}

// Mostly English with some Hebrew, and the other way round.
const QString kMostlyEnglish = kEnglish + u' ' + kEnglish + u' ' + kHebrew;
// Against the cases below, mostly English stays readable with 0.28 of its letters unreadable,
// while mostly Hebrew, 0.70 unreadable, does not.
const QString kMostlyHebrew = kHebrew + u' ' + kHebrew + u' ' + kHebrew + u' ' + kEnglish;

// Across the cases, flite reads only Latin whatever its language tag, a language written in
// another script spells out Latin rather than reading it, and a "-latn" or pinyin tag turns a
// language to Latin letters.
INSTANTIATE_TEST_SUITE_P(
    Samples, ScriptCheckTest,
    testing::Values(
        ScriptCase{"flite reads English", kEnglish, "en-us", "flite", true, 0, "Latin", "en"},
        ScriptCase{"flite skips Hebrew", kHebrew, "en-us", "flite", false, 1, "Hebrew", "he"},
        ScriptCase{"flite skips Arabic", kArabic, "en-us", "flite", false, 1, "Arabic", "ar"},
        ScriptCase{"emoji and digits are nothing to read", kEmoji, "en-us", "flite", true, 0, "",
                   ""},
        ScriptCase{"nothing at all", QString(), "he", "espeak-ng", true, 0, "", ""},
        ScriptCase{"a little Hebrew in English", kMostlyEnglish, "en-us", "flite", true, 0.28,
                   "Latin", "en"},
        ScriptCase{"a little English in Hebrew", kMostlyHebrew, "en-us", "flite", false, 0.70,
                   "Hebrew", "he"},
        ScriptCase{"Russian reads Cyrillic", kRussian, "ru", "espeak-ng", true, 0, "Cyrillic",
                   "ru"},
        ScriptCase{"English spells Cyrillic", kRussian, "en-gb-x-rp", "espeak-ng", false, 1,
                   "Cyrillic", "ru"},
        ScriptCase{"Russian reads Latin too", kEnglish, "ru-lv", "espeak-ng", true, 0, "Latin",
                   "en"},
        ScriptCase{"Hebrew spells Latin", kEnglish, "he", "espeak-ng", false, 1, "Latin", "en"},
        ScriptCase{"Greek", kGreek, "el", "espeak-ng", true, 0, "Greek", "el"},
        ScriptCase{"Mandarin reads Han", kChinese, "cmn", "espeak-ng", true, 0, "Han", "cmn"},
        ScriptCase{"pinyin is Latin", kChinese, "cmn-latn-pinyin", "espeak-ng", false, 1, "Han",
                   "cmn"},
        ScriptCase{"Japanese reads kana", kKana, "ja", "espeak-ng", true, 0, "Hiragana", "ja"},
        ScriptCase{"Japanese spells kanji", kChinese, "ja", "espeak-ng", false, 1, "Han", "cmn"},
        ScriptCase{"Persian in Latin letters", kArabic, "fa-latn", "espeak-ng", false, 1, "Arabic",
                   "ar"},
        ScriptCase{"Persian reads Arabic letters", kArabic, "fa", "espeak-ng", true, 0, "Arabic",
                   "ar"},
        ScriptCase{"an unknown language reads Latin", kEnglish, "xx", "espeak-ng", true, 0, "Latin",
                   "en"},
        ScriptCase{"flite is English whatever its language", kRussian, "ru", "flite", false, 1,
                   "Cyrillic", "ru"}),
    [](const testing::TestParamInfo<ScriptCase>& info) {
        return QString::fromUtf8(info.param.name)
            .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QString())
            .toStdString();
    });

// Mixed samples: a reader must read most of the letters, not just some of them.
TEST(ScriptCheckTest, ReadersOfAMixedTextReadMostOfIt) {
    // Japanese: kanji and kana; only the Japanese voice reads more than half.
    const QString japanese = QStringLiteral("日本語の文章をよみます、これはテストです。");
    // Kanji are Han and the rest kana; the Mandarin voice reads only the Han part, so the verdict
    // lists only "ja".
    const ScriptVerdict v = CheckScript(japanese, QStringLiteral("en-us"), QStringLiteral("flite"));
    EXPECT_FALSE(v.readable);
    EXPECT_EQ(v.readers, QStringList{QStringLiteral("ja")});
    // Serbian reads both of its alphabets.
    EXPECT_TRUE(CheckScript(kRussian + kEnglish, QStringLiteral("sr"), QStringLiteral("espeak-ng"))
                    .readable);
    // Every reader of Hebrew reads Hebrew.
    EXPECT_EQ(CheckScript(kHebrew, QStringLiteral("en"), {}).readers, QStringList{"he"});
}

TEST(ScriptCheckTest, TheVoiceThatReadsMostOfTheSample) {
    const QList<VoiceInfo> voices{
        {"flite/rms", "rms", "flite", "en-us"},  {"gmw/en-US", "English", "espeak-ng", "en-us"},
        {"sem/he", "Hebrew", "espeak-ng", "he"}, {"zle/ru", "Russian", "espeak-ng", "ru"},
        {"sem/ar", "Arabic", "espeak-ng", "ar"},
    };
    // The English sample is read by more than one voice here; the expected index 0 is the first in
    // the list.
    EXPECT_EQ(VoiceThatReads(kEnglish, voices), 0);
    EXPECT_EQ(VoiceThatReads(kHebrew, voices), 2);
    // The English voices read only the Latin half and the Hebrew and Arabic ones neither half, so
    // only the Russian voice, at index 3, reads most of it.
    EXPECT_EQ(VoiceThatReads(kRussian + kEnglish, voices), 3);  // reads both
    EXPECT_EQ(VoiceThatReads(kArabic, voices), 4);
    // No voice in the list reads Han, and an empty list has no voice at all: both give -1.
    EXPECT_EQ(VoiceThatReads(kChinese, voices), -1);
    // A sample with no letters counts as read by every voice, so the first voice is chosen.
    EXPECT_EQ(VoiceThatReads(kEmoji, voices), 0);
    EXPECT_EQ(VoiceThatReads(kEnglish, {}), -1);
}

TEST(ScriptCheckTest, NamesAndTheMessage) {
    EXPECT_EQ(CannotReadMessage(QStringLiteral("Hebrew")),
              QStringLiteral("the voice cannot read this text (Hebrew)"));
    EXPECT_EQ(ScriptName(QChar::Script_Latin), QStringLiteral("Latin"));
    EXPECT_EQ(ScriptName(QChar::Script_Han), QStringLiteral("Han"));
    // Names split at word boundaries, so CanadianAboriginal becomes two words.
    EXPECT_EQ(ScriptName(QChar::Script_CanadianAboriginal), QStringLiteral("Canadian Aboriginal"));
    EXPECT_EQ(ScriptName(QChar::Script_Vithkuqi), QStringLiteral("Vithkuqi"));
    // Common, a negative value and ScriptCount itself give an empty name rather than a name or a
    // crash.
    EXPECT_EQ(ScriptName(QChar::Script_Common), QString());
    EXPECT_EQ(ScriptName(QChar::Script(-1)), QString());
    EXPECT_EQ(ScriptName(QChar::ScriptCount), QString());
}

// --- pieces -----------------------------------------------------------------------

namespace {

// The form feed is whitespace to QChar, but it is the speech mark here, so it must not count as a
// blank a cut may follow.
bool IsBlank(QChar c) {
    return c.isSpace() && c != QChar(kSpeechMark);
}

// Chinese and Japanese stops, after which no space follows.
const QString kUnspacedStops = QStringLiteral("\u3002\uFF01\uFF1F\uFF0E\u3001\uFF0C\uFF1B");

// What holds for every cut: the pieces give back the text, none is empty, no
// cut falls inside a word or before a comma, no piece ends on a mark, and
// the pause mark-up of the pieces is that of the whole.
void ExpectGoodCuts(const QString& text, const QList<QString>& pieces) {
    // Joining the pieces in order must give the text back exactly: no character dropped, doubled
    // or moved.
    EXPECT_EQ(pieces.join(QString()), text);
    QByteArray markup;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& p = pieces[i];
        ASSERT_FALSE(p.isEmpty()) << i;
        // Pause mark-up for each piece, with marks removed; concatenated it must equal the mark-up
        // of the whole, so a cut neither adds nor drops a pause.
        markup += PauseSsml(QString(p).remove(QChar(kSpeechMark)), 100);
        // The last piece still adds its mark-up, but it has no following piece, so the cut checks
        // below are skipped for it.
        if (i + 1 == pieces.size()) break;
        // A cut follows a blank, or one of the stops that take no space; on failure the piece's
        // last 20 characters are printed.
        EXPECT_TRUE(IsBlank(p.back()) || kUnspacedStops.contains(p.back()))
            << i << ": " << p.right(20).toStdString();
        // The next piece starts on neither a blank nor a comma, so the blanks stay with the piece
        // before and pause commas stay with their word.
        EXPECT_FALSE(IsBlank(pieces[i + 1].front())) << i;
        EXPECT_NE(pieces[i + 1].front(), u',') << i;
        // A mark at the end of a piece would be spoken apart from the text it marks, so it must
        // start the next piece instead.
        EXPECT_NE(p.trimmed().back(), QChar(kSpeechMark)) << i;
    }
    EXPECT_EQ(markup, PauseSsml(QString(text).remove(QChar(kSpeechMark)), 100));
}

// Drops trailing blanks but keeps a trailing mark, so the ending checks see the last real
// character.
QString TrimmedEnd(const QString& piece) {
    QString s = piece;
    while (!s.isEmpty() && IsBlank(s.back())) s.chop(1);
    return s;
}

}  // namespace

struct PieceCase {
    const char* name;
    std::function<QString()> text;
    int rate;
    // The ending of every piece but the last (after its blanks): a sentence,
    // a clause (",", ";"), a word; or "" not to look.
    const char* ends;
    // Bounds on the number of pieces; 0 and 0 require that empty text gives no pieces at all.
    int fewest;
    int most;
    // The shortest piece, in estimated seconds; two espeak-ng cases pass that engine's own value.
    double shortest = kShortestPieceSeconds;
};
void PrintTo(const PieceCase& c, std::ostream* os) {
    *os << c.name << " at rate " << c.rate;
}

class PiecesTest : public testing::TestWithParam<PieceCase> {};

TEST_P(PiecesTest, CutWhereTheEnginePausesAnyway) {
    const PieceCase& c = GetParam();
    const QString text = c.text();
    // Each piece's length is judged by EstimatedSpeechSeconds at the same rate, so a slower rate
    // means fewer sentences fit a piece.
    const QList<QString> pieces = CutIntoPieces(text, c.rate, c.shortest);
    ExpectGoodCuts(text, pieces);
    EXPECT_GE(pieces.size(), c.fewest);
    EXPECT_LE(pieces.size(), c.most);
    // Only pieces before the last are checked, since the last piece holds whatever text remains.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString end = TrimmedEnd(pieces[i]);
        const double seconds = EstimatedSpeechSeconds(pieces[i], c.rate);
        const QString ends = QString::fromUtf8(c.ends);
        if (ends == u"sentence") {
            EXPECT_TRUE(QStringLiteral(".!?\u3002").contains(end.back()))
                << end.right(30).toStdString();
            // A cut at a sentence end must still leave at least the shortest length, so short
            // sentences are merged.
            EXPECT_GE(seconds, c.shortest) << i;
        } else if (ends == u"clause") {
            EXPECT_TRUE(QStringLiteral(",;").contains(end.back())) << end.right(30).toStdString();
            EXPECT_GE(seconds, c.shortest) << i;
        }
        if (!ends.isEmpty()) {
            // The longest length holds with 2 s of slack, since a piece may run past it to reach a
            // place where a cut is allowed; "word" cases check only this.
            EXPECT_LE(seconds, kLongestPieceSeconds + 2) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PiecesTest,
    testing::Values(
        PieceCase{"empty", [] { return QString(); }, 0, "", 0, 0},
        PieceCase{"only marks", [] { return QStringLiteral("\f\f\f"); }, 0, "", 1, 1},
        PieceCase{"only blanks", [] { return Times(QStringLiteral(" \r\n\n\t"), 5000); }, 0, "", 1,
                  1},
        PieceCase{"marks on lines of their own", [] { return QStringLiteral("\f\n\f\n\n\f"); }, 0,
                  "", 1, 1},
        PieceCase{"one short sentence", [] { return QStringLiteral("it rains.\n"); }, 0, "", 1, 1},
        // 300 sentences of 1 s: about 310 s in pieces of 15 to 16 s.
        PieceCase{"many short sentences are merged",
                  [] { return Times(QStringLiteral("it rains in the town. "), 300); }, 0,
                  "sentence", 18, 22},
        PieceCase{
            "lines of a chunk",
            [] { return Times(QStringLiteral("the quick brown fox jumps.\nover the dog\n"), 80); },
            0, "sentence", 5, 12},
        // One sentence of 600 words with a comma every 12: cut at commas.
        PieceCase{"a sentence longer than a piece",
                  [] {
                      // No stop until the end, so the only places to cut are the commas and the
                      // spaces.
                      return Times(QStringLiteral("the old man walks to the mill by the river and "
                                                  "back, "),
                                   50) +
                             QStringLiteral("home.");
                  },
                  0, "clause", 3, 12},
        PieceCase{"a text without any stop",
                  [] { return Times(QStringLiteral("word and another word "), 300); }, 0, "word", 5,
                  12},
        PieceCase{"pause commas of every kind",
                  [] {
                      // PrepareLineForSpeech adds pause commas of every kind; the cut must keep
                      // them with their word, so only the general rules are checked.
                      return PrepareLineForSpeech(
                          Times(QStringLiteral("In 1984, it rained 3.5 days. Why? Now! "), 40),
                          PauseCounts{3, 3, 3, 3});
                  },
                  0, "", 5, 100},
        PieceCase{"slow speech makes shorter pieces",
                  [] { return Times(QStringLiteral("it rains in the town. "), 300); }, -10,
                  "sentence", 38, 46},
        PieceCase{"espeak-ng's pieces are longer",
                  [] { return Times(QStringLiteral("it rains in the town. "), 300); }, 0,
                  "sentence", 7, 8, ShortestPieceSeconds(QStringLiteral("espeak-ng"))},
        PieceCase{"espeak-ng's sentence longer than a piece",
                  [] {
                      return Times(QStringLiteral("the old man walks to the mill by the river and "
                                                  "back, "),
                                   50) +
                             QStringLiteral("home.");
                  },
                  0, "clause", 2, 6, ShortestPieceSeconds(QStringLiteral("espeak-ng"))},
        PieceCase{"fast speech makes longer pieces",
                  [] { return Times(QStringLiteral("it rains in the town. "), 300); }, 10,
                  "sentence", 6, 8},
        PieceCase{"Han counts as syllables",
                  [] { return Times(QStringLiteral("这是一个句子。"), 200); }, 0, "sentence", 22,
                  28},
        PieceCase{"a word of twenty thousand letters stays whole",
                  [] {
                      // A 20000-letter word is one word to the cutter: there are at most three
                      // pieces, and none is cut inside the word.
                      return QStringLiteral("before it. ") + Letters(20000) +
                             QStringLiteral(" after it.");
                  },
                  0, "", 1, 3}),
    [](const testing::TestParamInfo<PieceCase>& info) {
        // The rate's sign is added to the name, Slow or Fast, so the name also shows the rate.
        return QString::fromUtf8(info.param.name)
                   .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QString())
                   .toStdString() +
               (info.param.rate < 0   ? "Slow"
                : info.param.rate > 0 ? "Fast"
                                      : "");
    });

TEST(PiecesTest, MarksStayWithTheTextAfterThemAndInOrder) {
    QString text;
    // Twelve chapters, each opened by a mark and a heading, then twelve short sentences.
    for (int chapter = 0; chapter < 12; ++chapter)
        text += QStringLiteral("\fchapter %1\n").arg(chapter) +
                Times(QStringLiteral("it rains in the town.\n"), 12);
    // The two-argument call uses the default shortest piece.
    const QList<QString> pieces = CutIntoPieces(text, 0);
    ExpectGoodCuts(text, pieces);
    ASSERT_GT(pieces.size(), 5);
    int chapter = 0;
    // Each mark found must be followed by the next chapter's heading, in order; a mark cut from
    // its heading or out of order fails here.
    for (const QString& p : pieces)
        for (qsizetype at = p.indexOf(QChar(kSpeechMark)); at >= 0;
             at = p.indexOf(QChar(kSpeechMark), at + 1))
            EXPECT_TRUE(p.mid(at).startsWith(QStringLiteral("\fchapter %1\n").arg(chapter++)));
    // Reaching 12 shows every mark came through exactly once.
    EXPECT_EQ(chapter, 12);
}

TEST(PiecesTest, TheWordOfTwentyThousandLettersIsInOnePiece) {
    const QString word = Letters(20000);
    const QString text = Times(QStringLiteral("it rains in the town. "), 20) + word +
                         Times(QStringLiteral(" it rains in the town."), 20);
    const QList<QString> pieces = CutIntoPieces(text, 0);
    ExpectGoodCuts(text, pieces);
    // The long word must occur whole in exactly one piece, not split across two.
    EXPECT_EQ(std::count_if(pieces.begin(), pieces.end(),
                            [&](const QString& p) { return p.contains(word); }),
              1);
}

TEST(PiecesTest, ALastPieceTooShortJoinsTheOneBefore) {
    // 8 sentences of about 2.1 s: one piece of 16 s and one of 2 s would be cut.
    const QString text = Times(QStringLiteral("it rains in the town. "), 9);
    // Nine sentences, the last one too short to stand alone as a piece, so the whole text stays
    // one piece.
    EXPECT_EQ(CutIntoPieces(text, 0), QList<QString>{text});
}

// --- heard through the real helper ------------------------------------------------

namespace {

struct Spoken {
    double seconds = 0;
    // Marks as the tool writes them; the tests divide them by 22050 to get seconds.
    QList<qint64> marks;
};

// The text spoken by lectorix-speak into a WAV file, with its marks.
Spoken Speak(const QString& text, const QString& voice, int rate) {
    // A fresh folder for each call, so the files of one call are not read by another.
    const QString folder = NewFolder(QStringLiteral("heard"));
    const QString txt = folder + QStringLiteral("/t.txt");
    const QString wav = folder + QStringLiteral("/t.wav");
    const QString marks = folder + QStringLiteral("/t.marks");
    WriteFile(txt, text.toUtf8());
    // Without a voice the --voice flag is left out and the tool picks its own voice.
    QStringList args{QStringLiteral("--rate"), QString::number(rate)};
    if (!voice.isEmpty()) args << QStringLiteral("--voice") << voice;
    QByteArray err;
    // "--" comes before the text file so its path is not read as an option; a non-zero exit fails
    // the test and prints the tool's error output.
    EXPECT_EQ(RunTool(BinDir() + QStringLiteral("/lectorix-speak"),
                      args << QStringLiteral("--wav") << wav << QStringLiteral("--marks") << marks
                           << QStringLiteral("--") << txt,
                      nullptr, &err),
              0)
        << err.toStdString();
    // Duration comes from the WAV header; marks are read one number per line, skipping the empty
    // line after the last newline.
    Spoken s{ReadWavInfo(wav).seconds(), {}};
    for (const QByteArray& line : ReadFile(marks).split('\n'))
        if (!line.isEmpty()) s.marks << line.toLongLong();
    return s;
}

const char* VoiceName(const char* voice) {
    // Only for printing: the empty voice, which means espeak-ng's voice of the language, is shown
    // as "espeak-ng".
    return *voice ? voice : "espeak-ng";
}

// The id of espeak-ng's voice of the language, for a language code.
QString EspeakVoiceOf(const QString& language) {
    // The first catalogue voice whose engine is espeak-ng and whose language matches exactly.
    for (const VoiceInfo& v : CreateVoiceCatalogue()->voices())
        if (v.engine == QStringLiteral("espeak-ng") && v.language == language) return v.id;
    // Records a failure but returns an empty id, so the case goes on and Speak runs without
    // --voice.
    ADD_FAILURE() << "no espeak-ng voice for " << language.toStdString();
    return {};
}

}  // namespace

struct HeardCase {
    const char* voice;  // a flite voice, or "" for espeak-ng's voice of the language
    const char* language;
    QString text;
    int rate;
};
void PrintTo(const HeardCase& c, std::ostream* os) {
    *os << VoiceName(c.voice) << " at rate " << c.rate << ": " << c.text.left(12).toStdString();
}

class FewestSecondsHeardTest : public testing::TestWithParam<HeardCase> {};

// What a voice reads takes twice the fewest seconds and more; what it cannot
// read, less than them: the check after speaking tells the two apart.
TEST_P(FewestSecondsHeardTest, AVoiceThatCannotReadTheTextFallsShortOfIt) {
    const HeardCase& c = GetParam();
    const QString language = QString::fromUtf8(c.language);
    // An empty voice means espeak-ng's voice of the language, and the engine passed to CheckScript
    // follows the same choice.
    const QString voice = *c.voice ? QString::fromUtf8(c.voice) : EspeakVoiceOf(language);
    // Ten copies make the sample long enough that the spoken time stands clearly above or below
    // the bound.
    const QString text = Times(c.text + u' ', 10);
    const ScriptVerdict verdict = CheckScript(
        text, language, *c.voice ? QStringLiteral("flite") : QStringLiteral("espeak-ng"));
    // Fewest seconds is a quarter of the normal time, so a voice that reads the text should take
    // about four times that; the check asks only for more than twice.
    const double fewest = FewestSpeechSeconds(CountLetters(text), c.rate);
    const double seconds = Speak(text, voice, c.rate).seconds;
    if (verdict.readable)
        EXPECT_GT(seconds, 2 * fewest);
    else
        EXPECT_LT(seconds, fewest);
}

INSTANTIATE_TEST_SUITE_P(
    Voices, FewestSecondsHeardTest,
    testing::Values(HeardCase{"", "en-us", kEnglish, -10}, HeardCase{"", "en-gb", kEnglish, 0},
                    HeardCase{"", "en-us", kEnglish, 10},
                    HeardCase{"flite/rms", "en-us", kEnglish, -10},
                    HeardCase{"flite/rms", "en-us", kEnglish, 0},
                    HeardCase{"flite/kal16", "en-us", kEnglish, 10},
                    HeardCase{"flite/rms", "en-us", kHebrew, 0},
                    HeardCase{"flite/slt", "en-us", kArabic, 10},
                    HeardCase{"flite/awb", "en-us", kChinese, -10},
                    HeardCase{"", "he", kHebrew, 10}, HeardCase{"", "ar", kArabic, 10},
                    HeardCase{"", "ru", kRussian, 10}, HeardCase{"", "cmn", kChinese, 10},
                    HeardCase{"", "ja", kKana, 10}, HeardCase{"", "el", kGreek, 10}));

class PiecesHeardTest : public testing::TestWithParam<const char*> {};

// The pieces spoken one by one and joined last as long as the whole, and
// each mark falls where it falls in the whole.
TEST_P(PiecesHeardTest, JoinedTheySoundAsTheWhole) {
    QString text;
    const QString line = QStringLiteral(
        "The baker lights his oven before anyone else is awake, "
        "and by six o clock the bread is done.");
    for (int chapter = 0; chapter < 4; ++chapter)
        text += QStringLiteral("\fChapter %1.\n").arg(chapter + 1) + Times(line + u'\n', 6);
    QString chunk;
    // Each line is prepared on its own and joined with newlines, as a chunk is built before
    // speaking.
    for (const QString& l : text.split(u'\n'))
        chunk += PrepareLineForSpeech(l, PauseCounts{1, 1, 0, 0}) + u'\n';
    const QList<QString> pieces = CutIntoPieces(chunk, 0);
    ASSERT_GE(pieces.size(), 4);

    const QString voice = QString::fromUtf8(GetParam());
    const Spoken whole = Speak(chunk, voice, 0);
    double joined = 0;
    QList<double> marks;
    for (const QString& piece : pieces) {
        // Each piece is spoken on its own; its mark times are offset by the length of the pieces
        // before it, so they can be set against the whole.
        const Spoken s = Speak(piece, voice, 0);
        for (const qint64 m : s.marks) marks << joined + double(m) / 22050;
        joined += s.seconds;
    }
    // flite pauses a little more between pieces than between its sentences.
    EXPECT_NEAR(joined, whole.seconds, whole.seconds * 0.03);
    // Cutting must not lose or repeat a mark, so the counts must match before the positions are
    // compared.
    ASSERT_EQ(marks.size(), whole.marks.size());
    for (qsizetype i = 0; i < marks.size(); ++i) {
        const double at = double(whole.marks[i]) / 22050;
        // Half a second plus 3% of the position, so later marks may drift further as pauses
        // between pieces add up.
        EXPECT_NEAR(marks[i], at, 0.5 + at * 0.03) << "mark " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, PiecesHeardTest, testing::Values("", "flite/rms"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // An empty parameter means espeak-ng; the suffix keeps the two cases'
                             // names apart.
                             return std::string(*info.param ? "flite" : "espeak");
                         });
