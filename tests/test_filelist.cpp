/*
 * Exercises the file-list features through GoogleTest. The features covered are the readability
 * check, which runs pdftotext per row and reports unreadable, password-protected or OCR-readable
 * files; adding files by an open dialog with its selection-length limit; walking a folder tree in
 * a Windows-listing order with pattern matching; the Add All prompt-and-browse flow; and dropping
 * paths. Each test drives the real functions against in-memory fakes for the rows, the busy
 * pointer, the progress bar and the dialogs. The dialog fake answers from queues filled before the
 * call and records every message, prompt and start folder for the assertions. Files live in fresh
 * folders from NewFolder, and environment variables changed for one call are put back right after
 * it.
 */
#include "core/AppInfo.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "filelist/AddFiles.h"
#include "filelist/AddFolder.h"
#include "filelist/Drop.h"
#include "filelist/ReadabilityCheck.h"
#include "pipeline/ProgressBar.h"
#include "support/FakeDialogs.h"
#include "support/MemoryRows.h"
#include "support/TestEnv.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

using namespace lectorix;
using namespace lectorix::test;

namespace {

// Messages separate listed paths and paragraphs with CR LF, so expected texts are assembled from
// this rather than from "\n".
const QString kCrLf = QStringLiteral("\r\n");

// WriteFile is only handed the path, so parent folders are made first; returning the path lets a
// caller create a file and keep its name in one expression. The default content gives a file that
// is not empty.
QString makeFile(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(GetFolderPart(path));
    WriteFile(path, bytes);
    return path;
}

// Used where listing order is not what a test checks; duplicates collapse, so a test that cares
// about a count checks it separately.
QSet<QString> asSet(const QStringList& list) {
    return QSet<QString>(list.begin(), list.end());
}

// Root may read and write everything, so cases about permissions run again in
// a child process as the user "nobody". Returns true when the child ran them.
bool ranAsNobody() {
    // Only root bypasses permissions, so any other user returns false and the caller runs its body
    // here.
    if (::geteuid() != 0) return false;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // Returning true after the failure makes the caller return early, so the case fails once
    // instead of passing unchecked under root.
    if (setpriv.isEmpty()) {
        ADD_FAILURE() << "setpriv (util-linux) is needed to test permissions as root";
        return true;
    }
    // The filter names exactly this test, so the child runs only it; in the child geteuid is no
    // longer 0, so this function returns false there and the body runs.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name());
    QByteArray out;
    QByteArray err;
    // setpriv sets real and effective user and group to 65534, drops supplementary groups and then
    // runs this same test binary.
    const int rc = RunTool(setpriv,
                           {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), QStringLiteral("--"),
                            QCoreApplication::applicationFilePath(), filter},
                           &out, &err);
    EXPECT_EQ(rc, 0) << out.constData() << err.constData();
    // An exit code of 0 alone would also come from a filter that matched nothing, so the output
    // must show that one test passed.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test.")) << out.constData();
    return true;
}

// ---------------------------------------------------------------------------
// Readability check

class CheckTest : public testing::Test {
protected:
    // Every test starts with the tool in the work folder; tests that delete it either expect the
    // check to write it back or call PrepareTool again.
    void SetUp() override {
        PrepareTool(Tool::Pdftotext);
        dir = NewFolder(QStringLiteral("check"));
    }

    // Makes subfolders first so names such as "a/book.pdf" work, and writes one page holding the
    // given lines.
    QString pdf(const QString& name, const QStringList& lines) {
        const QString path = dir + u'/' + name;
        QDir().mkpath(GetFolderPart(path));
        MakePdf(path, {lines});
        return path;
    }
    // Unlike pdf(), this makes no folders, so a caller using a subfolder must create it first.
    QString emptyPdf(const QString& name) {
        const QString path = dir + u'/' + name;
        MakeEmptyPdf(path);
        return path;
    }
    // The form without the OCR argument; the scan tests show it treats scanned PDFs as unreadable.
    void check() { RunReadabilityCheck(rows, pointer, bar, dialogs); }

    QString dir;
    MemoryRows rows;
    MemoryPointer pointer;
    MemoryProgressBar bar;
    FakeDialogs dialogs;
};

// Only the empty PDF and the text file are named, in row order; the name with a quote and
// parentheses must reach the tool intact to count as readable.
TEST_F(CheckTest, NamesUnreadableFilesInListOrderInOneMessage) {
    const QString good =
        pdf(QStringLiteral("good.pdf"), {QStringLiteral("Plenty of readable text")});
    const QString scan = emptyPdf(QStringLiteral("scan.pdf"));
    const QString good2 =
        pdf(QStringLiteral("it's a (good) one.pdf"), {QStringLiteral("More text here")});
    const QString notes = makeFile(dir + QStringLiteral("/notes.txt"), "plain text, not a PDF");
    rows.rows = {good, scan, good2, notes};

    check();

    ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.texts().join(u'\n').toStdString();
    const auto& m = dialogs.messages.first();
    // The full text is spelled out once here; the next line ties UnreadableMessage to it, so later
    // tests compare against the helper. Each path ends with CR LF, and one more CR LF closes the
    // list.
    EXPECT_EQ(m.text,
              QStringLiteral("These files could not be read:\r\n\r\n") + scan + kCrLf + notes +
                  kCrLf + kCrLf +
                  QStringLiteral("This program will extract text from a PDF but this program "
                                 "will not extract text within an image within a PDF.\r\n\r\n"
                                 "Email ") +
                  kSupportEmail + QStringLiteral(" if you have any questions."));
    EXPECT_EQ(m.text, UnreadableMessage(scan + kCrLf + notes + kCrLf));
    EXPECT_EQ(m.buttons, MessageButtons::Ok);
    EXPECT_EQ(m.icon, MessageIcon::None);
    EXPECT_TRUE(m.title.isEmpty());  // the application title
    // The check reports only; it neither removes nor reorders rows.
    EXPECT_EQ(rows.rows, QStringList({good, scan, good2, notes}));
    // Every per-row text file is gone again.
    for (const QString& row : rows.rows)
        EXPECT_FALSE(
            QFile::exists(WorkFile(GetFileName(RemoveExtension(row)) + QStringLiteral(".txt"))));
}

