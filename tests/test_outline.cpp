/*
 * Builds small PDFs with the support fixtures and checks what ReadPdfFacts reports about them: the
 * outline as a tree of titled entries with a page index and a top offset, the Info title and
 * author, one label per page, and an error text for files it cannot read. A second group checks
 * CountPdfPages, which gives the page count and the number of pages without text; in these cases
 * each unreadable input counts as one page of text. Outline tests compare a preorder flattening of
 * the tree with a fixed list, so one comparison checks both order and nesting.
 */
#include "pipeline/PdfOutline.h"
#include "support/PdfFixtures.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <functional>

using namespace lectorix;
using namespace lectorix::test;

namespace {

// Six pages; the outline reaches them through every kind of target.
void AddBookOutline(QPDF& pdf) {
    // The outline below points at pages 0 to 4, so the caller must make at least five pages; every
    // test here makes six.
    const std::vector<Obj> pages = pdf.getAllPages();
    Obj root = pdf.getRoot();
    Obj ch1 = Item(pdf, QStringLiteral("Κεφάλαιο 1"));
    ch1.replaceKey("/Dest", FitDest(pages[0]));
    Obj s11 = Item(pdf, QStringLiteral("Section 1.1"));
    Obj action = Obj::newDictionary();
    action.replaceKey("/S", Name("/GoTo"));
    action.replaceKey("/D", FitDest(pages[1]));
    s11.replaceKey("/A", action);
    Obj s12 = Item(pdf, QStringLiteral("Section 1.2"));
    // A name, resolved through the catalog's /Dests dictionary filled in below, so it lands on
    // page 2.
    s12.replaceKey("/Dest", Name("/sec12"));
    Obj untargeted = Item(pdf, QStringLiteral("Interlude"));
    Obj ch2 = Item(pdf, QStringLiteral("Chapter 2"));
    // A string rather than a name, so it is looked up in the /Names /Dests tree, where "chap2"
    // maps to page 3.
    ch2.replaceKey("/Dest", Obj::newString("chap2"));
    Obj s21 = Item(pdf, QStringLiteral("Section 2.1"));
    // This name's entry is a dictionary whose /D holds the array, not the array itself, and it
    // leads to page 4.
    s21.replaceKey("/Dest", Name("/old"));
    Obj unknown = Item(pdf, QStringLiteral("Missing target"));
    // No key in either table matches this string, so the entry is kept but has page -1.
    unknown.replaceKey("/Dest", Obj::newString("no such name"));
    Obj appendix = Item(pdf, QStringLiteral("Appendix"));

    Obj dests = Obj::newDictionary();
    dests.replaceKey("/sec12", FitDest(pages[2]));
    Obj old = Obj::newDictionary();
    old.replaceKey("/D", FitDest(pages[4]));
    dests.replaceKey("/old", old);
    root.replaceKey("/Dests", pdf.makeIndirectObject(dests));
    Obj tree = Obj::newDictionary();
    // A name tree's /Names array alternates key and value; this one holds a single pair.
    tree.replaceKey("/Names", Obj::newArray({Obj::newString("chap2"), FitDest(pages[3])}));
    Obj names = Obj::newDictionary();
    names.replaceKey("/Dests", pdf.makeIndirectObject(tree));
    root.replaceKey("/Names", names);

    Obj outlines = pdf.makeIndirectObject(Obj::newDictionary());
    outlines.replaceKey("/Type", Name("/Outlines"));
    Link(ch1, {s11, s12});
    Link(ch2, {s21, unknown});
    // Link gets the children in order, and this top-level order is the order of the depth-0 rows
    // of kBookOutline.
    Link(outlines, {ch1, untargeted, ch2, appendix});
    root.replaceKey("/Outlines", outlines);
}

// One outline entry with its nesting depth, so a whole tree can be compared with a flat vector;
// the defaulted operator== compares all three fields.
struct Flat {
    int depth;
    QString title;
    int page;
    bool operator==(const Flat&) const = default;
};
// gtest finds this PrintTo by argument-dependent lookup and uses it to show mismatched rows
// readably.
void PrintTo(const Flat& f, std::ostream* os) {
    *os << f.depth << ' ' << f.title.toStdString() << " @" << f.page;
}

// Depth-first preorder: a parent's row comes before its children's rows, which are written one
// level deeper, so a chapter with one section yields depth 0 and then depth 1.
void Flatten(const QList<OutlineEntry>& entries, int depth, std::vector<Flat>& out) {
    for (const OutlineEntry& e : entries) {
        out.push_back({depth, e.title, e.page});
        Flatten(e.children, depth + 1, out);
    }
}
std::vector<Flat> Flattened(const PdfFacts& facts) {
    std::vector<Flat> out;
    Flatten(facts.outline, 0, out);
    return out;
}

// The expected flattening of AddBookOutline; -1 is the page of an entry that has no target or
// whose target cannot be resolved.
const std::vector<Flat> kBookOutline = {
    {0, QStringLiteral("Κεφάλαιο 1"), 0},
    {1, QStringLiteral("Section 1.1"), 1},      // GoTo action
    {1, QStringLiteral("Section 1.2"), 2},      // name in the catalog's /Dests
    {0, QStringLiteral("Interlude"), -1},       // no target
    {0, QStringLiteral("Chapter 2"), 3},        // string in the /Names /Dests tree
    {1, QStringLiteral("Section 2.1"), 4},      // named dictionary holding /D
    {1, QStringLiteral("Missing target"), -1},  // unknown name, nothing after it has a page
    {0, QStringLiteral("Appendix"), -1},
};

}  // namespace

