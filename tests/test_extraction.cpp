/*
 * Tests the PDF text extraction stage: copying the source into the work folder, the optional
 * password box, decryption with qpdf, pdftotext run through a WorkQueue, and the check that the
 * text holds a letter or digit. The ExtractionTest fixture's extract helper repeats those steps in
 * the order the conversion runs them and waits on a QEventLoop for ReadPdfText's callback. It then
 * removes the decrypted copy, and removes the text on any failure. Parameterised suites cover
 * readable-text detection, failure reasons, passwords and misbehaving tools. PrivacyTest logs the
 * command line of every process while extraction runs, and FullDiskTest mounts small tmpfs disks,
 * which needs root, to fill them.
 */
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/ProcessRunner.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "pipeline/Extraction.h"
#include "pipeline/ProgressBar.h"
#include "support/FakeDialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstring>

using namespace lectorix;
using namespace lectorix::test;

namespace {

// Used by protectedPdf as its default user password.
const QString kUserPassword = QStringLiteral("user pw");
// The owner password holds both quote kinds, so quoting errors would show up in the password
// tests.
const QString kOwnerPassword = QStringLiteral("own'er \"pw\"");

// Builds a one-page PDF with known words in a fresh folder and encrypts it into a second file; if
// encryption fails, the EXPECT marks the test failed but the path is still returned.
QString protectedPdf(const QString& user = kUserPassword, const QString& owner = kOwnerPassword) {
    const QString dir = NewFolder(QStringLiteral("pw"));
    const QString plain = dir + QStringLiteral("/plain.pdf");
    const QString locked = dir + QStringLiteral("/locked.pdf");
    MakePdf(plain, {{QStringLiteral("Secret words inside")}});
    EXPECT_TRUE(EncryptPdf(plain, locked, user, owner));
    return locked;
}

// `expected` is the whole reason, or its beginning when it ends in "...".
void expectReason(const Outcome& outcome, const char* expected) {
    EXPECT_FALSE(outcome.ok());
    const QString want = QString::fromUtf8(expected);
    if (want.endsWith(QStringLiteral("..."))) {
        // chopped(3) drops the three dots, so "the text extractor failed: ..." matches any reason
        // that begins with "the text extractor failed: ".
        EXPECT_TRUE(outcome.reason().startsWith(want.chopped(3))) << outcome.reason().toStdString();
    } else {
        EXPECT_EQ(outcome.reason(), want);
    }
    // A reason carrying "Unknown error" fails in every case, whether or not it matched the
    // expected text.
    EXPECT_FALSE(outcome.reason().contains(QStringLiteral("Unknown error")));
}

class ExtractionTest : public testing::Test {
protected:
    // Puts pdftotext into the work folder before each test, so the extract helper finds a copy
    // there.
    void SetUp() override { PrepareTool(Tool::Pdftotext); }

    // The extraction stage as the conversion runs it: the copy, the password
    // box, the text through the queue, and a text that holds something.
    Outcome extract(const QString& source, ExtractMode mode, bool ask = false,
                    const QString& folder = {}) {
        // An empty folder means the process's work folder; FullDiskTest passes its own tmpfs
        // folder instead.
        const QString dir = folder.isEmpty() ? WorkFolder() : folder;
        const Outcome copied = CopyToWorkCopy(source, mode, dir);
        // The password box comes only after a successful copy, so a missing file, or one that
        // CopyToWorkCopy rejects as no PDF, never opens it.
        if (!copied.ok()) return copied;
        TextRequest r;
        r.mode = mode;
        r.folder = dir;
        // If an installed pdftotext is found, PrepareTool copies it again and its path is used;
        // otherwise the work-folder path is used as it stands.
        r.pdftotext = InstalledToolPath(Tool::Pdftotext).isEmpty() ? WorkToolPath(Tool::Pdftotext)
                                                                   : PrepareTool(Tool::Pdftotext);
        // May be empty: QpdfIsNeededOnlyForAPassword empties PATH before this lookup, so a
        // password run then fails with the missing-tool reason.
        r.qpdf = InstalledToolPath(Tool::Qpdf);
        r.passwordAsked = ask;
        // The answer is taken from dialogs.inputAnswers in queue order, so each asking call needs
        // one answer enqueued beforehand.
        if (ask) r.password = dialogs.input(PasswordPrompt(source), kPasswordTitle, {}, true);
        // Starts as a failure, so a callback that never fires leaves a visible "never ended"
        // reason.
        Outcome outcome = Outcome::failed(QStringLiteral("never ended"));
        WorkQueue queue(2);
        QEventLoop loop;
        // ReadPdfText may call back before it returns; ended records that, so loop.exec() is
        // skipped, because a quit() issued before exec() would be lost and the loop would never
        // stop.
        bool ended = false;
        ReadPdfText(r, queue, [&](const Outcome& o) {
            outcome = o;
            ended = true;
            loop.quit();
        });
        if (!ended) loop.exec();
        const QString text = ExtractedTextPath(mode, dir);
        // The pages are read: the job removes the decrypted copy then.
        RemoveFile(DecryptedCopyPath(mode, dir));
        // Only a successful run goes on to the readability check, which can still turn it into a
        // failure.
        if (outcome.ok()) outcome = CheckReadableText(text);
        // Any failure, whether from the tool or from the check, deletes the text, so no later
        // stage can take it for this file's.
        if (!outcome.ok()) RemoveFile(text);
        return outcome;
    }

