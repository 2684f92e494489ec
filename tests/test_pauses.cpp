/*
 * Checks the pause mark-up and what it does to speech at three depths. PauseSsml is checked on
 * fixed strings, and SpeechPieceEnd on long texts, where each piece must mark up the same way the
 * whole text does. HelperSeconds writes two sentences, cuts them with CutTextFileFSO under one
 * kind of pause and times the WAV that lectorix-speak makes, so that each pause level can be
 * measured across rates and voices. The last suite drives lectorix-cli from a PDF to an MP3 for
 * each pause kind.
 */
#include "speech/PauseMarkup.h"
#include "speech/Segmenter.h"
#include "support/Cases.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QProcess>

using namespace lectorix;
using namespace lectorix::test;

// --- the mark-up -----------------------------------------------------------

// With a pause of 100 ms: a run of n commas holds n x 100 ms, and a sentence
// end's own pause adds 150 ms.
class PauseSsmlTest : public testing::TestWithParam<StringCase> {};

// Both sides are turned into QString so that a failure prints readable text rather than bytes.
TEST_P(PauseSsmlTest, ARunOfCommasIsThatManyPauses) {
    EXPECT_EQ(QString::fromUtf8(PauseSsml(QString::fromUtf8(GetParam().input), 100)),
              QString::fromUtf8(GetParam().expected));
}

// Under the 100 ms rule, "end,,.\nnext" holds two commas (200 ms) plus the period's 150 ms, so it
// gets 350 ms after the moved period; a period with no comma before it gets no break. A lone comma
// between digits becomes a pause unless three digits follow as a thousands group, so "1,0000" gets
// one and "12,345,678" gets none. A lone comma straight before a letter is marked too. Ampersand
// and angle brackets are escaped, and the long row expects a single 2000 ms break.
INSTANTIATE_TEST_SUITE_P(
    Texts, PauseSsmlTest,
    testing::Values(
        StringCase{"hello, world", "hello, world"},  // an ordinary comma stays one
        StringCase{"hello,, world", "hello,<break time=\"200ms\"/> world"},
        StringCase{"a,,, b,,,, c", "a,<break time=\"300ms\"/> b,<break time=\"400ms\"/> c"},
        StringCase{"end. next\nlast.\n", "end. next\nlast.\n"},
        StringCase{"end,. next", "end.<break time=\"250ms\"/> next"},
        StringCase{"end,,.\nnext", "end.<break time=\"350ms\"/>\nnext"},
        StringCase{"why,,,? now,,,!", "why?<break time=\"450ms\"/> now!<break time=\"450ms\"/>"},
        StringCase{"it s 3,.5 km,!", "it s 3,<break time=\"100ms\"/>.5 km!<break time=\"250ms\"/>"},
        // Engines read "4,2" as one group of digits: the comma must become a pause.
        StringCase{"page 4,2,", "page 4,<break time=\"100ms\"/>2,"},
        StringCase{"1,,0,,", "1,<break time=\"200ms\"/>0,<break time=\"200ms\"/>"},
        StringCase{"1,000 and 12,345,678", "1,000 and 12,345,678"},  // thousands separators
        StringCase{"1,0000", "1,<break time=\"100ms\"/>0000"},
        StringCase{"a,b, c,", "a,<break time=\"100ms\"/>b, c,"},
        StringCase{",, start", ",<break time=\"200ms\"/> start"},
        StringCase{"you & me <3 >", "you &amp; me &lt;3 &gt;"},
        StringCase{"caf\xc3\xa9,, cr\xc3\xa8me,",
                   "caf\xc3\xa9,<break time=\"200ms\"/> cr\xc3\xa8me,"},
        StringCase{"a,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,, b",  // 50: the text's own row
                   "a,<break time=\"2000ms\"/> b"},
        StringCase{"", ""}));

