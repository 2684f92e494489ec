#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace lectorix {

// Chunk texts mark pauses as runs of commas (PrepareLineForSpeech): a run of n
// commas is n pauses. Speech engines merge such a run into one pause, so the
// text is spoken as parts, each followed by the silence it asks for.
struct SpeechPart {
    QString text;                // spoken as it is; ends with the comma or sentence mark
    int pauses = 0;              // comma pauses after the text; 0: only what the text makes
    bool afterSentence = false;  // the text ends a sentence, whose own pause comes first
};

// The parts of a text. A lone comma that an engine pauses at by itself (a
// space or the end follows) stays in the text as an ordinary comma, and so
// does a thousands separator ("1,000"). Every other run ends a part: a longer
// run, a run before a sentence mark, and a lone comma before anything else
// ("4,2", which engines read as one group of digits, without a pause). A run
// counts as 20 pauses at most.
QList<SpeechPart> SplitAtPauseCommas(const QString& text);

// Whether the line ends a sentence (".", "!", "?", ":", ";" or "…", perhaps
// followed by closing quotes or brackets).
bool EndsSentence(const QString& line);

// How long the silence after a part lasts, in comma pauses: a sentence end's
// own pause counts as one and a half.
double PauseUnits(const SpeechPart& part);

// The text as SSML for an engine that reads it (espeak-ng): text with &, <
// and > escaped, and after each part with pauses a <break time="...ms"/> of
// PauseUnits x unitMs. A break replaces the pause the engine would make at
// the comma or sentence mark before it, so its length includes that pause.
// Each mark (kSpeechMark) becomes <mark name="N"/>, N counting from 0.
QByteArray PauseSsml(const QString& text, int unitMs);

// Where the piece of UTF-8 text that begins at `start` ends, so that a large
// file is spoken a few KB at a time: after a sentence end beyond the first
// few KB, else after a line end, else after a space, else between two
// characters that take no part in pause mark-up, never inside a UTF-8
// character. A piece read on its own gives the same parts as in the whole.
qsizetype SpeechPieceEnd(const QByteArray& utf8, qsizetype start);

}  // namespace lectorix
