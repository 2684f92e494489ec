#pragma once

#include "core/ProcessRunner.h"
#include "pipeline/WorkQueue.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace lectorix {

struct OutlineEntry;

// A line of a page where `pdftotext -bbox-layout` places it.
struct LayoutLine {
    double top = 0;     // points below the top edge of the page's media box
    double bottom = 0;  // the same for its lowest point
    QString words;      // its words, one space between each
};

// The run of pdftotext (its path as the caller found it) that writes where
// the lines of every page of `pdf` stand into `outFile` (XHTML).
Command BboxLayoutCommand(const QString& pdftotext, const QString& pdf, const QString& outFile);

// pdftotext writing where the lines of a PDF stand (BboxLayoutCommand); done
// only when the file is there.
class LayoutWork final : public Work {
public:
    LayoutWork(QString pdftotext, QString pdf, QString outFile);
    QString what() const override {
        return QStringLiteral("reading where the lines stand (pdftotext)");
    }
    Outcome prepare(Command& command) override;
    Outcome check(const ProcessResult& run) override;
    void discard() override;

private:
    QString m_tool;
    QString m_pdf;
    QString m_out;
};

// Whether an outline entry, or one nested in it, points at a place on its
// page, which only the lines' positions can find.
bool PointsIntoPages(const QList<OutlineEntry>& outline);

// The lines of the pages `pages` (0-based; every page when empty) of such a
// file, each page's in the order pdftotext reads them, as its text output
// has them. A page the file lacks is missing. A file that cannot be read, or
// not to its end, gives what was read before the fault: positions are a
// help, never a need.
QHash<int, QList<LayoutLine>> ReadLayoutLines(const QString& path, const QSet<int>& pages = {});

// The lines that a view beginning `top` points below the page's top edge
// shows first, from the top down (indexes into `lines`): those that reach
// below that point, by their tops, in reading order where the tops are equal.
QList<int> LinesBelow(const QList<LayoutLine>& lines, double top);

}  // namespace lectorix
