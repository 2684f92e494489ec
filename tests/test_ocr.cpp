/*
 * Tests the OCR stage and how the command line uses it. The pure helpers come first.
 * PagesWithoutText splits a text on form feeds and reports the 1-based pages that hold no letter
 * or digit. PutPagesInText puts read page texts back in their places, and ChooseOcrModel maps a
 * voice language to an installed Tesseract model. Then real lectorix-cli runs convert generated
 * scanned PDFs, each with its own config folder. The results are scored by the share of source
 * words found and checked for page order, progress, chapters and spoken length, and for what is
 * left after a stop or with a tool missing.
 */
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/Tools.h"
#include "pipeline/PageOcr.h"
#include "pipeline/WorkQueue.h"
#include "support/Mp3Fixtures.h"
#include "support/TestEnv.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <functional>

using namespace lectorix;
using namespace lectorix::test;

namespace {

// ---------------------------------------------------------------------------
// Pages without text, and putting the read pages in their place

struct PagesCase {
    // label names the gtest case. empty holds the 1-based pages expected to have no letter or
    // digit, and pages is the expected page count.
    const char* label;
    QByteArray text;
    QList<int> empty;
    int pages;
};

void PrintTo(const PagesCase& c, std::ostream* os) {
    *os << c.label;
}

class PagesWithoutTextTest : public testing::TestWithParam<PagesCase> {};

TEST_P(PagesWithoutTextTest, FindsThePagesThatHoldNoLetterOrDigit) {
    const QString file = NewFolder(QStringLiteral("pages")) + QStringLiteral("/output.txt");
    WriteFile(file, GetParam().text);
    // pages starts at -1, so a call that never writes the count fails the check.
    int pages = -1;
    EXPECT_EQ(PagesWithoutText(file, &pages), GetParam().empty);
    EXPECT_EQ(pages, GetParam().pages);
}

// Each form feed ends a page: 'one\n\f \n\f3\f' splits into 'one', a blank page and '3', so page 2
// of 3 is empty. Punctuation alone counts as empty, letters outside the Latin script do not, and
// an empty file has zero pages.
INSTANTIATE_TEST_SUITE_P(
    Texts, PagesWithoutTextTest,
    testing::Values(PagesCase{"all_text", "one\ftwo\f", {}, 2},
                    PagesCase{"scan_first", "\ftwo\f", {1}, 2},
                    PagesCase{"scan_between", "one\n\f \n\f3\f", {2}, 3},
                    PagesCase{"only_scans", "\f\f\f", {1, 2, 3}, 3},
                    PagesCase{"punctuation_only", "one\f- . -\f", {2}, 2},
                    PagesCase{"non_latin_letters", "\xce\xb1\xce\xb2\f\xe6\x97\xa5\f", {}, 2},
                    // Text after the last form feed counts only when it holds some.
                    PagesCase{"unended_last_page", "one\ftwo", {}, 2},
                    PagesCase{"white_space_after_the_end", "one\f\n", {}, 1},
                    PagesCase{"empty_file", "", {}, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// Pages 2 and 4 of first\f\fthird\f\f are empty and receive the read texts. Pages 1 and 3 keep
// their bytes, and every form feed stays in place.
TEST(PutPagesInText, ReplacesTheReadPagesAndKeepsTheRest) {
    const QString dir = NewFolder(QStringLiteral("put"));
    const QString text = dir + QStringLiteral("/output.txt");
    WriteFile(text, "first\f\fthird\f\f");
    WriteFile(dir + QStringLiteral("/p2.txt"), "read two\n");
    WriteFile(dir + QStringLiteral("/p4.txt"), "read four\n");
    // A link planted where the new text is written is replaced, never followed.
    const QString victim = dir + QStringLiteral("/victim");
    WriteFile(victim, "keep");
    // text.ocr is made a symlink to victim beforehand. The call must write a new file at that name
    // instead of writing through the link, and must remove it afterwards.
    ASSERT_TRUE(QFile::link(victim, text + QStringLiteral(".ocr")));
    // An empty QString return means success.
    EXPECT_EQ(PutPagesInText(text, {{2, dir + QStringLiteral("/p2.txt")},
                                    {4, dir + QStringLiteral("/p4.txt")}}),
              QString());
    EXPECT_EQ(ReadFile(text), QByteArray("first\fread two\n\fthird\fread four\n\f"));
    EXPECT_EQ(ReadFile(victim), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo::exists(text + QStringLiteral(".ocr")));

    // A page text that cannot be read leaves the text as it was.
    const QByteArray before = ReadFile(text);
    // A failure returns a reason that starts with the page number, and the text file is left
    // untouched.
    EXPECT_TRUE(PutPagesInText(text, {{1, dir + QStringLiteral("/gone.txt")}})
                    .startsWith(QStringLiteral("cannot read the text of page 1")));
    EXPECT_EQ(ReadFile(text), before);
}

// voiceLanguage is the voice's code, installed lists the models found, and code is the model
// expected. fellBack says whether English was chosen because the language's model is absent.
struct ModelCase {
    const char* voiceLanguage;
    QStringList installed;
    const char* code;
    bool fellBack;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.voiceLanguage;
}

class ChooseOcrModelTest : public testing::TestWithParam<ModelCase> {};

TEST_P(ChooseOcrModelTest, TheVoicesLanguageWhenInstalledElseEnglish) {
    const ModelCase& c = GetParam();
    const OcrModel model = ChooseOcrModel(QString::fromUtf8(c.voiceLanguage), c.installed);
    EXPECT_EQ(model.code, QString::fromUtf8(c.code));
    EXPECT_EQ(model.fellBack, c.fellBack);
}

const QStringList kThree{QStringLiteral("deu"), QStringLiteral("eng"), QStringLiteral("fra")};

// Only the part before a dash counts, so fr-be reads as French. English comes without a fallback
// when it is asked for (even with nothing installed), when the language is not in the table, or
// when it is empty. pt-br and cmn have models of their own that are not installed, so they fall
// back.
INSTANTIATE_TEST_SUITE_P(
    Languages, ChooseOcrModelTest,
    testing::Values(ModelCase{"de", kThree, "deu", false}, ModelCase{"fr-be", kThree, "fra", false},
                    ModelCase{"en-gb", kThree, "eng", false}, ModelCase{"en-us", {}, "eng", false},
                    ModelCase{"pt-br", kThree, "eng", true}, ModelCase{"cmn", kThree, "eng", true},
                    // Unknown to the table, or the engine's own default.
                    ModelCase{"qya", kThree, "eng", false}, ModelCase{"", kThree, "eng", false}));

// For a fallback, the note states that English was used and names the package that holds the
// missing model.
TEST(ChooseOcrModel, TheNoteNamesTheMissingPackage) {
    const OcrModel model = ChooseOcrModel(QStringLiteral("pt"), kThree);
    const QString note = OcrFallbackNote(model);
    EXPECT_TRUE(note.contains(QStringLiteral("read with the English OCR model")));
    EXPECT_TRUE(note.contains(QStringLiteral("tesseract-ocr-por")));
}

// Asks the installed tesseract for its models through the queue. The test set-up must provide eng,
// deu and fra.
TEST(InstalledOcrModels, ListsTheModelsOfTheSetUp) {
    WorkQueue queue(1);
    const QStringList models = Await<QStringList>(
        [&](auto done) { ListOcrModels(InstalledToolPath(Tool::Tesseract), queue, 0, done); });
    for (const char* code : {"eng", "deu", "fra"})
        EXPECT_TRUE(models.contains(QString::fromUtf8(code))) << models.join(u' ').toStdString();
}

// A disk that fills up while a page is rendered: the reason says so, no page
// file is left and the text stays as it was.
TEST(ReadScannedPages, AFullDiskIsNamedAndLeavesNothing) {
    // This needs root. A private mount namespace, with / made recursively private, keeps the tmpfs
    // mount out of the rest of the system.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    const QString pdf = NewFolder(QStringLiteral("full scan")) + QStringLiteral("/scan.pdf");
    MakeScannedPdf(pdf, {{QStringLiteral("A page that never fits on the disk.")}}, {true});
    const QString disk = NewFolder(QStringLiteral("full disk"));
    // A 1 MiB tmpfs is mounted over the work folder so that rendering the page runs out of space.
    ASSERT_EQ(
        ::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=1m,mode=0700"), 0);
    const QString text = disk + QStringLiteral("/output.txt");
    // A text of one form feed is one empty page, so request.pages is {1} and only that page goes
    // to OCR.
    WriteFile(text, "\f");
    WorkQueue queue(2);
    ScanRequest request;
    request.pdf = pdf;
    request.textFile = text;
    request.folder = disk;
    request.pdftoppm = InstalledToolPath(Tool::Pdftoppm);
    request.tesseract = InstalledToolPath(Tool::Tesseract);
    request.model = QStringLiteral("eng");
    request.pages = PagesWithoutText(text);
    const Outcome outcome = Await<Outcome>(
        [&](auto done) { ReadScannedPages(request, queue, done); }, Outcome::stopped());
    EXPECT_FALSE(outcome.ok());
    // The reason must be the shared no-space text. The only file on the disk must still be
    // output.txt, and it must still hold the single form feed.
    EXPECT_EQ(outcome.reason(), extraction::kNoSpaceLeft);
    EXPECT_EQ(QDir(disk).entryList(QDir::Files), QStringList{QStringLiteral("output.txt")});
    EXPECT_EQ(ReadFile(text), QByteArray("\f"));
    ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
}

// ---------------------------------------------------------------------------
// Scans read through lectorix-cli

// The words of a text, lower case, without punctuation.
QStringList words(const QString& text) {
    // Unicode properties make \w match non-ASCII letters, so German words with umlauts are not
    // split apart.
    static const QRegularExpression nonWord(QStringLiteral("[^\\w]+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return text.toLower().split(nonWord, Qt::SkipEmptyParts);
}

// The share of the source's words that the read text has, each counted as
// often as it stands there.
double shareFound(const QStringList& source, const QString& read) {
    // removeOne uses up each read word, so it can match one source word only. Source 'the the
    // boat' against read 'the boat' gives 2 of 3, about 0.67. An empty source returns 0.0 instead
    // of dividing by zero.
    QStringList left = words(read);
    int found = 0;
    for (const QString& w : source)
        if (left.removeOne(w)) ++found;
    return source.isEmpty() ? 0.0 : double(found) / double(source.size());
}

const QStringList kEnglishPage{
    QStringLiteral("The harbour opened in spring and the boats came back"),
    QStringLiteral("with their nets full of silver fish for the market."),
    QStringLiteral("Every morning the keeper lit the lamp at seven."),
};
const QStringList kGermanPage{
    QStringLiteral("Die Stra\u00dfe vor dem gro\u00dfen Haus war im M\u00e4rz"),
    QStringLiteral("voller B\u00e4ume, und M\u00fcller \u00f6ffnete die T\u00fcr."),
    QStringLiteral("\u00dcber den Fl\u00fcssen lag Nebel, s\u00fc\u00df und wei\u00df."),
};
const QStringList kSpanishPage{
    QStringLiteral("La biblioteca abre temprano los sabados por la manana,"),
    QStringLiteral("y a las nueve la sala de lectura ya esta llena de gente."),
    QStringLiteral("Los estudiantes traen sus libros y se sientan junto a las ventanas."),
};
const QStringList kTextPageOne{QStringLiteral("Chapter one begins with plain text.")};
const QStringList kTextPageThree{QStringLiteral("Chapter three ends with plain text again.")};

class OcrCliTest : public testing::Test {
protected:
    // Each test gets its own work folder and XDG_CONFIG_HOME, so stored settings from the user or
    // from other tests cannot change a run.
    void SetUp() override {
        dir = NewFolder(QStringLiteral("ocr"));
        config = NewFolder(QStringLiteral("ocr config"));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    }

    // scanned gives, page by page, whether that page is made as an image or as real text, in the
    // same order as pages.
    QString scan(const QString& name, const QList<QStringList>& pages, const QList<bool>& scanned) {
        const QString path = dir + u'/' + name;
        MakeScannedPdf(path, pages, scanned);
        return path;
    }

    // A PATH with every tool of a conversion but tesseract.
    QProcessEnvironment withoutTesseract() {
        // The PATH holds links to only these tools, so tesseract cannot be found. A tool missing
        // on the host fails the test instead of going unnoticed.
        const QString bin = NewFolder(QStringLiteral("no tesseract bin"));
        for (const char* tool : {"pdftotext", "pdftoppm", "lame", "qpdf", "sh", "cat"}) {
            const QString path = QStandardPaths::findExecutable(QString::fromUtf8(tool));
            EXPECT_FALSE(path.isEmpty()) << tool;
            QFile::link(path, bin + u'/' + QString::fromUtf8(tool));
        }
        QProcessEnvironment e = env;
        e.insert(QStringLiteral("PATH"), bin);
        return e;
    }

    QString dir;
    QString config;
    QProcessEnvironment env;
};

TEST_F(OcrCliTest, AnEnglishScanIsReadWordForWord) {
    const QString pdf = scan(QStringLiteral("english scan.pdf"), {kEnglishPage}, {true});
    // The English voice selects the English model, and at least 90% of the page's words must come
    // back.
    const CliRun r = RunCli(
        {QStringLiteral("--print-text"), QStringLiteral("--voice"), QStringLiteral("en"), pdf},
        env);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_GE(shareFound(words(kEnglishPage.join(u' ')), r.out), 0.9) << r.out.toStdString();
    // Nothing of the page stays in the work folder.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("english scan.pdf")});
}

// The German model reads umlauts and ß that the English one cannot.
TEST_F(OcrCliTest, AGermanScanIsReadWithTheGermanModel) {
    const QString pdf = scan(QStringLiteral("deutsch.pdf"), {kGermanPage}, {true});
    const CliRun r = RunCli(
        {QStringLiteral("--print-text"), QStringLiteral("--voice"), QStringLiteral("de"), pdf},
        env);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList source = words(kGermanPage.join(u' '));
    EXPECT_GE(shareFound(source, r.out), 0.8) << r.out.toStdString();
    // Only the words containing ß or an umlaut are scored again, with a 70% bar. The fallback note
    // must not appear.
    QStringList sharp;
    for (const QString& w : source)
        if (w.contains(QRegularExpression(QStringLiteral("[\u00df\u00e4\u00f6\u00fc]"))))
            sharp << w;
    EXPECT_GE(shareFound(sharp, r.out), 0.7) << r.out.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("English OCR model"))) << r.err.toStdString();
}

TEST_F(OcrCliTest, AMixedPdfKeepsItsPageOrder) {
    const QString pdf = scan(QStringLiteral("mixed.pdf"),
                             {kTextPageOne, kEnglishPage, kTextPageThree}, {false, true, false});
    // --no-cleanup is passed. The scanned middle page's text must still come between the two text
    // pages.
    const CliRun r = RunCli({QStringLiteral("--print-text"), QStringLiteral("--voice"),
                             QStringLiteral("en"), QStringLiteral("--no-cleanup"), pdf},
                            env);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const qsizetype one = r.out.indexOf(QStringLiteral("Chapter one"));
    const qsizetype two = r.out.indexOf(QStringLiteral("harbour"));
    const qsizetype three = r.out.indexOf(QStringLiteral("Chapter three"));
    EXPECT_TRUE(one >= 0 && two > one && three > two) << r.out.toStdString();
    // Still a page each.
    EXPECT_EQ(r.out.count(u'\f'), 3) << r.out.toStdString();
}

TEST_F(OcrCliTest, NoOcrAndTheStoredChoiceLeaveScansUnread) {
    const QString pdf = scan(QStringLiteral("scan.pdf"), {kEnglishPage}, {true});
    // --no-ocr leaves the only page unread, so the run exits with code 1 and prints nothing on
    // stdout.
    const CliRun once =
        RunCli({QStringLiteral("--print-text"), QStringLiteral("--no-ocr"), pdf}, env);
    EXPECT_EQ(once.code, 1);
    EXPECT_TRUE(once.err.contains(QStringLiteral("no readable text"))) << once.err.toStdString();
    EXPECT_TRUE(once.out.isEmpty());

    // The stored Ocr setting under [Lectorix] in Brandvik.ini has the same effect when no flag is
    // given, and Ocr=True turns reading back on.
    WriteFile(config + QStringLiteral("/Brandvik.ini"), "[Lectorix]\nOcr=False\n");
    const CliRun stored = RunCli({QStringLiteral("--print-text"), pdf}, env);
    EXPECT_EQ(stored.code, 1);
    EXPECT_TRUE(stored.err.contains(QStringLiteral("no readable text")))
        << stored.err.toStdString();

    WriteFile(config + QStringLiteral("/Brandvik.ini"), "[Lectorix]\nOcr=True\n");
    EXPECT_EQ(RunCli({QStringLiteral("--print-text"), pdf}, env).code, 0);
}

TEST_F(OcrCliTest, WithoutTesseractScansAreNamedAndTextStillConverts) {
    const QString scanned = scan(QStringLiteral("scan.pdf"), {kEnglishPage}, {true});
    const QString mixed =
        scan(QStringLiteral("mixed.pdf"), {kTextPageOne, kEnglishPage}, {false, true});
    const QString text = dir + QStringLiteral("/text.pdf");
    MakePdf(text, {kTextPageThree});
    const QString out = NewFolder(QStringLiteral("ocr out"));
    // Three inputs run with the reduced PATH. The all-scan file fails and the other two still give
    // MP3s. The exit code is 1 because one input failed.
    const CliRun r =
        RunCli({QStringLiteral("--out"), out, scanned, mixed, text}, withoutTesseract());
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(scanned + QStringLiteral(": no readable text")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("tesseract-ocr"))) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/mixed.mp3")));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/text.mp3")));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/scan.mp3")));
    // The left-out pages are said once, not per file or page.
    EXPECT_EQ(r.err.count(QStringLiteral("Scanned pages were left out")), 1) << r.err.toStdString();
}

TEST_F(OcrCliTest, AMissingModelIsSaidOnceAndEnglishReads) {
    WorkQueue queue(1);
    const QStringList installed = Await<QStringList>(
        [&](auto done) { ListOcrModels(InstalledToolPath(Tool::Tesseract), queue, 0, done); });
    // The test needs a language whose model is absent, so it is skipped wherever Spanish is
    // installed.
    if (installed.contains(QStringLiteral("spa")))
        GTEST_SKIP() << "the Spanish model is installed here";
    // Spanish scans: their language's model is the one missing.
    const QString a = scan(QStringLiteral("a.pdf"), {kSpanishPage}, {true});
    const QString b = scan(QStringLiteral("b.pdf"), {kSpanishPage}, {true});
    const QString out = NewFolder(QStringLiteral("ocr out"));
    // Two files share one missing model. The note must be printed once per run, not once per file.
    const CliRun r = RunCli(
        {QStringLiteral("--out"), out, QStringLiteral("--voice"), QStringLiteral("es"), a, b}, env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.err.count(QStringLiteral("read with the English OCR model")), 1)
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("tesseract-ocr-spa"))) << r.err.toStdString();
}