TEST(PdfOutline, ReadsNestedOutlineWithEveryKindOfTarget) {
    const QString pdf = NewFolder(QStringLiteral("outline")) + QStringLiteral("/book.pdf");
    // MakeEditedPdf writes a six-page PDF shaped by the callback, here with the outline and its
    // name tables.
    MakeEditedPdf(pdf, 6, AddBookOutline);
    const PdfFacts facts = ReadPdfFacts(pdf);
    ASSERT_EQ(facts.error, QString());
    EXPECT_EQ(facts.pages, 6);
    EXPECT_EQ(Flattened(facts), kBookOutline);
    // The file has no /PageLabels, yet a label is still expected for each of the six pages.
    EXPECT_EQ(facts.pageLabels.size(), 6);
}

TEST(PdfOutline, TitleAndAuthorFromInfoIncludingUtf16) {
    const QString dir = NewFolder(QStringLiteral("info"));
    const QString title = QStringLiteral("Żywot Łódzki — część ĄĘ");
    MakeEditedPdf(dir + QStringLiteral("/info.pdf"), 1,
                  [&](QPDF& pdf) { SetInfo(pdf, Utf16String(title), "Jane Doe"); });
    const PdfFacts facts = ReadPdfFacts(dir + QStringLiteral("/info.pdf"));
    ASSERT_EQ(facts.error, QString());
    EXPECT_EQ(facts.title, title);
    EXPECT_EQ(facts.author, QStringLiteral("Jane Doe"));
    // A catalog without /Outlines gives an empty outline, not an error.
    EXPECT_TRUE(facts.outline.isEmpty());

    // A PDF made without Info entries reads without error and with an empty title and author.
    MakePdf(dir + QStringLiteral("/bare.pdf"), {{QStringLiteral("x")}});
    const PdfFacts bare = ReadPdfFacts(dir + QStringLiteral("/bare.pdf"));
    EXPECT_EQ(bare.error, QString());
    EXPECT_EQ(bare.title, QString());
    EXPECT_EQ(bare.author, QString());
}

