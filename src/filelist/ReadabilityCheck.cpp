/*
 * Checks the list by running pdftotext over one row at a time, driven by the event loop. start
 * copies the rows and picks the tool, then next starts a child for the current row or, when none
 * can start, judges the row at once. checked takes the child's end, judges the row and queues next
 * again, and end shows the gathered messages and emits finished. Each row's text goes to a file in
 * the work folder named after the PDF, which judge reads and then removes.
 */
#include "filelist/ReadabilityCheck.h"

#include "core/AppInfo.h"
#include "core/BusyPointer.h"
#include "core/Child.h"
#include "core/ErrorReport.h"
#include "core/FileOps.h"
#include "core/FileRows.h"
#include "core/Paths.h"
#include "core/ProcessRunner.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "pipeline/Extraction.h"
#include "pipeline/ProgressBar.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace lectorix {

namespace {
const QString kCrLf = QStringLiteral("\r\n");
}

qint32 FileSize(const QString& path) {
    if (path.isEmpty()) return -1;
    // Never blocks: a named pipe cannot hang the check.
    const int fd = OpenRegularFile(path, nullptr);
    if (fd < 0) return -1;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok) return -1;
    // fstat reads the descriptor that was opened, so the size belongs to that file. Only the low
    // 32 bits are kept: a file of 4 GiB plus 5 bytes gives 5, and one of 3 GiB (0xC0000000) gives
    // a negative number.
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

QString PasswordProtectedMessage(const QString& lockedList) {
    return QStringLiteral("These files are password-protected (tick \"") + kPasswordOptionCaption +
           QStringLiteral("\"):") + kCrLf + kCrLf + lockedList + kCrLf +
           QStringLiteral(
               "While that box is ticked, Lectorix asks for each PDF's password when it "
               "converts it.");
}

QString ToolCannotStartMessage(const QString& tool, const QString& error) {
    return QStringLiteral(
               "The files could not be checked: the text extractor %1 could not be "
               "started (%2).")
        .arg(tool, error);
}

namespace {
constexpr int kPollMs = 100;
}  // namespace

ReadabilityCheck::ReadabilityCheck(const FileRows& rows, BusyPointer& pointer, ProgressBar& bar,
                                   Dialogs& dialogs, bool scansReadByOcr, QObject* parent)
    : QObject(parent),
      m_rows(rows),
      m_pointer(pointer),
      m_bar(bar),
      m_dialogs(dialogs),
      m_ocr(scansReadByOcr),
      m_creep(&bar, {}, 0, 0) {
    m_timer.setInterval(kPollMs);
    // The timer only feeds the creep: next starts it with each child, and checked stops it.
    connect(&m_timer, &QTimer::timeout, this, [this] { m_creep.poll(); });
}

ReadabilityCheck::~ReadabilityCheck() {
    // A check that is dropped leaves no text behind; its child dies with it.
    delete m_child;
    if (!m_text.isEmpty()) RemoveFile(m_text);
}

void ReadabilityCheck::start() {
    // A second start while one runs is ignored, so the rows are never checked twice at once.
    if (m_running) return;
    m_running = true;
    StepRunner run(m_dialogs, QStringLiteral("Check"),
                   QStringLiteral("CheckByCodeNotPreviewTextbox"));
    run.step(1, [&] { m_pointer.setBusy(true); });
    run.step(2, [&] {
        // Without an installed pdftotext, m_tool names the work copy's path without preparing it;
        // next reports the tool missing when that path does not exist.
        m_tool = InstalledToolPath(Tool::Pdftotext).isEmpty() ? WorkToolPath(Tool::Pdftotext)
                                                              : PrepareTool(Tool::Pdftotext);
    });
    // The rows as they are now: the list may change while they are checked.
    m_paths.clear();
    int count = 0;
    run.step(4, [&] { count = m_rows.count(); });
    // Rows are numbered from 1: a count of 3 copies rows 1, 2 and 3.
    for (int row = 1; row <= count; ++row) run.step(5, [&] { m_paths << m_rows.text(row); });
    m_row = 0;
    next();
}

