#include "pipeline/PdfOutline.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace lectorix {

namespace {

// Deeper nesting than this is a broken or hostile file, not a book.
constexpr int kMaxOutlineDepth = 50;

QString Utf8Of(QPDFObjectHandle value) {
    return value.isString() ? QString::fromStdString(value.getUTF8Value()) : QString();
}

QString InfoText(QPDF& pdf, const char* key) {
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    return info.isDictionary() ? Utf8Of(info.getKey(key)).trimmed() : QString();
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

// Finds the page a destination leads to: an explicit [page /XYZ ...] array, a
// named destination (a name looked up in the catalog's /Dests, a string in the
// /Names /Dests tree), or a dictionary holding either under /D.
class DestResolver {
public:
    explicit DestResolver(QPDF& pdf) : m_root(pdf.getRoot()) {
        const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
        for (size_t i = 0; i < pages.size(); ++i) m_pageIndex.emplace(pages[i].getObjGen(), int(i));
        m_pageCount = int(pages.size());
        QPDFObjectHandle names = m_root.getKey("/Names");
        if (names.isDictionary() && names.getKey("/Dests").isDictionary())
            m_tree = std::make_unique<QPDFNameTreeObjectHelper>(names.getKey("/Dests"), pdf);
    }

    int PageOf(QPDFObjectHandle dest, int hops = 0) {
        if (hops > 8) return -1;  // names that lead to each other
        if (dest.isName()) {
            QPDFObjectHandle dests = m_root.getKey("/Dests");
            return dests.isDictionary() ? PageOf(dests.getKey(dest.getName()), hops + 1) : -1;
        }
        if (dest.isString()) {
            QPDFObjectHandle found;
            if (m_tree && m_tree->findObject(dest.getUTF8Value(), found))
                return PageOf(found, hops + 1);
            return dest.getStringValue() != dest.getUTF8Value() ? -1 : LegacyString(dest, hops);
        }
        if (dest.isDictionary()) return PageOf(dest.getKey("/D"), hops + 1);
        if (!dest.isArray() || dest.getArrayNItems() < 1) return -1;
        QPDFObjectHandle page = dest.getArrayItem(0);
        // Links into other files carry a page number; a few writers use it here too.
        if (page.isInteger()) {
            const long long n = page.getIntValue();
            return n >= 0 && n < m_pageCount ? int(n) : -1;
        }
        const auto it = m_pageIndex.find(page.getObjGen());
        return page.isDictionary() && it != m_pageIndex.end() ? it->second : -1;
    }

private:
    // Old writers put string-named destinations in the catalog's /Dests too.
    int LegacyString(QPDFObjectHandle dest, int hops) {
        QPDFObjectHandle dests = m_root.getKey("/Dests");
        const std::string key = "/" + dest.getStringValue();
        return dests.isDictionary() && dests.hasKey(key) ? PageOf(dests.getKey(key), hops + 1) : -1;
    }

    QPDFObjectHandle m_root;
    std::map<QPDFObjGen, int> m_pageIndex;
    int m_pageCount = 0;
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
        entry.title = Utf8Of(cur.getKey("/Title")).simplified();
        entry.page = dests.PageOf(DestOf(cur));
        entry.children = ReadItems(cur.getKey("/First"), dests, seen, depth + 1);
        items << entry;
    }
    return items;
}

// Entries without a target take the page of the entry after them.
void FillMissingPages(QList<OutlineEntry>& entries) {
    QList<OutlineEntry*> order;
    std::function<void(QList<OutlineEntry>&)> collect = [&](QList<OutlineEntry>& list) {
        for (OutlineEntry& e : list) {
            order << &e;
            collect(e.children);
        }
    };
    collect(entries);
    int next = -1;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if ((*it)->page < 0) (*it)->page = next;
        next = (*it)->page;
    }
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

}  // namespace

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
    QFile file(pdfPath);
    if (!file.open(QIODevice::ReadOnly)) {
        facts.error = QStringLiteral("%1: %2").arg(pdfPath, file.errorString());
        return facts;
    }
    file.close();
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(pdfPath).constData(),
                        password.isEmpty() ? nullptr : password.constData());
        facts.title = InfoText(pdf, "/Title");
        facts.author = InfoText(pdf, "/Author");
        facts.pages = int(pdf.getAllPages().size());
        QPDFObjectHandle outlines = pdf.getRoot().getKey("/Outlines");
        if (outlines.isDictionary()) {
            DestResolver dests(pdf);
            std::set<QPDFObjGen> seen;
            facts.outline = ReadItems(outlines.getKey("/First"), dests, seen, 1);
            FillMissingPages(facts.outline);
        }
        facts.pageLabels = ReadPageLabels(pdf, facts.pages);
    } catch (const std::exception& e) {
        facts = PdfFacts();
        facts.error = QString::fromLocal8Bit(e.what());
    }
    return facts;
}

}  // namespace lectorix
