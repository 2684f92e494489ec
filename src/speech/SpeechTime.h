#pragma once

#include <QStringView>
#include <QtGlobal>

namespace lectorix {

// Letters of English text that one word of the engines' words per minute
// stands for (EspeakWordsPerMinute): both engines speak about 15.4 letters a
// second at rate 0 (175 words a minute), 7.4 at -10 and 38 at 10
// (bench/voice_text.txt through lectorix-speak).
inline constexpr double kLettersPerWord = 5.3;

// Letters a second that the engines speak at `rate` (-10 to 10).
double LettersPerSecond(int rate);

// The letters of the text, of any script: what is spoken as words. Digits,
// punctuation, marks, symbols and emoji are none.
qsizetype CountLetters(QStringView text);

// How long a text of `letters` letters takes at `rate`, at the engines'
// normal speed for English.
double NormalSpeechSeconds(qsizetype letters, int rate);

// The fewest seconds a text of `letters` letters can take at `rate`: a
// quarter of NormalSpeechSeconds, far below what any voice takes (English
// takes about the normal time, syllabic scripts more). Speech that lasts
// less has skipped the text, as flite does with letters of a script it
// cannot read. 0 for no letters.
double FewestSpeechSeconds(qsizetype letters, int rate);

}  // namespace lectorix