void ReadabilityCheck::next() {
    StepRunner run(m_dialogs, QStringLiteral("Check"),
                   QStringLiteral("CheckByCodeNotPreviewTextbox"));
    // Loops only over rows that start no child; a row that starts one returns and resumes from
    // checked. A tool problem ends the loop and leaves the remaining rows unjudged.
    while (m_toolProblem.isEmpty() && m_row < m_paths.size()) {
        const QString pdf = m_paths[m_row];
        bool started = false;
        run.step(6, [&] {
            // Rows with the same file name in different folders share one text name (/a/book.pdf
            // and /b/book.pdf both give book.txt); judge removes each text before the next row
            // starts.
            m_text = WorkFolder() + kSeparator + GetFileName(RemoveExtension(pdf)) +
                     QStringLiteral(".txt");
        });
        run.step(7, [&] {
            // With no tool path nothing starts, and the row is judged as not opened.
            if (m_tool.isEmpty()) return;
            if (!PathExists(m_tool)) {
                if (InstalledToolPath(Tool::Pdftotext).isEmpty()) {
                    m_toolProblem = MissingToolMessage(Tool::Pdftotext);
                    return;
                }
                m_tool = PrepareTool(Tool::Pdftotext);
            }
            // The tool writes through whatever has the name: nothing may.
            RemoveFile(m_text);
            // The previous child is deleted first, so only one child exists at a time.
            delete m_child;
            m_child = new Child(this);
            connect(m_child, &Child::ended, this,
                    [this](const ProcessResult& result) { checked(result); });
            // The bar counts the polls while the tool runs, and never moves.
            m_creep = BarCreep(&m_bar, {}, 0, 0);
            m_timer.start();
            // "--" keeps a path that starts with a dash from reading as an option.
            m_child->start({m_tool, {QStringLiteral("--"), pdf, m_text}});
            started = true;
        });
        // A started row hands control back to the event loop until checked runs.
        if (started) return;
        judge(pdf, false);
        ++m_row;
    }
    end();
}

void ReadabilityCheck::checked(const ProcessResult& result) {
    m_timer.stop();
    m_bar.setText(kIdleProgressText);
    const QString pdf = m_paths.value(m_row);
    // A tool that never started sets the problem, which stops next and puts one message in place
    // of the per-row lists.
    if (result.end == ProcessResult::End::NotStarted)
        m_toolProblem = ToolCannotStartMessage(m_tool, result.lastLine());
    // A PDF that opened but holds no text is a scan; a file that did not open
    // is no PDF for OCR either, unless it only wants its password.
    judge(pdf, result.ok(), RefusedForPassword(result));
    ++m_row;
    // From the event loop: a long list never deepens the stack.
    QMetaObject::invokeMethod(
        this, [this] { next(); }, Qt::QueuedConnection);
}

void ReadabilityCheck::judge(const QString& pdf, bool opened, bool locked) {
    StepRunner run(m_dialogs, QStringLiteral("Check"),
                   QStringLiteral("CheckByCodeNotPreviewTextbox"));
    run.step(8, [&] {
        if (m_toolProblem.isEmpty() && !HoldsReadableText(m_text))
            (locked ? m_locked : m_ocr && opened ? m_scans : m_unreadable) += pdf + kCrLf;
    });
    run.step(9, [&] { RemoveFile(m_text); });
    m_text.clear();
}

void ReadabilityCheck::end() {
    StepRunner run(m_dialogs, QStringLiteral("Check"),
                   QStringLiteral("CheckByCodeNotPreviewTextbox"));
    run.step(10, [&] { m_pointer.setBusy(false); });
    run.step(11, [&] {
        // Each list that is not empty gets its own message, in this order; lists gathered before a
        // tool problem still show.
        if (!m_unreadable.isEmpty()) m_dialogs.message(UnreadableMessage(m_unreadable));
        if (!m_locked.isEmpty()) m_dialogs.message(PasswordProtectedMessage(m_locked));
        if (!m_scans.isEmpty()) m_dialogs.message(ReadByOcrMessage(m_scans));
        if (!m_toolProblem.isEmpty()) m_dialogs.message(m_toolProblem);
    });
    // m_running is cleared before finished is emitted, so a handler may start the check again.
    m_running = false;
    emit finished();
}

}  // namespace lectorix
