#pragma once

#include "core/AppError.h"
#include "core/Outcome.h"

#include <QString>
#include <QStringList>
#include <functional>

class QObject;
class QProcess;

namespace lectorix {

// What RunAndWait returns when the program cannot be started: this base plus
// the error number (53 file not found, 70 permission denied).
inline constexpr int kStartFailureBase = -2147221504;
inline constexpr int kErrorFileNotFound = 53;
inline constexpr int kErrorPermissionDenied = 70;

struct RunOptions {
    // Runs about every 100 ms while the program runs, with the number of
    // polls so far (1, 2, ...): where a caller shows that work goes on.
    std::function<void(int poll)> onPoll;
    QString workingDirectory;        // empty: inherit
    QString* errorOutput = nullptr;  // receives the tail of the program's stderr
    QByteArray standardInput;        // written to its stdin, which is then closed; empty: none
};

// How a child process ended, told apart for the messages that name a failure.
struct ProcessResult {
    enum class End { NotStarted, Stopped, Signaled, Exited };
    End end = End::NotStarted;
    int code = -1;      // the exit code, or the signal's number
    QString errorTail;  // the last part of its stderr (or why it did not start)
    // Of two piped children: it failed after its partner had, so its failure
    // is the partner's doing (a writer whose reader is gone, a reader killed).
    bool afterPartner = false;

    bool ok() const { return end == End::Exited && code == 0; }
    // The last message of stderr (LastLine).
    QString lastLine() const;
    // A short reason for a failed run of the program called `what` ("the
    // encoder"), e.g. "the encoder stopped (signal 9)", "the encoder failed:
    // <its last line>"; "no space left on the device" wins wherever it shows.
    QString reason(const QString& what) const;
    // Done when it exited with 0, stopped when a stop ended it, else failed
    // with reason(what).
    Outcome outcome(const QString& what) const;
};

// The last line of a program's output that holds a word, trimmed, without
// terminal escapes: a carriage return or an escape sequence ends a line as a
// line break does, so a progress line redrawn in place is a line of its own
// and the message after it stands alone. Without such a line, the last
// non-empty one.
QString LastLine(const QString& text);

// A program and its arguments, never a shell string.
struct Command {
    QString program;
    QStringList arguments;
    QStringList environment = {};  // NAME=value pairs added to the inherited environment
};

// How a child is started, beyond its command.
struct ChildOptions {
    // Lets the window stay live while children fill every core.
    bool lowerPriority = false;
    // Ended with the program (the default): a child never outlives a killed
    // program. Off only for the desktop's openers, whose programs are the user's.
    bool endsWithParent = true;
    QString workingDirectory;  // empty: inherit
    // Written to the child's standard input once it has started, which is
    // then closed: a secret never shows in the process list. Empty: no input.
    QByteArray input;
    // A new private file (0600, never through a link) that takes the child's
    // standard output; "": the output is discarded.
    QString outputFile;
    // The child's standard output, or input, is a pipe to or from another
    // child, set up by the caller before the start (Child::startPiped).
    bool pipedOutput = false;
    bool pipedInput = false;
};

// Starts the command in `process` the one way every child of the program is
// started: no input unless asked for, output discarded, the tail of its
// stderr kept, and ended with its parent (a child never outlives a killed
// program). `ended` runs once, for a signal of `process` received in
// `context`, with how the child ended or why it could not start.
void StartChild(QProcess& process, const Command& command, const ChildOptions& options,
                QObject* context, std::function<void(const ProcessResult&)> ended);

// Why the process could not start, in the system's words.
QString StartErrorText(const QProcess& process);

// A request to stop the running work (a signal to the command line, or the
// window closing). Safe to call from a signal handler.
void RequestStop(int signal = 0);
bool StopRequested();
// The signal that asked for the stop, 0 when none did.
int StopSignal();
void ClearStopRequest();

// Runs the program with its arguments (never through a shell) and returns its
// exit code once it has ended, serving the event loop all the while and
// polling every 100 ms; a negative code when it could not be started. For the
// window's own steps: a conversion never waits here, its job is driven by the
// event loop.
int RunAndWait(const QString& program, const QStringList& arguments,
               const RunOptions& options = {});
// The same, telling how the program ended. A stop request ends the program
// and returns End::Stopped.
ProcessResult RunProcess(const QString& program, const QStringList& arguments,
                         const RunOptions& options = {});

}  // namespace lectorix