TEST(PdfOutline, PageLabelsOrPageNumbers) {
    const QString dir = NewFolder(QStringLiteral("labels"));
    MakeEditedPdf(dir + QStringLiteral("/labels.pdf"), 6, [](QPDF& pdf) {
        // Builds one /PageLabels range. /P is left out for an empty prefix and /St for a start of
        // 1, so the reader must supply both defaults.
        const auto range = [](const char* style, const char* prefix, int start) {
            Obj d = Obj::newDictionary();
            d.replaceKey("/S", Name(style));
            if (*prefix) d.replaceKey("/P", Obj::newString(prefix));
            if (start != 1) d.replaceKey("/St", Obj::newInteger(start));
            return d;
        };
        Obj labels = Obj::newDictionary();
        labels.replaceKey(
            "/Nums", Obj::newArray({Obj::newInteger(0), range("/r", "", 1), Obj::newInteger(2),
                                    range("/D", "", 1), Obj::newInteger(4), range("/D", "A-", 7)}));
        pdf.getRoot().replaceKey("/PageLabels", labels);
    });
    const PdfFacts labelled = ReadPdfFacts(dir + QStringLiteral("/labels.pdf"));
    ASSERT_EQ(labelled.error, QString());
    EXPECT_EQ(labelled.pageLabels, (QStringList{"i", "ii", "1", "2", "A-7", "A-8"}));

    MakePdf(dir + QStringLiteral("/plain.pdf"), {{"a"}, {"b"}, {"c"}});
    const PdfFacts plain = ReadPdfFacts(dir + QStringLiteral("/plain.pdf"));
    ASSERT_EQ(plain.error, QString());
    // With no labels in the file, each page is named by its one-based number.
    EXPECT_EQ(plain.pageLabels, (QStringList{"Page 1", "Page 2", "Page 3"}));
    EXPECT_TRUE(plain.outline.isEmpty());
}

