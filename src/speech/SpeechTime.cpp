/*
 * Turns a rate into a speaking speed of letters per second, and letter counts into seconds at that
 * speed. The "fewest" time is a quarter of the normal time.
 */
#include "speech/SpeechTime.h"

#include "speech/CodePoints.h"
#include "speech/EspeakEngine.h"

namespace lectorix {

namespace {

constexpr double kFewestShare = 0.25;

}  // namespace

double LettersPerSecond(int rate) {
    return kLettersPerWord * EspeakWordsPerMinute(rate) / 60.0;
}

qsizetype CountLetters(QStringView text) {
    qsizetype letters = 0;
    for (qsizetype i = 0; i < text.size();) {
        const CodePoint c = CodePointAt(text, i);
        if (QChar::isLetter(c.value)) ++letters;
        i += c.size;
    }
    return letters;
}

double NormalSpeechSeconds(qsizetype letters, int rate) {
    // A negative count is taken as zero letters, giving 0 s.
    return double(qMax<qsizetype>(letters, 0)) / LettersPerSecond(rate);
}

double FewestSpeechSeconds(qsizetype letters, int rate) {
    return kFewestShare * NormalSpeechSeconds(letters, rate);
}

}  // namespace lectorix
