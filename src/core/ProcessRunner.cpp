#include "core/ProcessRunner.h"

#include "core/ProgressBar.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace lectorix {

namespace {
constexpr int kPollMs = 100;
constexpr int kQuietPolls = 50;
constexpr int kCreepEvery = 150;
constexpr qsizetype kErrorTail = 4096;

void yield() { QCoreApplication::processEvents(); }

// Children started through ConfigureChild that have not been destroyed yet.
std::set<QProcess*>& liveChildren() {
    static std::set<QProcess*> children;
    return children;
}

constexpr int kStopWithoutSignal = -1;
std::atomic<int> g_stop{0};  // 0: no stop; a signal number; or kStopWithoutSignal
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

QString LastLine(const QString& text) {
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString line = lines[i].trimmed();
        if (!line.isEmpty())
            return line;
    }
    return {};
}


QString ProcessResult::lastLine() const { return LastLine(errorTail); }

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

QString StartErrorText(const QProcess& process) {
    // QProcess puts the call that failed before the system's text.
    static const QRegularExpression call(QStringLiteral("^exec\\w*: "));
    return process.errorString().remove(call);
}

void ConfigureChild(QProcess& process, bool lowerPriority) {
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent, lowerPriority] {
        // Only async-signal-safe calls here: this runs between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        if (lowerPriority)
            [[maybe_unused]] const int ignored = ::nice(10);
    });
    liveChildren().insert(&process);
    QObject::connect(&process, &QObject::destroyed, [p = &process] { liveChildren().erase(p); });
}

void KillAllChildren() {
    const std::set<QProcess*> children = liveChildren();
    for (QProcess* p : children)
        if (p->state() != QProcess::NotRunning)
            p->kill();
    for (QProcess* p : children)
        if (p->state() != QProcess::NotRunning)
            p->waitForFinished(2000);
}

void RequestStop(int signal) { g_stop = signal > 0 ? signal : kStopWithoutSignal; }
bool StopRequested() { return g_stop != 0; }
int StopSignal() { return std::max(0, g_stop.load()); }
void ClearStopRequest() { g_stop = 0; }

int RoundHalfEven(double value) { return int(std::nearbyint(value)); }

QString WaitingText(const QString& prefix, int k) {
    const QString counter = QStringLiteral("Please wait.. ") + QString::number(k - kQuietPolls);
    return prefix.isEmpty() ? counter : prefix + QStringLiteral(", ") + counter;
}

std::optional<int> CreepValue(int k, int count, int startValue) {
    if (count <= 0 || k < kQuietPolls || (k - kQuietPolls) % kCreepEvery != 0)
        return std::nullopt;
    const double share = 100.0 / count;
    const int step = RoundHalfEven(share / 10.0);
    const int cap = RoundHalfEven(share + startValue - step);
    const int m = (k - kQuietPolls) / kCreepEvery;
    const int x = m * step + startValue;
    return x >= cap ? cap : x;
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

ProcessResult RunProcess(const QString& program, const QStringList& arguments,
                         const RunOptions& options) {
    ProcessResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    ConfigureChild(process);
    if (!options.standardInput.isEmpty())
        process.setStandardInputFile(QString());
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);

    QString tail;
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        tail += QString::fromLocal8Bit(process.readAllStandardError());
        if (tail.size() > kErrorTail)
            tail = tail.right(kErrorTail);
    });

    process.start();
    if (!process.waitForStarted(-1)) {
        result.errorTail = StartErrorText(process);
        if (options.errorOutput)
            *options.errorOutput = result.errorTail;
        return result;
    }
    if (!options.standardInput.isEmpty()) {
        // Handed over through a pipe, so that it never shows in the process list.
        process.write(options.standardInput);
        process.closeWriteChannel();
    }

    QEventLoop wait;
    QTimer tick;
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, &wait, &QEventLoop::quit);
    // A quick tool need not wait out a whole poll.
    QObject::connect(&process, &QProcess::finished, &wait, &QEventLoop::quit);

    int k = 0;
    bool stopped = false;
    while (process.state() != QProcess::NotRunning) {
        yield();
        if (StopRequested() && !stopped) {
            stopped = true;
            process.kill();
        }
        tick.start(kPollMs);
        if (process.state() != QProcess::NotRunning)
            wait.exec();
        tick.stop();
        if (options.bar) {
            yield();
            ++k;
            if (k >= kQuietPolls) {
                options.bar->setText(WaitingText(options.prefix, k));
                if (const auto v = CreepValue(k, options.count, options.startValue))
                    options.bar->setValue(*v);
                yield();
            }
        }
    }
    tail += QString::fromLocal8Bit(process.readAllStandardError());
    result.errorTail = tail.right(kErrorTail);
    if (options.errorOutput)
        *options.errorOutput = result.errorTail;

    if (options.bar)
        options.bar->setText(options.prefix.isEmpty() ? kIdleProgressText : options.prefix);
    if (stopped)
        result.end = ProcessResult::End::Stopped;
    else if (process.exitStatus() == QProcess::NormalExit)
        result.end = ProcessResult::End::Exited;
    else
        result.end = ProcessResult::End::Signaled;
    result.code = process.exitCode();
    return result;
}

}  // namespace lectorix
