/*
 * Splits UTF-8 text into lines and page ends. fill appends decoded 64 KiB blocks and drops what
 * was already consumed. next scans from m_scan for a newline or form feed, and take cuts the line,
 * drops one trailing carriage return and normalizes it. A line ended by a form feed sets
 * m_pageEndDue, so the next call reports the page end.
 */
#include "pipeline/PageLines.h"

#include "core/AppError.h"
#include "pipeline/CleanupLines.h"

#include <QIODevice>

namespace lectorix {

namespace {
constexpr qsizetype kBlock = 64 * 1024;
}

bool IsBlankLine(const QString& line) {
    for (QChar c : line)
        if (!c.isSpace()) return false;
    return true;
}

bool LineReader::fill() {
    if (m_eof) return false;
    m_block.resize(kBlock);
    const qint64 got = m_in.read(m_block.data(), kBlock);
    if (got < 0)
        throw AppError(QStringLiteral("Cannot read %1: %2").arg(m_name, m_in.errorString()));
    if (got == 0) {
        m_eof = true;
        return false;
    }
    // Dropping consumed text shifts every index, so m_scan moves back by the same amount and m_pos
    // becomes 0.
    m_text.remove(0, m_pos);
    m_scan -= m_pos;
    m_pos = 0;
    m_text += m_utf8.decode(QByteArrayView(m_block.constData(), got));
    return true;
}

void LineReader::take(qsizetype end, QString& line) {
    qsizetype cut = end;
    if (cut > m_pos && m_text[cut - 1] == u'\r') --cut;
    line = NormalizeTypography(m_text.mid(m_pos, cut - m_pos));
}

LineReader::Item LineReader::next(QString& line) {
    if (m_pageEndDue) {
        m_pageEndDue = false;
        return Item::PageEnd;
    }
    for (;;) {
        for (; m_scan < m_text.size(); ++m_scan) {
            const QChar c = m_text[m_scan];
            if (c != u'\n' && c != u'\f') continue;
            const bool empty = m_scan == m_pos;
            take(m_scan, line);
            m_pos = ++m_scan;
            if (c == u'\n') {
                m_pageOpen = true;
                return Item::Line;
            }
            m_pageOpen = false;
            // The form feed ends the page after the line that runs up to it.
            if (empty) return Item::PageEnd;
            // For "ab\f", this call returns the line "ab" and the next one returns PageEnd; a bare
            // "\f" right after a line end returns only PageEnd.
            m_pageEndDue = true;
            return Item::Line;
        }
        if (fill()) continue;
        if (m_pos < m_text.size()) {
            take(m_text.size(), line);
            m_pos = m_scan = m_text.size();
            m_pageOpen = true;
            return Item::Line;
        }
        if (m_pageOpen) {
            m_pageOpen = false;
            return Item::PageEnd;
        }
        return Item::End;
    }
}

}  // namespace lectorix
