/*
 * Runs the text side of PDF extraction: a source is copied into the work folder under fixed names,
 * then pdftotext reads that copy. If a password is given, qpdf first decrypts the copy into a
 * private file, and pdftotext reads that file instead. DecryptWork and TextWork are queued on a
 * WorkQueue. prepare builds the command, check turns the ProcessResult into an Outcome, and
 * discard removes the output. CopyToWorkCopy must run before ReadPdfText. AppendExtractedText then
 * adds the AllPdfs text to a combined stream and removes the work copy and text file.
 */
#include "pipeline/Extraction.h"

#include "pipeline/PageCleanup.h"

#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QStringDecoder>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <memory>
#include <optional>

namespace lectorix {

namespace {

// Size of the stack buffers that HoldsReadableText and AppendExtractedText read through, 64 KiB
// each.
constexpr qint64 kBlock = 64 * 1024;
// A PDF reader looks this far for the header; so do we.
constexpr qint64 kHeaderWindow = 1024;

// An empty folder means the default WorkFolder(), so ("", "x") gives WorkFolder() + "/x".
QString inFolder(const QString& folder, const QString& name) {
    return (folder.isEmpty() ? WorkFolder() : folder) + u'/' + name;
}

// "%PDF-" may sit anywhere in the first 1024 bytes, not only at offset 0; a file that cannot be
// opened counts as no PDF.
bool looksLikePdf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(kHeaderWindow).contains("%PDF-");
}

// How a tool that did not run to its end ended; nothing when it ended by itself.
std::optional<Outcome> unfinished(const QString& what, const ProcessResult& r) {
    // NotStarted with no output line gets a generic message. Stopped is reported as stopped, not
    // failed. Exited yields nothing, so the caller goes on to judge the exit code.
    switch (r.end) {
        case ProcessResult::End::NotStarted:
            if (r.lastLine().isEmpty())
                return Outcome::failed(what + QStringLiteral(" could not start"));
            return Outcome::failed(r.reason(what));
        case ProcessResult::End::Stopped:
            return Outcome::stopped();
        case ProcessResult::End::Signaled:
            return Outcome::failed(r.reason(what));
        case ProcessResult::End::Exited:
            break;
    }
    return std::nullopt;
}

// qpdf decrypting the work copy into a private copy; the password goes to its
// standard input, never into its arguments.
class DecryptWork final : public Work {
public:
    DecryptWork(QString qpdf, QString pdf, QString decrypted, QString password)
        : m_qpdf(std::move(qpdf)),
          m_pdf(std::move(pdf)),
          m_decrypted(std::move(decrypted)),
          m_password(std::move(password)) {}
    // Overwrites the password's characters before the string is released.
    ~DecryptWork() override { m_password.fill(u'\0'); }

    QString what() const override { return QStringLiteral("the decryption (qpdf)"); }
    Outcome prepare(Command& command) override {
        if (m_qpdf.isEmpty()) return Outcome::failed(MissingToolMessage(Tool::Qpdf));
        // Made private before qpdf writes into it.
        int error = 0;
        // The descriptor is only needed to create the file, so it is closed at once and qpdf
        // writes into the existing file; the error goes through WriteErrorReason so a full disk
        // reads as kNoSpaceLeft.
        const int fd = CreatePrivateFile(m_decrypted, &error);
        if (fd < 0) return Outcome::failed(WriteErrorReason(error));
        ::close(fd);
        // The arguments make qpdf read the password from standard input, which input() supplies.
        command = {m_qpdf, QpdfDecryptArguments(m_pdf, m_decrypted)};
        return Outcome::done();
    }
    QByteArray input() const override { return m_password.toUtf8(); }
    Outcome check(const ProcessResult& r) override {
        // The disk check comes before the exit code because a full disk can still end with 0 or 3.
        if (const auto ended = unfinished(what(), r)) return *ended;
        if (r.lastLine().contains(QStringLiteral("invalid password")))
            return Outcome::failed(extraction::kWrongPassword);
        // qpdf, too, exits 0 when the disk is full, with a copy cut short.
        if (NoSpaceLeft(QFileInfo(m_decrypted).path()))
            return Outcome::failed(extraction::kNoSpaceLeft);
        // 3: done, with warnings about a damaged file that it repaired.
        if (r.code == 0 || r.code == 3) return Outcome::done();
        // Any other exit code fails with the tool's own reason.
        return Outcome::failed(r.reason(what()));
    }
    // Removes a decrypted copy that may be partial.
    void discard() override { RemoveFile(m_decrypted); }

private:
    QString m_qpdf;
    QString m_pdf;
    QString m_decrypted;
    QString m_password;
};

// pdftotext writing a PDF's text beside it.
class TextWork final : public Work {
public:
    TextWork(QString pdftotext, QString pdf, QString textFile, bool passwordAsked)
        : m_tool(std::move(pdftotext)),
          m_pdf(std::move(pdf)),
          m_text(std::move(textFile)),
          m_passwordAsked(passwordAsked) {}

