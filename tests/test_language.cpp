/*
 * Tests how a text's language is found and how that language picks the voice and the OCR model.
 * The same four-language scene is used throughout, plus short Hebrew and Russian samples. Text and
 * file identification are tested first, including fingerprint folders, block edges and threads.
 * Pure choice functions are then given a fixed voice list: the base language, language names, the
 * voice for a PDF or for its letters, the remembered voices per language and the OCR model.
 * Settings go through temporary INI files. End-to-end tests run the command-line tool on generated
 * PDFs and check its stderr, ID3 comment, chapters and durations.
 */
#include "core/Language.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "pipeline/PageOcr.h"
#include "pipeline/PdfLanguage.h"
#include "pipeline/WorkQueue.h"
#include "speech/LanguageVoice.h"
#include "speech/ScriptCheck.h"
#include "speech/SpeechTime.h"
#include "speech/VoiceCatalogue.h"
#include "support/Cases.h"
#include "support/Mp3Fixtures.h"
#include "support/TestEnv.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

#include <id3v2tag.h>
#include <mpegfile.h>
#include <vector>

using namespace lectorix;
using namespace lectorix::test;

namespace {

// ---------------------------------------------------------------------------
// Fixture texts: one scene in four languages.

const QString kEnglish = QString::fromUtf8(
    "The library opens early on Saturday mornings, and by nine o'clock the reading room is "
    "already full. Students bring their laptops and sit near the tall windows, where the light "
    "is best, while older visitors prefer the quiet corner with the newspapers. Nobody speaks "
    "above a whisper, and the only sounds are the turning of pages and the soft steps of the "
    "librarian.\n\n"
    "In the afternoon the children's section becomes the busiest part of the building. A "
    "volunteer reads stories aloud, and the youngest listeners sit on the carpet in a half "
    "circle. Their parents wander between the shelves, looking for a novel for the weekend or a "
    "guide for the next holiday.\n");

// The same scene in German, French and Spanish, of similar length, so any of them can be swapped
// in without changing the test's scale.
const QString kGerman = QString::fromUtf8(
    "Die Bibliothek öffnet am Samstag schon früh am Morgen, und um neun Uhr ist der Lesesaal "
    "bereits voll. Studenten bringen ihre Rechner mit und setzen sich an die hohen Fenster, wo "
    "das Licht am besten ist, während ältere Besucher die ruhige Ecke mit den Zeitungen "
    "vorziehen. Niemand spricht lauter als im Flüsterton, und man hört nur das Umblättern der "
    "Seiten und die leisen Schritte der Bibliothekarin.\n\n"
    "Am Nachmittag wird die Kinderabteilung zum lebhaftesten Teil des Hauses. Eine Helferin "
    "liest Geschichten vor, und die jüngsten Zuhörer sitzen im Halbkreis auf dem Teppich. Ihre "
    "Eltern gehen zwischen den Regalen umher und suchen einen Roman für das Wochenende oder "
    "einen Reiseführer für den nächsten Urlaub.\n");

const QString kFrench = QString::fromUtf8(
    "La bibliothèque ouvre tôt le samedi matin, et dès neuf heures la salle de lecture est déjà "
    "pleine. Les étudiants apportent leurs ordinateurs et s'installent près des grandes "
    "fenêtres, là où la lumière est la meilleure, tandis que les visiteurs plus âgés préfèrent "
    "le coin tranquille des journaux. Personne ne parle plus fort qu'un murmure, et l'on "
    "n'entend que le bruit des pages tournées et les pas légers de la bibliothécaire.\n\n"
    "L'après-midi, l'espace des enfants devient la partie la plus animée du bâtiment. Une "
    "bénévole lit des histoires à voix haute, et les plus jeunes auditeurs s'assoient en "
    "demi-cercle sur le tapis. Leurs parents se promènent entre les rayons, à la recherche d'un "
    "roman pour le week-end ou d'un guide pour les prochaines vacances.\n");

const QString kSpanish = QString::fromUtf8(
    "La biblioteca abre temprano los sábados por la mañana, y a las nueve la sala de lectura ya "
    "está llena. Los estudiantes traen sus ordenadores y se sientan junto a las ventanas altas, "
    "donde la luz es mejor, mientras que los visitantes mayores prefieren el rincón tranquilo de "
    "los periódicos. Nadie habla más alto que un susurro, y solo se oye el pasar de las páginas "
    "y los pasos suaves de la bibliotecaria.\n\n"
    "Por la tarde, la sección infantil se convierte en la parte más concurrida del edificio. "
    "Una voluntaria lee cuentos en voz alta, y los oyentes más pequeños se sientan en "
    "semicírculo sobre la alfombra. Sus padres pasean entre las estanterías, buscando una "
    "novela para el fin de semana o una guía para las próximas vacaciones.\n");

// Concatenates text the given number of times; zero or fewer gives an empty string.
QString repeated(const QString& text, int times) {
    QString all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// ---------------------------------------------------------------------------
// Identifying the language of a text and of a text file

struct TextCase {
    // The name printed for the case and used in its test name.
    const char* label;
    QString text;
    // An empty string means neither the string nor the file may be given a language.
    const char* language;  // "" for no clear answer
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.label;
}

class IdentifyLanguageTest : public testing::TestWithParam<TextCase> {};

TEST_P(IdentifyLanguageTest, GivesTheCodeOrNothingForAStringAndItsFile) {
    const TextCase& c = GetParam();
    const QString expected = QString::fromUtf8(c.language);
    EXPECT_EQ(IdentifyLanguage(c.text), expected);
    // The same text is also written as UTF-8 to a file, and the file reader must agree with the
    // in-memory answer.
    const QString file = NewFolder(QStringLiteral("texts")) + QStringLiteral("/output.txt");
    WriteFile(file, c.text.toUtf8());
    EXPECT_EQ(IdentifyFileLanguage(file), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IdentifyLanguageTest,
    testing::Values(
        TextCase{"english", kEnglish, "en"}, TextCase{"german", kGerman, "de"},
        TextCase{"french", kFrench, "fr"}, TextCase{"spanish", kSpanish, "es"},
        // As pdftotext writes a book: page numbers, form feeds, short lines.
        TextCase{"pages_of_a_book",
                 QStringLiteral("1\n\n") + QString(kGerman).replace(u' ', u'\n') +
                     QStringLiteral("\n\f2\n\n") + kGerman + u'\f',
                 "de"},
        // Half in one language, half in another: no clear answer.
        TextCase{"english_then_german", kEnglish + kGerman, ""},
        TextCase{"german_then_french", kGerman + kFrench, ""},
        // A quotation in another language does not change the book's.
        TextCase{"german_with_an_english_quote",
                 kGerman + QStringLiteral("\"The rest is silence,\" he said. ") + kGerman, "de"},
        TextCase{"one_sentence_too_short", QStringLiteral("Guten Morgen, wie geht es dir?"), ""},
        TextCase{"two_words", QStringLiteral("Hallo Welt"), ""},
        TextCase{"digits_only", QStringLiteral("1234 5678 9012\n3456 7890 1234\n").repeated(200),
                 ""},
        TextCase{"figures_with_letters",
                 QStringLiteral("12.5kg 13.75 -4 1e3 3rd 0x1F (4a) 7.2e-5\n").repeated(300), ""},
        TextCase{"punctuation_only", QStringLiteral("-- ... !!! ?? *** ///\n").repeated(200), ""},
        TextCase{"empty", QString(), ""},
        TextCase{"spaces_only", QStringLiteral(" \n\t\f").repeated(1000), ""}));

// Only the first words count: a book far longer than the sample is judged by
// its beginning, at the same cost as a short one.
TEST(IdentifyLanguage, OnlyTheFirstWordsCount) {
    // kEnglish is about 110 words, so 40 copies give about 4,400 words before the French begins.
    // 400 French copies make the rest of the book far longer than its English opening.
    const QString english = repeated(kEnglish, 40);  // about 4,400 words
    const QString book = english + repeated(kFrench, 400);
    EXPECT_EQ(IdentifyLanguage(book), QStringLiteral("en"));
    const QString file = NewFolder(QStringLiteral("long")) + QStringLiteral("/book.txt");
    WriteFile(file, book.toUtf8());
    // The file must be larger than 300,000 bytes, so an answer of "en" shows that the reader
    // stopped well before the French that dominates the file.
    EXPECT_GT(QFileInfo(file).size(), 300 * 1000);
    EXPECT_EQ(IdentifyFileLanguage(file), QStringLiteral("en"));
}

// A file that holds no words at its start (a table of figures, a binary file)
// is not read to its end: the text after its first megabyte is not looked at.
TEST(IdentifyFileLanguage, AFileWithoutWordsIsNotReadToItsEnd) {
    const QString dir = NewFolder(QStringLiteral("no words"));
    const QString figures = dir + QStringLiteral("/figures.txt");
    // 18 bytes × 200,000 is 3.6 MB of figures before the English begins. The English lies beyond
    // the first megabyte and so must not be found.
    WriteFile(figures, QByteArray("12.5 13.75 -4 1e3\n").repeated(200 * 1000) + kEnglish.toUtf8());
    EXPECT_EQ(IdentifyFileLanguage(figures), QString());
    // The same English after a short table is found.
    const QString shortTable = dir + QStringLiteral("/table.txt");
    // 100 rows are only 1,800 bytes, so here the English starts well inside what is read.
    WriteFile(shortTable, QByteArray("12.5 13.75 -4 1e3\n").repeated(100) + kEnglish.toUtf8());
    EXPECT_EQ(IdentifyFileLanguage(shortTable), QStringLiteral("en"));
}

TEST(IdentifyFileLanguage, UnreadableOrBinaryFilesGiveNothing) {
    const QString dir = NewFolder(QStringLiteral("odd files"));
    // A path that does not exist, and a folder given as if it were a file, must both give no
    // language.
    EXPECT_EQ(IdentifyFileLanguage(dir + QStringLiteral("/missing.txt")), QString());
    EXPECT_EQ(IdentifyFileLanguage(dir), QString());
    QByteArray noise;
    quint32 x = 12345;
    // The top byte of a fixed recurrence gives 300,000 bytes of noise that are the same on every
    // run.
    for (int i = 0; i < 300 * 1000; ++i) {
        x = x * 1103515245u + 12345u;
        noise += char(x >> 24);
    }
    WriteFile(dir + QStringLiteral("/noise.bin"), noise);
    EXPECT_EQ(IdentifyFileLanguage(dir + QStringLiteral("/noise.bin")), QString());
    const QString locked = dir + QStringLiteral("/locked.txt");
    WriteFile(locked, kGerman.toUtf8());
    // Clearing every permission makes the file unreadable for ordinary users, but the open below
    // still succeeds for root, so the check is skipped then.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    // Root reads it anyway.
    if (!QFile(locked).open(QIODevice::ReadOnly)) {
        EXPECT_EQ(IdentifyFileLanguage(locked), QString());
    }
}

// A German text whose umlauts fall on every block boundary of the reader.
TEST(IdentifyFileLanguage, LettersCutByABlockBoundaryStayWhole) {
    // 65,535 spaces place the two bytes of "ü" at offsets 65,535 and 65,536, so they straddle the
    // 64 KiB mark. The assert below confirms that placement.
    QByteArray bytes(65535, ' ');
    bytes += kGerman.toUtf8().replace("Die Bibliothek",
                                      "\xc3\xbc"
                                      "ber die Bibliothek");
    ASSERT_EQ(bytes.mid(65535, 2), QByteArray("\xc3\xbc"));
    const QString file = NewFolder(QStringLiteral("blocks")) + QStringLiteral("/de.txt");
    WriteFile(file, bytes + kGerman.toUtf8());
    EXPECT_EQ(IdentifyFileLanguage(file), QStringLiteral("de"));
}

TEST(IdentifyLanguage, ManyThreadsAtOnceGetTheirOwnAnswers) {
    const QList<std::pair<QString, QString>> texts{{kEnglish, QStringLiteral("en")},
                                                   {kGerman, QStringLiteral("de")},
                                                   {kFrench, QStringLiteral("fr")},
                                                   {kSpanish, QStringLiteral("es")}};
    // Each thread counts wrong answers only in its own slot, so the threads never write the same
    // element.
    std::vector<int> wrong(texts.size(), 0);
    std::vector<std::thread> threads;
    for (qsizetype t = 0; t < texts.size(); ++t)
        threads.emplace_back([&, t] {
            // 25 calls per thread on four texts at once; any shared state that leaked between
            // calls would show up as a wrong count.
            for (int i = 0; i < 25; ++i)
                if (IdentifyLanguage(texts[t].first) != texts[t].second) ++wrong[size_t(t)];
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(texts.size(), 0));
}

// ---------------------------------------------------------------------------
// The fingerprints

TEST(LanguageFingerprints, TheProcessFindsThoseOfTheInstalledPackage) {
    const QString folder = LanguageFingerprintFolder();
    ASSERT_FALSE(folder.isEmpty());
    // fpdb.conf lists the fingerprints, and de.lm is one of them. The process-wide identifier must
    // report no problem.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/fpdb.conf")).isFile());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/de.lm")).isFile());
    EXPECT_EQ(LanguageIdentificationProblem(), QString());
}

TEST(LanguageFingerprints, AMissingFolderIsNamedWithItsPackageAndAnswersNothing) {
    const LanguageIdentifier none(NewFolder(QStringLiteral("no fingerprints")));
    // A folder without fingerprints must report a problem that names the package to install, and
    // it must identify nothing.
    EXPECT_TRUE(none.problem().contains(QStringLiteral("sudo apt-get install libexttextcat-data")))
        << none.problem().toStdString();
    EXPECT_EQ(none.identify(kGerman), QString());
    // An empty folder path must also give a non-empty problem.
    const LanguageIdentifier empty{QString()};
    EXPECT_FALSE(empty.problem().isEmpty());
    EXPECT_EQ(empty.identify(kGerman), QString());
}

TEST(LanguageFingerprints, AFolderOfItsOwnAnswersFromItsFingerprints) {
    const QString installed = LanguageFingerprintFolder();
    ASSERT_FALSE(installed.isEmpty());
    // Only English and German are known here.
    const QString dir = NewFolder(QStringLiteral("two fingerprints"));
    for (const char* lm : {"en.lm", "de.lm"})
        ASSERT_TRUE(QFile::copy(installed + u'/' + QString::fromUtf8(lm),
                                dir + u'/' + QString::fromUtf8(lm)));
    // Each configuration line names a fingerprint file and the code that goes with it. Lines
    // starting with # are comments.
    WriteFile(dir + QStringLiteral("/fpdb.conf"), "# two\nen.lm en--utf8\nde.lm de--utf8\n");
    const LanguageIdentifier two(dir);
    EXPECT_EQ(two.problem(), QString());
    EXPECT_EQ(two.identify(kGerman), QStringLiteral("de"));
    EXPECT_EQ(two.identify(kEnglish), QStringLiteral("en"));
    // Only English and German are known, so Spanish can only be mapped to one of them or to
    // nothing, never to "es".
    EXPECT_NE(two.identify(kSpanish), QStringLiteral("es"));

    // A fingerprint the configuration names but that is missing.
    WriteFile(dir + QStringLiteral("/fpdb.conf"), "en.lm en--utf8\nxx.lm xx--utf8\n");
    const LanguageIdentifier broken(dir);
    EXPECT_TRUE(broken.problem().contains(QStringLiteral("cannot be read")))
        << broken.problem().toStdString();
    EXPECT_TRUE(broken.problem().contains(dir));
    EXPECT_EQ(broken.identify(kEnglish), QString());
}

// ---------------------------------------------------------------------------
// Language codes and names

class BaseLanguageTest : public testing::TestWithParam<StringCase> {};
TEST_P(BaseLanguageTest, TheLanguagePartInLowerCase) {
    EXPECT_EQ(BaseLanguage(QString::fromUtf8(GetParam().input)),
              QString::fromUtf8(GetParam().expected));
}
// The part after a slash and before "-" or "_" is lowercased. cmn maps to zh, nb and nn to no, sh
// to hr, and an unknown code such as ast stays as it is.
INSTANTIATE_TEST_SUITE_P(Tags, BaseLanguageTest,
                         testing::Values(StringCase{"de", "de"}, StringCase{"en-gb", "en"},
                                         StringCase{"en-GB-x-rp", "en"},
                                         StringCase{"gmw/en-US", "en"},
                                         StringCase{"roa/fr-BE", "fr"}, StringCase{"fr_FR", "fr"},
                                         StringCase{"fr-fr", "fr"}, StringCase{"cmn", "zh"},
                                         StringCase{"sit/cmn-Latn-pinyin", "zh"},
                                         StringCase{"nb", "no"}, StringCase{"nn", "no"},
                                         StringCase{"sh", "hr"}, StringCase{"ast", "ast"},
                                         StringCase{"", ""}));

class LanguageNameTest : public testing::TestWithParam<StringCase> {};
TEST_P(LanguageNameTest, EnglishNamesOfTwoAndThreeLetterCodes) {
    EXPECT_EQ(LanguageName(QString::fromUtf8(GetParam().input)),
              QString::fromUtf8(GetParam().expected));
}
// Two- and three-letter codes are accepted, and so are forms such as "chi_sim" and "pt-br". An
// unknown code such as "qqq" is returned unchanged, and empty gives empty.
INSTANTIATE_TEST_SUITE_P(Codes, LanguageNameTest,
                         testing::Values(StringCase{"de", "German"}, StringCase{"fr", "French"},
                                         StringCase{"es", "Spanish"}, StringCase{"en", "English"},
                                         StringCase{"deu", "German"}, StringCase{"fra", "French"},
                                         StringCase{"chi_sim", "Chinese"},
                                         StringCase{"pt-br", "Portuguese"},
                                         StringCase{"nn", "Norwegian Nynorsk"},
                                         StringCase{"zu", "Zulu"}, StringCase{"qqq", "qqq"},
                                         StringCase{"", ""}));

// ---------------------------------------------------------------------------
// The voice that reads a PDF

// Part of the list as the engines give it on an English desktop.
const QList<VoiceInfo> kVoices{
    {QStringLiteral("flite/rms"), QStringLiteral("English (America) - rms, male [flite]"),
     QStringLiteral("flite"), QStringLiteral("en-us")},  // 0
    {QStringLiteral("gmw/en-029"), QStringLiteral("English (Caribbean) [en-029]"),
     QStringLiteral("espeak-ng"), QStringLiteral("en-029")},  // 1
    {QStringLiteral("gmw/en"), QStringLiteral("English (Great Britain) [en-gb]"),
     QStringLiteral("espeak-ng"), QStringLiteral("en-gb")},  // 2
    {QStringLiteral("gmw/de"), QStringLiteral("German [de]"), QStringLiteral("espeak-ng"),
     QStringLiteral("de")},  // 3
    {QStringLiteral("roa/fr-BE"), QStringLiteral("French (Belgium) [fr-be]"),
     QStringLiteral("espeak-ng"), QStringLiteral("fr-be")},  // 4
    {QStringLiteral("roa/fr"), QStringLiteral("French (France) [fr-fr]"),
     QStringLiteral("espeak-ng"), QStringLiteral("fr-fr")},  // 5
    {QStringLiteral("roa/es"), QStringLiteral("Spanish (Spain) [es]"), QStringLiteral("espeak-ng"),
     QStringLiteral("es")},  // 6
    {QStringLiteral("sit/cmn"), QStringLiteral("Chinese (Mandarin, latin as English) [cmn]"),
     QStringLiteral("espeak-ng"), QStringLiteral("cmn")},  // 7
    {QStringLiteral("gmq/nb"), QStringLiteral("Norwegian Bokm\u00e5l [nb]"),
     QStringLiteral("espeak-ng"), QStringLiteral("nb")},  // 8
    // A voice whose engine names no language: its id tells it.
    {QStringLiteral("zle/uk"), QStringLiteral("Ukrainian"), QStringLiteral("espeak-ng"), {}},  // 9
    {QStringLiteral("sem/he"), QStringLiteral("Hebrew [he]"), QStringLiteral("espeak-ng"),
     QStringLiteral("he")},  // 10
    {QStringLiteral("zle/ru"), QStringLiteral("Russian [ru]"), QStringLiteral("espeak-ng"),
     QStringLiteral("ru")},  // 11
};

// One VoiceForPdf case. chosen is an index into kVoices, and may be -1 or out of range. remembered
// maps a base language to a voice id. index is the expected voice, or -1 for the engine's default.
// other says whether that voice differs from the chosen one. note is the sentence shown to the
// user.
struct VoiceCase {
    const char* label;
    int chosen;
    const char* pdfLanguage;
    QMap<QString, QString> remembered;
    int index;  // the voice that reads
    bool other;
    const char* note;  // "" for none
};

void PrintTo(const VoiceCase& c, std::ostream* os) {
    *os << c.label;
}

class VoiceForPdfTest : public testing::TestWithParam<VoiceCase> {};

TEST_P(VoiceForPdfTest, ChosenRememberedOwnOrFirstVoice) {
    const VoiceCase& c = GetParam();
    // kVoices is ordered as on an English desktop, so index order matters where two voices share a
    // language.
    const PdfVoice v =
        VoiceForPdf(kVoices, c.chosen, QString::fromUtf8(c.pdfLanguage), c.remembered);
    EXPECT_EQ(v.index, c.index);
    EXPECT_EQ(v.other, c.other);
    EXPECT_EQ(v.note, QString::fromUtf8(c.note));
    // With index -1 no voice is picked, so the id must be empty. language is then not checked.
    if (c.index >= 0) {
        EXPECT_EQ(v.id, kVoices[c.index].id);
        EXPECT_EQ(v.language, kVoices[c.index].language);
    } else {
        EXPECT_EQ(v.id, QString());
    }
}

// An empty map, for cases with no remembered voices.
const QMap<QString, QString> kNone;
const QString kFr = QStringLiteral("fr");
const QString kEn = QStringLiteral("en");

// Worked cases: a chosen voice of the PDF's language is kept, even for another region (Belgian
// French for a French PDF). fr-fr is preferred over fr-be, which comes first, and en-gb over
// en-029. A remembered voice wins only if it is still installed and speaks that language. zh is
// read by cmn and nn by nb. Zulu keeps the chosen voice with a note. With no choice and no
// language, and with index 99, the result is -1.
INSTANTIATE_TEST_SUITE_P(
    Voices, VoiceForPdfTest,
    testing::Values(
        VoiceCase{"own_language_keeps_the_chosen_voice", 0, "en", kNone, 0, false, ""},
        VoiceCase{"same_language_other_region", 4, "fr", kNone, 4, false, ""},
        VoiceCase{"no_clear_language", 3, "", kNone, 3, false, ""},
        VoiceCase{"german_pdf_english_voice", 0, "de", kNone, 3, true,
                  "read by German [de] because the PDF is in German"},
        // The engine's own French voice, though the Belgian one comes first.
        VoiceCase{"the_languages_own_voice", 0, "fr", kNone, 5, true,
                  "read by French (France) [fr-fr] because the PDF is in French"},
        VoiceCase{"the_remembered_voice",
                  0,
                  "fr",
                  {{kFr, QStringLiteral("roa/fr-BE")}},
                  4,
                  true,
                  "read by French (Belgium) [fr-be] because the PDF is in French"},
        VoiceCase{"a_remembered_voice_since_removed",
                  0,
                  "fr",
                  {{kFr, QStringLiteral("roa/gone")}},
                  5,
                  true,
                  "read by French (France) [fr-fr] because the PDF is in French"},
        VoiceCase{"a_remembered_voice_of_another_language",
                  0,
                  "fr",
                  {{kFr, QStringLiteral("gmw/de")}},
                  5,
                  true,
                  "read by French (France) [fr-fr] because the PDF is in French"},
        // British English is espeak-ng's own, ahead of the Caribbean voice.
        VoiceCase{"english_pdf_german_voice", 3, "en", kNone, 2, true,
                  "read by English (Great Britain) [en-gb] because the PDF is in English"},
        VoiceCase{"english_remembered",
                  3,
                  "en",
                  {{kEn, QStringLiteral("flite/rms")}},
                  0,
                  true,
                  "read by English (America) - rms, male [flite] because the PDF is in English"},
        VoiceCase{"chinese_is_mandarin", 3, "zh", kNone, 7, true,
                  "read by Chinese (Mandarin, latin as English) [cmn] because the PDF is in "
                  "Chinese"},
        VoiceCase{"nynorsk_by_bokmal", 3, "nn", kNone, 8, true,
                  "read by Norwegian Bokm\u00e5l [nb] because the PDF is in Norwegian Nynorsk"},
        VoiceCase{"a_voice_known_by_its_id", 3, "uk", kNone, 9, true,
                  "read by Ukrainian because the PDF is in Ukrainian"},
        VoiceCase{"no_voice_speaks_it", 3, "zu", kNone, 3, false,
                  "the PDF is in Zulu, which no installed voice speaks"},
        VoiceCase{"none_chosen", -1, "de", kNone, 3, true,
                  "read by German [de] because the PDF is in German"},
        VoiceCase{"none_chosen_no_language", -1, "", kNone, -1, false, ""},
        VoiceCase{"chosen_out_of_range", 99, "", kNone, -1, false, ""}));

TEST(VoiceForPdf, AnEmptyListLeavesTheEnginesDefault) {
    // An empty list cannot take the chosen index 0, so the result is -1. The PDF's language is
    // still named in the note.
    const PdfVoice v = VoiceForPdf({}, 0, QStringLiteral("de"), {});
    EXPECT_EQ(v.index, -1);
    EXPECT_EQ(v.id, QString());
    EXPECT_FALSE(v.other);
    EXPECT_EQ(v.note, QStringLiteral("the PDF is in German, which no installed voice speaks"));
}

// The real list: a German and a French PDF each get a voice of their language.
TEST(VoiceForPdf, TheInstalledVoicesSpeakTheFixtureLanguages) {
    const std::shared_ptr<VoiceCatalogue> catalogue = CreateVoiceCatalogue();
    const QList<VoiceInfo> voices = catalogue->voices();
    int english = -1;
    // Finds the first English voice in the installed list; the loop stops as soon as one is found.
    for (qsizetype i = 0; english < 0 && i < voices.size(); ++i)
        if (VoiceLanguage(voices[i]) == kEn) english = int(i);
    ASSERT_GE(english, 0);
    // German, French and Spanish must each get a voice whose base language matches the detected
    // one. An English PDF keeps the English voice.
    for (const QString& text : {kGerman, kFrench, kSpanish}) {
        const QString language = IdentifyLanguage(text);
        const PdfVoice v = VoiceForPdf(voices, english, language, {});
        ASSERT_TRUE(v.other) << language.toStdString();
        EXPECT_EQ(BaseLanguage(v.language), language);
        EXPECT_TRUE(v.note.startsWith(QStringLiteral("read by "))) << v.note.toStdString();
    }
    EXPECT_FALSE(VoiceForPdf(voices, english, IdentifyLanguage(kEnglish), {}).other);
}

// ---------------------------------------------------------------------------
// The voice that reads a PDF's text: its language, then the letters it holds

const QString kHebrew = QString::fromUtf8(
    "שלום עולם, זהו משפט "
    "בעברית שנכתב כדי "
    "לבדוק את המנוע "
    "הקולי היום. ");
const QString kRussian = QString::fromUtf8(
    "Привет мир, это "
    "предложение на "
    "русском языке. ");

// One VoiceForText case. sample is the text whose letters are checked. perLanguage turns the
// per-language choice on or off. cannotRead is the expected out-message, empty when the voice can
// read the letters.
struct TextVoiceCase {
    const char* label;
    QString sample;
    const char* pdfLanguage;
    int chosen;
    bool perLanguage;
    QList<VoiceInfo> voices;
    int index;
    const char* note;
    const char* cannotRead;
};

void PrintTo(const TextVoiceCase& c, std::ostream* os) {
    *os << c.label;
}

class VoiceForTextTest : public testing::TestWithParam<TextVoiceCase> {};

TEST_P(VoiceForTextTest, TheLanguagesVoiceUnlessItCannotReadTheLetters) {
    const TextVoiceCase& c = GetParam();
    // The "left over" value shows that the function always overwrites the out-parameter, clearing
    // it when the letters are readable.
    QString cannotRead = QStringLiteral("left over");
    const PdfVoice v = VoiceForText(c.voices, c.chosen, QString::fromUtf8(c.pdfLanguage), c.sample,
                                    {}, c.perLanguage, &cannotRead);
    EXPECT_EQ(v.index, c.index);
    EXPECT_EQ(v.note, QString::fromUtf8(c.note));
    EXPECT_EQ(cannotRead, QString::fromUtf8(c.cannotRead));
    if (c.index >= 0) {
        EXPECT_EQ(v.id, c.voices[c.index].id);
    }
}

// The first ten voices, indices 0 to 9, which leave out the Hebrew (10) and Russian (11) voices.
const QList<VoiceInfo> kNoHebrew = kVoices.mid(0, 10);

// With the setting off, a German text stays with the chosen flite voice and no warning, but Hebrew
// text then sets the cannot-read message. When the language is unclear, the script alone picks the
// Hebrew or Russian voice. Without a Hebrew voice, both the note and the message are set. Digits
// and a symbol with no letters raise nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, VoiceForTextTest,
    testing::Values(
        TextVoiceCase{"english_by_flite", kEnglish, "en", 0, true, kVoices, 0, "", ""},
        TextVoiceCase{"german_by_german", kGerman, "de", 0, true, kVoices, 3,
                      "read by German [de] because the PDF is in German", ""},
        TextVoiceCase{"german_by_the_chosen_when_off", kGerman, "de", 0, false, kVoices, 0, "", ""},
        TextVoiceCase{"hebrew_by_hebrew", repeated(kHebrew, 20), "he", 0, true, kVoices, 10,
                      "read by Hebrew [he] because the PDF is in Hebrew", ""},
        // Too little to tell a language: the letters tell the voice.
        TextVoiceCase{"hebrew_of_no_clear_language", kHebrew, "", 0, true, kVoices, 10,
                      "read by Hebrew [he] because the PDF is in Hebrew", ""},
        TextVoiceCase{"russian_of_no_clear_language", kRussian, "", 3, true, kVoices, 11,
                      "read by Russian [ru] because the PDF is in Russian", ""},
        TextVoiceCase{"hebrew_when_off", kHebrew, "he", 0, false, kVoices, 0, "",
                      "the voice cannot read this text (Hebrew)"},
        TextVoiceCase{"hebrew_without_a_hebrew_voice", kHebrew, "he", 0, true, kNoHebrew, 0,
                      "the PDF is in Hebrew, which no installed voice speaks",
                      "the voice cannot read this text (Hebrew)"},
        // espeak-ng's Mandarin voice reads Latin letters too.
        TextVoiceCase{"english_in_a_chinese_voice", kEnglish, "", 7, true, kVoices, 7, "", ""},
        // The engine's default voice is English.
        TextVoiceCase{"english_by_the_default_voice", kEnglish, "en", -1, true, kVoices, -1, "",
                      ""},
        TextVoiceCase{"hebrew_by_the_default_voice", kHebrew, "", -1, true, kVoices, 10,
                      "read by Hebrew [he] because the PDF is in Hebrew", ""},
        TextVoiceCase{"no_letters", QStringLiteral("1234 5678 \u263A"), "", 0, false, kVoices, 0,
                      "", ""}));

// A sample of the whole text: a book that begins in one script and goes on
// in another is judged by the other.
TEST(TextSample, BlocksFromAllOverTheText) {
    const QString dir = NewFolder(QStringLiteral("sample"));
    const QString book = dir + QStringLiteral("/book.txt");
    // Three English copies are followed by 3,000 Hebrew copies, so the Hebrew far outweighs the
    // opening.
    WriteFile(book, (repeated(kEnglish, 3) + repeated(kHebrew, 3000)).toUtf8());
    const QString sample = TextSample(book);
    // The sample must stay under 40 KiB and still begin with the text's first bytes.
    EXPECT_LT(sample.toUtf8().size(), 40 * 1024);
    EXPECT_TRUE(sample.startsWith(kEnglish.left(40)));
    // flite/rms must be judged unable to read the sample, because Hebrew is its script.
    const ScriptVerdict verdict = CheckScript(sample, kVoices[0]);
    EXPECT_FALSE(verdict.readable);
    EXPECT_EQ(verdict.script, QStringLiteral("Hebrew"));
    // No letter cut in half at a block's edge.
    EXPECT_FALSE(sample.contains(QChar(QChar::ReplacementCharacter)));

    const QString little = dir + QStringLiteral("/little.txt");
    WriteFile(little, kGerman.toUtf8());
    // A file smaller than the sample is returned whole; a missing file gives an empty string.
    EXPECT_EQ(TextSample(little), kGerman);
    EXPECT_EQ(TextSample(dir + QStringLiteral("/missing.txt")), QString());
}

// ---------------------------------------------------------------------------
// Remembering the voice chosen for each language

QString freshSettingsFile() {
    // Each call makes a new folder, so every test starts with an empty settings file.
    return NewFolder(QStringLiteral("settings")) + QStringLiteral("/Brandvik.ini");
}

TEST(RememberVoiceChoice, KeepsTheLastChoiceOfEachLanguageAcrossStarts) {
    const QString ini = freshSettingsFile();
    {
        SettingsStore store(ini);
        EXPECT_TRUE(RememberedVoices(store).isEmpty());
        // Choices are keyed by base language, so fr-be and fr-fr share "fr" and the later choice
        // replaces the earlier one. An empty VoiceInfo is ignored.
        RememberVoiceChoice(kVoices[4], store);   // French (Belgium)
        RememberVoiceChoice(kVoices[3], store);   // German
        RememberVoiceChoice(kVoices[5], store);   // French (France), the later choice
        RememberVoiceChoice(kVoices[0], store);   // English, by flite
        RememberVoiceChoice(VoiceInfo{}, store);  // nothing to remember
        store.sync();
    }
    SettingsStore again(ini);
    const QMap<QString, QString> expected{{QStringLiteral("de"), QStringLiteral("gmw/de")},
                                          {kEn, QStringLiteral("flite/rms")},
                                          {kFr, QStringLiteral("roa/fr")}};
    EXPECT_EQ(RememberedVoices(again), expected);
    // The stored value is sorted by language and written as "language=id" pairs joined by ";".
    EXPECT_EQ(again.read(keys::kLanguageVoices),
              QStringLiteral("de=gmw/de;en=flite/rms;fr=roa/fr"));
    // And the next French PDF is read by the French choice.
    EXPECT_EQ(VoiceForPdf(kVoices, 3, kFr, RememberedVoices(again)).index, 5);
}

TEST(RememberedVoices, IdsWithSeparatorsComeBackWhole) {
    // These ids contain ";", "=", a space, "/", "%" and a non-ASCII letter, so the stored text
    // must escape them.
    const QMap<QString, QString> odd{
        {QStringLiteral("de"), QStringLiteral("a;b=c d/%e")},
        {QStringLiteral("fr"), QString::fromUtf8("voix/fran\u00e7aise")}};
    const QString text = RememberedVoicesText(odd);
    EXPECT_EQ(ParseRememberedVoices(text), odd) << text.toStdString();
    const QString ini = freshSettingsFile();
    {
        SettingsStore store(ini);
        store.write(keys::kLanguageVoices, text);
        store.sync();
    }
    EXPECT_EQ(RememberedVoices(SettingsStore(ini)), odd);
}

class ParseRememberedVoicesTest : public testing::TestWithParam<StringCase> {};
TEST_P(ParseRememberedVoicesTest, AHandEditedValueKeepsWhatMakesSense) {
    EXPECT_EQ(RememberedVoicesText(ParseRememberedVoices(QString::fromUtf8(GetParam().input))),
              QString::fromUtf8(GetParam().expected));
}
// Worked: in "de=gmw/de;;garbage;=x;EN-GB=flite/rms;12=y;de-AT=", the empty pieces, the piece
// without "=", the empty key, the numeric key and the empty id are dropped. EN-GB becomes "en".
// For a repeated language the last pair wins, including nb and nn, which both become "no". Spaces
// around keys and ids are trimmed.
INSTANTIATE_TEST_SUITE_P(Stored, ParseRememberedVoicesTest,
                         testing::Values(StringCase{"", ""}, StringCase{"de=gmw/de", "de=gmw/de"},
                                         StringCase{
                                             "de=gmw/de;;garbage;=x;EN-GB=flite/rms;12=y;de-AT=",
                                             "de=gmw/de;en=flite/rms"},
                                         StringCase{"fr=roa/fr-BE;fr=roa/fr", "fr=roa/fr"},
                                         StringCase{"no=gmq/nb;nn=other", "no=other"},
                                         StringCase{"  de = gmw/de ", "de=gmw/de"}));

// ---------------------------------------------------------------------------
// The OCR model for a PDF's language

const QStringList kThreeModels{QStringLiteral("deu"), QStringLiteral("eng"), QStringLiteral("fra")};

// One OCR choice. installed lists the model codes present. code is the model used. fellBack says
// the PDF language's model was missing. wanted is that missing model's code, empty otherwise.
struct OcrCase {
    const char* label;
    const char* pdfLanguage;
    const char* voiceLanguage;
    QStringList installed;
    const char* code;
    bool fellBack;
    const char* wanted;
};

void PrintTo(const OcrCase& c, std::ostream* os) {
    *os << c.label;
}

class ChooseOcrModelForPdfTest : public testing::TestWithParam<OcrCase> {};

TEST_P(ChooseOcrModelForPdfTest, ThePdfsLanguageFirstThenTheVoices) {
    const OcrCase& c = GetParam();
    const OcrModel m = ChooseOcrModelForPdf(QString::fromUtf8(c.pdfLanguage),
                                            QString::fromUtf8(c.voiceLanguage), c.installed);
    EXPECT_EQ(m.code, QString::fromUtf8(c.code));
    EXPECT_EQ(m.fellBack, c.fellBack);
    EXPECT_EQ(m.wanted, QString::fromUtf8(c.wanted));
}

// The PDF's language comes first, then the voice's, then "eng". A missing model falls back to
// "eng" and names the wanted model ("spa", "chi_sim"). "haw", with no known model, takes the
// voice's German without counting as a fallback.
INSTANTIATE_TEST_SUITE_P(
    Models, ChooseOcrModelForPdfTest,
    testing::Values(
        OcrCase{"french_pdf_english_voice", "fr", "en-us", kThreeModels, "fra", false, ""},
        OcrCase{"german_pdf_french_voice", "de", "fr-fr", kThreeModels, "deu", false, ""},
        OcrCase{"english_pdf_german_voice", "en", "de", kThreeModels, "eng", false, ""},
        OcrCase{"no_language_the_voices", "", "de", kThreeModels, "deu", false, ""},
        OcrCase{"no_language_no_voice", "", "", kThreeModels, "eng", false, ""},
        OcrCase{"model_missing", "es", "de", kThreeModels, "eng", true, "spa"},
        OcrCase{"chinese_missing", "zh", "en", kThreeModels, "eng", true, "chi_sim"},
        OcrCase{"norwegian",
                "nb",
                "en",
                {QStringLiteral("eng"), QStringLiteral("nor")},
                "nor",
                false,
                ""},
        // A language tesseract has no model for: the voice's.
        OcrCase{"no_model_for_the_language", "haw", "de", kThreeModels, "deu", false, ""}));

TEST(ChooseOcrModelForPdf, TheFallBackNoteNamesTheLanguageAndItsPackage) {
    const OcrModel es = ChooseOcrModelForPdf(QStringLiteral("es"), kEn, kThreeModels);
    // The note names the model used, the missing language and the package to install. "chi_sim"
    // becomes "chi-sim" in the package name.
    EXPECT_EQ(OcrFallbackNote(es),
              QStringLiteral("Scanned pages were read with the English OCR model: the Spanish one "
                             "is not installed (sudo apt-get install tesseract-ocr-spa)."));
    const OcrModel zh = ChooseOcrModelForPdf(QStringLiteral("zh"), kEn, kThreeModels);
    EXPECT_TRUE(OcrFallbackNote(zh).contains(QStringLiteral(
        "the Chinese one is not installed (sudo apt-get install tesseract-ocr-chi-sim)")));
}

// A French scan in a PDF with no text: its first page read with the English
// model tells the language, and the French model then reads its accents.
TEST(OcrModelForReadPages, AFrenchScanReadInEnglishAsksForFrench) {
    // A single-worker queue; Await blocks until ListOcrModels calls done with the installed codes.
    WorkQueue queue(1);
    const QStringList installed = Await<QStringList>(
        [&](auto done) { ListOcrModels(InstalledToolPath(Tool::Tesseract), queue, 0, done); });
    if (!installed.contains(QStringLiteral("fra"))) GTEST_SKIP() << "no French OCR model";
    const QString dir = NewFolder(QStringLiteral("french scan"));
    const QString pdf = dir + QStringLiteral("/scan.pdf");
    const QStringList lines{
        QString::fromUtf8("La biblioth\u00e8que ouvre t\u00f4t le samedi matin, et d\u00e8s neuf"),
        QString::fromUtf8(
            "heures la salle de lecture est d\u00e9j\u00e0 pleine. Les \u00e9tudiants"),
        QString::fromUtf8("apportent leurs ordinateurs et s'installent pr\u00e8s des grandes"),
        QString::fromUtf8(
            "fen\u00eatres, l\u00e0 o\u00f9 la lumi\u00e8re est la meilleure, tandis"),
        QString::fromUtf8(
            "que les visiteurs plus \u00e2g\u00e9s pr\u00e9f\u00e8rent le coin tranquille"),
        QString::fromUtf8("des journaux. Personne ne parle plus fort qu'un murmure."),
    };
    // Two scanned pages: six French lines, then a page holding only "Chapitre 2".
    MakeScannedPdf(pdf, {lines, {QStringLiteral("Chapitre 2")}}, {true, true});

    // Renders one page to base.pgm and runs OCR on it into base.txt. The model is part of the file
    // name, so readings with different models do not overwrite each other.
    auto read = [&](int page, const QString& model) {
        const QString base = dir + QStringLiteral("/page%1-%2").arg(page).arg(model);
        const Command render = RenderPageCommand(QStringLiteral("pdftoppm"), pdf, page, base);
        EXPECT_EQ(RunTool(render.program, render.arguments), 0);
        const Command ocr = ReadPageCommand(QStringLiteral("tesseract"),
                                            base + QStringLiteral(".pgm"), base, model);
        EXPECT_EQ(RunTool(ocr.program, ocr.arguments), 0);
        return base + QStringLiteral(".txt");
    };

    // With no language known yet and an English voice, the first page is read with "eng".
    const OcrModel first = ChooseOcrModelForPdf(QString(), QStringLiteral("en-us"), installed);
    ASSERT_EQ(first.code, QStringLiteral("eng"));
    const QString english = read(1, first.code);
    // The English reading of French text must be enough to ask for "fra", which is installed, so
    // it is not a fallback.
    const std::optional<OcrModel> next =
        OcrModelForReadPages(english, QStringLiteral("en-us"), installed);
    ASSERT_TRUE(next.has_value()) << ReadFile(english).constData();
    EXPECT_EQ(next->code, QStringLiteral("fra"));
    EXPECT_FALSE(next->fellBack);

    const QString french = QString::fromUtf8(ReadFile(read(1, next->code)));
    for (const char* word :
         {"biblioth\u00e8que", "d\u00e9j\u00e0", "fen\u00eatres", "\u00e2g\u00e9s"})
        EXPECT_TRUE(french.contains(QString::fromUtf8(word))) << word << "\n"
                                                              << french.toStdString();

    // A page of two words tells nothing yet: read on with the model in use.
    EXPECT_FALSE(OcrModelForReadPages(read(2, first.code), QStringLiteral("en-us"), installed));
    // A missing text file must also give no new model.
    EXPECT_FALSE(OcrModelForReadPages(dir + QStringLiteral("/missing.txt"), kEn, installed));
}

// ---------------------------------------------------------------------------
// Each PDF in its own language, through lectorix-cli

// The text as lines of a page, as MakePdf writes them.
QStringList pageLines(const QString& text) {
    // A word joins the current line while the line's length plus the word's length stays at most
    // 80, with the space not counted. Otherwise the line is emitted and cleared.
    QStringList lines;
    QString line;
    for (const QString& word : text.simplified().split(u' ')) {
        if (line.size() + word.size() > 80) lines << std::exchange(line, {});
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

QString commentOf(const QString& mp3) {
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    // Returns the first ID3v2 COMM frame as text; a file without an ID3v2 tag or without a comment
    // gives an empty string.
    if (!file.hasID3v2Tag()) return {};
    const TagLib::ID3v2::FrameList frames = file.ID3v2Tag()->frameListMap()["COMM"];
    return frames.isEmpty() ? QString() : FromTag(frames.front()->toString());
}

class OwnLanguageTest : public testing::Test {
protected:
    void SetUp() override {
        in = NewFolder(QStringLiteral("own language"));
        // The file names double as test labels, and the order matches the languages array below.
        const QList<std::pair<const char*, QString>> books{{"english", kEnglish},
                                                           {"deutsch", kGerman},
                                                           {"francais", kFrench},
                                                           {"espanol", kSpanish}};
        for (const auto& [name, text] : books) {
            pdfs << in + u'/' + QString::fromUtf8(name) + QStringLiteral(".pdf");
            MakePdf(pdfs.last(), {pageLines(text)});
        }
        voices = CreateVoiceCatalogue()->voices();
        // If "flite/rms" is not installed, rms stays -1 and the fixture stops.
        for (qsizetype i = 0; i < voices.size(); ++i)
            if (voices[i].id == QStringLiteral("flite/rms")) rms = int(i);
        ASSERT_GE(rms, 0);
    }

    // The voice the list gives a PDF in `language` when flite's rms is chosen.
    PdfVoice expected(const char* language) const {
        // VoiceForPdf is given no remembered voices, so the test's expectation matches a run
        // without stored choices.
        return VoiceForPdf(voices, rms, QString::fromUtf8(language), {});
    }

    QString in;
    QStringList pdfs;
    QList<VoiceInfo> voices;
    int rms = -1;
    // Language codes in the same order as the PDFs.
    const char* languages[4] = {"en", "de", "fr", "es"};
};

TEST_F(OwnLanguageTest, EachPdfIsReadByAVoiceOfItsLanguageAndSaysWhich) {
    const QString out = NewFolder(QStringLiteral("own language each"));
    const CliRun r = RunCli(QStringList{QStringLiteral("--each"), QStringLiteral("--voice"),
                                        QStringLiteral("rms"), QStringLiteral("--out"), out} +
                            pdfs);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(languages[i]);
        const QString mp3 =
            out + u'/' + QFileInfo(pdfs[i]).completeBaseName() + QStringLiteral(".mp3");
        const PdfVoice v = expected(languages[i]);
        const QString comment = commentOf(mp3);
        EXPECT_TRUE(comment.startsWith(
            QStringLiteral("Spoken by Lectorix with the voice %1 at rate").arg(v.id)))
            << comment.toStdString();
        // The English PDF keeps rms, so stderr must not mention it.
        if (i == 0) {
            EXPECT_FALSE(v.other);
            EXPECT_FALSE(r.err.contains(pdfs[i] + QStringLiteral(": read by")))
                << r.err.toStdString();
            continue;
        }
        ASSERT_TRUE(v.other);
        EXPECT_EQ(BaseLanguage(v.language), QString::fromUtf8(languages[i]));
        const QString said = pdfs[i] + QStringLiteral(": read by ") + voices[v.index].description +
                             QStringLiteral(" because the PDF is in ") +
                             LanguageName(QString::fromUtf8(languages[i]));
        // Each line the tool prints starts with its name, then the PDF path, then the note.
        EXPECT_TRUE(r.err.contains(QStringLiteral("lectorix-cli: ") + said + u'\n'))
            << r.err.toStdString();
        // The MP3 comment ends with "; " followed by the same note.
        EXPECT_TRUE(comment.endsWith(QStringLiteral("; ") + v.note)) << comment.toStdString();
    }

    // The setting off: the chosen voice reads them all, and nothing is said.
    const QString plain = NewFolder(QStringLiteral("own language off"));
    const CliRun off =
        RunCli(QStringList{QStringLiteral("--no-voice-per-language"), QStringLiteral("--voice"),
                           QStringLiteral("rms"), QStringLiteral("--out"), plain, pdfs[1]});
    ASSERT_EQ(off.code, 0) << off.err.toStdString();
    EXPECT_FALSE(off.err.contains(QStringLiteral("read by"))) << off.err.toStdString();
    // With the setting off the comment has no note, and rate -3 and volume 70 appear as used when
    // none are given.
    EXPECT_EQ(
        commentOf(plain + QStringLiteral("/deutsch.mp3")),
        QStringLiteral("Spoken by Lectorix with the voice flite/rms at rate -3 and volume 70"));
}

// Joined.mp3 speaks each PDF in its own voice: each PDF's chapter lasts as
// long as that PDF's own MP3, which its language's voice spoke.
TEST_F(OwnLanguageTest, JoinedHasEachPdfInItsOwnVoice) {
    const QString each = NewFolder(QStringLiteral("own language alone"));
    const QString all = NewFolder(QStringLiteral("own language joined"));
    const QStringList voice{QStringLiteral("--voice"), QStringLiteral("rms")};
    ASSERT_EQ(
        RunCli(voice + QStringList{QStringLiteral("--each"), QStringLiteral("--out"), each} + pdfs)
            .code,
        0);
    const CliRun r =
        RunCli(voice + QStringList{QStringLiteral("--all"), QStringLiteral("--out"), all} + pdfs);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString joined = all + QStringLiteral("/Joined.mp3");
    QStringList ids;
    // The joined comment lists the voices in PDF order, joined by ", ".
    for (const char* language : languages) ids << expected(language).id;
    const QString comment = commentOf(joined);
    EXPECT_TRUE(comment.startsWith(QStringLiteral("Spoken by Lectorix with the voices ") +
                                   ids.join(QStringLiteral(", ")) + QStringLiteral(" at rate")))
        << comment.toStdString();
    // Every PDF except the English one must have its note both on stderr and in the joined
    // comment, keyed by its file name.
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(r.err.contains(pdfs[i] + QStringLiteral(": ") + expected(languages[i]).note))
            << r.err.toStdString();
        EXPECT_TRUE(comment.contains(QFileInfo(pdfs[i]).fileName() + QStringLiteral(": ") +
                                     expected(languages[i]).note))
            << comment.toStdString();
    }
    const QList<Mp3Chapter> chapters = ReadChapters(joined);
    ASSERT_EQ(chapters.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const double alone =
            DecodeMp3(each + u'/' + QFileInfo(pdfs[i]).completeBaseName() + QStringLiteral(".mp3"))
                .seconds();
        // Each chapter of Joined.mp3 must last as long as that PDF's own MP3, within 0.6 s. The
        // same voice spoke both.
        EXPECT_NEAR((chapters[i].endMs - chapters[i].startMs) / 1000.0, alone, 0.6) << languages[i];
    }
}

// The voice the window chose last for a language reads that language's
// PDFs; the stored choice of the setting holds too, and lectorix-cli
// changes neither.
TEST_F(OwnLanguageTest, TheStoredSettingAndLanguageVoicesCountAndStayAsTheyWere) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString config = NewFolder(QStringLiteral("own language config"));
    // XDG_CONFIG_HOME points the tool at this folder, so it reads the INI written below instead of
    // the user's own.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    const QString ini = config + QStringLiteral("/Brandvik.ini");
    const QStringList voice{QStringLiteral("--voice"), QStringLiteral("rms")};
    const struct {
        const char* label;
        QByteArray ini;
        QStringList options;
        const char* said;  // "" for nothing
    } cases[] = {
        {"remembered",
         "[Lectorix]\nLanguageVoices=fr=roa/fr-BE\n",
         {},
         ": read by French (Belgium) [fr-be] because the PDF is in French"},
        {"the language's own",
         "[Lectorix]\n",
         {},
         ": read by French (France) [fr-fr] because the PDF is in French"},
        {"stored off", "[Lectorix]\nVoicePerLanguage=False\n", {}, ""},
        {"stored off, on this once",
         "[Lectorix]\nVoicePerLanguage=False\n",
         {QStringLiteral("--voice-per-language")},
         ": read by French (France) [fr-fr] because the PDF is in French"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The INI is rewritten before every case, and the check at the end of the case compares it
        // byte for byte.
        WriteFile(ini, c.ini);
        const QString out = NewFolder(QStringLiteral("own language stored"));
        const CliRun r =
            RunCli(voice + c.options + QStringList{QStringLiteral("--out"), out, pdfs[2]}, env);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        if (*c.said) {
            EXPECT_TRUE(r.err.contains(pdfs[2] + QString::fromUtf8(c.said))) << r.err.toStdString();
        } else {
            EXPECT_FALSE(r.err.contains(QStringLiteral("read by"))) << r.err.toStdString();
        }
        // The tool must leave the settings file exactly as it was written.
        EXPECT_EQ(ReadFile(ini), c.ini);
    }
    const CliRun both =
        RunCli(voice + QStringList{QStringLiteral("--voice-per-language"),
                                   QStringLiteral("--no-voice-per-language"), pdfs[2]},
               env);
    // The two opposite options together must be rejected with exit code 2.
    EXPECT_EQ(both.code, 2);
    EXPECT_TRUE(both.err.contains(QStringLiteral("cannot be used together")))
        << both.err.toStdString();
}

// Hebrew letters, which flite's English would skip, are read by the Hebrew
// voice: the speech lasts as a text of that many letters does.
TEST(OwnLanguage, AHebrewPdfIsReadByTheHebrewVoice) {
    const QString dir = NewFolder(QStringLiteral("hebrew"));
    const QString pdf = dir + QStringLiteral("/hebrew.pdf");
    MakeUnicodePdf(pdf, {pageLines(repeated(kHebrew, 6))});
    QByteArray text;
    ASSERT_EQ(RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &text), 0);
    // More than 250 letters must survive pdftotext, so the duration check below has something real
    // to measure.
    EXPECT_GT(CountLetters(QString::fromUtf8(text)), 250) << text.constData();
    const CliRun r = RunCli(
        {QStringLiteral("--voice"), QStringLiteral("rms"), QStringLiteral("--out"), dir, pdf});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(
        r.err.contains(pdf + QStringLiteral(": read by Hebrew [he] because the PDF is in Hebrew")))
        << r.err.toStdString();
    // The MP3 must last more than half the time a normal reading at rate -3 takes for that many
    // letters.
    EXPECT_GT(DecodeMp3(dir + QStringLiteral("/hebrew.mp3")).seconds(),
              NormalSpeechSeconds(CountLetters(QString::fromUtf8(text)), -3) / 2);
}

// A French scan, the English voice chosen: its first page read tells French,
// the French model reads its accents, and a French voice speaks it.
TEST(OwnLanguage, AFrenchScanIsReadInFrenchWhateverTheVoice) {
    const QString dir = NewFolder(QStringLiteral("french scan cli"));
    const QString pdf = dir + QStringLiteral("/scan.pdf");
    MakeScannedPdf(pdf, {pageLines(kFrench).mid(0, 8), {QStringLiteral("Chapitre 2")}},
                   {true, true});
    const CliRun text = RunCli(
        {QStringLiteral("--print-text"), QStringLiteral("--voice"), QStringLiteral("rms"), pdf});
    ASSERT_EQ(text.code, 0) << text.err.toStdString();
    for (const char* word : {"biblioth\u00e8que", "d\u00e9j\u00e0", "fen\u00eatres"})
        EXPECT_TRUE(text.out.contains(QString::fromUtf8(word))) << word << "\n"
                                                                << text.out.toStdString();
    // No OCR fallback note may appear, since the scan is read with the French model.
    EXPECT_FALSE(text.err.contains(QStringLiteral("OCR model"))) << text.err.toStdString();

    const CliRun mp3 = RunCli(
        {QStringLiteral("--voice"), QStringLiteral("rms"), QStringLiteral("--out"), dir, pdf});
    ASSERT_EQ(mp3.code, 0) << mp3.err.toStdString();
    EXPECT_TRUE(mp3.err.contains(pdf + QStringLiteral(": read by French (France) [fr-fr]")))
        << mp3.err.toStdString();
}

}  // namespace
