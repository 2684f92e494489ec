#pragma once

#include "pipeline/BatchRequest.h"
#include "pipeline/BatchResult.h"
#include "pipeline/ConversionJob.h"
#include "pipeline/ProgressBar.h"
#include "support/FakeDialogs.h"

#include <QEventLoop>
#include <QList>
#include <QStringList>
#include <functional>
#include <utility>

namespace lectorix {
class BusyPointer;
class FileRows;
class VoiceCatalogue;
}  // namespace lectorix

namespace lectorix::test {

// A bar that remembers every value and text it was given.
class RecordingBar : public MemoryProgressBar {
public:
    QStringList texts;
    QList<double> values;
    std::function<void(const QString&)> onText;
    void setText(const QString& t) override {
        texts << t;
        MemoryProgressBar::setText(t);
        if (onText) onText(t);
    }
    void setValue(double v) override {
        values << v;
        MemoryProgressBar::setValue(v);
    }
};

// A front end for conversion jobs in tests: the request with the program's
// first-run options, and what the window would show of a job.
class TestHost {
public:
    BatchRequest request;
    RecordingBar bar;
    FakeDialogs fakeDialogs;
    QList<std::pair<int, FileStatus>> statuses;  // every row status told, in order
    QList<std::pair<int, Stage>> stages;         // every stage begun, in order
    // Runs once the job is made, before it starts: to watch its signals.
    std::function<void(ConversionJob&)> onJob;

    TestHost() { request.voice = {-1, 70, 0}; }
};

// Runs an asynchronous step to its end on a local event loop: `start` is
// given the function that its end calls, with what it ended in.
template <class T, class Start>
T Await(Start start, T unended = T()) {
    QEventLoop loop;
    T result = unended;
    bool ended = false;
    start([&](const T& r) {
        result = r;
        ended = true;
        loop.quit();
    });
    if (!ended) loop.exec();
    return result;
}

// Runs a conversion of the host's request to its end on a local event loop,
// showing what the window shows: the bar, the error reports and messages in
// the fake dialogs, and at the end "Done." or "Stopped." with the lists.
BatchResult RunConversion(TestHost& host, VoiceCatalogue& engine);

// Runs the readability check of the rows to its end on a local event loop.
void RunReadabilityCheck(FileRows& rows, BusyPointer& pointer, ProgressBar& bar, Dialogs& dialogs,
                         bool scansReadByOcr = false);

}  // namespace lectorix::test