    // A failed or finished extraction leaves no decrypted copy, and a failed
    // one no text that could pass for the file's.
    static void expectNothingLeft(ExtractMode mode, bool textToo, const QString& folder = {}) {
        EXPECT_FALSE(QFileInfo::exists(DecryptedCopyPath(mode, folder)));
        // The isSymLink check is needed as well, because QFileInfo::exists follows links and
        // reports false for a dangling one.
        EXPECT_FALSE(QFileInfo(DecryptedCopyPath(mode, folder)).isSymLink());
        if (textToo) {
            EXPECT_FALSE(QFileInfo::exists(ExtractedTextPath(mode, folder)));
        }
    }

    // Records each prompt and hands out queued answers; tests enqueue an answer before every
    // extract that asks.
    FakeDialogs dialogs;
};

}  // namespace

TEST_F(ExtractionTest, EachPdfModeWritesOutputTextFromUnusualPath) {
    // The folder and file names mix quotes, a command substitution and non-ASCII letters, so any
    // mishandling in the copy or the tool call fails the extraction.
    const QString dir = NewFolder(QStringLiteral("Bücher \"neu\" it's"));
    const QString source = dir + QStringLiteral("/Das $(Buch) é.pdf");
    MakePdf(source, {{QStringLiteral("Hello Lectorix"), QStringLiteral("Zweite Zeile")}});
    ASSERT_TRUE(extract(source, ExtractMode::EachPdf).ok());
    // In EachPdf mode the work copy and the text are output.pdf and output.txt in the work folder,
    // and both stay after a success.
    const QByteArray text = ReadFile(WorkFile(QStringLiteral("output.txt")));
    EXPECT_TRUE(text.contains("Hello Lectorix")) << text.constData();
    EXPECT_TRUE(text.contains("Zweite Zeile"));
    EXPECT_TRUE(QFileInfo::exists(WorkFile(QStringLiteral("output.pdf"))));
    // An unprotected file with ask false opens no password box.
    EXPECT_TRUE(dialogs.inputs.isEmpty());
}

TEST_F(ExtractionTest, FailedCopyNeverLeavesEarlierText) {
    const QString first = NewFolder(QStringLiteral("stale")) + QStringLiteral("/first.pdf");
    MakePdf(first, {{QStringLiteral("First book")}});
    ASSERT_TRUE(extract(first, ExtractMode::EachPdf).ok());
    // A failure right after a success must also remove the first book's output files.
    const Outcome missing = extract(first + QStringLiteral(".missing"), ExtractMode::EachPdf);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.reason(), QStringLiteral("cannot read the file: No such file or directory"));
    EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("output.txt"))));
    EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("output.pdf"))));
}

TEST_F(ExtractionTest, OwnerPasswordAskedMaskedAndNeverAnArgument) {
    const QString locked = protectedPdf();
    const Outcome without = extract(locked, ExtractMode::EachPdf);
    EXPECT_FALSE(without.ok());
    // When no password is asked for, an encrypted file fails with the password-needed reason
    // rather than being tried.
    EXPECT_EQ(without.reason(), extraction::kPasswordNeeded);

    // The owner password alone opens the file here.
    dialogs.inputAnswers.enqueue(kOwnerPassword);
    ASSERT_TRUE(extract(locked, ExtractMode::EachPdf, true).ok());
    EXPECT_TRUE(ReadFile(WorkFile(QStringLiteral("output.txt"))).contains("Secret words inside"));
    ASSERT_EQ(dialogs.inputs.size(), 1);
    EXPECT_TRUE(dialogs.inputs[0].masked);
    EXPECT_EQ(dialogs.inputs[0].title, QStringLiteral("Input Password"));
    // The prompt embeds the source path and puts CR LF before the note.
    EXPECT_EQ(
        dialogs.inputs[0].prompt,
        QStringLiteral("Enter password for file (") + locked +
            QStringLiteral("): \r\nNote: Leave this box blank if file is not password protected"));
    // The text is not checked because a success leaves it in place; only the decrypted copy must
    // be gone.
    expectNothingLeft(ExtractMode::EachPdf, false);

    // A blank answer tries the file without a password.
    const Outcome blank = extract(locked, ExtractMode::EachPdf, true);
    EXPECT_FALSE(blank.ok());
    EXPECT_EQ(blank.reason(), extraction::kWrongPassword);
}

