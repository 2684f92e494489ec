#include "filelist/ReadabilityCheck.h"

#include "core/AppInfo.h"
#include "core/BusyPointer.h"
#include "core/ErrorReport.h"
#include "core/FileRows.h"
#include "core/PathUtils.h"
#include "core/ProcessRunner.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "pipeline/Extraction.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lectorix {

namespace {
const QString kCrLf = QStringLiteral("\r\n");
}

qint32 FileSize(const QString& path) {
    if (path.isEmpty()) return -1;
    // Non-blocking, so that a named pipe cannot hang the check.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!ok) return -1;
    return qint32(quint32(quint64(st.st_size) & 0xFFFFFFFFu));
}

QString UnreadableMessage(const QString& unreadableList) {
    return QStringLiteral("These files could not be read:") + kCrLf + kCrLf + unreadableList +
           kCrLf +
           QStringLiteral(
               "This program will extract text from a PDF but this program will not "
               "extract text within an image within a PDF.") +
           kCrLf + kCrLf + QStringLiteral("Email ") + kSupportEmail +
           QStringLiteral(" if you have any questions.");
}

QString ReadByOcrMessage(const QString& scanList) {
    return QStringLiteral("These files hold no text, only images of their pages (scans):") + kCrLf +
           kCrLf + scanList + kCrLf +
           QStringLiteral(
               "They will be read with OCR (\"Read scanned pages with OCR\"), which "
               "takes longer than reading text.");
}

QString ToolCannotStartMessage(const QString& tool, const QString& error) {
    return QStringLiteral(
               "The files could not be checked: the text extractor %1 could not be "
               "started (%2).")
        .arg(tool, error);
}

void CheckByCodeNotPreviewTextbox(FileRows& rows, BusyPointer& pointer, ProgressBar& bar,
                                  Dialogs& dialogs, bool scansReadByOcr) {
    StepRunner run(dialogs, QStringLiteral("Check"),
                   QStringLiteral("CheckByCodeNotPreviewTextbox"));
    QString tool;
    QString unreadable;
    QString scans;
    // Set when the tool itself is the problem: then no row could be judged.
    QString toolProblem;
    int count = 0;

    run.step(1, [&] { pointer.setBusy(true); });
    run.step(2, [&] {
        tool = InstalledToolPath(Tool::Pdftotext).isEmpty() ? WorkToolPath(Tool::Pdftotext)
                                                            : PrepareTool(Tool::Pdftotext);
    });
    run.step(3, [&] { unreadable.clear(); });
    run.step(4, [&] { count = rows.count(); });
    for (int row = 1; row <= count && toolProblem.isEmpty(); ++row) {
        QString pdf;
        QString text;
        bool opened = false;
        run.step(5, [&] { pdf = rows.text(row); });
        run.step(6, [&] {
            text = WorkFolder() + kSeparator + GetFileName(RemoveExtension(pdf)) +
                   QStringLiteral(".txt");
        });
        run.step(7, [&] {
            if (tool.isEmpty()) return;
            if (!PathExists(tool)) {
                if (InstalledToolPath(Tool::Pdftotext).isEmpty()) {
                    toolProblem = MissingToolMessage(Tool::Pdftotext);
                    return;
                }
                tool = PrepareTool(Tool::Pdftotext);
            }
            // The tool writes through whatever has the name: nothing may.
            RemoveFile(text);
            RunOptions options;
            options.bar = &bar;
            // "--" keeps a path that starts with a dash from reading as an option.
            const ProcessResult result =
                RunProcess(tool, {QStringLiteral("--"), pdf, text}, options);
            if (result.end == ProcessResult::End::NotStarted)
                toolProblem = ToolCannotStartMessage(tool, result.lastLine());
            // A PDF that opened but holds no text is a scan; a file that
            // did not open is no PDF for OCR either.
            opened = result.ok();
        });
        run.step(8, [&] {
            if (toolProblem.isEmpty() && !HoldsReadableText(text))
                (scansReadByOcr && opened ? scans : unreadable) += pdf + kCrLf;
        });
        run.step(9, [&] { RemoveFile(text); });
    }
    run.step(10, [&] { pointer.setBusy(false); });
    run.step(11, [&] {
        if (!unreadable.isEmpty()) dialogs.message(UnreadableMessage(unreadable));
        if (!scans.isEmpty()) dialogs.message(ReadByOcrMessage(scans));
        if (!toolProblem.isEmpty()) dialogs.message(toolProblem);
    });
}

}  // namespace lectorix
