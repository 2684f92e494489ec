#include "pipeline/PageCleanup.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "pipeline/CleanupLines.h"
#include "pipeline/PageFlow.h"
#include "pipeline/PageLines.h"
#include "pipeline/WordSet.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <deque>

namespace lectorix {

namespace {

// Running lines are looked for this far from the top and the bottom.
constexpr int kEdgeLines = 3;
// "Most pages": a book's left-hand pages carry one header and its right-hand
// pages another, so each is on about half of them.
constexpr double kMostPages = 0.4;

// A page's first and last few non-blank lines. A short page gives its first
// half to the top and the rest to the bottom, so no line is on both sides.
struct PageEdges {
    QStringList first;
    std::deque<QString> last;
    int lines = 0;

    void add(const QString& line) {
        ++lines;
        if (first.size() < kEdgeLines) first << line;
        last.push_back(line);
        if (last.size() > size_t(kEdgeLines)) last.pop_front();
    }
    QStringList top() const { return first.mid(0, std::min(kEdgeLines, (lines + 1) / 2)); }
    QStringList bottom() const {
        const int n = std::min(kEdgeLines, lines - int(top().size()));
        return QStringList(last.end() - n, last.end());
    }
};

struct KeyCount {
    int topPages = 0;     // pages that have it among their top lines
    int bottomPages = 0;  // ... among their bottom lines
    int longPages = 0;    // pages with a body of their own that have it at an edge
    int edgeLines =
        0;             // pages that have it among their top lines, plus those among the bottom ones
    int allLines = 0;  // its lines anywhere (counted only for candidates)
    size_t firstLine = 0;     // the hash of the first line with the key
    bool varies = false;      // a line with the key differs from the first (its number does)
    size_t lastTop = 0;       // the hash of the last top line with the key
    bool topRepeats = false;  // a page's top line was the same as the one before it
    int topOffset = 0;        // its first number less the page's index, at the first top
    bool topCounts = true;    // ... the same at every top: it counts with the pages

    void sawTop(size_t line, int number, int page) {
        if (topPages == 0) {
            topOffset = number - page;
        } else {
            topRepeats = topRepeats || line == lastTop;
            topCounts = topCounts && number - page == topOffset;
        }
        lastTop = line;
    }
    void sawLine(size_t line) {
        if (topPages + bottomPages == 0)
            firstLine = line;
        else if (line != firstLine)
            varies = true;
    }
    // A line whose number changes from page to page is furniture on two
    // pages; the same words at the top of two pages may be a letter's "Dear
    // Sir," on each, so those need a third.
    int leastPages(int textPages) const {
        return std::max(varies ? 2 : 3, int(std::ceil(kMostPages * textPages)));
    }
};

// Lines are compared by the hash of their masked form: a few bytes a page.
size_t keyOf(const QString& line) {
    return qHash(MaskedLineKey(line));
}

// The line's first number, arabic or roman; -1 without one.
int firstNumber(const QString& line) {
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i].isDigit()) {
            qsizetype end = i;
            while (end < line.size() && line[end].isDigit() && end - i < 9) ++end;
            return QStringView(line).mid(i, end - i).toInt();
        }
        if (line[i].isLetter() && (i == 0 || !line[i - 1].isLetter())) {
            qsizetype end = i;
            while (end < line.size() && line[end].isLetter()) ++end;
            if (const int value = RomanValue(QStringView(line).mid(i, end - i))) return value;
            i = end - 1;
        }
    }
    return -1;
}

// A page with more lines than its top and bottom can hold has a body.
bool hasBody(int lines) {
    return lines > 2 * kEdgeLines;
}

