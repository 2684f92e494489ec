/*
 * Builds PDFs for tests by writing a plain text PDF with MakePdf, opening it with qpdf, letting
 * the caller's edit change it, and writing the result. The remaining helpers make the pieces such
 * edits need: names, a destination, UTF-16 strings and outline items, plus the linking that makes
 * items into an outline. SetOutline and SetInfo put these under the catalog and the trailer.
 */
#include "support/PdfFixtures.h"

#include "support/TestEnv.h"

#include <QFile>

#include <qpdf/QPDFWriter.hh>

namespace lectorix::test {

void MakeEditedPdf(const QString& path, const QList<QStringList>& pages,
                   const std::function<void(QPDF&)>& edit) {
    // The plain PDF is written next to the target and removed once the edited copy exists.
    const QString plain = path + QStringLiteral(".plain.pdf");
    MakePdf(plain, pages);
    QPDF pdf;
    pdf.processFile(QFile::encodeName(plain).constData());
    edit(pdf);
    // The writer keeps the name until it writes: it must outlive the writer.
    const QByteArray name = QFile::encodeName(path);
    QPDFWriter writer(pdf, name.constData());
    writer.write();
    QFile::remove(plain);
}

void MakeEditedPdf(const QString& path, int pages, const std::function<void(QPDF&)>& edit) {
    QList<QStringList> text;
    // Page i gets the single line "Text of page i+1".
    for (int i = 0; i < pages; ++i)
        text << QStringList{QStringLiteral("Text of page %1").arg(i + 1)};
    MakeEditedPdf(path, text, edit);
}

Obj Name(const char* name) {
    return Obj::newName(name);
}

Obj FitDest(Obj page) {
    // The top coordinate 792 is the height of the default 612 by 792 media box that writePdf uses;
    // a null zoom keeps the viewer's current zoom.
    return Obj::newArray(
        {page, Name("/XYZ"), Obj::newInteger(0), Obj::newInteger(792), Obj::newNull()});
}

Obj Utf16String(const QString& text) {
    // The big-endian byte order mark, followed by each UTF-16 unit as a high byte and then a low
    // byte; surrogate pairs pass through as two units.
    std::string bytes = "\xfe\xff";
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        bytes += char(c >> 8);
        bytes += char(c & 0xff);
    }
    return Obj::newString(bytes);
}

Obj Item(QPDF& pdf, const QString& title) {
    Obj item = pdf.makeIndirectObject(Obj::newDictionary());
    item.replaceKey("/Title", Obj::newUnicodeString(title.toStdString()));
    return item;
}

// Expects at least one kid, since front() and back() are read. Each kid gets /Parent, plus /Prev
// and /Next to its neighbours, and the parent gets /First, /Last and /Count.
void Link(Obj parent, std::vector<Obj> kids) {
    for (size_t i = 0; i < kids.size(); ++i) {
        kids[i].replaceKey("/Parent", parent);
        if (i > 0) kids[i].replaceKey("/Prev", kids[i - 1]);
        if (i + 1 < kids.size()) kids[i].replaceKey("/Next", kids[i + 1]);
    }
    parent.replaceKey("/First", kids.front());
    parent.replaceKey("/Last", kids.back());
    parent.replaceKey("/Count", Obj::newInteger(int(kids.size())));
}

void SetOutline(QPDF& pdf, std::vector<Obj> items) {
    Obj outlines = pdf.makeIndirectObject(Obj::newDictionary());
    outlines.replaceKey("/Type", Name("/Outlines"));
    Link(outlines, std::move(items));
    pdf.getRoot().replaceKey("/Outlines", outlines);
}

void SetInfo(QPDF& pdf, Obj title, const char* author) {
    Obj info = Obj::newDictionary();
    info.replaceKey("/Title", title);
    info.replaceKey("/Author", Obj::newString(author));
    // The Info dictionary must be an indirect object referenced from the trailer.
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
}

}  // namespace lectorix::test