TEST_F(CheckTest, AllReadableShowsNothing) {
    // A name starting with a dash must not be taken by the tool as an option, or the file would
    // wrongly count as unreadable.
    rows.rows = {pdf(QStringLiteral("a.pdf"), {QStringLiteral("Some words")}),
                 pdf(QStringLiteral("-dash.pdf"), {QStringLiteral("A name like an option")})};
    check();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join(u'\n').toStdString();
}

// A name that is not UTF-8 (a Latin-1 name from an old disk) is read by its bytes.
TEST_F(CheckTest, ANameThatIsNotUtf8IsReadByItsBytes) {
    const QString made = pdf(QStringLiteral("made.pdf"), {QStringLiteral("Some words")});
    // The odd name exists only as bytes, so the file is made under a plain name and renamed with
    // raw native paths; PathFromNative turns the bytes into the form the rows hold.
    const QString odd = PathFromNative(NativePath(dir) + "/caf\xe9.pdf");
    ASSERT_EQ(::rename(NativePath(made).constData(), NativePath(odd).constData()), 0);
    rows.rows = {odd};
    check();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join(u'\n').toStdString();
}

// Even with no rows the pointer goes busy and back, and the bar ends on its idle text.
TEST_F(CheckTest, EmptyListRunsNothingAndShowsNothing) {
    check();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(pointer.history, QList<bool>({true, false}));
    EXPECT_EQ(bar.text(), kIdleProgressText);
}

TEST_F(CheckTest, PointerIsBusyWhileRowsAreReadAndResetBeforeTheMessage) {
    rows.rows = {emptyPdf(QStringLiteral("one.pdf")), emptyPdf(QStringLiteral("two.pdf"))};
    QList<bool> busyAtRead;
    // The hook fires once per row as its text is read, recording whether the pointer was busy at
    // that moment.
    rows.onText = [&](int) { busyAtRead << pointer.isBusy(); };
    bool busyAtMessage = true;
    dialogs.onMessage = [&](const FakeDialogs::Message&) { busyAtMessage = pointer.isBusy(); };
    check();
    EXPECT_EQ(busyAtRead, QList<bool>({true, true}));
    EXPECT_FALSE(busyAtMessage);
    EXPECT_EQ(pointer.history, QList<bool>({true, false}));
}

// The rows run readable, unreadable, readable; had the shared "book.txt" been measured after a
// later run, the unreadable row would see readable text, so exactly one name in the message shows
// per-row measuring.
TEST_F(CheckTest, SameFileNameInTwoFoldersIsMeasuredPerRow) {
    // Both rows share one temporary text file; each is measured before the next run.
    const QString readable = pdf(QStringLiteral("a/book.pdf"), {QStringLiteral("Readable words")});
    QDir().mkpath(dir + QStringLiteral("/b"));
    const QString unreadable = emptyPdf(QStringLiteral("b/book.pdf"));
    rows.rows = {readable, unreadable, readable};
    check();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.first().text, UnreadableMessage(unreadable + kCrLf));
}

TEST_F(CheckTest, TextFileIsNamedAfterThePathWithoutItsLastExtension) {
    // The extension is cut from the whole path: a name without one in a folder
    // "vol.2" gives "vol.txt". The check removes its text file afterwards, so a
    // file put there beforehand shows which name it used.
    QDir().mkpath(dir + QStringLiteral("/vol.2"));
    const QString noExtension = dir + QStringLiteral("/vol.2/scan");
    MakePdf(noExtension, {{QStringLiteral("Readable words")}});
    // RemoveExtension cuts at the last dot of the whole path: ".../vol.2/scan" loses ".2/scan" and
    // leaves ".../vol", whose file name gives "vol.txt".
    const QString used = WorkFile(QStringLiteral("vol.txt"));
    const QString unused = WorkFile(QStringLiteral("scan.txt"));
    WriteFile(used, "stale");
    WriteFile(unused, "stale");
    rows.rows = {noExtension};
    check();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(used));
    EXPECT_TRUE(QFile::exists(unused));
    // The check leaves the file it did not use, so it is removed here.
    QFile::remove(unused);
}

// TEMP is pointed at a regular file, so the work folder cannot be made under it.
TEST_F(CheckTest, ErrorsAreReportedAndTheCheckGoesOn) {
    const QString row = pdf(QStringLiteral("fine.pdf"), {QStringLiteral("Readable words")});
    rows.rows = {row};
    // A work folder that cannot be made: every step that needs it fails.
    const QByteArray oldTemp = qgetenv("TEMP");
    const QString blocker = makeFile(dir + QStringLiteral("/not-a-folder"));
    qputenv("TEMP", blocker.toUtf8());
    check();
    // TEMP is put back before any assertion, since a failing ASSERT returns and would leave it
    // changed for later tests.
    qputenv("TEMP", oldTemp);

    // The first message is the error from a failing step; the last is still the unreadable list,
    // because without a text file the row cannot be shown readable.
    ASSERT_GE(dialogs.messages.size(), 2);
    EXPECT_TRUE(dialogs.messages.first().text.contains(
        QStringLiteral("in Vocalith2021/08/31.Check.CheckByCodeNotPreviewTextbox at line 2")))
        << dialogs.messages.first().text.toStdString();
    EXPECT_EQ(dialogs.messages.first().title, QStringLiteral("Application Error"));
    // The row was still examined, and the pointer still reset.
    EXPECT_EQ(dialogs.messages.last().text, UnreadableMessage(row + kCrLf));
    EXPECT_FALSE(pointer.busy);
}