// Whether a line that differs from page to page by its number may be a
// heading ("Chapter 3", "Lesson 12") rather than the page's own number: one
// number, and not "Page 3 of 136" or "p. 3".
bool mayBeHeading(const QString& line) {
    static const QRegularExpression kPageLabel(
        QStringLiteral("^(?:pages?|pp?|pg|seite|s|p[a\u00e1]gina|p[a\u00e1]g|strona|str|side|"
                       "sida|sivu|oldal|str[a\u00e1]nka|strana|blz|bladzijde|"
                       "\u0441\u0442\u0440|\u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430)"
                       "\\.?#(?:(?:of|von|de|di|sur|van|av|af|z|ze|/)#)?\\.?$|^#(?:of|/)#$"));
    if (ParsePageNumber(line)) return false;
    const QString key = MaskedLineKey(line);
    return key.count(u'#') == 1 && !kPageLabel.match(key).hasMatch();
}

quint64 offsetKey(const PageNumber& n, int page) {
    return (quint64(n.kind == PageNumber::Kind::Roman) << 32) | quint32(n.value - page);
}

void addWords(WordSet& words, const QString& line) {
    qsizetype i = 0;
    while (i < line.size()) {
        if (!line[i].isLetter()) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < line.size() && (line[i].isLetter() || line[i].isMark())) ++i;
        words.add(QStringView(line).mid(start, i - start));
    }
}

class Cleaner {
public:
    void survey(QIODevice& in, const QString& name);
    void countCandidates(QIODevice& in, const QString& name);
    void decide();
    void write(QIODevice& in, const QString& name, PageFlow& flow);

    bool hasCandidates() const { return !m_candidates.isEmpty(); }
    int pages() const { return m_pages; }
    int droppedLines() const { return m_dropped; }

private:
    enum class Side { Top, Bottom };
    bool isPageNumber(const QString& line, int page) const;
    bool isRunning(Side side, const QString& line, int page) const;
    bool varies(const QString& line) const;
    void surveyPage(const PageEdges& edges, int page);
    bool recurs(Side side, const QString& line) const;
    struct PageWindow;
    bool headsText(const PageWindow& w, qsizetype i, int page) const;
    void pass(PageWindow& w, PageFlow& flow, const QString& line);
    void keep(PageWindow& w, PageFlow& flow, const QString& line);
    void peelHead(PageWindow& w, PageFlow& flow, int page);
    void keepSomething(PageWindow& w, PageFlow& flow, int page);
    void writePage(PageWindow& w, PageFlow& flow, int page);

    QHash<size_t, KeyCount> m_keys;
    QHash<quint64, int> m_offsets;  // pages with a lone number at each offset
    int m_pages = 0;
    int m_textPages = 0;
    qint64 m_wordLines = 0;  // non-blank lines that are more than a number
    int m_firstTextPage = 0;
    PageEdges m_firstEdges;

    QSet<size_t> m_candidates;
    QSet<size_t> m_runningTop;
    QSet<size_t> m_runningBottom;
    QSet<quint64> m_pageNumbers;
    bool m_titlePage = false;
    int m_dropped = 0;

public:
    WordSet words;
};

bool Cleaner::isPageNumber(const QString& line, int page) const {
    const std::optional<PageNumber> n = ParsePageNumber(line);
    return n && m_pageNumbers.contains(offsetKey(*n, page));
}

bool Cleaner::varies(const QString& line) const {
    const auto it = m_keys.constFind(keyOf(line));
    return it != m_keys.cend() && it->varies;
}

bool Cleaner::isRunning(Side side, const QString& line, int page) const {
    if (isPageNumber(line, page)) return true;
    if (ParsePageNumber(line)) return false;
    const size_t key = keyOf(line);
    if (side == Side::Bottom) return m_runningBottom.contains(key);
    return m_runningTop.contains(key) && !(page == m_firstTextPage && m_titlePage);
}