// The password used to be pdftotext's "-opw" argument, in every user's process
// list; now neither tool gets it as an argument.
TEST_F(ExtractionTest, ArgumentsHoldOnlyPaths) {
    // Each tool gets "--" before its paths, so no path can be read as an option, and qpdf reads
    // the password from standard input through "--password-file=-".
    EXPECT_EQ(PdftotextArguments(QStringLiteral("/w/output.pdf"), QStringLiteral("/w/output.txt")),
              (QStringList{QStringLiteral("--"), QStringLiteral("/w/output.pdf"),
                           QStringLiteral("/w/output.txt")}));
    EXPECT_EQ(QpdfDecryptArguments(QStringLiteral("/w/-in.pdf"), QStringLiteral("/w/out.pdf")),
              (QStringList{QStringLiteral("--password-file=-"), QStringLiteral("--decrypt"),
                           QStringLiteral("--"), QStringLiteral("/w/-in.pdf"),
                           QStringLiteral("/w/out.pdf")}));
}

// AllPdfs uses output1.pdf and output1.txt; AppendExtractedText adds the text plus CR LF to the
// combined device and removes both files.
TEST_F(ExtractionTest, AllPdfsModeAppendsWithCrLfAndSkipsMissingText) {
    const QString dir = NewFolder(QStringLiteral("all"));
    MakePdf(dir + QStringLiteral("/a.pdf"), {{QStringLiteral("Alpha text")}});
    QBuffer combined;
    combined.open(QIODevice::WriteOnly);
    ASSERT_TRUE(extract(dir + QStringLiteral("/a.pdf"), ExtractMode::AllPdfs).ok());
    EXPECT_TRUE(AppendExtractedText(combined).ok());
    EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("output1.txt"))));
    EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("output1.pdf"))));

    WriteFile(dir + QStringLiteral("/b.pdf"), "not a pdf");
    // b.pdf fails as not a PDF, the following append finds no text and adds nothing, so the
    // combined text holds exactly one CR LF.
    EXPECT_EQ(extract(dir + QStringLiteral("/b.pdf"), ExtractMode::AllPdfs).reason(),
              extraction::kNotAPdf);
    EXPECT_FALSE(AppendExtractedText(combined).ok());

    const QByteArray text = combined.data();
    EXPECT_TRUE(text.startsWith("Alpha text"));
    EXPECT_TRUE(text.endsWith("\r\n"));
    EXPECT_EQ(text.count("\r\n"), 1);
}

// An empty text used to count as a contribution of nothing; a text without a
// letter or digit is now a failure with its reason, and is not appended.
TEST_F(ExtractionTest, TextWithoutLettersIsNotAppended) {
    // Three texts without a letter or digit: empty, twelve form feeds, and punctuation with a
    // newline and a form feed.
    const QList<QByteArray> texts{QByteArray(), QByteArray(12, '\f'), QByteArray(" .,;\n\f")};
    for (const QByteArray& unreadable : texts) {
        // Writes the pair of files an extraction leaves, so AppendExtractedText must reject the
        // text, append nothing and still remove both files.
        WriteFile(WorkFile(QStringLiteral("output1.pdf")), "%PDF-1.4");
        WriteFile(WorkFile(QStringLiteral("output1.txt")), unreadable);
        QBuffer combined;
        combined.open(QIODevice::WriteOnly);
        const Outcome outcome = AppendExtractedText(combined);
        EXPECT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.reason(), extraction::kNoReadableText);
        EXPECT_TRUE(combined.data().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("output1.txt"))));
        EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("output1.pdf"))));
    }
}

// ---------------------------------------------------------------------------
// What counts as readable text

namespace {

struct TextCase {
    const char* label;
    QByteArray bytes;
    bool readable;
};

// Prints only the label, not the raw bytes of the case.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.label;
}

class ReadableTextTest : public testing::TestWithParam<TextCase> {};

}  // namespace