namespace {

// Appends whole copies of unit until the result is at least bytes long, so it can overshoot by
// less than one unit and never ends inside a multi-byte character.
QByteArray repeated(const QByteArray& unit, qsizetype bytes) {
    QByteArray out;
    while (out.size() < bytes) out += unit;
    return out;
}

// Splits text at each SpeechPieceEnd in turn, so the returned pieces lie end to end and cover the
// whole text.
QList<QByteArray> pieces(const QByteArray& text) {
    QList<QByteArray> out;
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype end = SpeechPieceEnd(text, start);
        // An end that does not pass start would loop forever, so the failure is recorded and the
        // split stops.
        if (end <= start) {
            ADD_FAILURE() << "no progress at " << start;
            break;
        }
        out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

}  // namespace

TEST(SpeechPieceEndTest, PiecesAreSmallWholeCharactersAndMarkUpAsTheWholeDoes) {
    // Each text is tens of kilobytes and must yield at least three pieces. The euro-only text
    // holds only three-byte characters, so a cut by byte count alone would split one.
    const QList<QByteArray> texts{
        repeated("the fox,, aged 1,,2,,, runs,.\nthe dog sleeps,,. ", 60000),
        repeated("word,,next", 60000),  // no space anywhere
        repeated("ab1,,2,,c\xc3\xa9\xe2\x82\xac", 60000), repeated("\xe2\x82\xac", 40000)};
    for (const QByteArray& text : texts) {
        const QList<QByteArray> parts = pieces(text);
        EXPECT_GE(parts.size(), 3);
        QByteArray joined;
        QByteArray markup;
        for (const QByteArray& piece : parts) {
            // A piece stays within 16384 bytes. Its first byte must not be a UTF-8 continuation
            // byte (binary 10xxxxxx), and the round trip through QString catches a character cut
            // at its end.
            EXPECT_LE(piece.size(), 16384);
            EXPECT_NE(uchar(piece.front()) & 0xC0, 0x80) << "cut inside a UTF-8 character";
            EXPECT_EQ(QString::fromUtf8(piece).toUtf8(), piece) << "cut inside a UTF-8 character";
            joined += piece;
            markup += PauseSsml(QString::fromUtf8(piece), 250);
        }
        EXPECT_EQ(joined, text);
        // Marking up piece by piece must give the same result as marking up the whole, so no cut
        // may fall inside a run of commas or between the digits around a comma.
        EXPECT_EQ(markup, PauseSsml(QString::fromUtf8(text), 250)) << text.left(20).constData();
    }
}

// --- heard through the real helper and the real command line ---------------

namespace {

// Both sentences hold commas, spaces and digits, so each of the four pause kinds has places to
// act.
const QStringList kTwoSentences{
    QStringLiteral("The quick brown fox, aged 12, jumps over the lazy dog."),
    QStringLiteral("It lands 345 metres away, at 6 o clock.")};

struct PauseKind {
    const char* name;  // as in --pause-NAME
    // Points at the PauseCounts field this kind sets, so one helper can raise any kind to a level.
    int PauseCounts::*count;
};
const PauseKind kKinds[] = {{"period", &PauseCounts::period},
                            {"comma", &PauseCounts::comma},
                            {"space", &PauseCounts::space},
                            {"number", &PauseCounts::number}};
// Lets googletest show a kind by its name in parameter output.
void PrintTo(const PauseKind& k, std::ostream* os) {
    *os << k.name;
}

// Seconds of speech the helper makes of the two sentences, segmented with
// `level` pauses of one kind; "" is the default voice.
double HelperSeconds(const PauseKind& kind, int level, int rate, const char* voice = "") {
    const QString folder = NewFolder(QStringLiteral("pauses"));
    const QString text = folder + QStringLiteral("/output.txt");
    WriteFile(text, (kTwoSentences.join(u'\n') + u'\n').toUtf8());
    PauseCounts pauses;
    // Only the chosen kind is set; the other counts keep whatever PauseCounts starts with.
    pauses.*kind.count = level;
    // The sentences are written one per line with a closing newline, and cutting them must give
    // exactly one chunk.
    EXPECT_EQ(CutTextFileFSO(text, pauses, rate), 1);
    const QString wav = folder + QStringLiteral("/output001.wav");
    QByteArray err;
    QStringList args{QStringLiteral("--rate"), QString::number(rate), QStringLiteral("--wav"), wav};
    // An empty voice adds no --voice option, which leaves the helper on its default voice; "--"
    // ends the options before the chunk path.
    if (*voice) args << QStringLiteral("--voice") << QString::fromUtf8(voice);
    EXPECT_EQ(RunTool(BinDir() + QStringLiteral("/lectorix-speak"),
                      args << QStringLiteral("--") << ChunkPathFor(text, 1), nullptr, &err),
              0)
        << err.toStdString();
    // The WAV's length in seconds is the measure that every helper test compares.
    return ReadWavInfo(wav).seconds();
}

}  // namespace

struct HelperPauseCase {
    PauseKind kind;
    int rate;
    // Empty means the helper's default voice.
    const char* voice = "";
};
void PrintTo(const HelperPauseCase& c, std::ostream* os) {
    *os << c.kind.name << " at rate " << c.rate << (*c.voice ? " with " : "") << c.voice;
}

class HelperPauseTest : public testing::TestWithParam<HelperPauseCase> {};

TEST_P(HelperPauseTest, EveryLevelIsLongerThanTheOneBelow) {
    // Starting from 0 means level 0 must also yield some speech, and each later level must outlast
    // the one before it.
    double previous = 0;
    for (int level = 0; level <= 3; ++level) {
        const double seconds =
            HelperSeconds(GetParam().kind, level, GetParam().rate, GetParam().voice);
        EXPECT_GT(seconds, previous) << "level " << level;
        previous = seconds;
    }
}

// Every kind runs at rates 0, -10 and 10 on the default voice, and then on several flite voices.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HelperPauseTest,
    testing::Values(HelperPauseCase{kKinds[0], 0}, HelperPauseCase{kKinds[1], 0},
                    HelperPauseCase{kKinds[2], 0}, HelperPauseCase{kKinds[3], 0},
                    HelperPauseCase{kKinds[0], -10}, HelperPauseCase{kKinds[1], -10},
                    HelperPauseCase{kKinds[2], -10}, HelperPauseCase{kKinds[3], -10},
                    HelperPauseCase{kKinds[0], 10}, HelperPauseCase{kKinds[1], 10},
                    HelperPauseCase{kKinds[2], 10}, HelperPauseCase{kKinds[3], 10},
                    // flite speaks the parts apart and puts the silence between them.
                    HelperPauseCase{kKinds[0], 0, "flite/rms"},
                    HelperPauseCase{kKinds[1], 0, "flite/rms"},
                    HelperPauseCase{kKinds[2], 0, "flite/rms"},
                    HelperPauseCase{kKinds[3], 0, "flite/rms"},
                    HelperPauseCase{kKinds[1], -10, "flite/kal16"},
                    HelperPauseCase{kKinds[3], 10, "flite/slt"}));

