// The engines of this build, behind the factories of VoiceCatalogue.h and
// Synthesiser.h: espeak-ng for every language, flite for English.

#include "speech/EspeakEngine.h"
#include "speech/FliteEngine.h"

namespace lectorix {

namespace {

// One voice list over both engines; each call goes to the engine of its voice.
class EngineSet final : public VoiceCatalogue, public Synthesiser {
public:
    // espeak-ng's voices, then flite's, each in its engine's order. When
    // espeak-ng puts an English voice first (an English desktop, or a language
    // it has no voice for), flite's best voice stands before it: a recogniser
    // understands it about twice as well, and a first run speaks with it.
    QList<VoiceInfo> voices() override {
        QList<VoiceInfo> result = m_espeak->voices();
        const QList<VoiceInfo> flite = m_flite->voices();
        const bool english =
            !result.isEmpty() && result.first().language.section(u'-', 0, 0) == u"en";
        for (const VoiceInfo& v : flite) result.append(v);
        if (english && !flite.isEmpty()) result.move(result.size() - flite.size(), 0);
        return result;
    }

    using Synthesiser::speakToWav;
    void speakToWav(const QString& textFile, const QString& wavPath, const QString& voiceId,
                    int volume, int rate, QList<qint64>* marks) override {
        engineFor(voiceId).speakToWav(textFile, wavPath, voiceId, volume, rate, marks);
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
