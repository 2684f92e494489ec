#pragma once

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
struct MarkedText {
    bool ok = false;
    QString reason;               // why not, for the user
    int startMark = -1;           // the mark at the start of the text
    int marks = 0;                // marks placed, numbered from the first one given
    QList<ChapterNode> chapters;  // the PDF's own chapters
};

// Rewrites the extracted text of one PDF (each page ended by a form feed, as
// pdftotext and the clean-up write it) for speaking: the page ends go and a
// speech mark (a form feed) stands at the start of the text and where each
// chapter begins, numbered from `firstMark` in the order of the text.
// Chapters follow the PDF's outline: an entry begins where its title stands
// at the start of a line of its page, else where its page begins; an entry
// without a page is left out. A PDF without an outline gets one chapter per
// page that has something to read, titled with the page's label. With
// `chapters` false only the page ends go. The file is replaced whole or left
// as it was; a page is held at a time.
MarkedText PlaceChapterMarks(const QString& textPath, const PdfFacts& facts, int firstMark,
                             bool chapters = true);

}  // namespace lectorix