    QString what() const override { return QStringLiteral("the text extractor"); }
    Outcome prepare(Command& command) override {
        // The tool writes through whatever has the name: nothing may.
        RemoveFile(m_text);
        command = {m_tool, PdftotextArguments(m_pdf, m_text)};
        return Outcome::done();
    }
    Outcome check(const ProcessResult& r) override {
        // Tested before unfinished(), which would otherwise report only "could not start" for a
        // tool that is not installed.
        if (r.end == ProcessResult::End::NotStarted && InstalledToolPath(Tool::Pdftotext).isEmpty())
            return Outcome::failed(MissingToolMessage(Tool::Pdftotext));
        if (const auto ended = unfinished(what(), r)) return *ended;
        const QString folder = QFileInfo(m_text).path();
        // On a nonzero exit, a password refusal becomes kWrongPassword if a password was given and
        // kPasswordNeeded if not; then a full disk; then the tool's reason.
        if (r.code != 0) {
            if (RefusedForPassword(r))
                return Outcome::failed(m_passwordAsked ? extraction::kWrongPassword
                                                       : extraction::kPasswordNeeded);
            if (NoSpaceLeft(folder)) return Outcome::failed(extraction::kNoSpaceLeft);
            return Outcome::failed(r.reason(what()));
        }
        if (!PathExists(m_text))
            return Outcome::failed(what() + QStringLiteral(" wrote no text file"));
        // Checked even after exit 0, since a full disk can leave a cut-short text file that would
        // otherwise pass as done.
        if (NoSpaceLeft(folder)) return Outcome::failed(extraction::kNoSpaceLeft);
        return Outcome::done();
    }
    void discard() override { RemoveFile(m_text); }

private:
    QString m_tool;
    QString m_pdf;
    QString m_text;
    bool m_passwordAsked;
};

}  // namespace

// Probes by creating a file and writing 4096 zero bytes. It reports full only for a no-space
// error; any other creation error gives false. The probe is removed in both write cases.
bool NoSpaceLeft(const QString& folder) {
    const QString probe = folder + u'/' + workfile::kSpaceProbe;
    int error = 0;
    const int fd = CreatePrivateFile(probe, &error);
    if (fd < 0) return IsNoSpaceError(error);
    const char block[4096] = {};
    const bool full = IsNoSpaceError(WriteAllBytes(fd, block, sizeof block));
    ::close(fd);
    RemoveFile(probe);
    return full;
}

// Any mode other than EachPdf uses the output1 names.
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

