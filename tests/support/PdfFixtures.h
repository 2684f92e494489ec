#pragma once

// PDFs with an outline, page labels or metadata, edited through qpdf's own library.

#include <QString>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <vector>

namespace lectorix::test {

using Obj = QPDFObjectHandle;

// A PDF of the given pages of lines (MakePdf), changed by `edit` and written to `path`.
void MakeEditedPdf(const QString& path, const QList<QStringList>& pages,
                   const std::function<void(QPDF&)>& edit);
// The same with one line "Text of page N" on each of `pages` pages.
void MakeEditedPdf(const QString& path, int pages, const std::function<void(QPDF&)>& edit);

Obj Name(const char* name);
// A destination at the top of the page.
Obj FitDest(Obj page);
// A UTF-16 text string with its byte order mark, as PDFs hold non-Latin titles.
Obj Utf16String(const QString& text);
// An outline item with its title.
Obj Item(QPDF& pdf, const QString& title);
// Hangs `kids` under `parent` the way an outline links its items.
void Link(Obj parent, std::vector<Obj> kids);
// The document's outline: `items` at the top level.
void SetOutline(QPDF& pdf, std::vector<Obj> items);
// The Info dictionary's Title and Author.
void SetInfo(QPDF& pdf, Obj title, const char* author);

}  // namespace lectorix::test
