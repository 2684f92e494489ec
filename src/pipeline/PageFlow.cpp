/*
 * Joins the kept lines of all pages into one UTF-8 stream. The last non-blank line is held back so
 * the next line can continue a word broken by a hyphen. Page ends are counted, not written at
 * once: they come out as form feeds before the next text written, or before a word joined across
 * the break. Output collects in a buffer that goes to the sink in blocks, so finish must be called
 * last or the held line and the rest of the buffer are lost.
 */
#include "pipeline/PageFlow.h"

#include "pipeline/CleanupLines.h"
#include "pipeline/PageLines.h"
#include "pipeline/WordSet.h"
#include "speech/PauseMarkup.h"

#include <utility>

namespace lectorix {

namespace {

// The buffer goes to the sink once it reaches this size, so the sink is called once per block
// rather than once per line.
constexpr qsizetype kBlock = 64 * 1024;
constexpr QChar kSoftHyphen = u'\u00AD';
constexpr char16_t kPageEnd = u'\f';

bool isHyphen(QChar c) {
    return c == u'-' || c == u'\u2010' || c == kSoftHyphen;
}

bool isWordLetter(QChar c) {
    return c.isLetter() || c.isMark();
}

}  // namespace

void PageFlow::line(const QString& line) {
    if (IsBlankLine(line)) {
        if (m_holding) put(m_held);
        m_holding = false;
        put(QString());
        return;
    }
    if (m_holding) {
        if (joinWith(line)) {
            m_pageBreak = false;
            return;
        }
        put(m_held);
        if (m_pageBreak && EndsSentence(m_held)) put(QString());
    }
    // Page ends still pending go before the new line: two of them give "\f\fText".
    m_held = QString(m_pagesEnded, QChar(kPageEnd)) + line;
    m_pagesEnded = 0;
    m_holding = true;
    m_pageBreak = false;
}

void PageFlow::pageBreak() {
    // Only a held line can end the page's text, so only then may a blank line follow it at the
    // break.
    m_pageBreak = m_holding;
    ++m_pagesEnded;
}

void PageFlow::finish() {
    const QString pageEnds(std::exchange(m_pagesEnded, 0), QChar(kPageEnd));
    if (m_holding)
        put(m_held + pageEnds);
    else if (!pageEnds.isEmpty())
        put(pageEnds);
    m_holding = false;
    if (!m_buffer.isEmpty()) m_sink(m_buffer);
    m_buffer.clear();
}

bool PageFlow::joinWith(const QString& next) {
    qsizetype end = m_held.size();
    while (end > 0 && m_held[end - 1].isSpace()) --end;
    if (end < 2 || !isHyphen(m_held[end - 1]) || !m_held[end - 2].isLetter()) return false;
    qsizetype start = 0;
    while (start < next.size() && next[start].isSpace()) ++start;
    // The next line must begin in lower case: "end-" followed by "The" stays as it is.
    if (start == next.size() || !next[start].isLower()) return false;
    // A soft hyphen joins without looking the word up.
    if (m_held[end - 1] != kSoftHyphen) {
        qsizetype head = end - 1;
        while (head > 0 && isWordLetter(m_held[head - 1])) --head;
        qsizetype tail = start;
        while (tail < next.size() && isWordLetter(next[tail])) ++tail;
        const QString word = m_held.mid(head, end - 1 - head) + next.mid(start, tail - start);
        if (!m_words.contains(word)) return false;
    }
    // A page that begins inside the word begins with the word.
    qsizetype head = end - 1;
    while (head > 0 && isWordLetter(m_held[head - 1])) --head;
    const QString pageEnds(std::exchange(m_pagesEnded, 0), QChar(kPageEnd));
    // With "the ex-" held, "ample here" next and one page end pending, this gives "the \fexample
    // here".
    m_held = m_held.left(head) + pageEnds + m_held.mid(head, end - 1 - head) + next.mid(start);
    ++m_joined;
    return true;
}

void PageFlow::put(QString line) {
    // A soft hyphen that joined nothing has nothing to say.
    if (const qsizetype at = line.lastIndexOf(kSoftHyphen); at >= 0) line.remove(at, 1);
    m_buffer += line.toUtf8();
    m_buffer += '\n';
    if (m_buffer.size() >= kBlock) {
        m_sink(m_buffer);
        m_buffer.clear();
    }
}

}  // namespace lectorix