struct PauseLengthCase {
    const char* voice;
    int rate;
};
void PrintTo(const PauseLengthCase& c, std::ostream* os) {
    *os << (*c.voice ? c.voice : "default voice") << " at rate " << c.rate;
}

class PauseLengthTest : public testing::TestWithParam<PauseLengthCase> {};

// One pause more before every space against the ordinary comma that level 1
// puts there: each added pause lasts about as long as a comma does.
TEST_P(PauseLengthTest, OnePauseLastsAboutAsLongAsAComma) {
    const PauseKind& space = kKinds[2];
    const auto [voice, rate] = GetParam();
    // comma is the time added by the comma that level 1 puts before each space; pause is the time
    // added by one extra pause from level 2 to level 3.
    const double comma =
        HelperSeconds(space, 1, rate, voice) - HelperSeconds(space, 0, rate, voice);
    const double pause =
        HelperSeconds(space, 3, rate, voice) - HelperSeconds(space, 2, rate, voice);
    // A comma that adds no time would leave the ratio bounds below with no meaning.
    ASSERT_GT(comma, 0);
    // The ratio must lie between 0.6 and 1.6: with a comma of 0.20 s, the pause must fall between
    // 0.12 s and 0.32 s.
    EXPECT_GT(pause, comma * 0.6) << pause << " s against " << comma << " s";
    EXPECT_LT(pause, comma * 1.6) << pause << " s against " << comma << " s";
}

// Covers rates from -10 to 10 on the default voice and flite voices at a few rates; each case runs
// the helper four times.
INSTANTIATE_TEST_SUITE_P(
    Rates, PauseLengthTest,
    testing::Values(PauseLengthCase{"", -10}, PauseLengthCase{"", -3}, PauseLengthCase{"", 0},
                    PauseLengthCase{"", 5}, PauseLengthCase{"", 10},
                    PauseLengthCase{"flite/rms", -10}, PauseLengthCase{"flite/rms", 0},
                    PauseLengthCase{"flite/rms", 10}, PauseLengthCase{"flite/kal16", 0},
                    PauseLengthCase{"flite/slt", 0}, PauseLengthCase{"flite/awb", 0}));

class CliPauseTest : public testing::TestWithParam<PauseKind> {};

TEST_P(CliPauseTest, EveryLevelGivesALongerMp3) {
    // One PDF serves every level, while each level writes into a fresh folder so that an MP3 left
    // by an earlier level is never read.
    const QString pdf = NewFolder(QStringLiteral("cli pauses")) + QStringLiteral("/two.pdf");
    MakePdf(pdf, {kTwoSentences});
    double previous = 0;
    for (int level = 0; level <= 3; ++level) {
        const QString out = NewFolder(QStringLiteral("cli pauses out"));
        QStringList args{QStringLiteral("--out"),   out,
                         QStringLiteral("--rate"),  QStringLiteral("0"),
                         QStringLiteral("--voice"), QStringLiteral("-1")};
        // Every --pause option is given, with the tested kind at level and the rest at 0. The
        // names are compared as pointers, which match because the parameter is a copy of its
        // kKinds entry.
        for (const PauseKind& k : kKinds)
            args << QStringLiteral("--pause-%1").arg(QString::fromUtf8(k.name))
                 << QString::number(k.name == GetParam().name ? level : 0);
        args << pdf;
        QByteArray err;
        ASSERT_EQ(RunTool(BinDir() + QStringLiteral("/lectorix-cli"), args, nullptr, &err), 0)
            << err.toStdString();
        // The MP3 is named after the PDF, so two.pdf gives two.mp3.
        const WavInfo mp3 = DecodeMp3(out + QStringLiteral("/two.mp3"));
        ASSERT_TRUE(mp3.valid) << "level " << level;
        EXPECT_GT(mp3.seconds(), previous) << "level " << level;
        previous = mp3.seconds();
    }
}

// Names each instance after its kind, for example comma.
INSTANTIATE_TEST_SUITE_P(Kinds, CliPauseTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<PauseKind>& info) {
                             return std::string(info.param.name);
                         });
