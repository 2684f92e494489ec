#include "core/ProcessRunner.h"

#include "core/FileOps.h"
#include "core/Paths.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace lectorix {

namespace {
constexpr int kPollMs = 100;
constexpr qsizetype kErrorTail = 4096;

void yield() {
    QCoreApplication::processEvents();
}

constexpr int kStopWithoutSignal = -1;
std::atomic<int> g_stop{0};  // 0: no stop; a signal number; or kStopWithoutSignal
static_assert(std::atomic<int>::is_always_lock_free);

// A command line as the bytes execve(2) takes, ready before the fork: the
// child may not allocate.
struct NativeCommand {
    std::vector<QByteArray> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;  // empty: the inherited environment
};

// QProcess gives its child the UTF-8 of each argument, which loses the bytes
// of a name that is not UTF-8 (PathFromNative): such a command is started by
// its bytes instead. Null when QProcess's own way gives the same bytes.
std::shared_ptr<NativeCommand> nativeCommand(const QProcess& process, bool ownEnvironment) {
    bool needed = HasUndecodableBytes(process.program());
    for (const QString& a : process.arguments()) needed = needed || HasUndecodableBytes(a);
    if (!needed) return nullptr;
    auto native = std::make_shared<NativeCommand>();
    QString program = process.program();
    if (!program.contains(u'/')) program = QStandardPaths::findExecutable(program);
    native->strings.push_back(NativePath(program));
    for (const QString& a : process.arguments()) native->strings.push_back(NativePath(a));
    const qsizetype arguments = qsizetype(native->strings.size());
    if (ownEnvironment)
        for (const QString& pair : process.processEnvironment().toStringList())
            native->strings.push_back(NativePath(pair));
    for (qsizetype i = 0; i < qsizetype(native->strings.size()); ++i)
        (i < arguments ? native->argv : native->envp).push_back(native->strings[size_t(i)].data());
    native->argv.push_back(nullptr);
    if (!native->envp.empty()) native->envp.push_back(nullptr);
    return native;
}

// No input, output discarded; a child of the program's work is ended with
// its parent and creates its files private to the user.
// `output`: a descriptor that becomes the child's standard output, or -1.
// `ownEnvironment`: the process was given an environment of its own.
void configureChild(QProcess& process, const ChildOptions& options, int output,
                    bool ownEnvironment) {
    if (!options.pipedInput) process.setStandardInputFile(QProcess::nullDevice());
    if (!options.pipedOutput) process.setStandardOutputFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    const bool lowerPriority = options.lowerPriority;
    const bool ours = options.endsWithParent;
    const std::shared_ptr<NativeCommand> native = nativeCommand(process, ownEnvironment);
    process.setChildProcessModifier([parent, lowerPriority, ours, output, native] {
        // Only async-signal-safe calls here: this runs between fork and exec.
        if (output >= 0 && ::dup2(output, STDOUT_FILENO) < 0) ::_exit(127);
        if (ours) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            // Page images, texts and chunk MP3s hold the document.
            ::umask(077);
        }
        if (lowerPriority) [[maybe_unused]]
            const int ignored = ::nice(10);
        // Should it fail, QProcess's own exec fails the same way, and says so.
        if (native)
            ::execve(native->argv[0], native->argv.data(),
                     native->envp.empty() ? environ : native->envp.data());
    });
}

// Keeps only the end: a chatty child never fills the memory.
void appendToTail(QString& tail, const QByteArray& bytes) {
    tail += QString::fromLocal8Bit(bytes);
    if (tail.size() > kErrorTail) tail = tail.right(kErrorTail);
}
}  // namespace

QString LastLine(const QString& text) {
    // A progress line is redrawn with a carriage return or a terminal's
    // escape sequence that moves the cursor or erases (lame moves up and
    // erases lines): each of them ends what was written before, as a line
    // break does. Colours (sequences ending in "m") and window titles only go.
    static const QRegularExpression breaks(
        QStringLiteral("[\\r\\n]|\\x1b\\[[0-?]*[ -/]*[@-ln-~]|\\x1b[^[\\]]"));
    static const QRegularExpression hidden(
        QStringLiteral("\\x1b\\[[0-?]*[ -/]*m|\\x1b\\][^\\x07\\x1b]*(\\x07|\\x1b\\\\)?"));
    // A message has words; a progress line has figures.
    static const QRegularExpression word(QStringLiteral("\\p{L}{2}"));
    QString shown = text;
    shown.remove(hidden);
    const QStringList lines = shown.split(breaks, Qt::SkipEmptyParts);
    QString last;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        QString line = lines[i];
        line.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        line = line.trimmed();
        if (line.isEmpty()) continue;
        if (line.contains(word)) return line;
        if (last.isEmpty()) last = line;
    }
    return last;
}

QString ProcessResult::lastLine() const {
    return LastLine(errorTail);
}

QString ProcessResult::reason(const QString& what) const {
    if (errorTail.contains(SystemErrorText(ENOSPC)) || errorTail.contains(SystemErrorText(EDQUOT)))
        return WriteFailureReason(ENOSPC);
    switch (end) {
        case End::NotStarted:
            return QStringLiteral("%1 could not start: %2").arg(what, lastLine());
        case End::Stopped:
            return QStringLiteral("stopped");
        case End::Signaled:
            return QStringLiteral("%1 stopped (signal %2)").arg(what).arg(code);
        case End::Exited:
            break;
    }
    const QString last = lastLine();
    return last.isEmpty() ? QStringLiteral("%1 failed (exit code %2)").arg(what).arg(code)
                          : QStringLiteral("%1 failed: %2").arg(what, last);
}

