#include "core/Language.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "pipeline/PageOcr.h"
#include "pipeline/PdfLanguage.h"
#include "pipeline/WorkQueue.h"
#include "speech/LanguageVoice.h"
#include "speech/VoiceCatalogue.h"
#include "support/Cases.h"
#include "support/TestEnv.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>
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

QString repeated(const QString& text, int times) {
    QString all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// ---------------------------------------------------------------------------
// Identifying the language of a text and of a text file

struct TextCase {
    const char* label;
    QString text;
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
    const QString english = repeated(kEnglish, 40);  // about 4,400 words
    const QString book = english + repeated(kFrench, 400);
    EXPECT_EQ(IdentifyLanguage(book), QStringLiteral("en"));
    const QString file = NewFolder(QStringLiteral("long")) + QStringLiteral("/book.txt");
    WriteFile(file, book.toUtf8());
    EXPECT_GT(QFileInfo(file).size(), 300 * 1000);
    EXPECT_EQ(IdentifyFileLanguage(file), QStringLiteral("en"));
}

// A file that holds no words at its start (a table of figures, a binary file)
// is not read to its end: the text after its first megabyte is not looked at.
TEST(IdentifyFileLanguage, AFileWithoutWordsIsNotReadToItsEnd) {
    const QString dir = NewFolder(QStringLiteral("no words"));
    const QString figures = dir + QStringLiteral("/figures.txt");
    WriteFile(figures, QByteArray("12.5 13.75 -4 1e3\n").repeated(200 * 1000) + kEnglish.toUtf8());
    EXPECT_EQ(IdentifyFileLanguage(figures), QString());
    // The same English after a short table is found.
    const QString shortTable = dir + QStringLiteral("/table.txt");
    WriteFile(shortTable, QByteArray("12.5 13.75 -4 1e3\n").repeated(100) + kEnglish.toUtf8());
    EXPECT_EQ(IdentifyFileLanguage(shortTable), QStringLiteral("en"));
}

TEST(IdentifyFileLanguage, UnreadableOrBinaryFilesGiveNothing) {
    const QString dir = NewFolder(QStringLiteral("odd files"));
    EXPECT_EQ(IdentifyFileLanguage(dir + QStringLiteral("/missing.txt")), QString());
    EXPECT_EQ(IdentifyFileLanguage(dir), QString());
    QByteArray noise;
    quint32 x = 12345;
    for (int i = 0; i < 300 * 1000; ++i) {
        x = x * 1103515245u + 12345u;
        noise += char(x >> 24);
    }
    WriteFile(dir + QStringLiteral("/noise.bin"), noise);
    EXPECT_EQ(IdentifyFileLanguage(dir + QStringLiteral("/noise.bin")), QString());
    const QString locked = dir + QStringLiteral("/locked.txt");
    WriteFile(locked, kGerman.toUtf8());
    QFile::setPermissions(locked, QFileDevice::Permissions());
    // Root reads it anyway.
    if (!QFile(locked).open(QIODevice::ReadOnly)) {
        EXPECT_EQ(IdentifyFileLanguage(locked), QString());
    }
}

// A German text whose umlauts fall on every block boundary of the reader.
TEST(IdentifyFileLanguage, LettersCutByABlockBoundaryStayWhole) {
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
    std::vector<int> wrong(texts.size(), 0);
    std::vector<std::thread> threads;
    for (qsizetype t = 0; t < texts.size(); ++t)
        threads.emplace_back([&, t] {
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
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/fpdb.conf")).isFile());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/de.lm")).isFile());
    EXPECT_EQ(LanguageIdentificationProblem(), QString());
}

TEST(LanguageFingerprints, AMissingFolderIsNamedWithItsPackageAndAnswersNothing) {
    const LanguageIdentifier none(NewFolder(QStringLiteral("no fingerprints")));
    EXPECT_TRUE(none.problem().contains(QStringLiteral("sudo apt-get install libexttextcat-data")))
        << none.problem().toStdString();
    EXPECT_EQ(none.identify(kGerman), QString());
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
    WriteFile(dir + QStringLiteral("/fpdb.conf"), "# two\nen.lm en--utf8\nde.lm de--utf8\n");
    const LanguageIdentifier two(dir);
    EXPECT_EQ(two.problem(), QString());
    EXPECT_EQ(two.identify(kGerman), QStringLiteral("de"));
    EXPECT_EQ(two.identify(kEnglish), QStringLiteral("en"));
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
};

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
    const PdfVoice v =
        VoiceForPdf(kVoices, c.chosen, QString::fromUtf8(c.pdfLanguage), c.remembered);
    EXPECT_EQ(v.index, c.index);
    EXPECT_EQ(v.other, c.other);
    EXPECT_EQ(v.note, QString::fromUtf8(c.note));
    if (c.index >= 0) {
        EXPECT_EQ(v.id, kVoices[c.index].id);
        EXPECT_EQ(v.language, kVoices[c.index].language);
    } else {
        EXPECT_EQ(v.id, QString());
    }
}

const QMap<QString, QString> kNone;
const QString kFr = QStringLiteral("fr");
const QString kEn = QStringLiteral("en");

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
    for (qsizetype i = 0; english < 0 && i < voices.size(); ++i)
        if (VoiceLanguage(voices[i]) == kEn) english = int(i);
    ASSERT_GE(english, 0);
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
// Remembering the voice chosen for each language

QString freshSettingsFile() {
    return NewFolder(QStringLiteral("settings")) + QStringLiteral("/Brandvik.ini");
}

TEST(RememberVoiceChoice, KeepsTheLastChoiceOfEachLanguageAcrossStarts) {
    const QString ini = freshSettingsFile();
    {
        SettingsStore store(ini);
        EXPECT_TRUE(RememberedVoices(store).isEmpty());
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
    EXPECT_EQ(again.read(keys::kLanguageVoices),
              QStringLiteral("de=gmw/de;en=flite/rms;fr=roa/fr"));
    // And the next French PDF is read by the French choice.
    EXPECT_EQ(VoiceForPdf(kVoices, 3, kFr, RememberedVoices(again)).index, 5);
}

TEST(RememberedVoices, IdsWithSeparatorsComeBackWhole) {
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
    MakeScannedPdf(pdf, {lines, {QStringLiteral("Chapitre 2")}}, {true, true});

    auto read = [&](int page, const QString& model) {
        const QString base = dir + QStringLiteral("/page%1-%2").arg(page).arg(model);
        const Command render = RenderPageCommand(QStringLiteral("pdftoppm"), pdf, page, base);
        EXPECT_EQ(RunTool(render.program, render.arguments), 0);
        const Command ocr = ReadPageCommand(QStringLiteral("tesseract"),
                                            base + QStringLiteral(".pgm"), base, model);
        EXPECT_EQ(RunTool(ocr.program, ocr.arguments), 0);
        return base + QStringLiteral(".txt");
    };

    const OcrModel first = ChooseOcrModelForPdf(QString(), QStringLiteral("en-us"), installed);
    ASSERT_EQ(first.code, QStringLiteral("eng"));
    const QString english = read(1, first.code);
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
    EXPECT_FALSE(OcrModelForReadPages(dir + QStringLiteral("/missing.txt"), kEn, installed));
}

}  // namespace