// mode is the CLI flag, and mp3 is the file that mode writes: one per source, or Joined.mp3.
struct ModeCase {
    const char* mode;
    const char* mp3;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.mode;
}

class ScanToMp3Test : public OcrCliTest, public testing::WithParamInterface<ModeCase> {};

// A scan speaks as long as the same page with text, gets a chapter a page,
// and the progress names the OCR pages.
TEST_P(ScanToMp3Test, AScanSpeaksItsWords) {
    const QList<QStringList> pages{kEnglishPage, kTextPageThree};
    // Both pages are scanned. A text PDF of the same pages, with the same file name in another
    // folder, gives an MP3 of the same name to compare with.
    const QString scanned = scan(QStringLiteral("scan.pdf"), pages, {true, true});
    const QString textDir = NewFolder(QStringLiteral("ocr text"));
    const QString text = textDir + QStringLiteral("/scan.pdf");
    MakePdf(text, pages);
    const QStringList common{QString::fromUtf8(GetParam().mode), QStringLiteral("--voice"),
                             QStringLiteral("en")};
    const QString scanOut = NewFolder(QStringLiteral("scan out"));
    const CliRun r = RunCli(common + QStringList{QStringLiteral("--out"), scanOut, scanned}, env);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Reading page 1 of 2 with OCR")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Reading page 2 of 2 with OCR")))
        << r.err.toStdString();
    // The scanned pages weigh in the progress: it climbs with each page read,
    // and never goes back.
    QList<int> percents;
    QMap<QString, int> atText;
    // Progress lines look like '[N%] message'. Each percent is kept in order, and the map keeps
    // the last percent seen for each message.
    static const QRegularExpression line(QStringLiteral("^\\[(\\d+)%\\] (.*)$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(r.err); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        percents << m.captured(1).toInt();
        atText.insert(m.captured(2), m.captured(1).toInt());
    }
    EXPECT_TRUE(std::is_sorted(percents.cbegin(), percents.cend())) << r.err.toStdString();
    EXPECT_GT(atText.value(QStringLiteral("Reading page 2 of 2 with OCR")),
              atText.value(QStringLiteral("Reading page 1 of 2 with OCR")))
        << r.err.toStdString();
    const QString textOut = NewFolder(QStringLiteral("text out"));
    ASSERT_EQ(RunCli(common + QStringList{QStringLiteral("--out"), textOut, text}, env).code, 0);

    const QString mp3 = scanOut + u'/' + QString::fromUtf8(GetParam().mp3);
    const double spoken = DecodeMp3(mp3).seconds();
    const double expected = DecodeMp3(textOut + u'/' + QString::fromUtf8(GetParam().mp3)).seconds();
    // The scan's audio may differ in length from the text version's by at most 15% of the text
    // version's length.
    EXPECT_NEAR(spoken, expected, expected * 0.15);
    QStringList titles;
    // Chapters can nest, so the titles are gathered depth first. With a chapter per page, 'Page 2'
    // must be among them.
    std::function<void(const QList<Mp3Chapter>&)> collect = [&](const QList<Mp3Chapter>& list) {
        for (const Mp3Chapter& c : list) {
            titles << c.title;
            collect(c.children);
        }
    };
    collect(ReadChapters(mp3));
    EXPECT_TRUE(titles.contains(QStringLiteral("Page 2"))) << titles.join(u',').toStdString();
}