// Where each kind of destination points on its page, in points below the
// page's top edge, as pdftotext measures.
TEST(PdfOutline, DestinationsGiveTheirTopBelowThePageEdge) {
    const QString pdf = NewFolder(QStringLiteral("tops")) + QStringLiteral("/tops.pdf");
    struct TopCase {
        const char* title;
        // The elements of the destination array that follow the page reference.
        std::vector<Obj> view;  // after the page
        int page;
        double top;
    };
    const Obj null = Obj::newNull();
    const auto n = [](double v) { return Obj::newReal(v, 2); };
    // The expected tops put the plain pages' top edge at 792: /XYZ at 700 gives 792-700=92, /FitH
    // 500 gives 292, /FitBH 400.5 gives 391.5, and /FitR takes its upper y, 650, giving 142. A
    // destination with no top, /Fit, or a rotated page gives -1, and a point above the page, 900,
    // clamps to 0.
    const std::vector<TopCase> cases = {
        {"xyz", {Name("/XYZ"), n(0), n(700), null}, 0, 92},
        {"xyz without a top", {Name("/XYZ"), null, null, null}, 0, -1},
        {"fith", {Name("/FitH"), n(500)}, 0, 292},
        {"fitbh", {Name("/FitBH"), n(400.5)}, 0, 391.5},
        {"fitr", {Name("/FitR"), n(0), n(0), n(100), n(650)}, 0, 142},
        {"fit", {Name("/Fit")}, 0, -1},
        {"above the page", {Name("/XYZ"), n(0), n(900), null}, 0, 0},
        {"a raised media box", {Name("/XYZ"), n(0), n(800), null}, 1, 92},
        {"a turned page", {Name("/XYZ"), n(0), n(700), null}, 2, -1},
    };
    MakeEditedPdf(pdf, 3, [&](QPDF& pdf) {
        std::vector<Obj> pages = pdf.getAllPages();
        // The box's y values are given high first, but its top is still 892, so /XYZ at 800 gives
        // 892-800=92.
        pages[1].replaceKey("/MediaBox", Obj::newArray({n(0), n(892), n(612), n(100)}));
        pages[2].replaceKey("/Rotate", Obj::newInteger(90));
        std::vector<Obj> items;
        for (const TopCase& c : cases) {
            Obj item = Item(pdf, QString::fromUtf8(c.title));
            // Each destination is the page object followed by the case's view, in the order of a
            // PDF destination array.
            std::vector<Obj> dest{pages[size_t(c.page)]};
            dest.insert(dest.end(), c.view.begin(), c.view.end());
            item.replaceKey("/Dest", Obj::newArray(dest));
            items.push_back(item);
        }
        SetOutline(pdf, items);
    });
    const PdfFacts facts = ReadPdfFacts(pdf);
    ASSERT_EQ(facts.error, QString());
    // Asserted first, so the loop below never indexes past the end of the outline.
    ASSERT_EQ(facts.outline.size(), qsizetype(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(facts.outline[qsizetype(i)].page, cases[i].page) << cases[i].title;
        EXPECT_NEAR(facts.outline[qsizetype(i)].top, cases[i].top, 0.01) << cases[i].title;
    }
}

// Titles are read as one line: a NUL would split a tag's text, and a
// control character means nothing to a listener.
TEST(PdfOutline, TitlesLoseTheirControlCharacters) {
    const QString pdf = NewFolder(QStringLiteral("control")) + QStringLiteral("/control.pdf");
    MakeEditedPdf(pdf, 1, [](QPDF& pdf) {
        Obj item = pdf.makeIndirectObject(Obj::newDictionary());
        // The length is passed so the string keeps its embedded NUL; built from the bare literal,
        // it would end at "Chap". The expectation drops the NUL and \x01 without a trace but turns
        // the \r\n\t run into a single space.
        item.replaceKey("/Title", Obj::newString(std::string("Chap\0ter\x01 1\r\n\tEnd", 17)));
        item.replaceKey("/Dest", FitDest(pdf.getAllPages()[0]));
        SetOutline(pdf, {item});
        // Ten bytes keep the trailing NUL. The bell byte and the NUL both vanish from the title,
        // and \x05 vanishes from the author.
        SetInfo(pdf, Obj::newString(std::string("The\x07 Book\0", 10)), "Ann\x05 Author");
    });
    const PdfFacts facts = ReadPdfFacts(pdf);
    ASSERT_EQ(facts.error, QString());
    ASSERT_EQ(facts.outline.size(), 1);
    EXPECT_EQ(facts.outline[0].title, QStringLiteral("Chapter 1 End"));
    EXPECT_EQ(facts.title, QStringLiteral("The Book"));
    EXPECT_EQ(facts.author, QStringLiteral("Ann Author"));
}

struct LabelCase {
    const char* prefix;
    const char* style;
    int number;
    // The text FormatPageLabel must return for this prefix, style letter and number.
    const char* expected;
};
void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << c.prefix << '/' << c.style << ' ' << c.number << " -> " << c.expected;
}
class PageLabelFormat : public testing::TestWithParam<LabelCase> {};
TEST_P(PageLabelFormat, Formats) {
    const LabelCase& c = GetParam();
    EXPECT_EQ(FormatPageLabel(QString::fromUtf8(c.prefix), c.style, c.number),
              QString::fromUtf8(c.expected));
}
// Upper roman 1994 is M+CM+XC+IV. Letter styles repeat the letter, so 26 is Z and 28, the second
// round's b, is bb. An empty style gives the prefix alone, and 0, which has no roman form, comes
// out as "0".
INSTANTIATE_TEST_SUITE_P(
    Styles, PageLabelFormat,
    testing::Values(LabelCase{"", "D", 12, "12"}, LabelCase{"", "r", 12, "xii"},
                    LabelCase{"", "R", 1994, "MCMXCIV"}, LabelCase{"", "A", 26, "Z"},
                    LabelCase{"", "a", 28, "bb"}, LabelCase{"Anh. ", "A", 1, "Anh. A"},
                    LabelCase{"Cover", "", 3, "Cover"}, LabelCase{"", "r", 0, "0"}));

