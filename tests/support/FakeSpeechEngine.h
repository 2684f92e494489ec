#pragma once

#include "speech/SpeechEngine.h"

#include <gtest/gtest.h>
#include <QList>
#include <QString>

namespace lectorix::test {

// An engine with a scripted voice list; it cannot speak.
class FakeSpeechEngine : public SpeechEngine {
public:
    QList<VoiceInfo> voiceList;
    bool failing = false;  // voices() throws as an engine that cannot start
    int enumerations = 0;

    FakeSpeechEngine() = default;
    explicit FakeSpeechEngine(QList<VoiceInfo> list) : voiceList(std::move(list)) {}

    QList<VoiceInfo> voices() override {
        ++enumerations;
        if (failing) throw AppError(QStringLiteral("The speech engine cannot start."));
        return voiceList;
    }
    void speakToWav(const QString&, const QString&, const QString&, int, int) override {
        ADD_FAILURE() << "the fake engine cannot speak";
    }
    void speakAloud(const QString&, const QString&, int, int) override {
        ADD_FAILURE() << "the fake engine cannot speak";
    }
};

// Three voices named "Voice A" to "Voice C" with ids "a" to "c".
inline QList<VoiceInfo> ThreeVoices() {
    return {{QStringLiteral("a"), QStringLiteral("Voice A")},
            {QStringLiteral("b"), QStringLiteral("Voice B")},
            {QStringLiteral("c"), QStringLiteral("Voice C")}};
}

}  // namespace lectorix::test
