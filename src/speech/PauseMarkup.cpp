#include "speech/PauseMarkup.h"

#include "speech/SampleSink.h"

#include <cmath>

namespace lectorix {

namespace {

constexpr double kSentencePauseUnits = 1.5;

// The pause settings make at most 19 commas in a row (a digit, a comma and a
// period with all four at 3); a longer row is the text's own and would
// otherwise hold minutes of silence.
constexpr int kMaxPauses = 20;

// Text goes to an engine a few KB at a time, cut after a sentence where one
// is near, so a large file never needs one giant call.
constexpr qsizetype kPieceBytes = 4096;
constexpr qsizetype kMaxPieceBytes = 16384;

// Only ASCII digits get pause commas; they are what the engines group.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
bool isSentenceMark(QChar c) {
    return c == u'.' || c == u'!' || c == u'?';
}

// "1,000": a comma followed by exactly three digits is a thousands separator.
bool thousandsGroupAt(const QString& s, qsizetype at) {
    for (qsizetype k = at; k < at + 3; ++k)
        if (k >= s.size() || !isDigit(s[k])) return false;
    return at + 3 == s.size() || !isDigit(s[at + 3]);
}

// A sentence mark ends a sentence when a space or the end of the text follows.
bool sentenceEndAt(const QString& s, qsizetype at) {
    return at < s.size() && isSentenceMark(s[at]) && (at + 1 == s.size() || s[at + 1].isSpace());
}

// Marks become SSML marks named by their number in the text, from `marks` on.
void escapeInto(QString& out, const QString& text, int& marks) {
    for (const QChar c : text) {
        if (c == kSpeechMark)
            out += QStringLiteral("<mark name=\"%1\"/>").arg(marks++);
        else if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
}

bool isSpaceByte(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
bool endsSentenceByte(char c) {
    return c == '.' || c == '!' || c == '?';
}
// Bytes that a pause rule looks at; a cut between two other bytes changes no part.
bool marksPauseByte(char c) {
    return c == ',' || endsSentenceByte(c) || (c >= '0' && c <= '9');
}
bool startsCharacter(char c) {
    return (uchar(c) & 0xC0) != 0x80;
}

}  // namespace

QList<SpeechPart> SplitAtPauseCommas(const QString& text) {
    QList<SpeechPart> parts;
    QString current;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        if (text[i] != u',') {
            current += text[i++];
            continue;
        }
        qsizetype end = i;
        while (end < size && text[end] == u',') ++end;
        const int run = int(qMin<qsizetype>(end - i, kMaxPauses));
        if (sentenceEndAt(text, end)) {
            current += text[end];
            parts.append({current, run, true});
            current.clear();
            i = end + 1;
            continue;
        }
        // Engines pause at a lone comma only when a space follows; "4,2" is read
        // as one group of digits, which is right only for "1,000".
        const bool ordinary =
            run == 1 && (end == size || text[end].isSpace() ||
                         (i > 0 && isDigit(text[i - 1]) && thousandsGroupAt(text, end)));
        current += u',';
        if (!ordinary) {
            parts.append({current, run, false});
            current.clear();
        }
        i = end;
    }
    if (!current.isEmpty()) parts.append({current, 0, false});
    return parts;
}

double PauseUnits(const SpeechPart& part) {
    if (part.pauses <= 0) return 0;
    return part.pauses + (part.afterSentence ? kSentencePauseUnits : 0);
}

QByteArray PauseSsml(const QString& text, int unitMs) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    int marks = 0;
    for (const SpeechPart& part : SplitAtPauseCommas(text)) {
        escapeInto(out, part.text, marks);
        const double units = PauseUnits(part);
        if (units > 0)
            out += QStringLiteral("<break time=\"%1ms\"/>").arg(std::lround(units * unitMs));
    }
    return out.toUtf8();
}

qsizetype SpeechPieceEnd(const QByteArray& utf8, qsizetype start) {
    const qsizetype size = utf8.size();
    if (size - start <= kPieceBytes) return size;
    const char* t = utf8.constData();
    const qsizetype from = start + kPieceBytes;
    const qsizetype to = qMin(size, start + kMaxPieceBytes);
    for (qsizetype i = from; i < to; ++i)
        if (endsSentenceByte(t[i - 1]) && isSpaceByte(t[i])) return i + 1;
    for (qsizetype i = from; i < to; ++i)
        if (t[i] == '\n') return i + 1;
    for (qsizetype i = from; i < to; ++i)
        if (isSpaceByte(t[i])) return i + 1;
    if (to == size) return size;
    for (qsizetype cut = to; cut > from; --cut)
        if (startsCharacter(t[cut]) && !marksPauseByte(t[cut]) && !marksPauseByte(t[cut - 1]))
            return cut;
    qsizetype cut = to;
    while (cut > from && !startsCharacter(t[cut])) --cut;
    return cut;
}

bool EndsSentence(const QString& line) {
    static const QString kClosing = QStringLiteral("\"')]}\u2019\u201D\u00BB");
    static const QString kEnds = QStringLiteral(".!?:;\u2026");
    qsizetype i = line.size();
    while (i > 0 && (line[i - 1].isSpace() || kClosing.contains(line[i - 1]))) --i;
    return i > 0 && kEnds.contains(line[i - 1]);
}

}  // namespace lectorix