TEST(PdfOutline, EncryptedPdfWithItsUserPassword) {
    const QString dir = NewFolder(QStringLiteral("locked"));
    const QString plain = dir + QStringLiteral("/plain.pdf");
    // The name holds a space, quotes and ü, so the path must reach the reader intact.
    const QString locked = dir + QStringLiteral("/locked 'ü'.pdf");
    MakeEditedPdf(plain, 6, [](QPDF& pdf) {
        AddBookOutline(pdf);
        SetInfo(pdf, Obj::newUnicodeString("Locked book"), "Someone");
    });
    ASSERT_TRUE(EncryptPdf(plain, locked, QStringLiteral("user pw"), QStringLiteral("owner pw")));

    // Given the user password, the encrypted file yields the same outline and title as the plain
    // one.
    const PdfFacts facts = ReadPdfFacts(locked, "user pw");
    ASSERT_EQ(facts.error, QString());
    EXPECT_EQ(facts.title, QStringLiteral("Locked book"));
    EXPECT_EQ(Flattened(facts), kBookOutline);

    // An empty password and a wrong one are both refused with an error that mentions the password,
    // and nothing is read: no outline and zero pages.
    for (const QByteArray& wrong : {QByteArray(), QByteArray("wrong")}) {
        const PdfFacts refused = ReadPdfFacts(locked, wrong);
        EXPECT_TRUE(refused.error.contains(QStringLiteral("password")))
            << refused.error.toStdString();
        EXPECT_TRUE(refused.outline.isEmpty());
        EXPECT_EQ(refused.pages, 0);
    }
}

TEST(PdfOutline, BadFilesGiveTheirReason) {
    const QString dir = NewFolder(QStringLiteral("bad"));
    // The error must carry the system's message for a missing file.
    const PdfFacts missing = ReadPdfFacts(dir + QStringLiteral("/absent.pdf"));
    EXPECT_TRUE(missing.error.contains(QStringLiteral("No such file or directory")))
        << missing.error.toStdString();

    const QString text = dir + QStringLiteral("/text.pdf");
    WriteFile(text, "just some text, not a PDF at all\n");
    const PdfFacts notPdf = ReadPdfFacts(text);
    EXPECT_FALSE(notPdf.error.isEmpty());
    EXPECT_EQ(notPdf.pages, 0);
    EXPECT_TRUE(notPdf.pageLabels.isEmpty());

    // A folder given as the PDF also yields an error rather than facts.
    const PdfFacts folder = ReadPdfFacts(dir);
    EXPECT_FALSE(folder.error.isEmpty());
}

TEST(PdfOutline, LoopingOutlineEnds) {
    const QString pdf = NewFolder(QStringLiteral("loop")) + QStringLiteral("/loop.pdf");
    MakeEditedPdf(pdf, 2, [](QPDF& pdf) {
        Obj outlines = pdf.makeIndirectObject(Obj::newDictionary());
        Obj a = Item(pdf, QStringLiteral("A"));
        Obj b = Item(pdf, QStringLiteral("B"));
        Link(outlines, {a, b});
        // B's /Next points back to A and A is its own first child, so a naive walk would never
        // end. The expectation lists each item once and gives A no children.
        b.replaceKey("/Next", a);   // siblings in a ring
        a.replaceKey("/First", a);  // an item its own child
        a.replaceKey("/Dest", FitDest(pdf.getAllPages()[1]));
        pdf.getRoot().replaceKey("/Outlines", outlines);
    });
    const PdfFacts facts = ReadPdfFacts(pdf);
    ASSERT_EQ(facts.error, QString());
    EXPECT_EQ(Flattened(facts),
              (std::vector<Flat>{{0, QStringLiteral("A"), 1}, {0, QStringLiteral("B"), -1}}));
}

// ---- Page counts, before any text is read ----

