#pragma once

#include <QString>

namespace lectorix {

// Waits that serve the event loop meanwhile: for the window's own steps,
// never for a conversion, which the event loop drives.

// Returns after that many seconds.
void Pause(double seconds);
// Waits until something exists at the path or about `seconds` have passed,
// checking every 0.01 s after a first pause of that length: a file a tool
// has just written may show a moment late. Whether it exists.
bool WaitForFile(const QString& path, double seconds = 1.0);
// Seconds from `start` to `now`, both seconds since midnight, across midnight.
double ElapsedSinceMidnightClock(double start, double now);

}  // namespace lectorix
