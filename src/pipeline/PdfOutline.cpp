#include "pipeline/PdfOutline.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "pipeline/DocumentTitle.h"

#include <QFile>
#include <QFileInfo>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <set>

#include <unistd.h>

namespace lectorix {

namespace {

// Deeper nesting than this is a broken or hostile file, not a book.
constexpr int kMaxOutlineDepth = 50;

QString Utf8Of(QPDFObjectHandle value) {
    return value.isString() ? QString::fromStdString(value.getUTF8Value()) : QString();
}

QString InfoText(QPDF& pdf, const char* key) {
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    return info.isDictionary() ? PlainLine(Utf8Of(info.getKey(key))) : QString();
}

QString Roman(int n, bool upper) {
    static const struct {
        int value;
        const char* digits;
    } kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                  {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                  {5, "v"},    {4, "iv"},   {1, "i"}};
    QString out;
    for (const auto& r : kRoman)
        for (; n >= r.value; n -= r.value) out += QLatin1String(r.digits);
    return upper ? out.toUpper() : out;
}

// The PDF's letter numbering: A..Z, then AA..ZZ, AAA.. (the letter repeated).
QString Letters(int n, bool upper) {
    const QChar letter(char16_t((upper ? 'A' : 'a') + (n - 1) % 26));
    return QString((n - 1) / 26 + 1, letter);
}

// Where a destination leads.
struct Target {
    int page = -1;
    double top = -1;  // as OutlineEntry::top
};

// Finds where a destination leads: an explicit [page /XYZ ...] array, a named
// destination (a name looked up in the catalog's /Dests, a string in the
// /Names /Dests tree), or a dictionary holding either under /D.
class DestResolver {
public:
    explicit DestResolver(QPDF& pdf) : m_root(pdf.getRoot()), m_pages(pdf.getAllPages()) {
        for (size_t i = 0; i < m_pages.size(); ++i)
            m_pageIndex.emplace(m_pages[i].getObjGen(), int(i));
        QPDFObjectHandle names = m_root.getKey("/Names");
        if (names.isDictionary() && names.getKey("/Dests").isDictionary())
            m_tree = std::make_unique<QPDFNameTreeObjectHelper>(names.getKey("/Dests"), pdf);
    }

    Target TargetOf(QPDFObjectHandle dest, int hops = 0) {
        if (hops > 8) return {};  // names that lead to each other
        if (dest.isName()) {
            QPDFObjectHandle dests = m_root.getKey("/Dests");
            return dests.isDictionary() ? TargetOf(dests.getKey(dest.getName()), hops + 1)
                                        : Target();
        }
        if (dest.isString()) {
            QPDFObjectHandle found;
            if (m_tree && m_tree->findObject(dest.getUTF8Value(), found))
                return TargetOf(found, hops + 1);
            return dest.getStringValue() != dest.getUTF8Value() ? Target()
                                                                : LegacyString(dest, hops);
        }
        if (dest.isDictionary()) return TargetOf(dest.getKey("/D"), hops + 1);
        if (!dest.isArray() || dest.getArrayNItems() < 1) return {};
        QPDFObjectHandle page = dest.getArrayItem(0);
        Target target;
        // Links into other files carry a page number; a few writers use it here too.
        if (page.isInteger()) {
            const long long n = page.getIntValue();
            if (n >= 0 && n < int(m_pages.size())) target.page = int(n);
        } else if (const auto it = m_pageIndex.find(page.getObjGen());
                   page.isDictionary() && it != m_pageIndex.end()) {
            target.page = it->second;
        }
        if (target.page >= 0) target.top = TopOf(dest, m_pages[size_t(target.page)]);
        return target;
    }

private:
    // Old writers put string-named destinations in the catalog's /Dests too.
    Target LegacyString(QPDFObjectHandle dest, int hops) {
        QPDFObjectHandle dests = m_root.getKey("/Dests");
        const std::string key = "/" + dest.getStringValue();
        return dests.isDictionary() && dests.hasKey(key) ? TargetOf(dests.getKey(key), hops + 1)
                                                         : Target();
    }

    // The destination's top, turned from the page's user space (y up) into
    // points below the media box's top edge, where pdftotext measures from.
    static double TopOf(QPDFObjectHandle dest, QPDFObjectHandle page) {
        const std::string kind = dest.getArrayNItems() > 1 && dest.getArrayItem(1).isName()
                                     ? dest.getArrayItem(1).getName()
                                     : std::string();
        const int at = kind == "/XYZ"                        ? 3
                       : kind == "/FitH" || kind == "/FitBH" ? 2
                       : kind == "/FitR"                     ? 5
                                                             : -1;
        if (at < 0 || dest.getArrayNItems() <= at) return -1;
        QPDFObjectHandle top = dest.getArrayItem(at);
        if (!top.isNumber()) return -1;
        QPDFPageObjectHelper helper(page);
        QPDFObjectHandle rotate = helper.getAttribute("/Rotate", false);
        if (rotate.isInteger() && rotate.getIntValue() % 360 != 0) return -1;
        QPDFObjectHandle box = helper.getMediaBox();
        if (!box.isRectangle()) return -1;
        const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
        return std::max(0.0, std::max(r.lly, r.ury) - top.getNumericValue());
    }

