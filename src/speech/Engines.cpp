// The engines of this build, behind the factories of VoiceCatalogue.h and
// Synthesiser.h: espeak-ng for every language, flite for English.

#include "speech/EspeakEngine.h"
#include "speech/FliteEngine.h"
#include "speech/VoiceList.h"

#include <QLocale>

namespace lectorix {

namespace {

// One voice list over both engines; each call goes to the engine of its voice.
class EngineSet final : public VoiceCatalogue, public Synthesiser {
public:
    // Both engines' voices by language, the desktop's first (OrderVoices): on
    // an English desktop flite's best voice leads, which a recogniser
    // understands about twice as well, and a first run speaks with it.
    QList<VoiceInfo> voices() override {
        return OrderVoices(m_espeak->voices() + m_flite->voices(), QLocale());
    }

    using Synthesiser::speakToWav;
    void speakToWav(const QString& textFile, const QString& wavPath, const QString& voiceId,
                    int volume, int rate, QList<qint64>* marks, const SpeechJoin& join) override {
        engineFor(voiceId).speakToWav(textFile, wavPath, voiceId, volume, rate, marks, join);
    }

    void speakAloud(const QString& text, const QString& voiceId, int volume, int rate) override {
        engineFor(voiceId).speakAloud(text, voiceId, volume, rate);
    }

private:
    // espeak-ng speaks with its default voice and refuses unknown ones.
    SpeechEngine& engineFor(const QString& voiceId) {
        if (!voiceId.isEmpty())
            for (const VoiceInfo& v : m_flite->voices())
                if (v.id == voiceId) return *m_flite;
        return *m_espeak;
    }

    std::shared_ptr<SpeechEngine> m_espeak = std::make_shared<EspeakEngine>();
    std::shared_ptr<SpeechEngine> m_flite = std::make_shared<FliteEngine>();
};

}  // namespace

std::shared_ptr<VoiceCatalogue> CreateVoiceCatalogue() {
    return std::make_shared<EngineSet>();
}

std::shared_ptr<Synthesiser> CreateSynthesiser() {
    return std::make_shared<EngineSet>();
}

}  // namespace lectorix