namespace {

// Page 1's text drawn by a form that the page draws.
void TextInAForm(QPDF& pdf) {
    // Moves page 1's drawing into a form XObject that the page only invokes with Do, so a text
    // check must look inside the form to find the text.
    Obj page = pdf.getAllPages()[0];
    Obj form = Obj::newStream(&pdf, "BT /F1 11 Tf 56 740 Td (In a form) Tj ET");
    form.getDict().replaceKey("/Type", Name("/XObject"));
    form.getDict().replaceKey("/Subtype", Name("/Form"));
    form.getDict().replaceKey("/BBox", Obj::newArray({Obj::newInteger(0), Obj::newInteger(0),
                                                      Obj::newInteger(612), Obj::newInteger(792)}));
    // The form gets the page's old resources, which hold the font /F1, before the page's resources
    // are replaced by a dictionary that holds only the form.
    form.getDict().replaceKey("/Resources", page.getKey("/Resources").shallowCopy());
    Obj xobjects = Obj::newDictionary();
    xobjects.replaceKey("/Fm0", form);
    Obj resources = Obj::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", Obj::newStream(&pdf, "q /Fm0 Do Q"));
}

// make builds the file at the given path; pages and withoutText are what CountPdfPages must report
// when it looks for pages without text.
struct CountCase {
    const char* label;
    std::function<void(const QString&)> make;
    int pages;
    int withoutText;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.label;
}

class PageCount : public testing::TestWithParam<CountCase> {};

}  // namespace

TEST_P(PageCount, TellsThePagesAndThoseWithoutText) {
    const QString pdf = NewFolder(QStringLiteral("count")) + QStringLiteral("/some book.pdf");
    GetParam().make(pdf);
    // The default call also reads page content to find the pages without text.
    const PdfPageCount count = CountPdfPages(pdf);
    EXPECT_EQ(count.pages, GetParam().pages);
    EXPECT_EQ(count.withoutText, GetParam().withoutText);
    // Not asked to find the scans, it reads no page's content.
    const PdfPageCount pagesOnly = CountPdfPages(pdf, false);
    EXPECT_EQ(pagesOnly.pages, GetParam().pages);
    EXPECT_EQ(pagesOnly.withoutText, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pdfs, PageCount,
    testing::Values(
        CountCase{"Text",
                  [](const QString& p) {
                      MakePdf(p, {{QStringLiteral("One")},
                                  {QStringLiteral("Two")},
                                  {QStringLiteral("Three")}});
                  },
                  3, 0},
        CountCase{"Scan", [](const QString& p) { MakeScannedPdf(p, 2); }, 2, 2},
        CountCase{"TextAndAScannedPage",
                  [](const QString& p) {
                      // One flag per page; only the second page is made a scan, so one page of
                      // three has no text.
                      MakeScannedPdf(p,
                                     {{QStringLiteral("A page of text.")},
                                      {QStringLiteral("A scanned page.")},
                                      {QStringLiteral("More text.")}},
                                     {false, true, false});
                  },
                  3, 1},
        CountCase{"BlankPage", [](const QString& p) { MakeEmptyPdf(p); }, 1, 1},
        CountCase{"TextInAForm", [](const QString& p) { MakeEditedPdf(p, 2, TextInAForm); }, 2, 0},
        // What cannot be read counts as one page of text.
        CountCase{"Missing", [](const QString&) {}, 1, 0},
        CountCase{"NotAPdf", [](const QString& p) { WriteFile(p, "just some text\n"); }, 1, 0},
        CountCase{"Locked",
                  [](const QString& p) {
                      // Encrypted with a user password that CountPdfPages is not given, so the
                      // file cannot be read and falls under the one-page rule.
                      MakePdf(p + QStringLiteral(".plain"),
                              {{QStringLiteral("One")}, {QStringLiteral("Two")}});
                      EncryptPdf(p + QStringLiteral(".plain"), p, QStringLiteral("user"),
                                 QStringLiteral("owner"));
                  },
                  1, 0},
        CountCase{"Folder", [](const QString& p) { QDir().mkpath(p); }, 1, 0},
        // A pipe is never opened: nothing would ever end it.
        CountCase{"Pipe",
                  [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p), 0600), 0); }, 1,
                  0}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.label); });
