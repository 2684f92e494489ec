/*
 * Splits a chunk's prepared text into pieces by how long each will take to speak. Estimate turns
 * the rate into seconds per code point. cutBefore judges whether a position is a word, clause or
 * sentence boundary, or no boundary at all. pieceEnd walks forward adding up seconds: it returns
 * the first sentence boundary reached once `shortest` is met, or, past kLongestPieceSeconds, the
 * last clause or word boundary. CutIntoPieces calls pieceEnd repeatedly and then folds a too-short
 * last piece into the one before; EstimatedSpeechSeconds sums the same per-code-point costs.
 */
#include "speech/SpeechPieces.h"

#include "speech/CodePoints.h"
#include "speech/EspeakEngine.h"
#include "speech/SampleSink.h"
#include "speech/SpeechTime.h"

namespace lectorix {

namespace {

// A comma's pause at the normal 175 words a minute; it grows as the speech slows.
constexpr double kCommaSeconds = 0.25;
constexpr double kNormalWordsPerMinute = 175;

// The speech mark is a form feed, which isSpace counts as space; leaving it out means a mark is
// never skipped over as a blank.
bool isBlank(QChar c) {
    return c.isSpace() && c != QChar(kSpeechMark);
}
// Stops of the scripts that write none of their own are followed by no space.
const QString kUnspacedSentenceEnds = QStringLiteral("\u3002\uFF01\uFF1F\uFF0E");
const QString kUnspacedClauseEnds = QStringLiteral("\u3001\uFF0C\uFF1B");
bool endsSentence(QChar c) {
    static const QString ends =
        QStringLiteral(".!?\u2026\u0589\u061F\u06D4\u0964\u0965\u1362") + kUnspacedSentenceEnds;
    return ends.contains(c);
}
bool endsClause(QChar c) {
    static const QString ends = QStringLiteral(",;\u060C\u061B") + kUnspacedClauseEnds;
    return ends.contains(c);
}

// A letter costs 1 / LettersPerSecond(rate) seconds. A comma costs 0.25 s scaled by 175 over the
// words per minute at `rate`: 0.25 s at 175 wpm, 0.5 s at 87.5 wpm.
class Estimate {
public:
    explicit Estimate(int rate)
        : m_letter(1.0 / LettersPerSecond(rate)),
          m_comma(kCommaSeconds * kNormalWordsPerMinute / EspeakWordsPerMinute(rate)) {}

    double of(char32_t c) const {
        if (c == u',') return m_comma;
        if (QChar::isDigit(c)) return 3 * m_letter;
        // Spaces, marks and punctuation other than the comma add no time.
        if (!QChar::isLetter(c)) return 0;
        switch (QChar::script(c)) {
            case QChar::Script_Han:
                return 5 * m_letter;
            case QChar::Script_Hangul:
                return 3 * m_letter;
            case QChar::Script_Hiragana:
            case QChar::Script_Katakana:
                return 2 * m_letter;
            default:
                return m_letter;
        }
    }

private:
    double m_letter;
    double m_comma;
};

enum class Cut { None, Word, Clause, Sentence };

// What a cut before `at` would follow: the piece's last text before the
// blanks there. None where a cut would split a word, take a comma run from
// its text, or part a mark from the text after it.
Cut cutBefore(QStringView text, qsizetype start, qsizetype at) {
    // No cut lands on a blank or a comma, so a cut always falls on the first other character after
    // the blanks, and a comma run stays with its text.
    if (at <= start || at >= text.size() || isBlank(text[at]) || text[at] == u',') return Cut::None;
    if (kUnspacedSentenceEnds.contains(text[at - 1])) return Cut::Sentence;
    if (kUnspacedClauseEnds.contains(text[at - 1])) return Cut::Clause;
    if (!isBlank(text[at - 1])) return Cut::None;
    qsizetype last = at - 1;
    int lineEnds = 0;
    // Walking back over the blanks also counts line ends. In "end.\n\nNext", a cut before 'N'
    // finds '.' and two line ends.
    for (; last >= start && isBlank(text[last]); --last) lineEnds += text[last] == u'\n';
    // Blanks reaching back to the piece start give no cut. A mark just before the blanks would be
    // parted from the text it belongs to.
    if (last < start || text[last] == QChar(kSpeechMark)) return Cut::None;
    if (endsSentence(text[last]) || lineEnds >= 2) return Cut::Sentence;
    if (endsClause(text[last])) return Cut::Clause;
    return Cut::Word;
}

// Where the piece that begins at `start` ends.
qsizetype pieceEnd(QStringView text, qsizetype start, const Estimate& estimate, double shortest) {
    double seconds = 0;
    qsizetype lastClause = -1;  // past the shortest piece
    qsizetype lastWord = -1;
    for (qsizetype i = start; i < text.size();) {
        const Cut cut = cutBefore(text, start, i);
        if (cut != Cut::None) {
            const bool longEnough = seconds >= shortest;
            // A sentence boundary before `shortest` is met is still kept as a word boundary, as a
            // fallback.
            if (cut == Cut::Sentence && longEnough) return i;
            if (cut == Cut::Clause && longEnough) lastClause = i;
            lastWord = i;
        }
        // The check comes before the next character's time is added, so it fires at the first
        // boundary past the limit. With no boundary yet, the loop runs on and a long word stays
        // whole.
        if (seconds > kLongestPieceSeconds) {
            if (lastClause >= 0) return lastClause;
            if (lastWord >= 0) return lastWord;
        }
        const CodePoint c = CodePointAt(text, i);
        seconds += estimate.of(c.value);
        i += c.size;
    }
    return text.size();
}

}  // namespace

double EstimatedSpeechSeconds(QStringView text, int rate) {
    const Estimate estimate(rate);
    double seconds = 0;
    for (qsizetype i = 0; i < text.size();) {
        const CodePoint c = CodePointAt(text, i);
        seconds += estimate.of(c.value);
        i += c.size;
    }
    return seconds;
}

double ShortestPieceSeconds(const QString& engine) {
    return engine == QStringLiteral("espeak-ng") ? kShortestEspeakPieceSeconds
                                                 : kShortestPieceSeconds;
}

QList<QString> CutIntoPieces(QStringView chunkText, int rate, double shortest) {
    const Estimate estimate(rate);
    QList<QString> pieces;
    for (qsizetype start = 0; start < chunkText.size();) {
        const qsizetype end = pieceEnd(chunkText, start, estimate, shortest);
        pieces.append(chunkText.mid(start, end - start).toString());
        start = end;
    }
    if (pieces.size() >= 2) {
        const double last = EstimatedSpeechSeconds(pieces.last(), rate);
        const double before = EstimatedSpeechSeconds(pieces[pieces.size() - 2], rate);
        // With shortest 15, a 5 s last piece after a 50 s piece is merged (55 s); after a 58 s
        // piece it is not.
        if (last < shortest && before + last <= kLongestPieceSeconds) {
            const QString tail = pieces.takeLast();
            pieces.last() += tail;
        }
    }
    return pieces;
}

}  // namespace lectorix
