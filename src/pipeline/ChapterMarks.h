#pragma once

#include "core/Outcome.h"

#include "pipeline/PdfOutline.h"

#include <QList>
#include <QString>

namespace lectorix {

// A chapter of a spoken text: it begins where mark number `mark` of the text
// is reached. Children are the chapters nested in it.
struct ChapterNode {
    QString title;
    int mark = -1;
    QList<ChapterNode> children;
};

// What PlaceChapterMarks made of a text.
struct MarkedText : Outcome {
    MarkedText(Outcome outcome = Outcome::failed({})) : Outcome(std::move(outcome)) {}
    int startMark = -1;           // the mark at the start of the text
    int marks = 0;                // marks placed, numbered from the first one given
    QList<ChapterNode> chapters;  // the PDF's own chapters
};

// Rewrites the extracted text of one PDF (each page ended by a form feed, as
// pdftotext and the clean-up write it) for speaking: the page ends go and a
// speech mark (a form feed) stands at the start of the text and where each
// chapter begins, numbered from `firstMark` in the order of the text.
// Chapters follow the PDF's outline. An entry begins at its heading: the
// line of its page that its title begins, alone or after a numbering ("2.",
// "2.1", "III.", "A.", "Chapter 3", "§ 4"), perhaps running on over the next
// line; a line that holds nothing else is taken before one that goes on.
// `layoutPath` is what BboxLayoutCommand wrote for the PDF, or "" when no
// positions are known: with it, an entry whose destination names a place on
// the page takes the heading just below that place, else begins at the first
// line shown there. Without a heading or a place, an entry begins where its
// page begins. Two entries take one heading only when no other line holds
// the title. An entry without a page is left out and its children take its
// place; an entry without a title is called "Chapter N", N its number in
// the order of the chapters. A PDF without an outline gets one chapter per
// page that has something to read, titled with the page's label. With
// `chapters` false only the page ends go. The file is replaced whole or left
// as it was; a page is held at a time.
MarkedText PlaceChapterMarks(const QString& textPath, const PdfFacts& facts, int firstMark,
                             bool chapters = true, const QString& layoutPath = {});

}  // namespace lectorix
