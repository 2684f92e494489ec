#pragma once

#include <QString>

namespace lectorix {

class Dialogs;

// Commas inserted for pauses (0 to 3 each).
struct PauseCounts {
    int period = 0;  // before ".", "!" and "?"
    int comma = 0;   // before ","
    int space = 0;   // before " "
    int number = 0;  // after each digit
};

struct ChunkLimits {
    int lines;       // a new chunk begins when the line counter reaches this
    int characters;  // ... or the character counter reaches this
};

// 1300 lines and 512,000 characters from rate 0 up; fewer below zero.
ChunkLimits ChunkLimitsForRate(int rate);

// Every ASCII character other than letters, digits, space, . , ? ! ; and the
// speech mark (a form feed) becomes a space; characters beyond ASCII stay.
QString CleanTextForSpeech(const QString& text);

// One line as it is written to a chunk: "&#xa0;" removed, lower-cased,
// cleaned, pause commas inserted.
QString PrepareLineForSpeech(const QString& line, const PauseCounts& pauses);

// Cuts the text file into chunk files named after it ("output.txt" gives
// "output001.txt", "output002.txt", ...), one prepared line per text line,
// and deletes the input. Returns the number of chunk files, at least 1; 0 when
// the input cannot be read or a chunk cannot be written whole (then no chunk
// stays). The failure is put into `failure` when given, else reported once
// through `dialogs` when given.
int CutTextFileFSO(const QString& path, const PauseCounts& pauses, int rate,
                   Dialogs* dialogs = nullptr, QString* failure = nullptr);

// The chunk file with the given number for the text file at `path`.
QString ChunkPathFor(const QString& path, int number);

}  // namespace lectorix
