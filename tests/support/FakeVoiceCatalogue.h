#pragma once

#include "core/AppError.h"
#include "speech/VoiceCatalogue.h"

#include <QList>
#include <QString>

namespace lectorix::test {

// A scripted voice list.
class FakeVoiceCatalogue : public VoiceCatalogue {
public:
    QList<VoiceInfo> voiceList;
    bool failing = false;  // voices() throws as an engine that cannot start
    int enumerations = 0;

    FakeVoiceCatalogue() = default;
    explicit FakeVoiceCatalogue(QList<VoiceInfo> list) : voiceList(std::move(list)) {}

    QList<VoiceInfo> voices() override {
        ++enumerations;
        if (failing) throw AppError(QStringLiteral("The speech engine cannot start."));
        return voiceList;
    }
};

// Three voices named "Voice A" to "Voice C" with ids "a" to "c".
inline QList<VoiceInfo> ThreeVoices() {
    return {{QStringLiteral("a"), QStringLiteral("Voice A")},
            {QStringLiteral("b"), QStringLiteral("Voice B")},
            {QStringLiteral("c"), QStringLiteral("Voice C")}};
}

}  // namespace lectorix::test