TEST_P(ReadableTextTest, NeedsALetterOrDigitOfAnyScript) {
    const QString path = NewFolder(QStringLiteral("readable")) + QStringLiteral("/t.txt");
    // HoldsReadableText reads the file from disk, so each case differs only in the bytes written.
    WriteFile(path, GetParam().bytes);
    EXPECT_EQ(HoldsReadableText(path), GetParam().readable);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadableTextTest,
    testing::Values(
        TextCase{"empty", "", false}, TextCase{"one scanned page", "\f", false},
        // Twelve scanned pages passed the old ten-byte test.
        TextCase{"twelve scanned pages", QByteArray(12, '\f'), false},
        TextCase{"punctuation and dashes", " .,;:!? \xe2\x80\x93\xe2\x80\x94 ()\n\n\f", false},
        TextCase{"an emoji", "\xf0\x9f\x98\x80\f", false},
        TextCase{"broken UTF-8", "\xff\xfe\xc3", false},
        TextCase{"one Latin letter", "\f\fa\f", true}, TextCase{"one digit", "\n7\n\f", true},
        TextCase{"an accented letter", "\xc3\xa9", true}, TextCase{"Cyrillic", "\xd0\x96", true},
        TextCase{"Arabic-Indic digit", "\xd9\xa3", true}, TextCase{"Chinese", "\xe4\xb8\xad", true},
        TextCase{"a letter outside the BMP", "\xf0\x9d\x90\x80", true}),
    [](const testing::TestParamInfo<TextCase>& info) {
        // Turns each label into a valid test name by replacing every non-alphanumeric character
        // with '_', so "one Latin letter" becomes "one_Latin_letter".
        std::string name = info.param.label;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(ReadableText, LetterLateInALongTextAndAcrossABlockBoundary) {
    const QString dir = NewFolder(QStringLiteral("long"));
    // "é" is two bytes; put them on either side of every likely block size.
    for (const int split : {4096, 16384, 65536}) {
        const QString path = dir + QStringLiteral("/split%1.txt").arg(split);
        // For split 4096 the file has 4095 spaces, then the two-byte letter at offsets 4095 and
        // 4096, then 200000 form feeds; a reader that decodes each block alone would see two
        // halves and no letter.
        WriteFile(path, QByteArray(split - 1, ' ') + "\xc3\xa9" + QByteArray(200000, '\f'));
        EXPECT_TRUE(HoldsReadableText(path)) << split;
    }
    const QString scan = dir + QStringLiteral("/scan.txt");
    // 300000 form feeds are long but unreadable, and a missing file also counts as unreadable.
    WriteFile(scan, QByteArray(300000, '\f'));
    EXPECT_FALSE(HoldsReadableText(scan));
    EXPECT_FALSE(HoldsReadableText(dir + QStringLiteral("/missing.txt")));
}

// ---------------------------------------------------------------------------
// Why an extraction failed

namespace {

struct FailureCase {
    const char* label;
    // Builds the source inside the given folder and returns its path.
    QString (*make)(const QString& dir);
    bool askPassword;
    // Null means no answer is queued; an empty string queues a blank answer.
    const char* answer;
    const char* reason;  // the whole reason, or its beginning when it ends in "..."
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.label;
}

QString scannedOnePage(const QString& dir) {
    MakeScannedPdf(dir + QStringLiteral("/scan1.pdf"), 1);
    return dir + QStringLiteral("/scan1.pdf");
}
QString scannedTwelvePages(const QString& dir) {
    const QString path = dir + QStringLiteral("/scan12.pdf");
    MakeScannedPdf(path, 12);
    // Twelve form feeds: enough for the old ten-byte test.
    const QString probe = dir + QStringLiteral("/probe.txt");
    // pdftotext must give exactly twelve form feeds for this scan, one per page, so the case
    // really holds twelve bytes without a letter.
    EXPECT_EQ(RunTool(QStringLiteral("pdftotext"), {path, probe}), 0);
    EXPECT_EQ(ReadFile(probe), QByteArray(12, '\f'));
    return path;
}
QString blankPage(const QString& dir) {
    MakeEmptyPdf(dir + QStringLiteral("/blank.pdf"));
    return dir + QStringLiteral("/blank.pdf");
}
QString textFile(const QString& dir) {
    WriteFile(dir + QStringLiteral("/letter.pdf"), "Dear reader, this is no PDF at all.");
    return dir + QStringLiteral("/letter.pdf");
}
QString damagedPdf(const QString& dir) {
    // Begins with a PDF header and holds nothing else, so it is not rejected as a non-PDF and
    // fails inside the extractor instead.
    WriteFile(dir + QStringLiteral("/damaged.pdf"), "%PDF-1.4\nnothing a reader could use\n");
    return dir + QStringLiteral("/damaged.pdf");
}
QString missingFile(const QString& dir) {
    return dir + QStringLiteral("/gone.pdf");
}
QString folderNamedPdf(const QString& dir) {
    // A folder with a PDF name makes the copy fail with the system's "Is a directory".
    QDir().mkpath(dir + QStringLiteral("/folder.pdf"));
    return dir + QStringLiteral("/folder.pdf");
}
// Ignores the folder, because protectedPdf makes its own.
QString lockedPdf(const QString&) {
    return protectedPdf();
}

}  // namespace

namespace {
class FailureTest : public ExtractionTest, public testing::WithParamInterface<FailureCase> {};
}  // namespace

TEST_P(FailureTest, NamesItsReasonAndLeavesNoText) {
    const FailureCase& c = GetParam();
    // Each case's source is made once and extracted in both modes.
    const QString source = c.make(NewFolder(QStringLiteral("fail")));
    // One answer is queued for the EachPdf run and a second before the AllPdfs run, since each
    // asking extract takes one answer.
    if (c.answer) dialogs.inputAnswers.enqueue(QString::fromUtf8(c.answer));
    for (const ExtractMode mode : {ExtractMode::EachPdf, ExtractMode::AllPdfs}) {
        if (c.answer && mode == ExtractMode::AllPdfs)
            dialogs.inputAnswers.enqueue(QString::fromUtf8(c.answer));
        const Outcome outcome = extract(source, mode, c.askPassword);
        expectReason(outcome, c.reason);
        // In either mode a failure leaves neither the decrypted copy nor a text.
        expectNothingLeft(mode, true);
    }
}

// LockedBlankAnswer: a blank answer is tried as no password and fails as a wrong password, because
// the file has a user password.
INSTANTIATE_TEST_SUITE_P(
    Sources, FailureTest,
    testing::Values(FailureCase{"ScannedOnePage", scannedOnePage, false, nullptr,
                                "no readable text (a scanned or empty PDF?)"},
                    FailureCase{"ScannedTwelvePages", scannedTwelvePages, false, nullptr,
                                "no readable text (a scanned or empty PDF?)"},
                    FailureCase{"BlankPage", blankPage, false, nullptr,
                                "no readable text (a scanned or empty PDF?)"},
                    FailureCase{"TextFileNamedPdf", textFile, false, nullptr, "not a PDF file"},
                    FailureCase{"DamagedPdf", damagedPdf, false, nullptr,
                                "the text extractor failed: ..."},
                    FailureCase{"MissingFile", missingFile, false, nullptr,
                                "cannot read the file: No such file or directory"},
                    FailureCase{"Folder", folderNamedPdf, false, nullptr,
                                "cannot read the file: Is a directory"},
                    FailureCase{"LockedWithoutPasswordOption", lockedPdf, false, nullptr,
                                "password-protected (use the password option)"},
                    FailureCase{"LockedWrongPassword", lockedPdf, true, "user", "wrong password"},
                    FailureCase{"LockedBlankAnswer", lockedPdf, true, "", "wrong password"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.label); });

TEST_F(ExtractionTest, NoPasswordBoxForWhatIsNoPdf) {
    const QString dir = NewFolder(QStringLiteral("nobox"));
    // Even with ask true, a file rejected as no PDF or a missing file opens no password box.
    EXPECT_EQ(extract(textFile(dir), ExtractMode::EachPdf, true).reason(), extraction::kNotAPdf);
    EXPECT_FALSE(extract(missingFile(dir), ExtractMode::EachPdf, true).ok());
    EXPECT_TRUE(dialogs.inputs.isEmpty());
}

// ---------------------------------------------------------------------------
// Passwords

namespace {

struct PasswordCase {
    const char* label;
    const char* user;
    const char* owner;
    const char* answer;
};

void PrintTo(const PasswordCase& c, std::ostream* os) {
    *os << c.label;
}

// Leading and trailing spaces, quotes, shell syntax and letters beyond ASCII.
constexpr const char* kUnusualUser =
    " Gr\xc3\xbc\xc3\x9f"
    "e 'q' \"d\" $(id) ";
constexpr const char* kUnusualOwner = "\xe2\x98\x83 -o `x`";

// Runs each password case against a freshly locked file.
class PasswordTest : public ExtractionTest, public testing::WithParamInterface<PasswordCase> {};

}  // namespace

TEST_P(PasswordTest, UserOrOwnerPasswordOpensTheFile) {
    const PasswordCase& c = GetParam();
    // Either password must open the file in both modes and leave no decrypted copy.
    const QString locked = protectedPdf(QString::fromUtf8(c.user), QString::fromUtf8(c.owner));
    for (const ExtractMode mode : {ExtractMode::EachPdf, ExtractMode::AllPdfs}) {
        dialogs.inputAnswers.enqueue(QString::fromUtf8(c.answer));
        const Outcome outcome = extract(locked, mode, true);
        ASSERT_TRUE(outcome.ok()) << outcome.reason().toStdString();
        EXPECT_TRUE(ReadFile(ExtractedTextPath(mode)).contains("Secret words inside"));
        expectNothingLeft(mode, false);
    }
}

// OnlyAnOwnerPassword has an empty user password, so the file opens without one and answering the
// owner password still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Passwords, PasswordTest,
    testing::Values(PasswordCase{"UserPassword", "user pw", "own'er \"pw\"", "user pw"},
                    PasswordCase{"OwnerPassword", "user pw", "own'er \"pw\"", "own'er \"pw\""},
                    PasswordCase{"UnusualUserPassword", kUnusualUser, kUnusualOwner, kUnusualUser},
                    PasswordCase{"UnusualOwnerPassword", kUnusualUser, kUnusualOwner,
                                 kUnusualOwner},
                    // Asked for nothing, a password does no harm.
                    PasswordCase{"OnlyAnOwnerPassword", "", "owner", "owner"}),
    [](const testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.label); });

