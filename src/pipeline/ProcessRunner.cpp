/*
 * Runs an external program to its end while serving the event loop. Its stderr is kept as a tail
 * of at most 4096 characters, and its stdout is thrown away. With a progress bar, the loop counts
 * 100 ms polls; from poll 50 on it shows a waiting counter, and every 150 polls it moves the bar
 * by CreepValue. The bar never moves past a cap of one file's share.
 */
#include "pipeline/ProcessRunner.h"

#include "pipeline/ProgressBar.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <cmath>

namespace lectorix {

namespace {
constexpr int kPollMs = 100;
constexpr int kQuietPolls = 50;
constexpr int kCreepEvery = 150;
constexpr qsizetype kErrorTail = 4096;

void yield() { QCoreApplication::processEvents(); }
}  // namespace

// std::nearbyint rounds halves to even under the default rounding mode, so 2.5 gives 2.
int RoundHalfEven(double value) { return int(std::nearbyint(value)); }

QString WaitingText(const QString& prefix, int k) {
    // The counter starts at 0 on poll 50.
    const QString counter = QStringLiteral("Please wait.. ") + QString::number(k - kQuietPolls);
    return prefix.isEmpty() ? counter : prefix + QStringLiteral(", ") + counter;
}

std::optional<int> CreepValue(int k, int count, int startValue) {
    if (count <= 0 || k < kQuietPolls || (k - kQuietPolls) % kCreepEvery != 0)
        return std::nullopt;
    const double share = 100.0 / count;
    const int step = RoundHalfEven(share / 10.0);
    // With count 4 and startValue 20: the share is 25, the step is 2 and the cap is 43. The bar
    // reads 20 at poll 50 and 22 at poll 200, then stops at 43.
    const int cap = RoundHalfEven(share + startValue - step);
    const int m = (k - kQuietPolls) / kCreepEvery;
    const int x = m * step + startValue;
    return x >= cap ? cap : x;
}

int RunAndWait(const QString& program, const QStringList& arguments, const RunOptions& options) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Without input, stdin is the null device, so a program that reads it sees end of file at
    // once.
    if (options.standardInput.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);

    QString tail;
    // Reading stderr as it arrives keeps its pipe from filling. Only the last 4096 characters are
    // kept.
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        tail += QString::fromLocal8Bit(process.readAllStandardError());
        if (tail.size() > kErrorTail)
            tail = tail.right(kErrorTail);
    });

    process.start();
    // Waits with no time limit. A file that exists but cannot be run counts as permission denied;
    // any other start failure counts as file not found.
    if (!process.waitForStarted(-1)) {
        const QFileInfo info(program);
        const bool denied = info.exists() && !info.isExecutable();
        if (options.errorOutput)
            *options.errorOutput = process.errorString();
        return kStartFailureBase + (denied ? kErrorPermissionDenied : kErrorFileNotFound);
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
    while (process.state() != QProcess::NotRunning) {
        yield();
        tick.start(kPollMs);
        // The program may have ended during yield, and a finished signal that has already passed
        // would leave exec waiting out the whole poll.
        if (process.state() != QProcess::NotRunning)
            wait.exec();
        tick.stop();
        if (options.bar) {
            yield();
            // Polls are counted only when there is a bar.
            ++k;
            if (k >= kQuietPolls) {
                options.bar->setText(WaitingText(options.prefix, k));
                if (const auto v = CreepValue(k, options.count, options.startValue))
                    options.bar->setValue(*v);
                yield();
            }
        }
    }
    // Picks up stderr written after the last readyRead signal.
    tail += QString::fromLocal8Bit(process.readAllStandardError());
    if (options.errorOutput)
        *options.errorOutput = tail.right(kErrorTail);

    if (options.bar)
        options.bar->setText(options.prefix.isEmpty() ? kIdleProgressText : options.prefix);
    // A program that crashed reports 255 whatever its exit code.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 255;
}

}  // namespace lectorix
