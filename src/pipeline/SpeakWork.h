#pragma once

#include "pipeline/WorkQueue.h"
#include "speech/Synthesiser.h"
#include "speech/VoiceSettings.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace lectorix {

// One piece of a text spoken by the speech helper straight into its encoder:
// the piece's text goes to the helper's standard input, its samples through
// a pipe into lame, which writes the piece's MP3; with `marks` the helper
// writes where each mark of the piece is heard (samples from its start). No
// WAV file is ever written. Done only when both ended well and the MP3 is
// there, and lasts at least FewestSpeechSeconds for the piece's letters: a
// voice that skips what it cannot read also ends well.
class SpeakPieceWork final : public Work {
public:
    struct Piece {
        QString text;                // what is spoken, pause commas and marks included
        QString mp3;                 // the piece's MP3
        QString marks;               // "" when no marks are wanted
        bool keepOnFailure = false;  // the MP3 is a result file its owner removes
        // Its place among the pieces of the whole text, and the first word of
        // the piece after it (spoken only for the pause before it).
        SpeechJoin join;
        QString nextWord;
    };
    // `voiceUnavailable` runs when the helper could not load the voice;
    // `report` when a command could not be built.
    SpeakPieceWork(Piece piece, QString voiceId, VoiceSettings voice,
                   std::function<void()> voiceUnavailable = {}, ProblemReport report = {});
    ~SpeakPieceWork() override;

    QString what() const override { return QStringLiteral("the speech engine"); }
    Outcome prepare(Command& command) override;
    QByteArray input() const override { return m_text; }
    std::optional<Command> pipedInto() const override { return m_encode; }
    Outcome check(const ProcessResult& run) override;
    Outcome checkPipe(const ProcessResult& speaker, const ProcessResult& encoder) override;
    void discard() override;

private:
    Piece m_piece;
    QByteArray m_text;
    qsizetype m_letters = 0;
    QString m_voiceId;
    VoiceSettings m_voice;
    std::function<void()> m_voiceUnavailable;
    ProblemReport m_report;
    std::optional<Command> m_encode;
};

}  // namespace lectorix
