#include "pipeline/PageLayout.h"

#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>

namespace lectorix {

namespace {

// A line that reaches less than this below the view's top edge is the one
// above it, seen only by its descenders.
constexpr double kReach = 1.0;

}  // namespace

Command BboxLayoutCommand(const QString& pdftotext, const QString& pdf, const QString& outFile) {
    // "--" keeps a path that starts with a dash from reading as an option.
    return {pdftotext, {QStringLiteral("-bbox-layout"), QStringLiteral("--"), pdf, outFile}};
}

QHash<int, QList<LayoutLine>> ReadLayoutLines(const QString& path, const QSet<int>& pages) {
    QHash<int, QList<LayoutLine>> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    QXmlStreamReader xml(&file);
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
            if (!line.words.isEmpty()) out[page].append(line);
        }
    }
    return out;
}

QList<int> LinesBelow(const QList<LayoutLine>& lines, double top) {
    QList<int> below;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].bottom > top + kReach) below.append(i);
    std::stable_sort(below.begin(), below.end(),
                     [&lines](int a, int b) { return lines[a].top < lines[b].top; });
    return below;
}

}  // namespace lectorix
