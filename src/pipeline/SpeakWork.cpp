#include "pipeline/SpeakWork.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "speech/SaveToWav.h"
#include "speech/WavHeader.h"

#include <QFileInfo>

namespace lectorix {

QString SpokenWavProblem(const ProcessResult& run, const QString& wav) {
    if (!run.ok()) return run.reason(QStringLiteral("the speech engine"));
    if (!QFileInfo(wav).isFile() || QFileInfo(wav).size() == 0)
        return QStringLiteral("the speech engine wrote no audio");
    if (!WavFileIsWhole(wav))
        return QStringLiteral("the speech engine wrote an incomplete WAV file");
    return {};
}

SpeakWork::SpeakWork(Chunk chunk, QString voiceId, VoiceSettings voice,
                     std::function<void()> voiceUnavailable, ProblemReport report)
    : m_chunk(std::move(chunk)),
      m_voiceId(std::move(voiceId)),
      m_voice(voice),
      m_voiceUnavailable(std::move(voiceUnavailable)),
      m_report(std::move(report)) {}

Outcome SpeakWork::prepare(Command& command) {
    // A leftover of an earlier run must never be taken for this chunk's audio.
    RemoveFile(m_chunk.wav);
    if (!m_chunk.marks.isEmpty()) RemoveFile(m_chunk.marks);
    try {
        command = SpeakCommandFor(m_chunk.text, m_chunk.wav, m_voiceId, m_voice, m_chunk.marks);
    } catch (const AppError& e) {
        if (m_report) m_report(QStringLiteral("SaveToWAV"), e.description());
        return Outcome::failed(e.description());
    }
    return Outcome::done();
}

Outcome SpeakWork::check(const ProcessResult& run) {
    // The chunk's text has been spoken: no copy of the book stays longer than needed.
    RemoveFile(m_chunk.text);
    if (run.end == ProcessResult::End::Exited &&
        SpeakStatusFromExitCode(run.code) == SpeakStatus::VoiceUnavailable && m_voiceUnavailable)
        m_voiceUnavailable();
    const QString why = SpokenWavProblem(run, m_chunk.wav);
    return why.isEmpty() ? Outcome::done() : Outcome::failed(why);
}

void SpeakWork::discard() {
    RemoveFile(m_chunk.text);
    RemoveFile(m_chunk.wav);
    if (!m_chunk.marks.isEmpty()) RemoveFile(m_chunk.marks);
}

}  // namespace lectorix
