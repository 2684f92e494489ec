#include "pipeline/Extraction.h"

#include "pipeline/PageCleanup.h"

#include "core/Dialogs.h"
#include "core/PathUtils.h"
#include "core/ProcessRunner.h"
#include "core/ProgressBar.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace lectorix {

namespace {

constexpr qint64 kBlock = 64 * 1024;
// A PDF reader looks this far for the header; so do we.
constexpr qint64 kHeaderWindow = 1024;

QString inFolder(const QString& folder, const QString& name) {
    return (folder.isEmpty() ? WorkFolder() : folder) + u'/' + name;
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// A new file that nobody else can have prepared: whatever stood at the name,
// a symbolic link included, goes first. Returns the descriptor or -1 (errno set).
int createPrivate(const QString& path) {
    const QByteArray name = native(path);
    ::unlink(name.constData());
    return ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size_t(size));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            return false;
        }
        data += put;
        size -= put;
    }
    return true;
}

// Copies with the system's own calls, so a failure is told by its errno; the
// copy is whole or absent. Returns "" or the reason.
QString copyWhole(const QString& source, const QString& target) {
    const int in = ::open(native(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return ReadErrorReason(errno);
    struct stat st {};
    const int statError = ::fstat(in, &st) == 0 ? 0 : errno;
    if (statError || !S_ISREG(st.st_mode)) {
        ::close(in);
        if (statError || S_ISDIR(st.st_mode))
            return ReadErrorReason(statError ? statError : EISDIR);
        // A pipe or a device may never end, and is no document at all.
        return extraction::kNotAPdf;
    }
    const int out = createPrivate(target);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return WriteErrorReason(error);
    }
    QString failure;
    char buffer[kBlock];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = ReadErrorReason(errno);
            break;
        }
        if (got == 0) break;
        if (!writeAll(out, buffer, got)) {
            failure = WriteErrorReason(errno);
            break;
        }
    }
    if (::close(out) != 0 && failure.isEmpty()) failure = WriteErrorReason(errno);
    ::close(in);
    if (!failure.isEmpty()) ::unlink(native(target).constData());
    return failure;
}

bool looksLikePdf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(kHeaderWindow).contains("%PDF-");
}

}  // namespace

bool NoSpaceLeft(const QString& folder) {
    const QString probe = folder + QStringLiteral("/space.probe");
    const int fd = createPrivate(probe);
    if (fd < 0) return IsNoSpaceError(errno);
    const char block[4096] = {};
    const bool full = !writeAll(fd, block, sizeof block) && IsNoSpaceError(errno);
    ::close(fd);
    ::unlink(native(probe).constData());
    return full;
}

namespace {

RunOptions barOptions(const ExtractRequest& request) {
    RunOptions run;
    run.bar = request.bar;
    if (request.bar) {
        run.prefix = request.bar->text();
        run.startValue = int(request.bar->value());
    }
    run.count = request.listCount;
    return run;
}

// Why a tool that did not run to its end failed; "" when it ended by itself.
QString endReason(const QString& what, const ProcessResult& r) {
    switch (r.end) {
        case ProcessResult::End::NotStarted:
            if (r.lastLine().isEmpty()) return what + QStringLiteral(" could not start");
            return r.reason(what);
        case ProcessResult::End::Stopped:
            return QStringLiteral("stopped");
        case ProcessResult::End::Signaled:
            return r.reason(what);
        case ProcessResult::End::Exited:
            break;
    }
    return {};
}

// The decrypted copy goes whatever happens once it has been made.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() {
        if (!path.isEmpty()) ::unlink(native(path).constData());
    }
};

ExtractOutcome decrypt(const ExtractRequest& request, const QString& workCopy,
                       const QString& decrypted, const QString& password) {
    const QString qpdf = InstalledToolPath(Tool::Qpdf);
    if (qpdf.isEmpty()) return {false, MissingToolMessage(Tool::Qpdf)};
    const int fd = createPrivate(decrypted);
    if (fd < 0) return {false, WriteErrorReason(errno)};
    ::close(fd);

    const QString what = QStringLiteral("the decryption (qpdf)");
    RunOptions run = barOptions(request);
    run.standardInput = password.toUtf8();
    const ProcessResult r = RunProcess(qpdf, QpdfDecryptArguments(workCopy, decrypted), run);
    run.standardInput.fill('\0');
    if (const QString why = endReason(what, r); !why.isEmpty()) return {false, why};
    if (r.lastLine().contains(QStringLiteral("invalid password")))
        return {false, extraction::kWrongPassword};
    // qpdf, too, exits 0 when the disk is full, with a copy cut short.
    if (NoSpaceLeft(QFileInfo(decrypted).path())) return {false, extraction::kNoSpaceLeft};
    // 3: done, with warnings about a damaged file that it repaired.
    if (r.code == 0 || r.code == 3) return {true, {}};
    return {false, r.reason(what)};
}

