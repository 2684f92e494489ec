#pragma once

#include "core/ProgressBar.h"
#include "core/Settings.h"
#include "pipeline/FixedRequestHost.h"
#include "support/FakeDialogs.h"
#include "support/MemoryRows.h"

#include <QStringList>
#include <functional>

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

// A window stand-in for the batch driver with the program's first-run
// options, recording what the driver shows.
class TestHost : public FixedRequestHost {
public:
    RecordingBar bar;
    MemoryPointer busyPointer;
    FakeDialogs fakeDialogs;
    SettingsStore store;

    TestHost() { request.voice = {-1, 70, 0}; }

    ProgressBar& progressBar() override { return bar; }
    BusyPointer& pointer() override { return busyPointer; }
    Dialogs& dialogs() override { return fakeDialogs; }
    SettingsStore& settings() override { return store; }
};

}  // namespace lectorix::test
