#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace lectorix {

class ProgressBar;

// What RunAndWait returns when the program cannot be started: this base plus
// the error number (53 file not found, 70 permission denied).
inline constexpr int kStartFailureBase = -2147221504;
inline constexpr int kErrorFileNotFound = 53;
inline constexpr int kErrorPermissionDenied = 70;

struct RunOptions {
    ProgressBar* bar = nullptr;  // null: no progress display
    QString prefix;              // text shown before the waiting counter, restored at the end
    int startValue = 0;          // the bar's value when the wait began
    int count = 0;               // files in the batch; 0 never moves the bar
    QString workingDirectory;    // empty: inherit
    QString* errorOutput = nullptr;  // receives the tail of the program's stderr
    QByteArray standardInput;    // written to its stdin, which is then closed; empty: none
};

// Runs the program with its arguments (never through a shell) and returns its
// exit code once it has ended, serving the event loop all the while and
// polling every 100 ms; a negative code when it could not be started. With a
// bar, after 50 polls the bar counts the polls and creeps forward every 150.
int RunAndWait(const QString& program, const QStringList& arguments, const RunOptions& options = {});

// The bar's text at poll k (k >= 50).
QString WaitingText(const QString& prefix, int k);
// The value the bar moves to at poll k, if it moves then.
std::optional<int> CreepValue(int k, int count, int startValue);
// Rounds to the nearest integer, halves to the even one.
int RoundHalfEven(double value);

}  // namespace lectorix
