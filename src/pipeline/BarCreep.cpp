/*
 * Turns a count of quiet polls into the bar's text and value. BarCreep counts its polls and, from
 * the 50th on, rewrites the text through WaitingText and moves the value through CreepValue. Both
 * are computed from the poll count alone.
 */
#include "pipeline/BarCreep.h"

#include "pipeline/ProgressBar.h"

#include <cmath>

namespace lectorix {

namespace {
constexpr int kQuietPolls = 50;
constexpr int kCreepEvery = 150;
}  // namespace

int RoundHalfEven(double value) {
    return int(std::nearbyint(value));
}

QString WaitingText(const QString& prefix, int k) {
    // The shown counter starts at 0 on poll 50.
    const QString counter = QStringLiteral("Please wait.. ") + QString::number(k - kQuietPolls);
    return prefix.isEmpty() ? counter : prefix + QStringLiteral(", ") + counter;
}

std::optional<int> CreepValue(int k, int count, int startValue) {
    if (count <= 0 || k < kQuietPolls || (k - kQuietPolls) % kCreepEvery != 0) return std::nullopt;
    const double share = 100.0 / count;
    // Example: 4 files starting from 20 give share 25, step round(2.5) = 2 and cap 43. Polls 50,
    // 200 and 350 give 20, 22 and 24, and from poll 1850 the value stays at 43.
    const int step = RoundHalfEven(share / 10.0);
    const int cap = RoundHalfEven(share + startValue - step);
    const int m = (k - kQuietPolls) / kCreepEvery;
    const int x = m * step + startValue;
    return x >= cap ? cap : x;
}

BarCreep::BarCreep(ProgressBar* bar, QString prefix, int startValue, int count)
    : m_bar(bar), m_prefix(std::move(prefix)), m_start(startValue), m_count(count) {}

BarCreep BarCreep::FromBar(ProgressBar& bar, int count) {
    return BarCreep(&bar, bar.text(), int(bar.value()), count);
}

bool BarCreep::poll() {
    // The count rises before the test, so the first poll is poll 1.
    if (!m_bar || ++m_polls < kQuietPolls) return false;
    m_bar->setText(WaitingText(m_prefix, m_polls));
    if (const auto v = CreepValue(m_polls, m_count, m_start)) m_bar->setValue(*v);
    return true;
}

}  // namespace lectorix