// The check used to count bytes (ten or more were readable); now a text is
// readable when it holds a letter or digit, as extraction judges it.
struct ReadableCase {
    const char* line;
    qint64 textBytes;
    bool readable;
};

// GoogleTest prints parameters with this, so a failing case shows its line in quotes.
void PrintTo(const ReadableCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

// Reuses the CheckTest fixture so each case has the tool, a fresh folder and fresh fakes.
class ReadableRuleTest : public CheckTest, public testing::WithParamInterface<ReadableCase> {};

TEST_P(ReadableRuleTest, ALetterOrDigitMakesATextReadable) {
    const QString path = pdf(QStringLiteral("t.pdf"), {QString::fromLatin1(GetParam().line)});
    // pdftotext ends the line, then the block, then the page: "\n\n\f".
    const QString probe = dir + QStringLiteral("/probe.txt");
    ASSERT_EQ(RunTool(QStringLiteral("pdftotext"), {path, probe}), 0);
    // The size is the line's bytes plus the three ending characters: "abcdef" gives 6 + 3 = 9, and
    // "... --- ... !!" gives 14 + 3 = 17.
    ASSERT_EQ(QFileInfo(probe).size(), GetParam().textBytes);

    rows.rows = {path};
    check();
    EXPECT_EQ(dialogs.messages.isEmpty(), GetParam().readable);
}

// The 10- and 9-byte cases sit on either side of a ten-byte size and are both readable, while the
// 17-byte punctuation line is unreadable, so size alone never decides.
INSTANTIATE_TEST_SUITE_P(Texts, ReadableRuleTest,
                         testing::Values(ReadableCase{"abcdefg", 10, true},
                                         ReadableCase{"abcdef", 9, true},
                                         ReadableCase{"7", 4, true}, ReadableCase{"\xe9", 5, true},
                                         ReadableCase{"... --- ... !!", 17, false}));

// One page or twelve makes no difference, and the readable file between them stays out of the
// list.
TEST_F(CheckTest, ScannedPagesAreUnreadableWhateverTheirNumber) {
    const QString one = dir + QStringLiteral("/scan1.pdf");
    const QString twelve = dir + QStringLiteral("/scan12.pdf");
    MakeScannedPdf(one, 1);
    MakeScannedPdf(twelve, 12);
    const QString good = pdf(QStringLiteral("good.pdf"), {QStringLiteral("Words")});
    rows.rows = {one, good, twelve};
    check();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.first().text, UnreadableMessage(one + kCrLf + twelve + kCrLf));
}

// A PDF that opens only with its password is named apart from the broken
// and the scanned ones, with the password option's own caption, whether OCR
// is on or not.
TEST_F(CheckTest, PasswordProtectedFilesAreNamedWithThePasswordOption) {
    // The user password makes locked.pdf need a password to open; ownerOnly has only an owner
    // password and must count as readable.
    const QString plain = pdf(QStringLiteral("plain.pdf"), {QStringLiteral("Secret words")});
    const QString locked = dir + QStringLiteral("/locked.pdf");
    ASSERT_TRUE(EncryptPdf(plain, locked, QStringLiteral("user"), QStringLiteral("owner")));
    // Only an owner password: it opens as any PDF.
    const QString ownerOnly = dir + QStringLiteral("/owner only.pdf");
    ASSERT_TRUE(EncryptPdf(plain, ownerOnly, QString(), QStringLiteral("owner")));
    const QString notes = makeFile(dir + QStringLiteral("/notes.pdf"), "plain text, not a PDF");
    const QString scan = dir + QStringLiteral("/scan.pdf");
    MakeScannedPdf(scan, 1);
    // The same rows run with OCR off and on; the fake keeps messages across calls, so they are
    // cleared each pass.
    for (const bool ocr : {false, true}) {
        SCOPED_TRACE(ocr ? "OCR on" : "OCR off");
        dialogs.messages.clear();
        rows.rows = {locked, notes, ownerOnly, scan};
        RunReadabilityCheck(rows, pointer, bar, dialogs, ocr);
        // Messages come in a fixed order: unreadable files, then password-protected ones, then
        // with OCR on the files OCR will read; with OCR on the scan moves out of the unreadable
        // list.
        QStringList expected{UnreadableMessage(notes + kCrLf + (ocr ? QString() : scan + kCrLf)),
                             PasswordProtectedMessage(locked + kCrLf)};
        if (ocr) expected << ReadByOcrMessage(scan + kCrLf);
        EXPECT_EQ(dialogs.texts(), expected);
    }
    // Spells out the password message once so the helper's wording and the caption it quotes are
    // fixed.
    EXPECT_EQ(PasswordProtectedMessage(locked + kCrLf),
              QStringLiteral("These files are password-protected (tick \"Prompt for password "
                             "because PDF files are password protected\"):\r\n\r\n") +
                  locked +
                  QStringLiteral("\r\n\r\nWhile that box is ticked, Lectorix asks for each "
                                 "PDF's password when it converts it."));
}