Outcome ProcessResult::outcome(const QString& what) const {
    if (end == End::Stopped) return Outcome::stopped();
    if (ok()) return Outcome::done();
    return Outcome::failed(reason(what));
}

QString StartErrorText(const QProcess& process) {
    // QProcess puts the call that failed before the system's text.
    static const QRegularExpression call(QStringLiteral("^exec\\w*: "));
    return process.errorString().remove(call);
}

void StartChild(QProcess& process, const Command& command, const ChildOptions& options,
                QObject* context, std::function<void(const ProcessResult&)> ended) {
    // Set first: the child's command is taken from the process (nativeCommand).
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    if (!command.environment.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& pair : command.environment)
            environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        process.setProcessEnvironment(environment);
    }
    // Created here, private, and opened by its bytes: QProcess would open it
    // with the default mode, by a name that is UTF-8 only. The child gets it
    // as its standard output; ours closes once the child has it.
    int output = -1;
    if (!options.outputFile.isEmpty()) output = CreatePrivateFile(options.outputFile, nullptr);
    configureChild(process, options, output, !command.environment.isEmpty());
    if (!options.outputFile.isEmpty() && output < 0)
        // Let the start fail with the system's reason.
        process.setStandardOutputFile(options.outputFile, QIODevice::Append);
    if (!options.input.isEmpty()) {
        process.setStandardInputFile(QString());
        QObject::connect(&process, &QProcess::started, context,
                         [p = &process, input = options.input] {
                             p->write(input);
                             p->closeWriteChannel();
                         });
    }
    if (!options.workingDirectory.isEmpty()) process.setWorkingDirectory(options.workingDirectory);

    auto tail = std::make_shared<QString>();
    QObject::connect(&process, &QProcess::readyReadStandardError, context,
                     [p = &process, tail] { appendToTail(*tail, p->readAllStandardError()); });
    // Shared by both ends, so that only the first one counts.
    auto once = std::make_shared<std::function<void(const ProcessResult&)>>(std::move(ended));
    auto end = [p = &process, tail, once](ProcessResult result) {
        if (!*once) return;
        const auto call = std::exchange(*once, {});
        if (result.end != ProcessResult::End::NotStarted) {
            appendToTail(*tail, p->readAllStandardError());
            result.errorTail = *tail;
        }
        call(result);
    };
    QObject::connect(&process, &QProcess::finished, context,
                     [end](int code, QProcess::ExitStatus status) {
                         ProcessResult r;
                         r.end = status == QProcess::NormalExit ? ProcessResult::End::Exited
                                                                : ProcessResult::End::Signaled;
                         r.code = code;
                         end(r);
                     });
    QObject::connect(&process, &QProcess::errorOccurred, context,
                     [end, p = &process](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         ProcessResult r;
                         r.errorTail = StartErrorText(*p);
                         end(r);
                     });
    process.start();
    if (output >= 0) ::close(output);
}

void RequestStop(int signal) {
    g_stop = signal > 0 ? signal : kStopWithoutSignal;
}
bool StopRequested() {
    return g_stop != 0;
}
int StopSignal() {
    return std::max(0, g_stop.load());
}
void ClearStopRequest() {
    g_stop = 0;
}

int RunAndWait(const QString& program, const QStringList& arguments, const RunOptions& options) {
    const ProcessResult result = RunProcess(program, arguments, options);
    switch (result.end) {
        case ProcessResult::End::NotStarted: {
            const QFileInfo info(program);
            const bool denied = info.exists() && !info.isExecutable();
            return kStartFailureBase + (denied ? kErrorPermissionDenied : kErrorFileNotFound);
        }
        case ProcessResult::End::Exited:
            return result.code;
        default:
            return 255;
    }
}

namespace {

// Serves the event loop until the started child has ended, polling every
// 100 ms: a stop request kills it. True when a stop request ended it.
bool waitForChild(QProcess& process, const RunOptions& options) {
    QEventLoop wait;
    QTimer tick;
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, &wait, &QEventLoop::quit);
    // A quick tool need not wait out a whole poll.
    QObject::connect(&process, &QProcess::finished, &wait, &QEventLoop::quit);

    bool stopped = false;
    int polls = 0;
    while (process.state() != QProcess::NotRunning) {
        yield();
        if (StopRequested() && !stopped) {
            stopped = true;
            process.kill();
        }
        tick.start(kPollMs);
        if (process.state() != QProcess::NotRunning) wait.exec();
        tick.stop();
        if (options.onPoll) {
            yield();
            options.onPoll(++polls);
        }
    }
    return stopped;
}

}  // namespace

ProcessResult RunProcess(const QString& program, const QStringList& arguments,
                         const RunOptions& options) {
    ProcessResult result;
    QProcess process;
    ChildOptions child;
    child.workingDirectory = options.workingDirectory;
    child.input = options.standardInput;
    StartChild(process, {program, arguments}, child, &process,
               [&result](const ProcessResult& r) { result = r; });
    if (!process.waitForStarted(-1)) {
        if (result.errorTail.isEmpty()) result.errorTail = StartErrorText(process);
        if (options.errorOutput) *options.errorOutput = result.errorTail;
        return result;
    }
    const bool stopped = waitForChild(process, options);
    if (options.errorOutput) *options.errorOutput = result.errorTail;
    if (stopped) result.end = ProcessResult::End::Stopped;
    return result;
}

}  // namespace lectorix
