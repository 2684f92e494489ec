#include "pipeline/SpeakWork.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "pipeline/ChapterTimes.h"
#include "pipeline/Extraction.h"
#include "pipeline/Mp3Encoder.h"
#include "speech/SampleSink.h"
#include "speech/SaveToWav.h"
#include "speech/SpeechTime.h"
#include "speech/Synthesiser.h"

#include <QFileInfo>

namespace lectorix {

SpeakPieceWork::SpeakPieceWork(Piece piece, QString voiceId, VoiceSettings voice,
                               std::function<void()> voiceUnavailable, ProblemReport report)
    : m_piece(std::move(piece)),
      m_text((m_piece.join.continues ? m_piece.text + QChar(kSpeechMark) + m_piece.nextWord
                                     : m_piece.text)
                 .toUtf8()),
      m_voiceId(std::move(voiceId)),
      m_voice(voice),
      m_voiceUnavailable(std::move(voiceUnavailable)),
      m_report(std::move(report)) {
    // The next word is spoken only for the pause before it: its sound goes.
    m_letters = CountLetters(m_piece.text);
    // Held only while it waits to be spoken.
    m_piece.text.clear();
}

SpeakPieceWork::~SpeakPieceWork() {
    m_text.fill('\0');
}

Outcome SpeakPieceWork::prepare(Command& command) {
    // A leftover of an earlier run must never be taken for this piece's audio.
    if (!m_piece.keepOnFailure) RemoveFile(m_piece.mp3);
    if (!m_piece.marks.isEmpty()) RemoveFile(m_piece.marks);
    QString procedure = QStringLiteral("SaveToWAV");
    try {
        command = SpeakCommandFor(kStandardStream, kStandardStream, m_voiceId, m_voice,
                                  m_piece.marks, m_piece.join);
        procedure = QStringLiteral("WAVToMP3");
        m_encode = RawToMP3Command(m_piece.mp3);
    } catch (const AppError& e) {
        if (m_report) m_report(procedure, e.description());
        return Outcome::failed(e.description());
    }
    return Outcome::done();
}

Outcome SpeakPieceWork::check(const ProcessResult& run) {
    return run.outcome(what());
}

Outcome SpeakPieceWork::checkPipe(const ProcessResult& speaker, const ProcessResult& encoder) {
    if (speaker.end == ProcessResult::End::Exited &&
        SpeakStatusFromExitCode(speaker.code) == SpeakStatus::VoiceUnavailable &&
        m_voiceUnavailable)
        m_voiceUnavailable();
    // A speaker whose encoder is gone only followed it: the encoder says why.
    const bool readerGone =
        speaker.end == ProcessResult::End::Exited && speaker.code == kSpeakExitReaderGone;
    const bool speakerFirst = !speaker.ok() && !readerGone && !speaker.afterPartner;
    if (speakerFirst || (!speaker.ok() && !readerGone && encoder.ok()))
        return Outcome::failed(speaker.reason(QStringLiteral("the speech engine")));
    if (!encoder.ok()) {
        // lame says only that it cannot write: a full disk is named as such.
        if (NoSpaceLeft(QFileInfo(m_piece.mp3).path()))
            return Outcome::failed(extraction::kNoSpaceLeft);
        return Outcome::failed(encoder.reason(QStringLiteral("the encoder")));
    }
    if (QFileInfo(m_piece.mp3).size() <= 0)
        return Outcome::failed(QStringLiteral("the encoder wrote no MP3"));
    // An encoder that ended without reading all its input wrote a part.
    if (readerGone) return Outcome::failed(QStringLiteral("the encoder ended before its input"));
    const qint64 samples = Mp3FrameSamples(m_piece.mp3);
    if (samples <= 0) return Outcome::failed(QStringLiteral("the encoder wrote no MP3"));
    const double seconds = double(samples) / kSpeechSampleRate;
    if (seconds < FewestSpeechSeconds(m_letters, m_voice.rate))
        return Outcome::failed(
            QStringLiteral("the speech engine made %1 s of audio for %2 letters of text")
                .arg(seconds, 0, 'f', 1)
                .arg(m_letters));
    return Outcome::done();
}

void SpeakPieceWork::discard() {
    if (!m_piece.keepOnFailure) RemoveFile(m_piece.mp3);
    if (!m_piece.marks.isEmpty()) RemoveFile(m_piece.marks);
}

}  // namespace lectorix