// mode + 2 skips the leading '--', so the cases are named each and all.
INSTANTIATE_TEST_SUITE_P(Modes, ScanToMp3Test,
                         testing::Values(ModeCase{"--each", "scan.mp3"},
                                         ModeCase{"--all", "Joined.mp3"}),
                         [](const auto& info) { return std::string(info.param.mode + 2); });

// A stop in the middle of reading leaves no renderer or reader behind and
// nothing of the pages in the work folder.
TEST_F(OcrCliTest, AStopWhileReadingLeavesNothing) {
    // Eight scanned pages leave time to stop the run while OCR is still going.
    QList<QStringList> pages;
    for (int i = 0; i < 8; ++i) pages << kEnglishPage;
    const QString pdf = scan(QStringLiteral("long scan.pdf"), pages, QList<bool>(8, true));
    const QString out = NewFolder(QStringLiteral("stop out"));
    const QString work = NewFolder(QStringLiteral("stop work"));
    QProcessEnvironment e = env;
    // TEMP and TMPDIR point at a fresh folder, so the run's work files and child command lines can
    // be found by that path afterwards.
    e.insert(QStringLiteral("TEMP"), work);
    e.insert(QStringLiteral("TMPDIR"), work);
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(BinDir() + QStringLiteral("/lectorix-cli"),
            {QStringLiteral("--out"), out, QStringLiteral("--voice"), QStringLiteral("en"), pdf});
    QString err;
    // Polls stderr every 100 ms for at most 600 rounds, about a minute, until the first OCR
    // progress line appears.
    for (int i = 0; i < 600 && !err.contains(QStringLiteral("with OCR")); ++i) {
        p.waitForReadyRead(100);
        err += QString::fromUtf8(p.readAllStandardError());
    }
    ASSERT_TRUE(err.contains(QStringLiteral("with OCR"))) << err.toStdString();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    // After SIGTERM the CLI must finish normally with exit code 143, which is 128 plus the signal
    // number.
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM);
    // No process is left that works on the PDF's work copy in this work folder.
    QStringList children;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // cmdline holds the arguments separated by NUL bytes. A match on the work folder's encoded
        // path anywhere in it is enough.
        const QByteArray cmdline = ReadFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.contains(QFile::encodeName(work))) children << QString::fromUtf8(cmdline);
    }
    EXPECT_TRUE(children.isEmpty()) << children.join(u'\n').toStdString();
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    QStringList left;
    // Every file below the work folder, hidden ones included, whose name starts with output counts
    // as a page leftover.
    QDirIterator it(work, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name.startsWith(QStringLiteral("output"))) left << name;
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

}  // namespace
