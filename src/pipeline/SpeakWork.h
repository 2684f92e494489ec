#pragma once

#include "pipeline/WorkQueue.h"
#include "speech/VoiceSettings.h"

#include <QString>
#include <functional>

namespace lectorix {

// The speech helper speaking one chunk's text into its WAV, and with
// `marksPath` writing where each mark is heard. The chunk's text goes once it
// has been spoken. Done only when the WAV is whole.
class SpeakWork final : public Work {
public:
    struct Chunk {
        QString text;
        QString wav;
        QString marks;  // "" when no marks are wanted
    };
    // `voiceUnavailable` runs when the helper could not load the voice;
    // `report` when the command could not be built.
    SpeakWork(Chunk chunk, QString voiceId, VoiceSettings voice,
              std::function<void()> voiceUnavailable = {}, ProblemReport report = {});
    QString what() const override { return QStringLiteral("the speech engine"); }
    Outcome prepare(Command& command) override;
    Outcome check(const ProcessResult& run) override;
    void discard() override;

private:
    Chunk m_chunk;
    QString m_voiceId;
    VoiceSettings m_voice;
    std::function<void()> m_voiceUnavailable;
    ProblemReport m_report;
};

// Why the speech helper's run left no WAV to encode; "" when it left a whole one.
QString SpokenWavProblem(const ProcessResult& run, const QString& wav);

}  // namespace lectorix
