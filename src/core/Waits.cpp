/*
 * Pause sleeps in event-loop rounds of at most 50 ms until a clock of seconds since midnight,
 * wrapped across midnight, shows the time has passed; WaitForFile checks a path between such
 * pauses.
 */
#include "core/Waits.h"
#include "core/Paths.h"

#include <QEventLoop>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace lectorix {

namespace {

double secondsSinceMidnight() {
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

}  // namespace

double ElapsedSinceMidnightClock(double start, double now) {
    // A start of 86399.5 and a now of 0.5 give 1.0 second.
    return now >= start ? now - start : now + 86400.0 - start;
}

void Pause(double seconds) {
    const double start = secondsSinceMidnight();
    for (;;) {
        const double remaining = seconds - ElapsedSinceMidnightClock(start, secondsSinceMidnight());
        if (remaining <= 0) return;
        // Sleep in the event loop rather than spin: the window stays live and
        // the core stays free.
        QEventLoop loop;
        // Each round sleeps at most 50 ms and at least 1 ms: 0.0004 s left gives 1 ms.
        QTimer::singleShot(std::max(1, std::min(50, int(remaining * 1000))), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

bool WaitForFile(const QString& path, double seconds) {
    constexpr double kStep = 0.01;
    // A wait of 1.0 s gives 100 pauses: the first always, then up to 99 more while the path is
    // absent.
    const int pauses = std::max(1, int(std::lround(seconds / kStep)));
    Pause(kStep);
    for (int paused = 1; paused < pauses && !PathExists(path); ++paused) Pause(kStep);
    return PathExists(path);
}

}  // namespace lectorix
