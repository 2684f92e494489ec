#pragma once

#include <QString>

namespace lectorix {

// The longest word an engine is given whole. Real words stay far below it;
// beyond it lie words glued together by the extraction, number tables and
// encoded data, which flite would make into one utterance of hours (a
// 50,000-letter word took it 4 GB).
inline constexpr int kLongestWord = 100;

// A longer word is spoken in groups of this many letters.
inline constexpr int kLetterGroup = 10;

// The text with each word of more than kLongestWord letters (letters and
// digits in a row, with their combining marks) cut into groups of
// kLetterGroup letters by spaces, so that every letter is still spoken and
// the speech grows with the text. Everything else stays as it is: no space
// lands next to a comma, a mark or another space, nor before a combining mark.
QString SplitLongWords(const QString& text);

}  // namespace lectorix