namespace {

// Stand-ins for qpdf and pdftotext that write down the command line of every
// process on the machine, then run the real tool.
class PrivacyTest : public ExtractionTest {
protected:
    void SetUp() override {
        ExtractionTest::SetUp();
        const QString realQpdf = InstalledToolPath(Tool::Qpdf);
        const QString realPdftotext = InstalledToolPath(Tool::Pdftotext);
        // qpdf must be installed, since the watching script runs the real one.
        ASSERT_FALSE(realQpdf.isEmpty());
        const QString bin = NewFolder(QStringLiteral("bin"));
        log = NewFolder(QStringLiteral("log")) + QStringLiteral("/cmdlines");
        // Reads each process's NUL-separated command line under /proc, writes it as one line
        // appended to the log and discards errors; each script then execs the real tool with its
        // arguments unchanged.
        const QByteArray record =
            "for f in /proc/[0-9]*/cmdline; do tr '\\000' ' ' < \"$f\"; echo; done >> " +
            ShellQuoted(log) + " 2>/dev/null\n";
        WriteScript(bin + QStringLiteral("/qpdf"),
                    record + "exec " + ShellQuoted(realQpdf) + " \"$@\"\n");
        WriteScript(WorkToolPath(Tool::Pdftotext),
                    record + "exec " + ShellQuoted(realPdftotext) + " \"$@\"\n");
        oldPath = qgetenv("PATH");
        // The script folder goes ahead of the old PATH, so a lookup of qpdf finds the script
        // first.
        qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
    }
    // The fixture's own "qpdf --encrypt" shows the password; this test's
    // watch begins after it.
    QString lockedFile(const QString& password) {
        // Puts the unwatched PATH back while encrypting, so the fixture's real qpdf runs unlogged,
        // then restores the watched PATH.
        const QByteArray watched = qgetenv("PATH");
        qputenv("PATH", oldPath);
        const QString locked = protectedPdf(password, QStringLiteral("another owner"));
        qputenv("PATH", watched);
        return locked;
    }
    // Restores PATH and replaces the script at the pdftotext location with a fresh copy, so later
    // tests run the real tool.
    void TearDown() override {
        qputenv("PATH", oldPath);
        QFile::remove(WorkToolPath(Tool::Pdftotext));
        PrepareTool(Tool::Pdftotext);
    }

