#include "pipeline/ChapterMarks.h"

#include "pipeline/Extraction.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "speech/SampleSink.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <unistd.h>

namespace lectorix {

namespace {

constexpr qint64 kBlock = 64 * 1024;
constexpr QChar kPageEnd = u'\f';

// An outline entry waiting for its page.
struct Slot {
    ChapterNode* node;
    int page;
    int order;  // in the outline, for entries that begin at one place
};

// The entries that have a page, as nodes.
QList<ChapterNode> nodesFor(const QList<OutlineEntry>& entries) {
    QList<ChapterNode> nodes;
    for (const OutlineEntry& e : entries) {
        if (e.page < 0) continue;
        nodes.append({e.title.simplified(), -1, nodesFor(e.children)});
    }
    return nodes;
}

void collectSlots(const QList<OutlineEntry>& entries, QList<ChapterNode>& nodes,
                  QList<Slot>& found) {
    qsizetype j = 0;
    for (const OutlineEntry& e : entries) {
        if (e.page < 0) continue;
        ChapterNode& node = nodes[j++];
        found.append({&node, e.page, int(found.size())});
        collectSlots(e.children, node.children, found);
    }
}

// An entry whose page the text never reached has no place: its children
// take its place.
void dropUnplaced(QList<ChapterNode>& nodes) {
    QList<ChapterNode> kept;
    for (ChapterNode& n : nodes) {
        dropUnplaced(n.children);
        if (n.mark >= 0)
            kept.append(std::move(n));
        else
            kept.append(n.children);
    }
    nodes = std::move(kept);
}

// Where the title begins a line of the page (case and runs of white space
// aside), or -1.
qsizetype titleLineStart(const QString& page, const QString& title) {
    QString wanted = title.simplified().toCaseFolded();
    if (wanted.isEmpty()) return -1;
    QString folded;
    QList<qsizetype> origin;
    QList<bool> lineStart;
    folded.reserve(page.size());
    bool atLineStart = true;
    bool space = false;
    for (qsizetype i = 0; i < page.size(); ++i) {
        const QChar c = page[i];
        if (c.isSpace()) {
            space = !folded.isEmpty();
            if (c == u'\n') atLineStart = true;
            continue;
        }
        if (space) {
            folded += u' ';
            origin.append(i);
            lineStart.append(false);
            space = false;
        }
        const QString f = QString(c).toCaseFolded();
        for (QChar fc : f) {
            folded += fc;
            origin.append(i);
            lineStart.append(atLineStart);
            atLineStart = false;
        }
    }
    for (qsizetype at = folded.indexOf(wanted); at >= 0; at = folded.indexOf(wanted, at + 1))
        if (lineStart[at]) return origin[at];
    return -1;
}

class Marker {
public:
    Marker(const PdfFacts& facts, int firstMark, bool chapters, MarkedText& result)
        : m_facts(facts), m_next(firstMark), m_chapters(chapters), m_result(result) {
        if (!chapters || facts.outline.isEmpty()) return;
        m_result.chapters = nodesFor(facts.outline);
        collectSlots(facts.outline, m_result.chapters, m_slots);
    }

    // Page `page` (0-based) as it is to be spoken, with its marks.
    QString page(const QString& text, int page) {
        if (!m_chapters) return text;
        struct Place {
            qsizetype at;
            int order;
            ChapterNode* node;  // null: the start of the text
        };
        QList<Place> places;
        if (page == 0) places.append({0, -1, nullptr});
        if (m_facts.outline.isEmpty()) {
            if (HoldsLetterOrDigit(text)) {
                m_result.chapters.append({pageTitle(page), -1, {}});
                places.append({0, 0, &m_result.chapters.last()});
            }
        } else {
            for (const Slot& s : std::as_const(m_slots))
                if (s.page == page)
                    places.append(
                        {qMax<qsizetype>(0, titleLineStart(text, s.node->title)), s.order, s.node});
        }
        std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
            return a.at != b.at ? a.at < b.at : a.order < b.order;
        });
        QString out;
        out.reserve(text.size() + places.size());
        qsizetype from = 0;
        for (const Place& p : std::as_const(places)) {
            out += QStringView(text).mid(from, p.at - from);
            from = p.at;
            out += QChar(kSpeechMark);
            const int mark = m_next++;
            if (p.node)
                p.node->mark = mark;
            else
                m_result.startMark = mark;
            ++m_result.marks;
        }
        out += QStringView(text).mid(from);
        return out;
    }

    void finish() {
        for (const Slot& s : std::as_const(m_slots))
            if (s.node->title.isEmpty()) s.node->title = pageTitle(s.page);
        dropUnplaced(m_result.chapters);
    }

private:
    QString pageTitle(int page) const {
        if (page < m_facts.pageLabels.size() && !m_facts.pageLabels[page].isEmpty())
            return m_facts.pageLabels[page];
        return QStringLiteral("Page %1").arg(page + 1);
    }

    const PdfFacts& m_facts;
    int m_next;
    bool m_chapters;
    MarkedText& m_result;
    QList<Slot> m_slots;
};

}  // namespace

MarkedText PlaceChapterMarks(const QString& textPath, const PdfFacts& facts, int firstMark,
                             bool chapters) {
    MarkedText result;
    QFile in(textPath);
    if (!in.open(QIODevice::ReadOnly)) {
        result.reason = QStringLiteral("cannot read the extracted text: ") + in.errorString();
        return result;
    }
    Marker marker(facts, firstMark, chapters, result);
    try {
        ReplaceFileWith(textPath, QStringLiteral(".marked"), [&](int fd) {
            QStringDecoder utf8(QStringDecoder::Utf8);
            QString pending;
            int page = 0;
            // A failed write says why with the system's reason, a full disk as such.
            auto write = [&](const QString& text) {
                const QByteArray bytes = text.toUtf8();
                const char* data = bytes.constData();
                qsizetype left = bytes.size();
                while (left > 0) {
                    const ssize_t n = ::write(fd, data, size_t(left));
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) throw AppError(WriteFailureReason(n < 0 ? errno : ENOSPC));
                    data += n;
                    left -= n;
                }
            };
            for (bool end = false; !end;) {
                const QByteArray block = in.read(kBlock);
                if (block.isEmpty() && in.error() != QFileDevice::NoError)
                    throw AppError(QStringLiteral("cannot read the extracted text: ") +
                                   in.errorString());
                end = block.isEmpty();
                pending += utf8.decode(block);
                for (qsizetype at; (at = pending.indexOf(kPageEnd)) >= 0;) {
                    write(marker.page(pending.left(at), page++));
                    pending.remove(0, at + 1);
                }
                if (end && (HoldsLetterOrDigit(pending) || page == 0))
                    write(marker.page(std::exchange(pending, {}), page++));
                else if (end)
                    write(pending);
            }
        });
    } catch (const AppError& e) {
        result.reason = e.description();
        result.chapters.clear();
        return result;
    }
    marker.finish();
    result.ok = true;
    return result;
}

}  // namespace lectorix
