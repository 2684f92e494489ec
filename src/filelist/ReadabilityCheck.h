#pragma once

#include "core/Outcome.h"
#include "pipeline/BarCreep.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace lectorix {

class BusyPointer;
class Child;
class Dialogs;
class FileRows;
class ProgressBar;
struct ProcessResult;

// The file's size in bytes (low 32 bits), or -1 when it cannot be opened as a file.
qint32 FileSize(const QString& path);

// The check after every addition to the list (CheckByCodeNotPreviewTextbox):
// runs pdftotext over every row, one after another, and names in one
// message the files whose text holds no letter or digit (HoldsReadableText),
// as extraction judges them. With `scansReadByOcr` (OCR is on and installed)
// they are named instead as files that will be read with OCR. Files that
// pdftotext cannot open without their password are named in a message of
// their own, with the password option. pdftotext is
// written into the work folder when it is missing there; a tool that cannot
// start is named once instead. The list itself is left unchanged. The event
// loop drives it; `finished` follows its messages.
class ReadabilityCheck : public QObject {
    Q_OBJECT
public:
    ReadabilityCheck(const FileRows& rows, BusyPointer& pointer, ProgressBar& bar, Dialogs& dialogs,
                     bool scansReadByOcr = false, QObject* parent = nullptr);
    ~ReadabilityCheck() override;

    // The busy pointer shows from here until the messages.
    void start();
    bool isRunning() const { return m_running; }

signals:
    void finished();

private:
    void next();
    void checked(const ProcessResult& result);
    void judge(const QString& pdf, bool opened, bool locked = false);
    void end();

    const FileRows& m_rows;
    QStringList m_paths;
    BusyPointer& m_pointer;
    ProgressBar& m_bar;
    Dialogs& m_dialogs;
    bool m_ocr;
    Child* m_child = nullptr;
    QTimer m_timer;
    BarCreep m_creep;
    bool m_running = false;
    int m_row = 0;
    QString m_tool;
    QString m_text;
    QString m_unreadable;
    QString m_scans;
    QString m_locked;
    // Set when the tool itself is the problem: then no row could be judged.
    QString m_toolProblem;
};

// The message when the text extractor at `tool` cannot be started.
QString ToolCannotStartMessage(const QString& tool, const QString& error);

// The message for the unreadable list (each path followed by CR LF).
QString UnreadableMessage(const QString& unreadableList);
// The message for the files that OCR will read (each path followed by CR LF).
QString ReadByOcrMessage(const QString& scanList);
// The message for the files locked with a password (each path followed by CR LF).
QString PasswordProtectedMessage(const QString& lockedList);

}  // namespace lectorix