// With OCR on and installed, scans are no longer unreadable: they are named
// as files OCR will read, and files that are no PDF still as unreadable.
TEST_F(CheckTest, WithOcrScansAreNamedAsReadByOcr) {
    const QString scan = dir + QStringLiteral("/scan.pdf");
    MakeScannedPdf(scan, 2);
    const QString good = pdf(QStringLiteral("good.pdf"), {QStringLiteral("Words")});
    const QString notes = makeFile(dir + QStringLiteral("/notes.txt"), "plain text, not a PDF");
    rows.rows = {scan, good, notes};
    RunReadabilityCheck(rows, pointer, bar, dialogs, true);
    ASSERT_EQ(dialogs.messages.size(), 2) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(dialogs.messages[0].text, UnreadableMessage(notes + kCrLf));
    EXPECT_EQ(dialogs.messages[1].text, ReadByOcrMessage(scan + kCrLf));
    // Only key words of the OCR message are checked, so its exact wording is left to
    // ReadByOcrMessage.
    EXPECT_TRUE(dialogs.messages[1].text.contains(QStringLiteral("OCR")));
    EXPECT_TRUE(dialogs.messages[1].text.contains(QStringLiteral("takes longer")));
    EXPECT_EQ(rows.rows, QStringList({scan, good, notes}));
}

// With the work copy gone the check writes it back, marks it executable and still reads the file.
TEST_F(CheckTest, WritesTheToolWhenItIsMissing) {
    QFile::remove(WorkToolPath(Tool::Pdftotext));
    rows.rows = {pdf(QStringLiteral("a.pdf"), {QStringLiteral("Some words")})};
    check();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo(WorkToolPath(Tool::Pdftotext)).isExecutable());
}

// A tool that cannot run makes no file readable: that is said once, and no
// file is blamed for it.
TEST_F(CheckTest, ToolThatCannotStartIsNamedOnce) {
    // The tool on PATH names an interpreter that does not exist, so starting it fails with "No
    // such file or directory"; the scope removes the fake again before the assertions.
    rows.rows = {pdf(QStringLiteral("a.pdf"), {QStringLiteral("Some words")}),
                 emptyPdf(QStringLiteral("b.pdf")),
                 pdf(QStringLiteral("c.pdf"), {QStringLiteral("More words")})};
    {
        FakeToolOnPath broken(QStringLiteral("pdftotext"),
                              QStringLiteral("#!/nonexistent/interpreter\n"));
        check();
    }
    const QString tool = WorkToolPath(Tool::Pdftotext);

    ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.texts().join(u'\n').toStdString();
    const QString text = dialogs.messages.first().text;
    // The single message names the tool by its work-folder path, and no row is listed as
    // unreadable because of it.
    EXPECT_EQ(text, ToolCannotStartMessage(tool, QStringLiteral("No such file or directory")));
    EXPECT_FALSE(text.contains(QStringLiteral("These files could not be read:")));
    EXPECT_FALSE(pointer.busy);
}

// With the work copy removed and PATH holding only an empty folder, no pdftotext can be found, so
// one missing-tool message replaces all per-file results.
TEST_F(CheckTest, ToolNotInstalledIsNamedOnceWithItsPackage) {
    QFile::remove(WorkToolPath(Tool::Pdftotext));
    rows.rows = {pdf(QStringLiteral("a.pdf"), {QStringLiteral("Some words")}),
                 pdf(QStringLiteral("b.pdf"), {QStringLiteral("More words")})};
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(NewFolder(QStringLiteral("empty-path"))));
    check();
    qputenv("PATH", oldPath);
    // PATH and the work copy are restored so later tests find the tool.
    PrepareTool(Tool::Pdftotext);

    EXPECT_EQ(dialogs.texts(), QStringList{MissingToolMessage(Tool::Pdftotext)});
}

// FileSize returns -1 for a missing path, a folder and an empty string, and 0 for an existing
// empty file.
TEST(FileSizeTest, SizeOrMinusOne) {
    const QString dir = NewFolder(QStringLiteral("size"));
    EXPECT_EQ(FileSize(makeFile(dir + QStringLiteral("/ten"), "0123456789")), 10);
    EXPECT_EQ(FileSize(makeFile(dir + QStringLiteral("/empty"), "")), 0);
    EXPECT_EQ(FileSize(dir + QStringLiteral("/missing")), -1);
    EXPECT_EQ(FileSize(dir), -1);
    EXPECT_EQ(FileSize(QString()), -1);
}

// ---------------------------------------------------------------------------
// Adding by dialog

TEST(AddByDialog, CancelAddsNothing) {
    // No file answer is queued, so the fake dialog cancels; AddFilesByDialog still returns true,
    // keeping false for a refused selection.
    MemoryRows rows;
    rows.rows = {QStringLiteral("/old.pdf")};
    FakeDialogs dialogs;
    QString folder = QStringLiteral("/last");
    EXPECT_TRUE(AddFilesByDialog(rows, dialogs, folder));
    EXPECT_EQ(rows.rows, QStringList{QStringLiteral("/old.pdf")});
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The dialog opened where files came from last, and that stays.
    EXPECT_EQ(dialogs.openStarts, QStringList{QStringLiteral("/last")});
    EXPECT_EQ(folder, QStringLiteral("/last"));
}

// chosen is what the dialog returns; listed is what must be appended after the row already
// present.
struct DialogCase {
    const char* name;
    QStringList chosen;
    QStringList listed;
};

void PrintTo(const DialogCase& c, std::ostream* os) {
    *os << c.name;
}

class AddByDialogCases : public testing::TestWithParam<DialogCase> {};

