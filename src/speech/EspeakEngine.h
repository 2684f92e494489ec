#pragma once

#include "speech/SpeechEngine.h"

namespace lectorix {

// The engine over libespeak-ng. The library keeps one global state per
// process; every instance shares it, one call at a time.
class EspeakEngine : public SpeechEngine {
public:
    QList<VoiceInfo> voices() override;
    void speakToWav(const QString& textFile, const QString& wavPath, const QString& voiceId,
                    int volume, int rate) override;
    void speakAloud(const QString& text, const QString& voiceId, int volume, int rate) override;
};

}  // namespace lectorix
