#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace lectorix {

// The speech a piece should make, as EstimatedSpeechSeconds tells it.
inline constexpr double kShortestPieceSeconds = 15;
inline constexpr double kLongestPieceSeconds = 60;
// Each piece starts a speech helper and an encoder, about 25 ms of CPU: a
// small part of a piece's work with flite's voices, but a fifth of a
// 15-second piece's with espeak-ng, which speaks a second in a millisecond.
// Its pieces are longer, so that the starts cost it a tenth.
inline constexpr double kShortestEspeakPieceSeconds = 40;
// The shortest piece for a voice of the engine ("espeak-ng", "flite").
double ShortestPieceSeconds(const QString& engine);

// Cuts a chunk's text (PrepareLineForSpeech lines, pause commas and marks
// included) into pieces to be spoken one by one, whose speech joined sounds
// as the speech of the whole: each piece ends after a sentence mark (".",
// "!", "?" and the stops of other scripts) and the spaces and line ends
// after it, or after an empty line, where every engine pauses anyway, once
// it holds `shortest` seconds of speech. Chinese and Japanese stops
// ("\u3002", "\uFF0C") need no space after them. A piece that reaches
// kLongestPieceSeconds without one ends after the last comma or ";" (and the
// spaces after it) past `shortest`, else after the last space.
// Never inside a word, nor before a comma, so that each run of pause commas
// stays with the text before it; a mark (kSpeechMark) is always in the piece
// of the text after it. A word longer than kLongestPieceSeconds stays whole
// in its piece. A last piece shorter than `shortest` joins the one before
// when both fit kLongestPieceSeconds. Depends on the text, the rate and the
// engine alone. The pieces joined give back the text; none for an empty text.
QList<QString> CutIntoPieces(QStringView chunkText, int rate,
                             double shortest = kShortestPieceSeconds);

// How long the text takes at `rate`, at the engines' normal speed
// (LettersPerSecond): its letters (a Han character counts as five, a Hangul
// syllable as three, kana as two, for the syllables they stand for), its
// digits (three letters each, read as number words) and a comma's pause for
// every comma.
double EstimatedSpeechSeconds(QStringView text, int rate);

}  // namespace lectorix
