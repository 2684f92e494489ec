#pragma once

#include "core/Settings.h"
#include "core/BusyPointer.h"
#include "core/FileRows.h"
#include "pipeline/BatchHost.h"
#include "core/ProgressBar.h"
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
        if (onText)
            onText(t);
    }
    void setValue(double v) override {
        values << v;
        MemoryProgressBar::setValue(v);
    }
};

// A window stand-in for the batch driver with the program's first-run options.
class TestHost : public BatchHost {
public:
    MemoryRows list;
    RecordingBar bar;
    MemoryPointer busyPointer;
    FakeDialogs fakeDialogs;
    SettingsStore store;
    bool option1 = true, option2 = false, option3 = true, option4 = false, check1 = false;
    QString folder;
    VoiceSettings voice{-1, 70, 0};
    bool saving = false;

    FileRows& rows() override { return list; }
    ProgressBar& progressBar() override { return bar; }
    BusyPointer& pointer() override { return busyPointer; }
    Dialogs& dialogs() override { return fakeDialogs; }
    SettingsStore& settings() override { return store; }
    bool eachPdfMode() const override { return option1; }
    bool allPdfsMode() const override { return option2; }
    bool saveToFolder() const override { return option3; }
    bool saveBesideSource() const override { return option4; }
    QString outputFolder() const override { return folder; }
    bool askPassword() const override { return check1; }
    VoiceSettings voiceSettings() const override { return voice; }
    bool saveInProgress() const override { return saving; }
    void setSaveInProgress(bool b) override { saving = b; }
};

}  // namespace lectorix::test