// The "same file twice" case shows that a path already in the list is appended again without any
// check.
TEST_P(AddByDialogCases, AppendsChosenPaths) {
    MemoryRows rows;
    rows.rows = {QStringLiteral("/before.pdf")};
    FakeDialogs dialogs;
    dialogs.fileAnswers.enqueue(GetParam().chosen);
    QString folder;
    EXPECT_TRUE(AddFilesByDialog(rows, dialogs, folder));
    // Next time the dialog opens where these came from.
    if (!GetParam().chosen.isEmpty()) {
        // The start folder becomes the folder of the first chosen file, e.g. "/data" for the
        // several-folders case.
        EXPECT_EQ(folder, QFileInfo(GetParam().chosen.first()).absolutePath());
    }
    EXPECT_EQ(rows.rows, QStringList{QStringLiteral("/before.pdf")} + GetParam().listed);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// GoogleTest test names allow only letters, digits and underscores, so cases are named by index
// instead of by their names with spaces.
INSTANTIATE_TEST_SUITE_P(
    Selections, AddByDialogCases,
    testing::Values(
        DialogCase{"one",
                   {QStringLiteral("/home/u/My Books/a b.pdf")},
                   {QStringLiteral("/home/u/My Books/a b.pdf")}},
        DialogCase{"several",
                   {QStringLiteral("/data/z.pdf"), QStringLiteral("/data/a.pdf"),
                    QStringLiteral("/data/m.pdf")},
                   {QStringLiteral("/data/z.pdf"), QStringLiteral("/data/a.pdf"),
                    QStringLiteral("/data/m.pdf")}},
        DialogCase{"several in the root",
                   {QStringLiteral("/a.pdf"), QStringLiteral("/b.pdf"), QStringLiteral("/c.pdf")},
                   {QStringLiteral("/a.pdf"), QStringLiteral("/b.pdf"), QStringLiteral("/c.pdf")}},
        DialogCase{
            "same file twice", {QStringLiteral("/before.pdf")}, {QStringLiteral("/before.pdf")}},
        // A "Recent" view can offer files of several folders in one selection.
        DialogCase{"several folders",
                   {QStringLiteral("/data/a.pdf"), QStringLiteral("/home/u/b.pdf"),
                    QStringLiteral("/c.pdf")},
                   {QStringLiteral("/data/a.pdf"), QStringLiteral("/home/u/b.pdf"),
                    QStringLiteral("/c.pdf")}}),
    [](const auto& info) { return std::string("case") + std::to_string(info.index); });

// One file gives its whole path; several give their common folder, then each file name, all
// separated by NUL; in the root that folder is "/".
TEST(AddByDialog, SelectionTextIsFolderAndNamesSeparatedByNul) {
    EXPECT_EQ(SelectionText({QStringLiteral("/d/x.pdf")}), QStringLiteral("/d/x.pdf"));
    const QChar nul(0);
    EXPECT_EQ(
        SelectionText({QStringLiteral("/d/e/x.pdf"), QStringLiteral("/d/e/y.pdf")}),
        QStringLiteral("/d/e") + nul + QStringLiteral("x.pdf") + nul + QStringLiteral("y.pdf"));
    EXPECT_EQ(SelectionText({QStringLiteral("/x.pdf"), QStringLiteral("/y.pdf")}),
              QStringLiteral("/") + nul + QStringLiteral("x.pdf") + nul + QStringLiteral("y.pdf"));
}

// The limit is on the length of the selection text built as in the test above.
struct LimitCase {
    int files;
    int nameLength;  // of each name, ".pdf" included
    bool accepted;
};

class SelectionLimit : public testing::TestWithParam<LimitCase> {};

// Selections longer than 30000 characters are refused, leaving the rows as they were and returning
// false.
TEST_P(SelectionLimit, TooLongSelectionIsRefused) {
    // Folder "/f" (2 characters) plus, per file, a NUL and the name; one file is
    // the whole path.
    QStringList chosen;
    for (int i = 0; i < GetParam().files; ++i) {
        // The index is padded on the left with 'n' so every name, ".pdf" included, has exactly
        // nameLength characters, e.g. nameLength 8 and index 3 give "nnn3.pdf".
        const QString stem = QString::number(i).rightJustified(GetParam().nameLength - 4, u'n');
        chosen << QStringLiteral("/f/") + stem + QStringLiteral(".pdf");
    }
    MemoryRows rows;
    rows.rows = {QStringLiteral("/kept.pdf")};
    FakeDialogs dialogs;
    dialogs.fileAnswers.enqueue(chosen);
    QString folder;
    const bool accepted = AddFilesByDialog(rows, dialogs, folder);
    EXPECT_EQ(accepted, GetParam().accepted);
    if (GetParam().accepted) {
        EXPECT_EQ(rows.count(), 1 + GetParam().files);
        EXPECT_TRUE(dialogs.messages.isEmpty());
    } else {
        EXPECT_EQ(rows.rows, QStringList{QStringLiteral("/kept.pdf")});
        ASSERT_EQ(dialogs.messages.size(), 1);
        // This message separates its lines with a bare CR, unlike the check's CR LF.
        EXPECT_EQ(dialogs.messages.first().text,
                  QStringLiteral("You've selected too many files to add.\r\rPlease try adding via "
                                 "the \"Add All\" button."));
        EXPECT_EQ(dialogs.messages.first().icon, MessageIcon::None);
        EXPECT_TRUE(dialogs.messages.first().title.isEmpty());
    }
}

// The last case is 2 + 300 * (1 + 120) = 36302 characters, far over the limit.
INSTANTIATE_TEST_SUITE_P(Lengths, SelectionLimit,
                         testing::Values(LimitCase{1, 29997, true},   // "/f/" + name = 30000
                                         LimitCase{1, 29998, false},  // 30001
                                         LimitCase{2, 14998, true},   // 2 + 2 * 14999 = 30000
                                         LimitCase{2, 14999, false},  // 30002
                                         LimitCase{300, 120, false}));

// ---------------------------------------------------------------------------
// Folder walk

struct PatternCase {
    const char* name;
    const char* pattern;
    bool matches;
};

class PatternTest : public testing::TestWithParam<PatternCase> {};

// "*.*" also matches names without a dot and names starting with one; matching ignores case,
// including non-ASCII letters; "?" is exactly one character; "[p]" is literal, not a character
// class; and "*..pdf" needs two dots.
TEST_P(PatternTest, MatchesLikeTheWindowsListing) {
    EXPECT_EQ(MatchesFilePattern(QString::fromUtf8(GetParam().name),
                                 QString::fromUtf8(GetParam().pattern)),
              GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PatternTest,
    testing::Values(PatternCase{"book.pdf", "*.*", true}, PatternCase{"README", "*.*", true},
                    PatternCase{".hidden", "*.*", true}, PatternCase{"book.pdf", "*.pdf", true},
                    PatternCase{"BOOK.PDF", "*.pdf", true}, PatternCase{"Ärger.PDF", "*.pdf", true},
                    PatternCase{"book.pdfx", "*.pdf", false},
                    PatternCase{"book.pdf.bak", "*.pdf", false}, PatternCase{"pdf", "*.pdf", false},
                    PatternCase{"book.pdf", "*..pdf", false},
                    PatternCase{"notes.txt", "*.txt", true}, PatternCase{"a.tx", "*.t?", true},
                    PatternCase{"a.txt", "*.t?", false}, PatternCase{"a[1].pdf", "*.pdf", true},
                    PatternCase{"a.pdf", "*.[p]df", false}, PatternCase{"x.y.z", "*.z", true}));

// Each test gets a fresh root folder, so listings hold only the files it makes.
class FolderWalk : public testing::Test {
protected:
    void SetUp() override { root = NewFolder(QStringLiteral("walk")); }
    QString file(const QString& relative, const QByteArray& bytes = "x") {
        return makeFile(root + u'/' + relative, bytes);
    }
    QString root;
    MemoryRows rows;
    FakeDialogs dialogs;
};

// Folders are collected level by level, starting folder first and each with a trailing "/"; files
// are then appended folder by folder in that same order.
TEST_F(FolderWalk, StartFolderThenEachLevelInTurn) {
    const QString s = file(QStringLiteral("s.pdf"));
    const QString a = file(QStringLiteral("A/a.pdf"));
    const QString b = file(QStringLiteral("B/b.pdf"));
    const QString a1 = file(QStringLiteral("A/A1/a1.pdf"));
    const QString a1x = file(QStringLiteral("A/A1/A1x/deep.pdf"));

    QStringList folders{root + u'/'};
    GetSubDirectories2016(folders, &dialogs);
    EXPECT_EQ(folders,
              QStringList({root + u'/', root + QStringLiteral("/A/"), root + QStringLiteral("/B/"),
                           root + QStringLiteral("/A/A1/"), root + QStringLiteral("/A/A1/A1x/")}));

    AppendFilesOfTree(rows, root, QStringLiteral("*.pdf"), &dialogs);
    EXPECT_EQ(rows.rows, QStringList({s, a, b, a1, a1x}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// Upper-casing puts "AB.PDF" before "A_B.PDF" because 'B' comes before '_' in ASCII, and "10.pdf"
// before "9.pdf" because '1' comes before '9'.
TEST_F(FolderWalk, NamesComeInTheOrderOfAWindowsListing) {
    // By upper-cased name, so "_" (after "Z") sorts after letters, and digits
    // compare one by one.
    const QStringList created{QStringLiteral("b.pdf"),   QStringLiteral("A.pdf"),
                              QStringLiteral("a_b.pdf"), QStringLiteral("aB.pdf"),
                              QStringLiteral("Z.pdf"),   QStringLiteral("10.pdf"),
                              QStringLiteral("9.pdf")};
    for (const QString& name : created) file(name);
    file(QStringLiteral("sub_z/x.pdf"));
    file(QStringLiteral("subA/x.pdf"));
    const QStringList expected{QStringLiteral("10.pdf"),  QStringLiteral("9.pdf"),
                               QStringLiteral("A.pdf"),   QStringLiteral("aB.pdf"),
                               QStringLiteral("a_b.pdf"), QStringLiteral("b.pdf"),
                               QStringLiteral("Z.pdf")};
    EXPECT_EQ(GetFilesInFolder(root, QStringLiteral("*.pdf")), expected);

    // The same order applies to subfolders, so "subA" comes before "sub_z".
    QStringList folders{root + u'/'};
    GetSubDirectories2016(folders, &dialogs);
    EXPECT_EQ(folders, QStringList({root + u'/', root + QStringLiteral("/subA/"),
                                    root + QStringLiteral("/sub_z/")}));
}

// A folder named like a PDF is no match, a trailing "/" on the folder changes nothing, and a
// missing folder gives an empty list rather than an error.
TEST_F(FolderWalk, GetFilesInFolderListsMatchingFilesOnly) {
    file(QStringLiteral("x.pdf"));
    file(QStringLiteral("y.PDF"));
    file(QStringLiteral("z.txt"));
    file(QStringLiteral("noext"));
    file(QStringLiteral(".dot.pdf"));
    file(QStringLiteral("sub.pdf/inner.pdf"));  // a folder named like a PDF is no file
    EXPECT_EQ(
        asSet(GetFilesInFolder(root, QStringLiteral("*.pdf"))),
        asSet({QStringLiteral("x.pdf"), QStringLiteral("y.PDF"), QStringLiteral(".dot.pdf")}));
    EXPECT_EQ(asSet(GetFilesInFolder(root + u'/', QStringLiteral("*.*"))),
              asSet({QStringLiteral("x.pdf"), QStringLiteral("y.PDF"), QStringLiteral("z.txt"),
                     QStringLiteral("noext"), QStringLiteral(".dot.pdf")}));
    EXPECT_TRUE(GetFilesInFolder(root, QStringLiteral("*..pdf")).isEmpty());
    EXPECT_TRUE(
        GetFilesInFolder(root + QStringLiteral("/missing"), QStringLiteral("*.*")).isEmpty());
}

// Names starting with "~" and dot-files are skipped, but the contents of a dot-folder are still
// walked.
TEST_F(FolderWalk, TildeAndHiddenArchiveFilesAreLeftOut) {
    const QString plain = file(QStringLiteral("plain.pdf"));
    file(QStringLiteral("~lock.pdf"));
    file(QStringLiteral(".hidden.pdf"));  // hidden + archive = 34
    const QString inHidden = file(QStringLiteral(".config/inner.pdf"));
    AppendFilesOfTree(rows, root, QStringLiteral("*.pdf"), &dialogs);
    EXPECT_EQ(asSet(rows.rows), asSet({plain, inHidden}));
}

// Links to folders are not walked, so the link back to root cannot loop and the outside folder is
// not reached; a link to a file is listed under the link's own path.
TEST_F(FolderWalk, SymbolicLinksToFoldersAreNotFollowed) {
    const QString own = file(QStringLiteral("own.pdf"));
    const QString inner = file(QStringLiteral("sub/inner.pdf"));
    const QString outside = NewFolder(QStringLiteral("outside"));
    makeFile(outside + QStringLiteral("/far.pdf"));
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/sub/loop")));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/elsewhere")));
    const QString linkedFile = root + QStringLiteral("/sub/linked.pdf");
    ASSERT_TRUE(QFile::link(own, linkedFile));

    QStringList folders{root + u'/'};
    GetSubDirectories2016(folders, &dialogs);
    EXPECT_EQ(folders, QStringList({root + u'/', root + QStringLiteral("/sub/")}));

    AppendFilesOfTree(rows, root, QStringLiteral("*.*"), &dialogs);
    // The count is checked because asSet would hide a file listed twice.
    EXPECT_EQ(rows.rows.size(), 3);
    EXPECT_EQ(asSet(rows.rows), asSet({own, inner, linkedFile}));
}

// The read-only dot-file gets hidden, archive and read-only together and is kept, while
// ".hidden.pdf" with hidden and archive alone is skipped; the skip therefore depends on the whole
// attribute value. The folder with no permissions is left out with everything under it, and no
// message is shown.
TEST_F(FolderWalk, UnreadableFolderIsSkippedAndReadOnlyHiddenFileIsAdded) {
    if (ranAsNobody()) return;
    const QString plain = file(QStringLiteral("plain.pdf"));
    const QString readOnlyHidden = file(QStringLiteral(".locked.pdf"));
    ASSERT_EQ(::chmod(QFile::encodeName(readOnlyHidden).constData(), 0444), 0);
    ASSERT_EQ(FileAttributes(readOnlyHidden), kAttrHidden | kAttrArchive | kAttrReadOnly);
    file(QStringLiteral(".hidden.pdf"));
    const QString a = file(QStringLiteral("A/a.pdf"));
    file(QStringLiteral("Locked/l.pdf"));
    file(QStringLiteral("Locked/Deeper/d.pdf"));
    const QString z = file(QStringLiteral("Z/z.pdf"));
    const QByteArray locked = QFile::encodeName(root + QStringLiteral("/Locked"));
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);

    QStringList folders{root + u'/'};
    GetSubDirectories2016(folders, &dialogs);
    AppendFilesOfTree(rows, root, QStringLiteral("*.pdf"), &dialogs);
    ::chmod(locked.constData(), 0755);

    EXPECT_EQ(asSet(folders),
              asSet({root + u'/', root + QStringLiteral("/A/"), root + QStringLiteral("/Z/")}));
    EXPECT_EQ(asSet(rows.rows), asSet({plain, readOnlyHidden, a, z}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// Each test has its own settings file, a PDF at the root and a text file in a subfolder.
class AddAllButton : public FolderWalk {
protected:
    void SetUp() override {
        FolderWalk::SetUp();
        settings = std::make_unique<SettingsStore>(NewFolder(QStringLiteral("ini")) +
                                                   QStringLiteral("/s.ini"));
        pdf = file(QStringLiteral("book.pdf"));
        txt = file(QStringLiteral("sub/notes.txt"));
    }
    // Queues one prompt answer and one folder answer, then presses the button once.
    void press(const QString& extension, const QString& folder) {
        dialogs.inputAnswers.enqueue(extension);
        dialogs.folderAnswers.enqueue(folder);
        AddAllFilesInFolder(rows, pointer, dialogs, *settings);
    }
    std::unique_ptr<SettingsStore> settings;
    MemoryPointer pointer;
    QString pdf;
    QString txt;
};

// With nothing stored the prompt offers "pdf" and the browser starts at an empty path; afterwards
// the last folder is saved and the browser starts there. The second prompt still offers "pdf"
// because that was the saved answer.
TEST_F(AddAllButton, PromptsWithStoredValuesAndSavesTheAnswers) {
    press(QStringLiteral("pdf"), root);
    ASSERT_EQ(dialogs.inputs.size(), 1);
    EXPECT_EQ(dialogs.inputs[0].prompt,
              QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                             "files, doc for all doc files, etc.)"));
    EXPECT_EQ(dialogs.inputs[0].title, ApplicationTitle());
    EXPECT_EQ(dialogs.inputs[0].defaultAnswer, QStringLiteral("pdf"));
    EXPECT_EQ(dialogs.browseStarts, QStringList{QString()});
    EXPECT_EQ(rows.rows, QStringList{pdf});
    EXPECT_EQ(pointer.history, QList<bool>({true, false}));
    EXPECT_EQ(settings->read(keys::kLastFolder, QString()), root);

    press(QStringLiteral("txt"), root);
    EXPECT_EQ(dialogs.inputs[1].defaultAnswer, QStringLiteral("pdf"));
    EXPECT_EQ(dialogs.browseStarts[1], root);
    EXPECT_EQ(settings->read(keys::kExtension, QString()), QStringLiteral("txt"));
    EXPECT_EQ(rows.rows, QStringList({pdf, txt}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// "*" lists every file; ".pdf" becomes "*..pdf" and matches nothing; case does not matter; and the
// root with or without a trailing "/" is listed twice.
TEST_F(AddAllButton, ExtensionDecidesThePattern) {
    press(QStringLiteral("*"), root);
    EXPECT_EQ(asSet(rows.rows), asSet({pdf, txt}));
    rows.clear();
    press(QStringLiteral(".pdf"), root);
    EXPECT_TRUE(rows.rows.isEmpty());
    // The same folder twice lists its files twice.
    press(QStringLiteral("PDF"), root);
    press(QStringLiteral("PDF"), root + u'/');
    EXPECT_EQ(rows.rows, QStringList({pdf, pdf}));
}

// An empty answer cancels the prompt: the browser never opens and nothing is saved.
TEST_F(AddAllButton, CancellingThePromptOrTheBrowserAddsNothing) {
    press(QString(), root);
    EXPECT_TRUE(rows.rows.isEmpty());
    EXPECT_TRUE(dialogs.browseStarts.isEmpty());
    EXPECT_FALSE(settings->contains(keys::kExtension));

    // The first press queued a folder that was never used, so the queue is cleared to make the
    // browser cancel; the extension is saved by then, but no folder is saved and the pointer is
    // never set busy.
    dialogs.folderAnswers.clear();
    dialogs.inputAnswers.enqueue(QStringLiteral("txt"));
    AddAllFilesInFolder(rows, pointer, dialogs, *settings);
    EXPECT_TRUE(rows.rows.isEmpty());
    EXPECT_EQ(dialogs.browseStarts.size(), 1);
    EXPECT_EQ(settings->read(keys::kExtension, QString()), QStringLiteral("txt"));
    EXPECT_FALSE(settings->contains(keys::kLastFolder));
    EXPECT_TRUE(pointer.history.isEmpty());
}

// ---------------------------------------------------------------------------
// Drop

class DropTest : public FolderWalk {};

// Dropped files are appended exactly as given, including a "~" name, a missing path and a
// duplicate.
TEST_F(DropTest, FilesAreListedAsTheyAre) {
    const QString pdf = file(QStringLiteral("one.pdf"));
    const QString txt = file(QStringLiteral("~notes.txt"));
    const QString gone = root + QStringLiteral("/vanished.pdf");
    DropPaths(rows, {pdf, txt, gone, pdf}, dialogs);
    EXPECT_EQ(rows.rows, QStringList({pdf, txt, gone, pdf}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// A dropped folder gives all files of its tree in walk order; "~$book.pdf" is skipped, as "~"
// names are in the walk.
TEST_F(DropTest, FolderBecomesEveryFileOfItsTree) {
    const QString pdf = file(QStringLiteral("F/book.pdf"));
    const QString txt = file(QStringLiteral("F/notes.txt"));
    const QString noext = file(QStringLiteral("F/README"));
    file(QStringLiteral("F/~$book.pdf"));
    const QString deep = file(QStringLiteral("F/sub/deep.pdf"));
    DropPaths(rows, {root + QStringLiteral("/F")}, dialogs);
    EXPECT_EQ(rows.rows, QStringList({pdf, txt, noext, deep}));
}

// Each dropped item is expanded where it stands, so folder contents and single files keep the drop
// order.
TEST_F(DropTest, MixKeepsDropOrder) {
    const QString single = file(QStringLiteral("single.pdf"));
    const QString f1 = file(QStringLiteral("F/f.pdf"));
    const QString f2 = file(QStringLiteral("F/sub/g.pdf"));
    const QString g1 = file(QStringLiteral("G/h.pdf"));
    const QString folderF = root + QStringLiteral("/F");
    const QString folderG = root + QStringLiteral("/G");

    DropPaths(rows, {single, folderF}, dialogs);
    EXPECT_EQ(rows.rows, QStringList({single, f1, f2}));
    rows.clear();
    DropPaths(rows, {folderF, single}, dialogs);
    EXPECT_EQ(rows.rows, QStringList({f1, f2, single}));
    rows.clear();
    DropPaths(rows, {folderG, folderF}, dialogs);
    EXPECT_EQ(rows.rows, QStringList({g1, f1, f2}));
}

// A dropped text file goes through the check like any row and is named as unreadable.
TEST_F(DropTest, DroppedTextFileIsReportedByTheCheck) {
    PrepareTool(Tool::Pdftotext);
    const QString txt = file(QStringLiteral("letter.txt"), "Dear reader, this is no PDF at all.");
    DropPaths(rows, {txt}, dialogs);
    MemoryPointer pointer;
    MemoryProgressBar bar;
    RunReadabilityCheck(rows, pointer, bar, dialogs);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.first().text, UnreadableMessage(txt + kCrLf));
}

}  // namespace
