#include "pipeline/ChapterMarks.h"

#include "pipeline/Extraction.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "pipeline/DocumentTitle.h"
#include "pipeline/HeadingSearch.h"
#include "pipeline/PageLayout.h"
#include "speech/SampleSink.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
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
    double top;  // as OutlineEntry::top
    int order;   // in the outline, for entries that begin at one place
};

// The entries that have a page, as nodes; an entry without one gives its
// place to its children.
QList<ChapterNode> nodesFor(const QList<OutlineEntry>& entries) {
    QList<ChapterNode> nodes;
    for (const OutlineEntry& e : entries) {
        if (e.page < 0)
            nodes.append(nodesFor(e.children));
        else
            nodes.append({PlainLine(e.title), -1, nodesFor(e.children)});
    }
    return nodes;
}

// Walks the entries as nodesFor made them; `next` counts the nodes of this level.
void collectSlots(const QList<OutlineEntry>& entries, QList<ChapterNode>& nodes, qsizetype& next,
                  QList<Slot>& found) {
    for (const OutlineEntry& e : entries) {
        if (e.page < 0) {
            collectSlots(e.children, nodes, next, found);
            continue;
        }
        ChapterNode& node = nodes[next++];
        found.append({&node, e.page, e.top, int(found.size())});
        qsizetype child = 0;
        collectSlots(e.children, node.children, child, found);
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

// A chapter without a title is called by its number in the book's order.
void nameUntitled(QList<ChapterNode>& nodes, int& number) {
    for (ChapterNode& n : nodes) {
        ++number;
        if (n.title.isEmpty()) n.title = QStringLiteral("Chapter %1").arg(number);
        nameUntitled(n.children, number);
    }
}

// A heading this many lines below where its destination points is still
// the one it points at.
constexpr int kHeadingBelowView = 3;

// Where on a page its outline entries begin.
class PagePlaces {
public:
    PagePlaces(const QString& text, const QList<LayoutLine>* layout)
        : m_text(text), m_search(text), m_layout(layout) {
        if (m_layout)
            for (const LayoutLine& l : *m_layout) m_lineKeys.append(FoldedForSearch(l.words));
    }

    // Where the entry titled `title`, whose destination points `top` below
    // the page's top edge (-1: not known), begins. Entries are asked in the
    // outline's order; one does not take a heading that an earlier one took
    // while another place holds its title.
    qsizetype placeOf(const QString& title, double top) {
        QList<HeadingSearch::Place> places = m_search.headings(title);
        const auto taken = [this](const HeadingSearch::Place& p) { return m_taken.contains(p.at); };
        if (!std::all_of(places.cbegin(), places.cend(), taken)) places.removeIf(taken);
        const qsizetype view = viewStart(top);
        qsizetype at = -1;
        if (view >= 0) {
            // A heading just below the view is the one the entry points at;
            // without one, the entry begins where its view does.
            at = view;
            const auto below =
                std::find_if(places.cbegin(), places.cend(),
                             [view](const HeadingSearch::Place& p) { return p.at >= view; });
            if (below != places.cend() &&
                QStringView(m_text).mid(view, below->at - view).count(u'\n') < kHeadingBelowView)
                at = below->at;
        } else if (!places.isEmpty()) {
            // A heading fills its lines; a line that begins with the title may
            // be a sentence or a table of contents.
            at = places.first().at;
            for (const HeadingSearch::Place& p : std::as_const(places))
                if (p.wholeLine) {
                    at = p.at;
                    break;
                }
        }
        if (at < 0) return 0;
        m_taken.insert(at);
        return at;
    }

private:
    // Where in the text the first line that a view `top` below the page's top
    // edge shows begins; -1 when no place is known there, or when the view is
    // the whole page (above its first line: it tells no more than the page).
    qsizetype viewStart(double top) const {
        if (top < 0 || !m_layout || m_layout->isEmpty()) return -1;
        const QList<int> below = LinesBelow(*m_layout, top);
        if (below.isEmpty()) return -1;
        double firstTop = m_layout->first().top;
        for (const LayoutLine& l : *m_layout) firstTop = std::min(firstTop, l.top);
        if (top <= firstTop) return -1;
        for (int i : below) {
            // Which of the page's lines of these words it is.
            const int occurrence = int(m_lineKeys.mid(0, i).count(m_lineKeys[i]));
            const qsizetype at = m_search.lineStart((*m_layout)[i].words, occurrence);
            if (at >= 0) return at;
        }
        return -1;
    }

    const QString& m_text;
    HeadingSearch m_search;
    const QList<LayoutLine>* m_layout;
    QStringList m_lineKeys;  // each layout line as the search compares it
    QSet<qsizetype> m_taken;
};

class Marker {
public:
    Marker(const PdfFacts& facts, int firstMark, bool chapters, const QString& layoutPath,
           MarkedText& result)
        : m_facts(facts), m_next(firstMark), m_chapters(chapters), m_result(result) {
        if (!chapters || facts.outline.isEmpty()) return;
        m_result.chapters = nodesFor(facts.outline);
        qsizetype next = 0;
        collectSlots(facts.outline, m_result.chapters, next, m_slots);
        QSet<int> placed;
        for (const Slot& s : std::as_const(m_slots))
            if (s.top >= 0) placed.insert(s.page);
        if (!placed.isEmpty() && !layoutPath.isEmpty())
            m_layout = ReadLayoutLines(layoutPath, placed);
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
            std::optional<PagePlaces> found;
            for (const Slot& s : std::as_const(m_slots)) {
                if (s.page != page) continue;
                if (!found)
                    found.emplace(text, m_layout.contains(page) ? &m_layout[page] : nullptr);
                places.append({found->placeOf(s.node->title, s.top), s.order, s.node});
            }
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
        dropUnplaced(m_result.chapters);
        int number = 0;
        nameUntitled(m_result.chapters, number);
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
    QHash<int, QList<LayoutLine>> m_layout;  // of the pages where an entry's place is known
};

}  // namespace

MarkedText PlaceChapterMarks(const QString& textPath, const PdfFacts& facts, int firstMark,
                             bool chapters, const QString& layoutPath) {
    MarkedText result;
    QFile in(textPath);
    if (!in.open(QIODevice::ReadOnly)) {
        static_cast<Outcome&>(result) =
            Outcome::failed(QStringLiteral("cannot read the extracted text: ") + in.errorString());
        return result;
    }
    Marker marker(facts, firstMark, chapters, layoutPath, result);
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
        static_cast<Outcome&>(result) = Outcome::failed(e.description());
        result.chapters.clear();
        return result;
    }
    marker.finish();
    static_cast<Outcome&>(result) = Outcome::done();
    return result;
}

}  // namespace lectorix
