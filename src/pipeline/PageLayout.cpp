/*
 * Runs pdftotext in its bounding-box mode as a queued Work and reads the XHTML it writes into
 * lines with vertical extents, page by page. LayoutWork clears the output before the run, accepts
 * the run only when the process succeeded and the file exists, and deletes the file when the job
 * is dropped. ReadLayoutLines streams that file, and LinesBelow picks from one page's lines those
 * a view starting at a given depth shows first.
 */
#include "pipeline/PageLayout.h"

#include "core/FileOps.h"
#include "pipeline/PdfOutline.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>

namespace lectorix {

namespace {

// A line that reaches less than this below the view's top edge is the one
// above it, seen only by its descenders.
constexpr double kReach = 1.0;

}  // namespace

LayoutWork::LayoutWork(QString pdftotext, QString pdf, QString outFile)
    : m_tool(std::move(pdftotext)), m_pdf(std::move(pdf)), m_out(std::move(outFile)) {}

// Removing first means check's file test can only pass on what this run wrote, never on a file
// left from an earlier run.
Outcome LayoutWork::prepare(Command& command) {
    // The tool writes through whatever has the name: nothing may.
    RemoveFile(m_out);
    command = BboxLayoutCommand(m_tool, m_pdf, m_out);
    return Outcome::done();
}

Outcome LayoutWork::check(const ProcessResult& run) {
    if (!run.ok()) return run.outcome(what());
    return QFileInfo(m_out).isFile() ? Outcome::done()
                                     : Outcome::failed(what() + QStringLiteral(" wrote nothing"));
}

void LayoutWork::discard() {
    RemoveFile(m_out);
}

// Depth-first: true at the first entry, at any depth, whose top is not negative; an empty list
// gives false.
bool PointsIntoPages(const QList<OutlineEntry>& outline) {
    for (const OutlineEntry& e : outline)
        if (e.top >= 0 || PointsIntoPages(e.children)) return true;
    return false;
}

Command BboxLayoutCommand(const QString& pdftotext, const QString& pdf, const QString& outFile) {
    // "--" keeps a path that starts with a dash from reading as an option.
    return {pdftotext, {QStringLiteral("-bbox-layout"), QStringLiteral("--"), pdf, outFile}};
}

QHash<int, QList<LayoutLine>> ReadLayoutLines(const QString& path, const QSet<int>& pages) {
    QHash<int, QList<LayoutLine>> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    QXmlStreamReader xml(&file);
    // Starts at -1 so that the first page element becomes page 0, matching the 0-based set.
    int page = -1;
    bool wanted = false;
    LayoutLine line;
    bool inLine = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            if (name == u"page") {
                ++page;
                wanted = pages.isEmpty() || pages.contains(page);
            } else if (name == u"line" && wanted) {
                const QXmlStreamAttributes a = xml.attributes();
                line = {a.value(QLatin1String("yMin")).toDouble(),
                        a.value(QLatin1String("yMax")).toDouble(),
                        {}};
                inLine = true;
            } else if (name == u"word" && inLine) {
                const QString word = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (!line.words.isEmpty()) line.words += u' ';
                line.words += word.simplified();
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"line" && inLine) {
            inLine = false;
            // Lines with no words are dropped, so a page whose lines are all empty gets no key at
            // all.
            if (!line.words.isEmpty()) out[page].append(line);
        }
    }
    return out;
}

// Keeps lines whose bottom passes top by more than kReach, then stable-sorts them by top. With top
// 100, a line with bottom 100.8 is left out as the line above, and one with bottom 101.5 is kept.
QList<int> LinesBelow(const QList<LayoutLine>& lines, double top) {
    QList<int> below;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].bottom > top + kReach) below.append(i);
    std::stable_sort(below.begin(), below.end(),
                     [&lines](int a, int b) { return lines[a].top < lines[b].top; });
    return below;
}

}  // namespace lectorix