    // File the scripts append command lines to.
    QString log;
    QByteArray oldPath;
};

}  // namespace

TEST_F(PrivacyTest, PasswordNeverOnAnyCommandLine) {
    // Unlike any other test's, so a test running beside this one cannot show it.
    const QString password =
        QStringLiteral("s3cret \"%1\" \u00e9t\u00e9").arg(QCoreApplication::applicationPid());
    // The password holds quotes, non-ASCII letters and this process's id.
    const QString locked = lockedFile(password);
    dialogs.inputAnswers.enqueue(password);
    ASSERT_TRUE(extract(locked, ExtractMode::EachPdf, true).ok());

    const QByteArray seen = ReadFile(log);
    // Both stand-ins ran and saw the decryption and the extraction.
    EXPECT_TRUE(seen.contains("--password-file=-")) << seen.constData();
    EXPECT_TRUE(seen.contains(QFile::encodeName(DecryptedCopyPath(ExtractMode::EachPdf))));
    EXPECT_FALSE(seen.contains(password.toUtf8()));
    // The process id followed by the closing quote and a space is one fragment of the password,
    // and it must not appear either.
    EXPECT_FALSE(seen.contains(QByteArray::number(QCoreApplication::applicationPid()) + "\" "));
    expectNothingLeft(ExtractMode::EachPdf, false);
}

