#pragma once

#include "core/ProcessRunner.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace lectorix {

// A line of a page where `pdftotext -bbox-layout` places it.
struct LayoutLine {
    double top = 0;     // points below the top edge of the page's media box
    double bottom = 0;  // the same for its lowest point
    QString words;      // its words, one space between each
};

// The run of pdftotext (its path as the caller found it) that writes where
// the lines of every page of `pdf` stand into `outFile` (XHTML).
Command BboxLayoutCommand(const QString& pdftotext, const QString& pdf, const QString& outFile);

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