void Cleaner::surveyPage(const PageEdges& edges, int page) {
    if (edges.lines == 0) return;
    if (++m_textPages == 1) {
        m_firstTextPage = page;
        m_firstEdges = edges;
    }
    QSet<quint64> offsets;
    // The keys of one side's lines, each with the hash of the line itself.
    // The keys of one side's lines, each with the line itself.
    auto keys = [&](const QStringList& lines) {
        QHash<size_t, QString> side;
        for (const QString& line : lines) {
            if (const std::optional<PageNumber> n = ParsePageNumber(line))
                offsets.insert(offsetKey(*n, page));
            else
                side.insert(keyOf(line), line);
        }
        return side;
    };
    const QHash<size_t, QString> top = keys(edges.top());
    for (auto it = top.cbegin(); it != top.cend(); ++it) {
        KeyCount& c = m_keys[it.key()];
        c.sawLine(qHash(it.value()));
        c.sawTop(qHash(it.value()), firstNumber(it.value()), page);
        ++c.topPages;
        ++c.edgeLines;
        c.longPages += hasBody(edges.lines);
    }
    const QHash<size_t, QString> bottom = keys(edges.bottom());
    for (auto it = bottom.cbegin(); it != bottom.cend(); ++it) {
        KeyCount& c = m_keys[it.key()];
        c.sawLine(qHash(it.value()));
        ++c.bottomPages;
        ++c.edgeLines;
        c.longPages += hasBody(edges.lines);
    }
    for (quint64 offset : offsets) ++m_offsets[offset];
}

void Cleaner::survey(QIODevice& in, const QString& name) {
    LineReader reader(in, name);
    PageEdges edges;
    QString line;
    for (;;) {
        const LineReader::Item item = reader.next(line);
        if (item == LineReader::Item::End) break;
        if (item == LineReader::Item::PageEnd) {
            surveyPage(edges, ++m_pages);
            edges = PageEdges();
            continue;
        }
        if (IsBlankLine(line)) continue;
        addWords(words, line);
        edges.add(line);
        if (!ParsePageNumber(line)) ++m_wordLines;
    }
    for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it) {
        const int least = it->leastPages(m_textPages);
        if (it->topPages >= least || it->bottomPages >= least) m_candidates.insert(it.key());
    }
    for (auto it = m_offsets.cbegin(); it != m_offsets.cend(); ++it)
        if (it.value() >= 2) m_pageNumbers.insert(it.key());
    // An arabic number that is the page's own number needs no second page.
    m_pageNumbers.insert(offsetKey({PageNumber::Kind::Arabic, 0}, 0));
}

void Cleaner::countCandidates(QIODevice& in, const QString& name) {
    LineReader reader(in, name);
    QString line;
    for (;;) {
        const LineReader::Item item = reader.next(line);
        if (item == LineReader::Item::End) break;
        if (item == LineReader::Item::Line && !IsBlankLine(line)) {
            const size_t key = keyOf(line);
            if (m_candidates.contains(key)) ++m_keys[key].allLines;
        }
    }
}

void Cleaner::decide() {
    for (const size_t key : std::as_const(m_candidates)) {
        const KeyCount& c = m_keys[key];
        const int least = c.leastPages(m_textPages);
        // A refrain or a code line recurs inside the pages too; a header is
        // seldom quoted there.
        const int body = c.allLines - c.edgeLines;
        if (c.topPages >= least && 2 * body < c.topPages) m_runningTop.insert(key);
        if (c.bottomPages >= least && 2 * body < c.bottomPages) m_runningBottom.insert(key);
    }
    // Pages of nothing but numbers are all there is to read.
    if (m_wordLines == 0) {
        m_runningTop.clear();
        m_runningBottom.clear();
        m_pageNumbers.clear();
    }
    // A first page without a footer or a page number of its own is a title
    // page: what stands at its top is its title, not a header. A number that
    // changes with the page ("Page 1 of 136") is its page number too.
    m_titlePage = m_textPages > 0;
    for (const QString& line : m_firstEdges.bottom())
        if (isRunning(Side::Bottom, line, m_firstTextPage)) m_titlePage = false;
    for (const QString& line : m_firstEdges.top())
        if (isPageNumber(line, m_firstTextPage) ||
            (m_runningTop.contains(keyOf(line)) && varies(line)))
            m_titlePage = false;
}

