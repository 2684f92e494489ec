#pragma once

#include "speech/SpeechEngine.h"

struct cst_audiodev_struct;

namespace lectorix {

// The engine over flite's statistical English voices, which a recogniser
// understands about twice as well as espeak-ng's English. Speaks at 16,000 Hz,
// resampled to 22,050 Hz; each voice is brought to one loudness by a gain of
// its own. Tells its marks itself: the text between two marks is spoken
// apart, but without flite's own silence at a mark, so that a chapter mark
// in mid-sentence is hardly heard.
class FliteEngine final : public SpeechEngine {
public:
    FliteEngine();

protected:
    QString name() const final;
    void start() final;
    QList<VoiceInfo> listVoices() final;
    QString defaultVoice() const final;
    void loadVoice(const QString& id) final;
    void setVolume(int volume) final;
    void setRate(int rate) final;
    int sampleRate() final;
    void setOutput(bool aloud) final;
    void speakPiece(const QString& piece, SampleSink& sink) final;
    bool speaksMarks() const final { return true; }

private:
    bool speakText(const QString& text, SampleSink& sink);

    int m_voice = 0;  // in the table of voices
    int m_volume = 100;
    double m_stretch = 1.0;
    cst_audiodev_struct* m_device = nullptr;  // when speaking aloud
};

// The duration stretch that gives a flite voice the words per minute of
// espeak-ng at `rate` (EspeakWordsPerMinute), from the stretch at which the
// voice speaks as fast as espeak-ng does at its normal 175.
double FliteStretch(double stretchAtNormal, int rate);

}  // namespace lectorix
