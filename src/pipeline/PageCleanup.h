#pragma once

#include "core/Outcome.h"

#include <QString>

namespace lectorix {

// How a clean-up went, and what it did. A failure carries a short reason
// naming the file and the system's text.
struct CleanupOutcome : Outcome {
    CleanupOutcome(Outcome outcome = Outcome::failed({})) : Outcome(std::move(outcome)) {}
    int pages = 0;         // pages read (pdftotext ends each with a form feed)
    int droppedLines = 0;  // running headers, footers and page numbers left out
    int joinedWords = 0;   // words joined again across a hyphen at a line end
};

// The text of a PDF as pdftotext writes it (UTF-8, pages ended by form feeds)
// made fit to be read aloud:
// - lines that recur at the top or bottom of most pages (compared with digits
//   and roman numerals masked) and lone page numbers there (numbers that count
//   with the pages) are left out, and so are lines beyond a page number that
//   recur at that edge of other pages (a chapter's own header); on a page
//   with a body a lone page number goes wherever it stands among the first or
//   last three lines; the first page keeps its top lines when it is a title
//   page (no footer and no page number of its own, "Page 1 of 9" among them);
//   a line that also recurs inside the pages is body, and so is a heading: a
//   top line that differs from page to page by one number, is not the page's
//   number in words ("Page 3") and stands in one block over the page's text
//   ("Chapter 3" over its first words) or never repeats and is not counted
//   by the pages (chapters that begin on pages of their own);
// - a page never loses every line: when all would go, it keeps those that
//   are neither its number nor running lines of pages with a body (pages of
//   nothing but "Page 7" are read, a blank page's header is not); a text of
//   nothing but numbers keeps them;
// - pages flow into each other: a form feed where the next page begins (see
//   PageFlow), and a blank line between two
//   pages only where the first one ends a sentence;
// - a word broken by a hyphen at a line end is joined when the whole word
//   occurs elsewhere in the document ("well-known" stays);
// - typographic forms become the letters they stand for and dot leaders go
//   (NormalizeTypography).
// Every other line is kept as it was, one output line per kept input line.
//
// The input is read three times and never held: memory stays flat (a page's
// first seven and last three lines, a word filter of 1 MiB and a few bytes per
// page), so a book of any length can be cleaned. `outPath` is a new file (whatever had
// the name goes first), whole or absent; it must not be `inPath`.
CleanupOutcome CleanUpPages(const QString& inPath, const QString& outPath);
// The same in place: the text is replaced whole (through a side file) or
// left as it was.
CleanupOutcome CleanUpPagesInPlace(const QString& path);

// The same clean-up of a text held in memory, without the form feeds.
QString CleanUpText(const QString& text);

}  // namespace lectorix
