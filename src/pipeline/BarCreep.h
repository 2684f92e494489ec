#pragma once

#include <QString>
#include <optional>

namespace lectorix {

class ProgressBar;

// The bar's text at poll k (k >= 50).
QString WaitingText(const QString& prefix, int k);
// The value the bar moves to at poll k, if it moves then.
std::optional<int> CreepValue(int k, int count, int startValue);
// Rounds to the nearest integer, halves to the even one.
int RoundHalfEven(double value);

// The bar while the program waits on its children, polled about every 100 ms:
// after 50 quiet polls it counts the polls after the prefix (WaitingText) and
// creeps forward every 150 (CreepValue), so a long wait never looks frozen.
class BarCreep {
public:
    // A null bar is never changed. `count` is the number of files in the
    // batch; 0 never moves the bar.
    BarCreep(ProgressBar* bar, QString prefix, int startValue, int count);
    // Counting afresh from the bar's text and value as they are now.
    static BarCreep FromBar(ProgressBar& bar, int count);

    // One more poll has passed; true when it changed the bar.
    bool poll();

private:
    ProgressBar* m_bar;
    QString m_prefix;
    int m_start;
    int m_count;
    int m_polls = 0;
};

}  // namespace lectorix