bool Cleaner::recurs(Side side, const QString& line) const {
    const auto it = m_keys.constFind(keyOf(line));
    return it != m_keys.cend() && (side == Side::Top ? it->topPages : it->bottomPages) >= 2;
}

// Holds a page's first and last few lines while it is written: furniture can
// only be told once the page number near it has been seen.
struct Cleaner::PageWindow {
    QStringList head;  // the first 2 x kEdgeLines + 1 non-blank lines, blanks among them
    int headLines = 0;
    bool headDone = false;
    QStringList tail;  // the last kEdgeLines kept non-blank lines, blanks among them
    int tailLines = 0;
    int lines = 0;  // non-blank lines of the page
    int kept = 0;   // ... handed on
    // A page without a body, whole from its first non-blank line: its top and
    // bottom can take every line.
    QStringList all;

    // How many of the page's first and last lines are its top and its bottom,
    // as PageEdges tells them.
    int topPart() const { return std::min(kEdgeLines, (lines + 1) / 2); }
    int bottomPart() const { return std::min(kEdgeLines, lines - topPart()); }
};

void Cleaner::pass(PageWindow& w, PageFlow& flow, const QString& line) {
    if (!IsBlankLine(line)) ++w.kept;
    flow.line(line);
}

void Cleaner::keep(PageWindow& w, PageFlow& flow, const QString& line) {
    if (IsBlankLine(line)) {
        w.tail << QString();
        return;
    }
    w.tail << line;
    if (++w.tailLines > kEdgeLines) {
        // Hand on the oldest non-blank line and the blanks before it.
        while (IsBlankLine(w.tail.first())) pass(w, flow, w.tail.takeFirst());
        pass(w, flow, w.tail.takeFirst());
        --w.tailLines;
    }
}

// Whether the running line head[i] is a heading: its number is not the
// page's, and it names one place of the book (each page's differs, and not
// by the pages' count) or stands right above the page's text, in one block
// with a line that runs on no page's edge ("Chapter 3" over its first
// words), where a running header stands apart.
bool Cleaner::headsText(const PageWindow& w, qsizetype i, int page) const {
    if (!varies(w.head[i]) || !mayBeHeading(w.head[i])) return false;
    const KeyCount c = m_keys.value(keyOf(w.head[i]));
    if (!c.topRepeats && !c.topCounts) return true;
    for (qsizetype j = i + 1; j < w.head.size(); ++j) {
        if (IsBlankLine(w.head[j])) return false;
        if (!isRunning(Side::Top, w.head[j], page) && !isRunning(Side::Bottom, w.head[j], page))
            return true;
    }
    return false;
}

// Leaves out the page's running lines from the top down, and the lines that
// stand above a page number in the page's top part when they recur at the tops
// of other pages (a chapter's own header).
void Cleaner::peelHead(PageWindow& w, PageFlow& flow, int page) {
    w.headDone = true;
    int number = -1;
    int k = 0;
    for (const QString& line : std::as_const(w.head)) {
        if (IsBlankLine(line)) continue;
        if (k < w.topPart() && isPageNumber(line, page)) number = k;
        ++k;
    }
    qsizetype i = 0;
    for (k = 0; i < w.head.size() && k < kEdgeLines; ++i) {
        const QString& line = w.head[i];
        if (IsBlankLine(line)) continue;
        if (!isRunning(Side::Top, line, page) && !(k < number && recurs(Side::Top, line))) break;
        if (headsText(w, i, page)) break;
        ++m_dropped;
        ++k;
    }
    // On a page with a body, a page number goes wherever it stands in the
    // page's top part (a heading may stand above it).
    for (; i < w.head.size(); ++i) {
        const QString& line = w.head[i];
        if (!IsBlankLine(line) && k++ < w.topPart() && hasBody(w.lines) &&
            isPageNumber(line, page)) {
            ++m_dropped;
            continue;
        }
        keep(w, flow, line);
    }
    w.head.clear();
}

