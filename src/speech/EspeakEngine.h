#pragma once

#include "speech/SpeechEngine.h"

namespace lectorix {

// The engine over libespeak-ng. The library keeps one global state per
// process; every instance shares it, one call at a time.
class EspeakEngine final : public SpeechEngine {
public:
    EspeakEngine();

protected:
    QString name() const final;
    void start() final;
    QList<VoiceInfo> listVoices() final;
    bool hasVoice(const QString& id) final;
    QString defaultVoice() const final;
    void loadVoice(const QString& id) final;
    void setVolume(int volume) final;
    void setRate(int rate) final;
    int sampleRate() final;
    void setOutput(bool aloud) final;
    void speakPiece(const QString& piece, SampleSink& sink) final;
    bool speaksMarks() const final { return true; }

private:
    int m_pauseUnitMs = 0;
};

// A rate of -10 to 10 as espeak-ng words per minute: 175 * 3^(rate/10),
// rounded, within espeak-ng's range of 80 to 450.
int EspeakWordsPerMinute(int rate);

}  // namespace lectorix