ExtractOutcome readPdftotextRun(const ExtractRequest& request, const ProcessResult& r,
                                const QString& textFile) {
    const QString what = QStringLiteral("the text extractor");
    if (r.end == ProcessResult::End::NotStarted && InstalledToolPath(Tool::Pdftotext).isEmpty())
        return {false, MissingToolMessage(Tool::Pdftotext)};
    if (const QString why = endReason(what, r); !why.isEmpty()) return {false, why};
    const QString folder = QFileInfo(textFile).path();
    if (r.code != 0) {
        if (r.lastLine().contains(QStringLiteral("Incorrect password")))
            return {false,
                    request.askPassword ? extraction::kWrongPassword : extraction::kPasswordNeeded};
        if (NoSpaceLeft(folder)) return {false, extraction::kNoSpaceLeft};
        return {false, r.reason(what)};
    }
    if (!WaitForFile(textFile)) return {false, what + QStringLiteral(" wrote no text file")};
    if (NoSpaceLeft(folder)) return {false, extraction::kNoSpaceLeft};
    return {true, {}};
}

// The text cleaned into a file of its own, which then takes the text's name.
ExtractOutcome cleanUpInPlace(const QString& textFile) {
    const QString cleaned = textFile + QStringLiteral(".clean");
    const CleanupOutcome c = CleanUpPages(textFile, cleaned);
    if (!c.ok) return {false, c.reason};
    if (::rename(native(cleaned).constData(), native(textFile).constData()) != 0) {
        const int error = errno;
        ::unlink(native(cleaned).constData());
        return {false, WriteErrorReason(error)};
    }
    return {true, {}};
}

}  // namespace

QString WorkCopyPath(ExtractMode mode, const QString& folder) {
    return inFolder(folder,
                    mode == ExtractMode::EachPdf ? workfile::kOutputPdf : workfile::kOutput1Pdf);
}

QString ExtractedTextPath(ExtractMode mode, const QString& folder) {
    return inFolder(folder,
                    mode == ExtractMode::EachPdf ? workfile::kOutputTxt : workfile::kOutput1Txt);
}

QString DecryptedCopyPath(ExtractMode mode, const QString& folder) {
    return inFolder(folder, mode == ExtractMode::EachPdf ? QStringLiteral("output-decrypted.pdf")
                                                         : QStringLiteral("output1-decrypted.pdf"));
}

QString PasswordPrompt(const QString& source) {
    return QStringLiteral("Enter password for file (") + source + QStringLiteral("): ") +
           QStringLiteral("\r\n") +
           QStringLiteral("Note: Leave this box blank if file is not password protected");
}

QStringList PdftotextArguments(const QString& pdf, const QString& textFile) {
    // "--" keeps a path that starts with a dash from reading as an option.
    return {QStringLiteral("--"), pdf, textFile};
}

QStringList QpdfDecryptArguments(const QString& pdf, const QString& decrypted) {
    return {QStringLiteral("--password-file=-"), QStringLiteral("--decrypt"), QStringLiteral("--"),
            pdf, decrypted};
}

bool HoldsLetterOrDigit(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (QChar::isLetterOrNumber(c)) return true;
    }
    return false;
}

bool HoldsReadableText(const QString& textFile) {
    QFile in(textFile);
    if (!in.open(QIODevice::ReadOnly)) return false;
    // Stateful, so a letter cut in two by a block boundary still comes out whole.
    QStringDecoder utf8(QStringDecoder::Utf8);
    char buffer[kBlock];
    for (;;) {
        const qint64 got = in.read(buffer, sizeof buffer);
        if (got <= 0) return false;
        const QString part = utf8.decode(QByteArrayView(buffer, got));
        if (HoldsLetterOrDigit(part)) return true;
    }
}