// A page that lost every line keeps those that are neither its number nor a
// running line of pages that have a body: pages of nothing but "Page 7", or
// of a heading and a sentence each, are all the book has to say.
void Cleaner::keepSomething(PageWindow& w, PageFlow& flow, int page) {
    QStringList lines;
    for (const QString& line : std::as_const(w.all)) {
        if (IsBlankLine(line)) {
            if (!lines.isEmpty() && !lines.last().isEmpty()) lines << QString();
            continue;
        }
        const auto it = m_keys.constFind(keyOf(line));
        if (isPageNumber(line, page) || (it != m_keys.cend() && it->longPages > 0)) continue;
        lines << line;
        --m_dropped;
    }
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (const QString& line : std::as_const(lines)) pass(w, flow, line);
}

// The same from the bottom up, then the page's kept lines go to the flow.
void Cleaner::writePage(PageWindow& w, PageFlow& flow, int page) {
    if (!w.headDone) peelHead(w, flow, page);
    QStringList& tail = w.tail;
    for (int removed = 0;; ++removed) {
        while (!tail.isEmpty() && IsBlankLine(tail.last())) tail.removeLast();
        if (tail.isEmpty()) break;
        // A page number above the last line, in the page's bottom part.
        bool numberAbove = false;
        for (qsizetype i = tail.size() - 2, fromEnd = removed; i >= 0; --i) {
            if (IsBlankLine(tail[i])) continue;
            if (++fromEnd < w.bottomPart() && isPageNumber(tail[i], page)) numberAbove = true;
        }
        const QString& last = tail.last();
        if (!isRunning(Side::Bottom, last, page) && !(numberAbove && recurs(Side::Bottom, last))) {
            // The same in the bottom part (a footnote may stand below it).
            for (qsizetype i = tail.size() - 1, fromEnd = removed; i >= 0 && hasBody(w.lines);
                 --i) {
                if (IsBlankLine(tail[i])) continue;
                if (fromEnd++ >= w.bottomPart()) break;
                if (isPageNumber(tail[i], page)) {
                    tail.removeAt(i);
                    ++m_dropped;
                }
            }
            break;
        }
        tail.removeLast();
        ++m_dropped;
    }
    for (const QString& line : std::as_const(tail)) pass(w, flow, line);
    if (w.kept == 0 && w.lines > 0 && !hasBody(w.lines)) keepSomething(w, flow, page);
    flow.pageBreak();
}

void Cleaner::write(QIODevice& in, const QString& name, PageFlow& flow) {
    LineReader reader(in, name);
    QString line;
    int page = 1;
    PageWindow w;
    for (;;) {
        const LineReader::Item item = reader.next(line);
        if (item == LineReader::Item::End) break;
        if (item == LineReader::Item::PageEnd) {
            writePage(w, flow, page++);
            w = PageWindow();
            continue;
        }
        const bool blank = IsBlankLine(line);
        w.lines += blank ? 0 : 1;
        if (!hasBody(w.lines) && (!blank || !w.all.isEmpty()))
            w.all << line;
        else
            w.all.clear();
        if (w.headDone) {
            keep(w, flow, line);
        } else if (!blank || w.headLines > 0) {
            // A short page's top part is its first half: the head waits
            // until the page is known to be long or has ended.
            w.head << line;
            if (!blank && hasBody(++w.headLines)) peelHead(w, flow, page);
        }
    }
}

