#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace lectorix {

// One bookmark of a PDF's outline, with the bookmarks nested under it.
struct OutlineEntry {
    QString title;  // one line (PlainLine); empty when the PDF gives none
    // 0-based page the entry leads to; -1 when it has no usable target (none
    // given, an unknown named destination, a page not in the document).
    int page = -1;
    QList<OutlineEntry> children;
    // Where on the page the destination's view begins: points below the top
    // edge of the page's media box, as `pdftotext -bbox-layout` measures (the
    // top of /XYZ, /FitH, /FitBH and /FitR); -1 when the destination names no
    // top (/Fit, a null top) or the page is turned.
    double top = -1;
};

// What a PDF says about itself, for tags and chapters.
struct PdfFacts {
    QString title;   // the Info dictionary's Title as one line, empty when absent
    QString author;  // the Info dictionary's Author as one line, empty when absent
    int pages = 0;
    QList<OutlineEntry> outline;  // empty when the PDF has no outline
    // One per page: the PDF's own label ("xii", "A-3"), else "Page N" (1-based).
    QStringList pageLabels;
    QString error;  // empty on success; otherwise why the PDF could not be read
};

// A PDF's pages as its page tree tells, before any text is read.
struct PdfPageCount {
    int pages = 1;
    // Pages that draw no text (no text object in their content or their
    // forms'): scans, or blank pages.
    int withoutText = 0;
};

// Counts the pages, and with `findScans` those without text, which takes
// reading every page's content. A file that cannot be read as a PDF
// (missing, damaged, locked with a password) counts as one page with text.
// Never throws.
PdfPageCount CountPdfPages(const QString& pdfPath, bool findScans = true);

// Reads title, author, outline and page labels. Never throws: a file that is
// missing, unreadable, not a PDF, or locked with another password gives
// `error` with its reason and nothing else.
PdfFacts ReadPdfFacts(const QString& pdfPath, const QByteArray& password = {});

// A page label of the PDF's numbering styles: "D" 1 2 3, "R" I II, "r" i ii,
// "A" A..Z AA.., "a" a..z aa..; an empty or unknown style gives the prefix alone.
QString FormatPageLabel(const QString& prefix, const QByteArray& style, int number);

}  // namespace lectorix