// Only a tool that exited by itself, nonzero, with "Incorrect password" in its last line counts as
// refused.
bool RefusedForPassword(const ProcessResult& run) {
    return run.end == ProcessResult::End::Exited && run.code != 0 &&
           run.lastLine().contains(QStringLiteral("Incorrect password"));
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

// Surrogate pairs are joined so that letters and digits beyond the BMP count; a lone surrogate is
// tested as itself and never counts.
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
    // Opened by its bytes: the window's check names the text after its PDF.
    const int fd = OpenRegularFile(textFile, nullptr);
    QFile in;
    // If QFile cannot take the descriptor, it is closed here; once taken, AutoCloseHandle lets
    // QFile close it.
    if (fd < 0 || !in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    // Stateful, so a letter cut in two by a block boundary still comes out whole.
    QStringDecoder utf8(QStringDecoder::Utf8);
    char buffer[kBlock];
    for (;;) {
        const qint64 got = in.read(buffer, sizeof buffer);
        // End of file or a read error before any letter or digit means no readable text, so an
        // empty file gives false.
        if (got <= 0) return false;
        const QString part = utf8.decode(QByteArrayView(buffer, got));
        if (HoldsLetterOrDigit(part)) return true;
    }
}

QString ReadErrorReason(int error) {
    return QStringLiteral("cannot read the file: ") + SystemErrorText(error);
}

QString WriteErrorReason(int error) {
    // Every no-space error maps to the one shared message, whichever step hit it.
    if (IsNoSpaceError(error)) return extraction::kNoSpaceLeft;
    return QStringLiteral("cannot write to the work folder: ") + SystemErrorText(error);
}

Outcome CopyToWorkCopy(const QString& source, ExtractMode mode, const QString& folder) {
    const QString workCopy = WorkCopyPath(mode, folder);
    // All three work files are removed first so that output left from an earlier document is never
    // taken for this one's.
    RemoveFile(workCopy);
    RemoveFile(ExtractedTextPath(mode, folder));
    RemoveFile(DecryptedCopyPath(mode, folder));
    // A failure on the target side is a write error. On the source side, EINVAL means no PDF, and
    // anything else is a read error.
    if (const CopyFailure failure = CopyWhole(source, workCopy)) {
        if (failure.side == CopyFailure::Side::Target)
            return Outcome::failed(WriteErrorReason(failure.error));
        // A pipe or a device may never end, and is no document at all.
        if (failure.error == EINVAL) return Outcome::failed(extraction::kNotAPdf);
        return Outcome::failed(ReadErrorReason(failure.error));
    }
    if (!looksLikePdf(workCopy)) return Outcome::failed(extraction::kNotAPdf);
    return Outcome::done();
}

// Without a password, pdftotext runs on the work copy at once. With one, decryption is queued
// first, and its callback queues pdftotext on the decrypted copy or passes the failure to done.
// Both works use the same group and Turn::Soon.
void ReadPdfText(const TextRequest& request, WorkQueue& queue, std::function<void(Outcome)> done) {
    const QString workCopy = WorkCopyPath(request.mode, request.folder);
    const QString textFile = ExtractedTextPath(request.mode, request.folder);
    // The queue is captured by reference and used later from the decrypt callback, so it must
    // outlive that callback.
    auto readText = [request, textFile, &queue, done](const QString& input) {
        queue.add(
            std::make_unique<TextWork>(request.pdftotext, input, textFile, request.passwordAsked),
            request.group, done, {}, WorkQueue::Turn::Soon);
    };
    if (request.password.isEmpty()) {
        readText(workCopy);
        return;
    }
    const QString decrypted = DecryptedCopyPath(request.mode, request.folder);
    queue.add(
        std::make_unique<DecryptWork>(request.qpdf, workCopy, decrypted, request.password),
        request.group,
        [readText, decrypted, done](const Outcome& outcome) {
            if (outcome.ok())
                readText(decrypted);
            else
                done(outcome);
        },
        {}, WorkQueue::Turn::Soon);
}

Outcome CleanUpExtractedText(const QString& textFile) {
    return CleanUpPagesInPlace(textFile);
}

// An empty reason falls back to kNoReadableText.
Outcome CheckReadableText(const QString& textFile, const QString& reason) {
    if (HoldsReadableText(textFile)) return Outcome::done();
    return Outcome::failed(reason.isEmpty() ? extraction::kNoReadableText : reason);
}

// Always uses the AllPdfs names. A missing text file fails at once and leaves the work copy in
// place.
Outcome AppendExtractedText(QIODevice& combined, const QString& folder) {
    const QString kCannotReadText = QStringLiteral("cannot read the extracted text: ");
    const QString textFile = ExtractedTextPath(ExtractMode::AllPdfs, folder);
    if (!PathExists(textFile)) return Outcome::failed(QStringLiteral("no text was extracted"));
    Outcome outcome = Outcome::done();
    // When combined is a file in a full folder, a write failure is reported as kNoSpaceLeft;
    // otherwise it carries the device's error string.
    auto cannotWrite = [&] {
        auto* file = qobject_cast<QFileDevice*>(&combined);
        if (file && NoSpaceLeft(QFileInfo(file->fileName()).path()))
            return Outcome::failed(extraction::kNoSpaceLeft);
        return Outcome::failed(QStringLiteral("cannot write the combined text: ") +
                               combined.errorString());
    };
    // Text with nothing readable is recorded as a failure but is not returned yet, so its files
    // are still removed below.
    if (!HoldsReadableText(textFile)) {
        outcome = Outcome::failed(extraction::kNoReadableText);
    } else {
        QFile in(textFile);
        if (!in.open(QIODevice::ReadOnly))
            return Outcome::failed(kCannotReadText + in.errorString());
        // Copied in blocks so that a whole book is never held in memory.
        char buffer[kBlock];
        for (;;) {
            const qint64 got = in.read(buffer, sizeof buffer);
            if (got < 0) return Outcome::failed(kCannotReadText + in.errorString());
            if (got == 0) break;
            if (combined.write(buffer, got) != got) return cannotWrite();
        }
        // A CRLF after each document's text keeps the next one from running on into it.
        if (combined.write("\r\n", 2) != 2) return cannotWrite();
        // Buffered bytes that fail later would be blamed on the next file.
        if (auto* file = qobject_cast<QFileDevice*>(&combined); file && !file->flush())
            return cannotWrite();
    }
    // Reached only after a full copy or an unreadable text; a read or write failure returns early
    // and leaves both files in place.
    if (PathExists(textFile)) {
        RemoveFile(WorkCopyPath(ExtractMode::AllPdfs, folder));
        RemoveFile(textFile);
    }
    return outcome;
}

}  // namespace lectorix