    QPDFObjectHandle m_root;
    std::vector<QPDFObjectHandle> m_pages;
    std::map<QPDFObjGen, int> m_pageIndex;
    std::unique_ptr<QPDFNameTreeObjectHelper> m_tree;
};

QPDFObjectHandle DestOf(QPDFObjectHandle item) {
    if (item.hasKey("/Dest")) return item.getKey("/Dest");
    QPDFObjectHandle action = item.getKey("/A");
    if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
        return action.getKey("/D");
    return QPDFObjectHandle::newNull();
}

// Walks /First and /Next; an item seen before ends its chain, so a loop in a
// broken file cannot run forever.
QList<OutlineEntry> ReadItems(QPDFObjectHandle first, DestResolver& dests,
                              std::set<QPDFObjGen>& seen, int depth) {
    QList<OutlineEntry> items;
    if (depth > kMaxOutlineDepth) return items;
    for (QPDFObjectHandle cur = first; cur.isDictionary(); cur = cur.getKey("/Next")) {
        if (cur.isIndirect() && !seen.insert(cur.getObjGen()).second) break;
        OutlineEntry entry;
        entry.title = PlainLine(Utf8Of(cur.getKey("/Title")));
        const Target target = dests.TargetOf(DestOf(cur));
        entry.page = target.page;
        entry.top = target.top;
        entry.children = ReadItems(cur.getKey("/First"), dests, seen, depth + 1);
        items << entry;
    }
    return items;
}

QStringList ReadPageLabels(QPDF& pdf, int pages) {
    QStringList labels;
    QPDFPageLabelDocumentHelper helper(pdf);
    const bool has = helper.hasPageLabels();
    for (int i = 0; i < pages; ++i) {
        QString label;
        if (has) {
            QPDFObjectHandle dict = helper.getLabelForPage(i);
            if (dict.isDictionary()) {
                QPDFObjectHandle style = dict.getKey("/S");
                QPDFObjectHandle start = dict.getKey("/St");
                label = FormatPageLabel(Utf8Of(dict.getKey("/P")),
                                        style.isName()
                                            ? QByteArray::fromStdString(style.getName().substr(1))
                                            : QByteArray(),
                                        start.isInteger() ? int(start.getIntValue()) : 1);
            }
        }
        labels << (label.trimmed().isEmpty() ? QStringLiteral("Page %1").arg(i + 1) : label);
    }
    return labels;
}

// Ends the parse of a content stream at its first text object.
class TextFinder : public QPDFObjectHandle::ParserCallbacks {
public:
    bool found = false;
    void handleObject(QPDFObjectHandle object) override {
        if (object.isOperator() && object.getOperatorValue() == "BT") {
            found = true;
            terminateParsing();
        }
    }
    void handleEOF() override {}
};

// Whether the page draws text: a text object in its content or in that of a
// form it draws. Content that cannot be parsed counts as text.
bool DrawsText(QPDFPageObjectHelper& page) {
    TextFinder finder;
    try {
        page.parseContents(&finder);
        page.forEachFormXObject(true,
                                [&](QPDFObjectHandle& form, QPDFObjectHandle&, const std::string&) {
                                    if (!finder.found)
                                        QPDFPageObjectHelper(form).parseContents(&finder);
                                });
    } catch (const std::exception&) {
        return true;
    }
    return finder.found;
}

}  // namespace

PdfPageCount CountPdfPages(const QString& pdfPath, bool findScans) {
    PdfPageCount count;
    // Only a file: a pipe would never end.
    if (!QFileInfo(pdfPath).isFile()) return count;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(pdfPath).constData());
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (pages.empty()) return count;
        count.pages = int(pages.size());
        if (!findScans) return count;
        for (QPDFPageObjectHelper page : pages)
            if (!DrawsText(page)) ++count.withoutText;
    } catch (const std::exception&) {
        return PdfPageCount();
    }
    return count;
}

QString FormatPageLabel(const QString& prefix, const QByteArray& style, int number) {
    // Roman and letter forms are meaningless below 1 and absurdly long far up.
    const bool usable = number >= 1 && number <= 100000;
    if (style == "D") return prefix + QString::number(number);
    if (usable && (style == "R" || style == "r")) return prefix + Roman(number, style == "R");
    if (usable && (style == "A" || style == "a") && number <= 26 * 100)
        return prefix + Letters(number, style == "A");
    if (!style.isEmpty() && !usable) return prefix + QString::number(number);
    return prefix;
}

PdfFacts ReadPdfFacts(const QString& pdfPath, const QByteArray& password) {
    PdfFacts facts;
    // Opened once, by its bytes, and never blocking on a pipe.
    int error = 0;
    const int fd = OpenRegularFile(pdfPath, &error);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!file) {
        if (fd >= 0) ::close(fd);
        facts.error = QStringLiteral("%1: %2").arg(DisplayPath(pdfPath), SystemErrorText(error));
        return facts;
    }
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(NativePath(pdfPath).constData(), file, true,
                        password.isEmpty() ? nullptr : password.constData());
        facts.title = InfoText(pdf, "/Title");
        facts.author = InfoText(pdf, "/Author");
        facts.pages = int(pdf.getAllPages().size());
        QPDFObjectHandle outlines = pdf.getRoot().getKey("/Outlines");
        if (outlines.isDictionary()) {
            DestResolver dests(pdf);
            std::set<QPDFObjGen> seen;
            facts.outline = ReadItems(outlines.getKey("/First"), dests, seen, 1);
        }
        facts.pageLabels = ReadPageLabels(pdf, facts.pages);
    } catch (const std::exception& e) {
        facts = PdfFacts();
        facts.error = QString::fromLocal8Bit(e.what());
    }
    return facts;
}

}  // namespace lectorix