// A symbolic link at the decrypted copy's path points to a file elsewhere; decryption must not
// write through it, and no link may remain afterwards.
TEST_F(ExtractionTest, DecryptedCopyNeverGoesThroughALink) {
    const QString locked = protectedPdf();
    const QString elsewhere = NewFolder(QStringLiteral("elsewhere")) + QStringLiteral("/victim");
    WriteFile(elsewhere, "untouched");
    const QString decrypted = DecryptedCopyPath(ExtractMode::EachPdf);
    QFile::remove(decrypted);
    ASSERT_TRUE(QFile::link(elsewhere, decrypted));

    dialogs.inputAnswers.enqueue(kUserPassword);
    ASSERT_TRUE(extract(locked, ExtractMode::EachPdf, true).ok());
    EXPECT_EQ(ReadFile(elsewhere), QByteArray("untouched"));
    expectNothingLeft(ExtractMode::EachPdf, false);
}

TEST_F(ExtractionTest, QpdfIsNeededOnlyForAPassword) {
    const QString locked = protectedPdf();
    const QString plain = NewFolder(QStringLiteral("plain")) + QStringLiteral("/plain.pdf");
    MakePdf(plain, {{QStringLiteral("Open words")}});
    const QByteArray oldPath = qgetenv("PATH");
    // PATH is a new empty folder for both runs, so no installed qpdf is found; the plain PDF still
    // extracts, since the helper then falls back to the work-folder pdftotext.
    qputenv("PATH", QFile::encodeName(NewFolder(QStringLiteral("empty-path"))));

    const Outcome open = extract(plain, ExtractMode::EachPdf);
    dialogs.inputAnswers.enqueue(kUserPassword);
    const Outcome withPassword = extract(locked, ExtractMode::EachPdf, true);
    qputenv("PATH", oldPath);

    EXPECT_TRUE(open.ok()) << open.reason().toStdString();
    EXPECT_FALSE(withPassword.ok());
    // The password run fails with the missing-tool message naming qpdf and leaves neither the
    // decrypted copy nor a text.
    EXPECT_EQ(withPassword.reason(), MissingToolMessage(Tool::Qpdf));
    EXPECT_TRUE(withPassword.reason().contains(QStringLiteral("qpdf")));
    expectNothingLeft(ExtractMode::EachPdf, true);
}

// ---------------------------------------------------------------------------
// A text extractor that misbehaves

namespace {

struct ToolCase {
    const char* label;
    const char* script;
    const char* reason;  // the whole reason, or its beginning when it ends in "..."
};

void PrintTo(const ToolCase& c, std::ostream* os) {
    *os << c.label;
}

class BadToolTest : public ExtractionTest, public testing::WithParamInterface<ToolCase> {};

}  // namespace

// Each case's script stands in for pdftotext, and the reason must describe the failure as the text
// extractor's.
TEST_P(BadToolTest, IsNamedAsSuch) {
    const ToolCase& c = GetParam();
    // The batch copies the tool it finds on PATH: a replacement there is what runs.
    FakeToolOnPath fake(QStringLiteral("pdftotext"), QString::fromUtf8(c.script));
    const QString pdf = NewFolder(QStringLiteral("bad")) + QStringLiteral("/fine.pdf");
    MakePdf(pdf, {{QStringLiteral("Fine words")}});
    const Outcome outcome = extract(pdf, ExtractMode::EachPdf);
    expectReason(outcome, c.reason);
    expectNothingLeft(ExtractMode::EachPdf, true);
}

// Cases: the last stderr line is quoted; an exit code with silent stderr; the script sending
// itself SEGV shows as signal 11; exit 0 without a text file; and a shebang naming a missing
// interpreter fails at start.
INSTANTIATE_TEST_SUITE_P(
    Tools, BadToolTest,
    testing::Values(ToolCase{"FailsWithItsLastLine",
                             "echo 'Syntax Error: first' >&2\n"
                             "echo 'Syntax Error: the last words' >&2\nexit 1\n",
                             "the text extractor failed: Syntax Error: the last words"},
                    ToolCase{"FailsSilently", "exit 99\n",
                             "the text extractor failed (exit code 99)"},
                    ToolCase{"Stops", "kill -SEGV $$\n", "the text extractor stopped (signal 11)"},
                    ToolCase{"WritesNothing", "exit 0\n", "the text extractor wrote no text file"},
                    ToolCase{"CannotStart", "#!/nonexistent/interpreter\n",
                             "the text extractor could not start: No such file or directory"}),
    [](const testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.label); });