QString ReadErrorReason(int error) {
    return QStringLiteral("cannot read the file: ") + SystemErrorText(error);
}

QString WriteErrorReason(int error) {
    if (IsNoSpaceError(error)) return extraction::kNoSpaceLeft;
    return QStringLiteral("cannot write to the work folder: ") + SystemErrorText(error);
}

ExtractOutcome ExtractPdfText(const ExtractRequest& request) {
    const QString workCopy = WorkCopyPath(request.mode, request.workFolder);
    const QString textFile = ExtractedTextPath(request.mode, request.workFolder);
    const QString decrypted = DecryptedCopyPath(request.mode, request.workFolder);
    RemoveFile(workCopy);
    RemoveFile(textFile);
    RemoveFile(decrypted);

    if (const QString failure = copyWhole(request.source, workCopy); !failure.isEmpty())
        return {false, failure};
    Pause(0.1);
    if (!looksLikePdf(workCopy)) return {false, extraction::kNotAPdf};

    QString password;
    if (request.askPassword && request.dialogs)
        password =
            request.dialogs->input(PasswordPrompt(request.source), kPasswordTitle, QString(), true);

    // Written afresh right before it runs: a copy is never trusted for long.
    if (!InstalledToolPath(Tool::Pdftotext).isEmpty()) PrepareTool(Tool::Pdftotext);

    ExtractOutcome outcome;
    {
        RemoveOnExit guard;
        QString input = workCopy;
        if (!password.isEmpty()) {
            guard.path = decrypted;
            outcome = decrypt(request, workCopy, decrypted, password);
            password.fill(u'\0');
            if (!outcome.ok) {
                RemoveFile(textFile);
                return outcome;
            }
            input = decrypted;
        }
        const ProcessResult r =
            RunProcess(WorkToolPath(Tool::Pdftotext), PdftotextArguments(input, textFile),
                       barOptions(request));
        outcome = readPdftotextRun(request, r, textFile);
        if (outcome.ok && request.readScans) outcome = request.readScans(input, textFile);
        if (outcome.ok && !HoldsReadableText(textFile))
            outcome = {false,
                       outcome.reason.isEmpty() ? extraction::kNoReadableText : outcome.reason};
    }
    if (outcome.ok && request.cleanUp) outcome = cleanUpInPlace(textFile);
    if (!outcome.ok) RemoveFile(textFile);
    return outcome;
}

ExtractOutcome AppendExtractedText(QIODevice& combined, const QString& folder) {
    const QString kCannotReadText = QStringLiteral("cannot read the extracted text: ");
    const QString textFile = ExtractedTextPath(ExtractMode::AllPdfs, folder);
    if (!PathExists(textFile)) return {false, QStringLiteral("no text was extracted")};
    ExtractOutcome outcome{true, {}};
    auto cannotWrite = [&] {
        auto* file = qobject_cast<QFileDevice*>(&combined);
        if (file && NoSpaceLeft(QFileInfo(file->fileName()).path()))
            return ExtractOutcome{false, extraction::kNoSpaceLeft};
        return ExtractOutcome{
            false, QStringLiteral("cannot write the combined text: ") + combined.errorString()};
    };
    if (!HoldsReadableText(textFile)) {
        outcome = {false, extraction::kNoReadableText};
    } else {
        QFile in(textFile);
        if (!in.open(QIODevice::ReadOnly)) return {false, kCannotReadText + in.errorString()};
        // Copied in blocks so that a whole book is never held in memory.
        char buffer[kBlock];
        for (;;) {
            const qint64 got = in.read(buffer, sizeof buffer);
            if (got < 0) return {false, kCannotReadText + in.errorString()};
            if (got == 0) break;
            if (combined.write(buffer, got) != got) return cannotWrite();
        }
        if (combined.write("\r\n", 2) != 2) return cannotWrite();
        // Buffered bytes that fail later would be blamed on the next file.
        if (auto* file = qobject_cast<QFileDevice*>(&combined); file && !file->flush())
            return cannotWrite();
    }
    if (PathExists(textFile)) {
        RemoveFile(WorkCopyPath(ExtractMode::AllPdfs, folder));
        RemoveFile(textFile);
    }
    return outcome;
}

}  // namespace lectorix