// The three readings of one text. The first finds the candidates, the second
// counts them inside the pages only when there are any.
CleanupOutcome cleanUp(QIODevice& in, const QString& name, const PageFlow::Sink& sink) {
    CleanupOutcome outcome;
    Cleaner cleaner;
    auto rewind = [&in, &name] {
        if (!in.seek(0))
            throw AppError(QStringLiteral("Cannot read %1: %2").arg(name, in.errorString()));
    };
    cleaner.survey(in, name);
    if (cleaner.hasCandidates()) {
        rewind();
        cleaner.countCandidates(in, name);
    }
    cleaner.decide();
    rewind();
    PageFlow flow(cleaner.words, sink);
    cleaner.write(in, name, flow);
    flow.finish();
    static_cast<Outcome&>(outcome) = Outcome::done();
    outcome.pages = cleaner.pages();
    outcome.droppedLines = cleaner.droppedLines();
    outcome.joinedWords = flow.joinedWords();
    return outcome;
}

// Opens the text for reading; "" or the system's reason. It is read three
// times, so it must be a regular file (a pipe could not be read again).
QString openText(QFile& file, const QString& path) {
    int error = 0;
    const int fd = OpenRegularFile(path, &error);
    if (fd < 0)
        return error == EINVAL ? QStringLiteral("not a regular file") : SystemErrorText(error);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return {};
}

}  // namespace

CleanupOutcome CleanUpPages(const QString& inPath, const QString& outPath) {
    CleanupOutcome failed;
    QFile in;
    if (const QString why = openText(in, inPath); !why.isEmpty()) {
        failed = Outcome::failed(QStringLiteral("Cannot read %1: %2").arg(inPath, why));
        return failed;
    }
    const QFileInfo source(inPath);
    const QFileInfo target(outPath);
    if (target.exists() && source.canonicalFilePath() == target.canonicalFilePath()) {
        failed = Outcome::failed(
            QStringLiteral("Cannot write %1: it is the text being cleaned").arg(outPath));
        return failed;
    }
    const QByteArray name = NativePath(outPath);
    int fd = -1;
    try {
        if (::unlink(name.constData()) != 0 && errno != ENOENT)
            throw AppError(
                QStringLiteral("Cannot write %1: %2").arg(outPath, SystemErrorText(errno)));
        fd = CreateExclusive(outPath, 0600);
        CleanupOutcome outcome = cleanUp(in, inPath, [&](const QByteArray& block) {
            WriteAll(fd, block.constData(), block.size(), outPath);
        });
        if (::close(std::exchange(fd, -2)) != 0)
            throw AppError(
                QStringLiteral("Cannot write %1: %2").arg(outPath, SystemErrorText(errno)));
        return outcome;
    } catch (const AppError& e) {
        // -1: nothing was created; -2: closed already.
        if (fd >= 0) ::close(fd);
        if (fd != -1) ::unlink(name.constData());
        failed = Outcome::failed(e.description());
        return failed;
    }
}

CleanupOutcome CleanUpPagesInPlace(const QString& path) {
    QFile in;
    if (const QString why = openText(in, path); !why.isEmpty())
        return Outcome::failed(QStringLiteral("Cannot read %1: %2").arg(path, why));
    CleanupOutcome outcome;
    try {
        ReplaceFileWith(path, QStringLiteral(".clean"), [&](int fd) {
            outcome = cleanUp(in, path, [&](const QByteArray& block) {
                WriteAll(fd, block.constData(), block.size(), path);
            });
            if (!outcome.ok()) throw AppError(outcome.reason());
        });
    } catch (const AppError& e) {
        return Outcome::failed(e.description());
    }
    return outcome;
}

QString CleanUpText(const QString& text) {
    QByteArray bytes = text.toUtf8();
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QByteArray out;
    cleanUp(in, QStringLiteral("the text"), [&out](const QByteArray& block) { out += block; });
    // Lines that only end pages go whole.
    static const QRegularExpression pageEndLine(QStringLiteral("^\f+\n"),
                                                QRegularExpression::MultilineOption);
    return QString::fromUtf8(out).remove(pageEndLine).remove(u'\f');
}

}  // namespace lectorix