TEST(SystemErrorReasons, NameTheSystemsOwnText) {
    // Reasons carry the system's text for the error number; ENOSPC and EDQUOT both give the same
    // no-space reason.
    EXPECT_EQ(ReadErrorReason(EACCES), QStringLiteral("cannot read the file: Permission denied"));
    EXPECT_EQ(WriteErrorReason(ENOSPC), QStringLiteral("no space left on the device"));
    EXPECT_EQ(WriteErrorReason(EDQUOT), QStringLiteral("no space left on the device"));
    EXPECT_EQ(WriteErrorReason(EROFS),
              QStringLiteral("cannot write to the work folder: Read-only file system"));
}

// ---------------------------------------------------------------------------
// A full disk

namespace {

// A small file system of this test process's own, in a mount namespace of its
// own, so that filling it touches nothing else and it goes with the process.
class FullDiskTest : public ExtractionTest {
protected:
    void SetUp() override {
        ExtractionTest::SetUp();
        // unshare gives this process its own mount namespace, and marking / recursively private
        // keeps the later tmpfs mounts from spreading outside it; if any step fails, the test is
        // skipped.
        if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "mounting a small file system needs root";
    }
    QString smallDisk(qint64 kib) {
        const QString folder = NewFolder(QStringLiteral("disk"));
        // tmpfs size is given in KiB, and mode 0700 limits access to the owner.
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0700";
        EXPECT_EQ(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                          options.constData()),
                  0)
            << std::strerror(errno);
        mounts << folder;
        return folder;
    }
    void TearDown() override {
        // MNT_DETACH detaches each mount even if a file in it is still open.
        for (const QString& m : mounts) ::umount2(QFile::encodeName(m).constData(), MNT_DETACH);
    }
    QStringList mounts;
};

// About 170 KB of PDF that gives about 120 KB of text.
QString bigPdf() {
    const QString path = NewFolder(QStringLiteral("big")) + QStringLiteral("/big.pdf");
    QList<QStringList> pages;
    // 50 pages of 45 numbered lines give the PDF its size.
    for (int p = 0; p < 50; ++p) {
        QStringList lines;
        for (int l = 0; l < 45; ++l)
            lines << QStringLiteral("Page %1 line %2 holds words enough to fill").arg(p).arg(l);
        pages << lines;
    }
    MakePdf(path, pages);
    return path;
}

}  // namespace

TEST_F(FullDiskTest, CopyThatDoesNotFitIsNamedAndGone) {
    const QString pdf = bigPdf();
    // A 16 KiB disk is far smaller than the PDF, which the next test asserts is over 100 KiB, so
    // the copy fails and must be removed.
    const QString disk = smallDisk(16);
    const Outcome outcome = extract(pdf, ExtractMode::EachPdf, false, disk);
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.reason(), extraction::kNoSpaceLeft);
    EXPECT_FALSE(QFileInfo::exists(WorkCopyPath(ExtractMode::EachPdf, disk)));
    expectNothingLeft(ExtractMode::EachPdf, true, disk);
}

TEST_F(FullDiskTest, TextCutShortByAFullDiskIsNamedAndGone) {
    const QString pdf = bigPdf();
    const qint64 pdfKib = QFileInfo(pdf).size() / 1024;
    ASSERT_GT(pdfKib, 100);
    // Room for the copy and a little text, not for the whole text.
    const QString disk = smallDisk(pdfKib + 32);
    const Outcome outcome = extract(pdf, ExtractMode::EachPdf, false, disk);
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.reason(), extraction::kNoSpaceLeft);
    expectNothingLeft(ExtractMode::EachPdf, true, disk);
    // No file named space.probe may remain on the disk afterwards.
    EXPECT_FALSE(QFileInfo::exists(disk + QStringLiteral("/space.probe")));
}

TEST_F(FullDiskTest, PasswordDecryptionOnAFullDiskIsNamed) {
    const QString locked = protectedPdf();
    const QString disk = smallDisk(8);
    // The encrypted copy fits; the decrypted one does not.
    const qint64 size = QFileInfo(locked).size();
    ASSERT_LT(size, 4096);
    // The 8 KiB disk less 4096 bytes of filler leaves 4096 bytes, enough for the encrypted copy
    // under 4096 bytes but not for the decrypted one as well.
    WriteFile(disk + QStringLiteral("/filler"), QByteArray(8 * 1024 - 4096, 'x'));
    dialogs.inputAnswers.enqueue(kUserPassword);
    const Outcome outcome = extract(locked, ExtractMode::EachPdf, true, disk);
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.reason(), extraction::kNoSpaceLeft);
    expectNothingLeft(ExtractMode::EachPdf, true, disk);
}
