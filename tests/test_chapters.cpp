/*
 * Checks how outline entries or page labels become form-feed marks in the extracted text, and how
 * an entry's heading is found on its page, by its words or by its layout position. It also checks
 * how marks become millisecond times through lame's frames and delays. Whole books converted by
 * lectorix-cli must carry nested CHAP chapters, in one MP3 or split into one MP3 per top-level
 * chapter. Small helpers get table cases, while the book cases build PDFs, run the CLI, decode the
 * MP3 and compare each chapter's start with where speech is actually heard.
 */
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "pipeline/ChapterMarks.h"
#include "pipeline/ChapterTimes.h"
#include "pipeline/Extraction.h"
#include "pipeline/HeadingSearch.h"
#include "pipeline/Mp3Encoder.h"
#include "pipeline/PageCleanup.h"
#include "pipeline/PageLayout.h"
#include "speech/WavWriter.h"
#include "support/Mp3Fixtures.h"
#include "support/PdfFixtures.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <id3v2tag.h>
#include <mpegfile.h>

#include <cstdlib>
#include <cstring>

using namespace lectorix;
using namespace lectorix::test;

namespace {

// --- marks in the text --------------------------------------------------------

// "title@mark" per chapter, nested ones indented.
QStringList Flat(const QList<ChapterNode>& nodes, int depth = 0) {
    // Depth first, each parent before its children, so the list reads in the tree's order: Book@1
    // with a child Road@2 gives "Book@1" then "  Road@2".
    QStringList out;
    for (const ChapterNode& n : nodes) {
        out << QString(depth * 2, u' ') + n.title + u'@' + QString::number(n.mark);
        out << Flat(n.children, depth + 1);
    }
    return out;
}

// `page` is the 0-based page the entry leads to; the cases use -1 for an entry with no page and a
// page past the text's end for one that leads nowhere.
OutlineEntry Entry(const char* title, int page, QList<OutlineEntry> children = {}) {
    return {QString::fromUtf8(title), page, std::move(children)};
}

// One call of PlaceChapterMarks: the text written before it, the PDF facts it reads, and what the
// rewritten text, chapter tree and start mark must then be.
struct MarkCase {
    const char* name;
    const char* text;
    QList<OutlineEntry> outline;
    QStringList labels;
    // Marks are numbered on from this: with 7, the start mark is 7 and the first chapter gets 8.
    int firstMark;
    bool chapters;
    const char* expectedText;
    QStringList expectedChapters;
    // The start mark's number, expected to be -1 when no chapters are asked for.
    int startMark;
};
// gtest prints a parameter with this in test names and failures, instead of dumping the struct's
// bytes.
void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkTest : public testing::TestWithParam<MarkCase> {};

TEST_P(MarkTest, PlacesAMarkWhereEachChapterBegins) {
    const MarkCase& c = GetParam();
    const QString path = NewFolder(QStringLiteral("marks")) + QStringLiteral("/output.txt");
    WriteFile(path, QByteArray(c.text));
    PdfFacts facts;
    facts.outline = c.outline;
    facts.pageLabels = c.labels;
    // Rewrites the file in place; the page ends it was given go, and each form feed left in it is
    // a mark.
    const MarkedText marked = PlaceChapterMarks(path, facts, c.firstMark, c.chapters);
    ASSERT_TRUE(marked.ok()) << marked.reason().toStdString();
    EXPECT_EQ(ReadFile(path), QByteArray(c.expectedText));
    EXPECT_EQ(Flat(marked.chapters), c.expectedChapters);
    EXPECT_EQ(marked.startMark, c.startMark);
    // Every form feed in the expected text is a mark, the start mark included, so the count must
    // match exactly.
    EXPECT_EQ(marked.marks, QString::fromUtf8(c.expectedText).count(u'\f'));
}

// In each expected text the first form feed is the start mark, and the rest are the chapters'
// marks in text order. In the first case, the page labelled "iii" holds only a space, so it gets
// no chapter, and "1" takes mark 3. In the third case "Gamma" occurs only inside a line and falls
// back to its page's start, so it takes mark 2 before "Part Two", whose heading is further down
// the page.
INSTANTIATE_TEST_SUITE_P(
    Chapters, MarkTest,
    testing::Values(
        MarkCase{"a chapter per page that has words, titled with its label",
                 "One.\n\fTwo.\n\f \n\fFour.\n\f",
                 {},
                 {"i", "ii", "iii", "1"},
                 0,
                 true,
                 "\f\fOne.\n\fTwo.\n \n\fFour.\n",
                 {"i@1", "ii@2", "1@3"},
                 0},
        MarkCase{"pages numbered when the PDF gives no labels; marks counted on",
                 "One.\n\fTwo.\n\f",
                 {},
                 {},
                 7,
                 true,
                 "\f\fOne.\n\fTwo.\n",
                 {"Page 1@8", "Page 2@9"},
                 7},
        MarkCase{"an entry begins at the line its title begins, else at its page",
                 "Alpha text.\n\fIntro text here.\n  Part  two\nsee Gamma here.\n\f",
                 {Entry("Alpha", 0), Entry("Part Two", 1), Entry("Gamma", 1)},
                 {},
                 0,
                 true,
                 "\f\fAlpha text.\n\fIntro text here.\n  \fPart  two\nsee Gamma here.\n",
                 {"Alpha@1", "Part Two@3", "Gamma@2"},
                 0},
        MarkCase{"nested entries; a title across two lines; a page the text never reaches",
                 "Front.\n\fThe Long\nRoad home.\n\fEnd.\n\f",
                 {Entry("Book", 0, {Entry("The Long Road", 1), Entry("Lost", 9)}),
                  Entry("Gone", 9, {Entry("Kept", 2)})},
                 {},
                 0,
                 true,
                 "\f\fFront.\n\fThe Long\nRoad home.\n\fEnd.\n",
                 {"Book@1", "  The Long Road@2", "Kept@3"},
                 0},
        MarkCase{"entries on one place keep the outline's order; a page begun inside a word",
                 "Intro and exam\fple of text.\f",
                 {Entry("Part", 1, {Entry("Chapter", 1)})},
                 {},
                 0,
                 true,
                 "\fIntro and exam\f\fple of text.",
                 {"Part@1", "  Chapter@2"},
                 0},
        MarkCase{"without chapters the page ends go and nothing is marked",
                 "One.\n\fTwo.\n\f",
                 {Entry("One", 0)},
                 {},
                 0,
                 false,
                 "One.\nTwo.\n",
                 {},
                 -1},
        MarkCase{"an entry without a page gives its place to its children; an untitled one "
                 "gets its number",
                 "Front.\n\fOne.\n\fTwo.\n\f",
                 {Entry("Front", 0), Entry("Lost", -1, {Entry("", 1), Entry("Two", 2)})},
                 {},
                 0,
                 true,
                 "\f\fFront.\n\fOne.\n\fTwo.\n",
                 {"Front@1", "Chapter 2@2", "Two@3"},
                 0},
        MarkCase{"two entries of one title on a page take a heading each",
                 "Front.\n\fExercises\nOne.\nExercises\nTwo.\n\f",
                 {Entry("Front", 0), Entry("Exercises", 1), Entry("Exercises", 1)},
                 {},
                 0,
                 true,
                 "\f\fFront.\n\fExercises\nOne.\n\fExercises\nTwo.\n",
                 {"Front@1", "Exercises@2", "Exercises@3"},
                 0},
        MarkCase{"a text without page ends is one page",
                 "Only text.\n",
                 {},
                 {},
                 0,
                 true,
                 "\f\fOnly text.\n",
                 {"Page 1@1"},
                 0}));

// --- where a title stands on its page ----------------------------------------

struct TitleCase {
    const char* name;
    // The second page's text, written after "Front.\n\f" and before a closing form feed.
    const char* page;
    // The outline entry's title, sought on that page.
    const char* title;
    const char* marked;  // the page with "|" where the chapter begins
};
void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << c.name;
}

class TitleSearch : public testing::TestWithParam<TitleCase> {};

// The entry leads to the second page; the mark shows where its chapter begins.
TEST_P(TitleSearch, TheChapterBeginsAtItsHeading) {
    const TitleCase& c = GetParam();
    const QString path = NewFolder(QStringLiteral("titles")) + QStringLiteral("/output.txt");
    // "Front" takes the first page, so the entry under test always gets mark 2 and the text holds
    // 3 marks with the start mark.
    WriteFile(path, "Front.\n\f" + QByteArray(c.page) + "\f");
    PdfFacts facts;
    facts.outline = {Entry("Front", 0), Entry(c.title, 1)};
    const MarkedText marked = PlaceChapterMarks(path, facts, 0);
    ASSERT_TRUE(marked.ok()) << marked.reason().toStdString();
    EXPECT_EQ(QString::fromUtf8(ReadFile(path)),
              QStringLiteral("\f\fFront.\n") + QString::fromUtf8(c.marked).replace(u'|', u'\f'));
    EXPECT_EQ(marked.marks, 3);
}

// The first group finds headings behind numbering of many kinds, and a title split over two lines.
// A line holding only the heading wins over a table-of-contents line. When the title appears only
// inside running text, after a word that numbers nothing, or as part of a longer word, the chapter
// starts at the page's start.
INSTANTIATE_TEST_SUITE_P(
    Chapters, TitleSearch,
    testing::Values(
        TitleCase{"alone on its line", "Intro.\nThe Storm\nBody.\n", "The Storm",
                  "Intro.\n|The Storm\nBody.\n"},
        TitleCase{"after a number and a dot, text running on",
                  "Intro.\n2. Grant of Copyright License. Subject to\nthe terms.\n",
                  "Grant of Copyright License",
                  "Intro.\n|2. Grant of Copyright License. Subject to\nthe terms.\n"},
        TitleCase{"a section number", "Intro.\n2.1 Scope and Purpose\nBody.\n", "Scope and Purpose",
                  "Intro.\n|2.1 Scope and Purpose\nBody.\n"},
        TitleCase{"a roman number", "Intro.\nIII. Results\nBody.\n", "Results",
                  "Intro.\n|III. Results\nBody.\n"},
        TitleCase{"a letter", "Intro.\nA. Sources\nBody.\n", "Sources",
                  "Intro.\n|A. Sources\nBody.\n"},
        TitleCase{"a letter in brackets", "Intro.\n(b) Fees\nBody.\n", "Fees",
                  "Intro.\n|(b) Fees\nBody.\n"},
        TitleCase{"Chapter N", "Intro.\nChapter 3: The Storm\nBody.\n", "The Storm",
                  "Intro.\n|Chapter 3: The Storm\nBody.\n"},
        TitleCase{"Chapter N on the line above", "Intro.\nChapter 3\nThe Storm\nBody.\n",
                  "The Storm", "Intro.\n|Chapter 3\nThe Storm\nBody.\n"},
        TitleCase{"Part and a roman number", "Intro.\nPart IV \u2014 Endings\nBody.\n", "Endings",
                  "Intro.\n|Part IV \u2014 Endings\nBody.\n"},
        TitleCase{"a section sign", "Intro.\n\u00a7 4 Payment\nBody.\n", "Payment",
                  "Intro.\n|\u00a7 4 Payment\nBody.\n"},
        TitleCase{"the title numbered otherwise than the text", "Intro.\n4 Payment\nBody.\n",
                  "Chapter 4: Payment", "Intro.\n|4 Payment\nBody.\n"},
        TitleCase{"the title with the text's number", "Intro.\n4. Payment\nBody.\n", "4. Payment",
                  "Intro.\n|4. Payment\nBody.\n"},
        TitleCase{"split across two lines", "Intro.\n7. Limitation of\nLiability. We are\n",
                  "Limitation of Liability", "Intro.\n|7. Limitation of\nLiability. We are\n"},
        TitleCase{"case, spaces and quotes aside", "Intro.\n  what's  NEW\nBody.\n",
                  "What\u2019s New?", "Intro.\n  |what's  NEW\nBody.\n"},
        TitleCase{"twice: the line that holds nothing else",
                  "Contents\nDefinitions 1\nGrant of License 2\n1. Definitions\nWords.\n",
                  "Definitions",
                  "Contents\nDefinitions 1\nGrant of License 2\n|1. Definitions\nWords.\n"},
        TitleCase{"twice, both alone: the first", "Summary\nText.\nSummary\nMore.\n", "Summary",
                  "|Summary\nText.\nSummary\nMore.\n"},
        TitleCase{"absent: the page's start", "Intro.\nNothing here.\n", "Payment",
                  "|Intro.\nNothing here.\n"},
        TitleCase{"only inside a line", "We grant you a license.\n", "License",
                  "|We grant you a license.\n"},
        TitleCase{"after a word that numbers nothing", "Intro.\nThe Grant of Copyright License\n",
                  "Grant of Copyright License", "|Intro.\nThe Grant of Copyright License\n"},
        TitleCase{"a lone letter without its dot", "Intro.\nA Journey\n", "Journey",
                  "|Intro.\nA Journey\n"},
        TitleCase{"part of a longer word", "Intro.\nArticle 5\n", "Art", "|Intro.\nArticle 5\n"},
        TitleCase{"nothing to look for", "Intro.\n- -\n", "- -", "|Intro.\n- -\n"}));

TEST(NumberingPrefix, TellsAHeadingsNumberFromWords) {
    // Digits with dots, roman numerals, single letters with a dot or brackets, and words such as
    // "Chapter" or "Part" followed by a number all count as numbering.
    for (const char* yes : {"2", "2.", "2.1", "2.1.3.", "III.", "iv", "A.", "b)", "(c)", "[12]",
                            "Chapter 3", "Chapter 3:", "Part IV \u2014", "Appendix B", "Art. 5",
                            "\u00a7 4", "\u00a7\u00a712", "Kapitel 12 -"})
        EXPECT_TRUE(IsNumberingPrefix(QString::fromUtf8(yes))) << yes;
    // A lone letter or a word without a number is text, as are a comma between digits, a double
    // dot, an unclosed bracket and an overly long word before a number.
    for (const char* no : {"", "The", "A", "Chapter", "Chapter Three", "2,5", "1..2", "on 3 days",
                           "Anextraordinarilylongword 5", "Mix", "(c"})
        EXPECT_FALSE(IsNumberingPrefix(QString::fromUtf8(no))) << no;
}

// --- where the lines of a page stand ------------------------------------------

// A destination whose view begins 3 points above line `line` (0-based) of a
// page that MakePdf wrote: its lines stand 14 points apart from 740 down.
Obj LineDest(Obj page, int line) {
    return Obj::newArray({page, Name("/XYZ"), Obj::newInteger(0),
                          Obj::newReal(740.0 - 14 * line + 11, 1), Obj::newNull()});
}

// The text and the layout of a PDF as the conversion gets them: pdftotext's
// text, cleaned up, and its -bbox-layout beside it.
struct Extracted {
    // Both members are paths of files written beside the PDF, not their contents.
    QString text;
    QString layout;
};
// Runs the same steps as the conversion: pdftotext into raw.txt, the page clean-up into
// output.txt, and then the -bbox-layout run into output.layout. EXPECT rather than ASSERT lets the
// helper return a value, while a failed step still fails the test.
Extracted Extract(const QString& pdf) {
    const QString folder = GetFolderPart(pdf);
    const Extracted e{folder + QStringLiteral("/output.txt"),
                      folder + QStringLiteral("/output.layout")};
    const QString raw = folder + QStringLiteral("/raw.txt");
    EXPECT_EQ(RunTool(QStringLiteral("pdftotext"), PdftotextArguments(pdf, raw)), 0);
    const CleanupOutcome cleaned = CleanUpPages(raw, e.text);
    EXPECT_TRUE(cleaned.ok()) << cleaned.reason().toStdString();
    const Command layout = BboxLayoutCommand(QStringLiteral("pdftotext"), pdf, e.layout);
    EXPECT_EQ(RunTool(layout.program, layout.arguments), 0);
    return e;
}

TEST(PageLayout, ReadsTheLinesOfEachPageWhereTheyStand) {
    const QString folder = NewFolder(QStringLiteral("layout"));
    // A name that begins with "-" and holds quotes and a non-ASCII letter: the "--" in the
    // arguments must keep pdftotext from reading it as an option.
    const QString pdf = folder + QStringLiteral("/-a book \"\u00e9\".pdf");
    MakePdf(pdf, {{QStringLiteral("First line"), QStringLiteral("Fish & <chips>"),
                   QStringLiteral("Third  one")},
                  {QStringLiteral("Other page")}});
    const QString out = folder + QStringLiteral("/layout.xhtml");
    const Command c = BboxLayoutCommand(QStringLiteral("/usr/bin/pdftotext"), pdf, out);
    EXPECT_EQ(c.program, QStringLiteral("/usr/bin/pdftotext"));
    EXPECT_EQ(c.arguments,
              (QStringList{QStringLiteral("-bbox-layout"), QStringLiteral("--"), pdf, out}));
    ASSERT_EQ(RunTool(c.program, c.arguments), 0);

    // Keyed by 0-based page index, each page's lines in their order on the page.
    const QHash<int, QList<LayoutLine>> all = ReadLayoutLines(out);
    ASSERT_EQ(all.size(), 2);
    const QList<LayoutLine>& first = all[0];
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0].words, QStringLiteral("First line"));
    EXPECT_EQ(first[1].words, QStringLiteral("Fish & <chips>"));
    // The two spaces of "Third  one" come back as one, since words are joined with single spaces.
    EXPECT_EQ(first[2].words, QStringLiteral("Third one"));
    for (int i = 0; i < 3; ++i) {
        // 11-point Helvetica on baselines 52, 66 and 80 points below the top.
        EXPECT_NEAR(first[i].top, 44.1 + 14 * i, 0.5);
        // Tops and bottoms are measured in points down from the page's top edge; each next line
        // adds 14 to both.
        EXPECT_NEAR(first[i].bottom, 54.3 + 14 * i, 0.5);
    }
    EXPECT_EQ(all[1].size(), 1);

    // Only the pages asked for are read; a page the file does not hold, here 7, is simply absent.
    const QHash<int, QList<LayoutLine>> second = ReadLayoutLines(out, {1, 7});
    EXPECT_EQ(second.keys(), QList<int>{1});
    // A missing file gives an empty result rather than an error.
    EXPECT_TRUE(ReadLayoutLines(folder + QStringLiteral("/none.xhtml")).isEmpty());
    // A file cut short (a full disk, a killed run) still gives what it holds.
    const QByteArray whole = ReadFile(out);
    // Cut just before the second page's words: the first page is whole, so all three of its lines
    // are still read.
    WriteFile(out, whole.left(whole.indexOf("Other")));
    EXPECT_EQ(ReadLayoutLines(out).value(0).size(), 3);
    // Text that is not XML at all gives nothing.
    WriteFile(out, "not xml at all < & >");
    EXPECT_TRUE(ReadLayoutLines(out).isEmpty());
}

TEST(PageLayout, TheLinesAViewShowsFirst) {
    const QList<LayoutLine> lines{{30, 38, QStringLiteral("c")},
                                  {10, 18, QStringLiteral("a")},
                                  {20, 28, QStringLiteral("b")},
                                  {20, 28, QStringLiteral("b2")}};
    // Indexes ordered by top, ties kept in list order ("b" before "b2"); a view that begins above
    // or inside the first line's upper part keeps that line.
    EXPECT_EQ(LinesBelow(lines, 0), (QList<int>{1, 2, 3, 0}));
    EXPECT_EQ(LinesBelow(lines, 16), (QList<int>{1, 2, 3, 0}));
    // A line that reaches into the view only by its descenders is the one above.
    EXPECT_EQ(LinesBelow(lines, 17.5), (QList<int>{2, 3, 0}));
    // A view that begins below every line shows none of them.
    EXPECT_EQ(LinesBelow(lines, 40), QList<int>{});
}

// A page whose headings the outline names, and one whose heading it does not.
const QList<QStringList> kPlacedPages{
    {QStringLiteral("Front matter.")},
    {QStringLiteral("Contents of this part"), QStringLiteral("Results 4"),
     QStringLiteral("The first part of the story."), QStringLiteral("Results"),
     QStringLiteral("It went well."), QStringLiteral("More words here."), QStringLiteral("Results"),
     QStringLiteral("The end of it.")}};

// "Results" points at the line above its heading and must move down to the heading. "Unnamed Part"
// points at "More words here.", a line the text never titles, so only its position can place it.
// The second "Results" points at the second heading itself.
void AddPlacedOutline(QPDF& pdf) {
    const std::vector<Obj> pages = pdf.getAllPages();
    Obj front = Item(pdf, QStringLiteral("Front"));
    front.replaceKey("/Dest", FitDest(pages[0]));
    Obj part = Item(pdf, QStringLiteral("Part Two"));
    part.replaceKey("/Dest", Obj::newArray({pages[1], Name("/Fit")}));
    Obj results = Item(pdf, QStringLiteral("Results"));
    results.replaceKey("/Dest", LineDest(pages[1], 2));  // a line above its heading
    Obj unnamed = Item(pdf, QStringLiteral("Unnamed Part"));
    unnamed.replaceKey("/Dest", LineDest(pages[1], 5));
    Obj again = Item(pdf, QStringLiteral("Results"));
    again.replaceKey("/Dest", LineDest(pages[1], 6));
    Link(part, {results, unnamed, again});
    SetOutline(pdf, {front, part});
}

TEST(PlacedChapters, AnEntryBeginsAtTheHeadingBelowItsPlaceElseAtThePlace) {
    const QString pdf = NewFolder(QStringLiteral("placed")) + QStringLiteral("/book.pdf");
    MakeEditedPdf(pdf, kPlacedPages, AddPlacedOutline);
    const PdfFacts facts = ReadPdfFacts(pdf);
    ASSERT_EQ(facts.error, QString());
    const Extracted e = Extract(pdf);
    const QByteArray text = ReadFile(e.text);

    // With the layout, each entry is placed by its position on the page. "Part Two" and its /Fit
    // destination take the page's start, and "Unnamed Part" starts at "More words here.". Each
    // "Results" starts at the heading at or below its place, never at the contents line "Results
    // 4".
    MarkedText marked = PlaceChapterMarks(e.text, facts, 0, true, e.layout);
    ASSERT_TRUE(marked.ok()) << marked.reason().toStdString();
    EXPECT_EQ(QString::fromUtf8(ReadFile(e.text)),
              "\f\fFront matter.\n\n\fContents of this part\nResults 4\nThe first part of the "
              "story.\n\fResults\nIt went well.\n\fMore words here.\n\fResults\nThe end of it.\n");
    EXPECT_EQ(Flat(marked.chapters), (QStringList{"Front@1", "Part Two@2", "  Results@3",
                                                  "  Unnamed Part@4", "  Results@5"}));

    // Without positions the nameless part begins with its page; each
    // "Results" still finds a heading of its own.
    WriteFile(e.text, text);
    // Without a layout, marks are numbered in text order while the tree keeps the outline's order.
    // "Unnamed Part" falls back to its page's start and so takes mark 3 beside "Part Two", before
    // the first "Results" heading, which takes mark 4.
    marked = PlaceChapterMarks(e.text, facts, 0, true);
    ASSERT_TRUE(marked.ok());
    EXPECT_EQ(QString::fromUtf8(ReadFile(e.text)),
              "\f\fFront matter.\n\n\f\fContents of this part\nResults 4\nThe first part of the "
              "story.\n\fResults\nIt went well.\nMore words here.\n\fResults\nThe end of it.\n");
    EXPECT_EQ(Flat(marked.chapters), (QStringList{"Front@1", "Part Two@2", "  Results@4",
                                                  "  Unnamed Part@3", "  Results@5"}));

    // A layout that cannot be read tells nothing: the same as none.
    for (const QByteArray& broken : {QByteArray("<doc><page><line yMin="), QByteArray()}) {
        WriteFile(e.text, text);
        WriteFile(e.layout, broken);
        ASSERT_TRUE(PlaceChapterMarks(e.text, facts, 0, true, e.layout).ok());
        EXPECT_EQ(ReadFile(e.text).count('\f'), 6);
        EXPECT_TRUE(ReadFile(e.text).contains("story.\n\fResults\nIt went well.\nMore"));
    }
}

// A licence whose outline names its numbered sections without their numbers.
const QStringList kSections{QStringLiteral("Definitions"),
                            QStringLiteral("Grant of Copyright License"),
                            QStringLiteral("Grant of Patent License"),
                            QStringLiteral("Redistribution"),
                            QStringLiteral("Submission of Contributions"),
                            QStringLiteral("Trademarks"),
                            QStringLiteral("Disclaimer of Warranty"),
                            QStringLiteral("Limitation of Liability")};

// Eight numbered sections on five pages, with two on each of pages 1, 3 and 4. Each heading runs
// on into its section's text, and each outline entry leads only to its whole page, so the words of
// the heading alone must tell two sections on one page apart.
void MakeLicence(const QString& path) {
    const QList<int> pageOf{0, 1, 1, 2, 3, 3, 4, 4};
    QList<QStringList> pages(5);
    pages[0] << QStringLiteral("The Licence") << QStringLiteral("Terms and conditions of use.");
    for (int i = 0; i < kSections.size(); ++i) {
        QStringList& page = pages[pageOf[i]];
        page << QStringLiteral("%1. %2. The words of this section begin here and")
                    .arg(i + 1)
                    .arg(kSections[i]);
        page << QStringLiteral("run on over a second line of the page.");
    }
    MakeEditedPdf(path, pages, [&pageOf](QPDF& pdf) {
        const std::vector<Obj> pdfPages = pdf.getAllPages();
        std::vector<Obj> items;
        for (int i = 0; i < kSections.size(); ++i) {
            items.push_back(Item(pdf, kSections[i]));
            // pageOf gives the 0-based page; the cast is needed to index the std::vector.
            items.back().replaceKey("/Dest", FitDest(pdfPages[size_t(pageOf[i])]));
        }
        SetOutline(pdf, items);
    });
}

TEST(PlacedChapters, NumberedSectionsBeginAtTheirHeadings) {
    const QString pdf = NewFolder(QStringLiteral("licence")) + QStringLiteral("/licence.pdf");
    MakeLicence(pdf);
    const Extracted e = Extract(pdf);
    const MarkedText marked = PlaceChapterMarks(e.text, ReadPdfFacts(pdf), 0, true, e.layout);
    ASSERT_TRUE(marked.ok()) << marked.reason().toStdString();
    ASSERT_EQ(marked.chapters.size(), kSections.size());
    // Each mark stands right before its section's number: none shares a place.
    const QStringList pieces = QString::fromUtf8(ReadFile(e.text)).split(u'\f');
    // Split on form feeds: an empty piece before the start mark, then the title lines before the
    // first section's mark, then one piece per section. That makes 1 + 1 + 8 = 10 pieces, which
    // fails if any two marks share a place.
    ASSERT_EQ(pieces.size(), 1 + 1 + kSections.size());
    for (int i = 0; i < kSections.size(); ++i) {
        EXPECT_EQ(marked.chapters[i].title, kSections[i]);
        EXPECT_EQ(marked.chapters[i].mark, i + 1);
        EXPECT_TRUE(
            pieces[i + 2].startsWith(QStringLiteral("%1. %2.").arg(i + 1).arg(kSections[i])))
            << pieces[i + 2].toStdString();
    }
}

// --- times -------------------------------------------------------------------

TEST(ChapterTimes, NestedChaptersEndWhereTheNextOneOutsideThemBegins) {
    // Each node holds a title, the number of its mark and its children.
    const QList<ChapterNode> nodes{
        {QStringLiteral("Book 1"), 0, {{QStringLiteral("A"), 1, {}}, {QStringLiteral("B"), 2, {}}}},
        {QStringLiteral("Book 2"), 3, {{QStringLiteral("C"), 4, {}}}}};
    // The list gives the time of each mark by its number. Book 1 and A take mark 0 and mark 1,
    // both at 0 ms, B starts at 500, Book 2 at 900 and C at 1000. B ends at 900, where Book 2
    // begins, and not at 1000, since C lies inside Book 2. Book 2 and C end at the 2000 ms the
    // call is given.
    const QList<Mp3Chapter> chapters = ChaptersAt(nodes, {0, 0, 500, 900, 1000}, 2000);
    const QList<Mp3Chapter> expected{
        {QStringLiteral("Book 1"),
         0,
         900,
         {{QStringLiteral("A"), 0, 500, {}}, {QStringLiteral("B"), 500, 900, {}}}},
        {QStringLiteral("Book 2"), 900, 2000, {{QStringLiteral("C"), 1000, 2000, {}}}}};
    EXPECT_EQ(chapters, expected);
    // A mark that was never heard gives no chapters rather than wrong ones.
    EXPECT_TRUE(ChaptersAt(nodes, {0, 0, 500}, 2000).isEmpty());
}

TEST(ChapterTimes, ClockAddsEachChunksFramesAndTheEncodersDelay) {
    ChapterClock clock;
    // A chunk's marks, as sample offsets within the chunk, and the samples its MP3 frames hold.
    clock.addChunk({0, 22050}, 576 * 100);
    clock.addChunk({11025}, 576 * 50);
    const qint64 delay = kLameEncoderDelay;
    // A later chunk's marks are offset by the earlier chunks' frame samples (576 * 100), not by
    // their WAV length, and every mark is shifted by the encoder's delay; integer division
    // truncates. Leaving the delay aside, 22050 samples give 1000 ms.
    EXPECT_EQ(clock.markMs(), (QList<qint64>{delay * 1000 / 22050, (22050 + delay) * 1000 / 22050,
                                             (576 * 100 + 11025 + delay) * 1000 / 22050}));
    // The end is the frames of all chunks, 576 * 150 samples, less what the decoder keeps back.
    EXPECT_EQ(clock.endMs(), (576 * 150 - kMp3DecoderDelay) * 1000 / 22050);
}

// lame's delay and the frame count, checked against lame itself: a click one
// second into a WAV is heard where the clock puts it, and the frames hold
// what a decoder gives plus its own delay.
TEST(ChapterTimes, LameDelayAndFrameSamplesAreWhatLameDoes) {
    const QString folder = NewFolder(QStringLiteral("lame delay"));
    const QString wav = folder + QStringLiteral("/click.wav");
    const QString mp3 = folder + QStringLiteral("/click.mp3");
    {
        WavWriter writer(wav);
        // Two seconds of silence plus 123 samples, so the length is no multiple of a frame. The
        // click is 40 samples at 22,050, switching between +20000 and -20000 every 4 samples.
        std::vector<short> samples(44100 + 123, 0);
        for (int k = 0; k < 40; ++k) samples[22050 + k] = (k / 4) % 2 ? -20000 : 20000;
        ASSERT_TRUE(writer.take(samples.data(), int(samples.size())));
        writer.finish();
    }
    PrepareTool(Tool::Lame);
    const Command encode = WAVToMP3Command(wav, mp3);
    ASSERT_EQ(RunTool(encode.program, encode.arguments), 0);
    QByteArray decoded;
    const WavInfo info = DecodeMp3(mp3, &decoded);
    ASSERT_TRUE(info.valid);
    // The samples of all MP3 frames the file holds, which must come in whole 576-sample granules.
    const qint64 frameSamples = Mp3FrameSamples(mp3);
    EXPECT_EQ(frameSamples % 576, 0);
    // The decoder gives back the frames' samples less its own delay, at 2 bytes per 16-bit mono
    // sample.
    EXPECT_EQ(frameSamples - kMp3DecoderDelay, info.dataBytes / 2);
    // The PCM is the tail of the decoded WAV: its last dataBytes bytes, after the header.
    const auto* pcm =
        reinterpret_cast<const short*>(decoded.constData() + decoded.size() - info.dataBytes);
    qint64 loud = 0;
    while (loud < info.dataBytes / 2 && std::abs(pcm[loud]) < 5000) ++loud;
    // The click is heard one second in, shifted by the encoder delay, to within 16 samples.
    EXPECT_NEAR(double(loud), 22050.0 + kLameEncoderDelay, 16.0);

    QString why;
    // A missing file gives -1 and a reason, and a file that is not an MP3 also gives -1.
    EXPECT_EQ(Mp3FrameSamples(folder + QStringLiteral("/none.mp3"), &why), -1);
    EXPECT_FALSE(why.isEmpty());
    WriteFile(folder + QStringLiteral("/text.mp3"), "not an mp3 at all");
    EXPECT_EQ(Mp3FrameSamples(folder + QStringLiteral("/text.mp3")), -1);
}

// --- the speech helper --------------------------------------------------------

QList<qint64> SpeakWithMarks(const QString& folder, const QString& name, const QByteArray& text,
                             qint64* samples = nullptr, const QString& voice = {}) {
    // Each form feed in `text` is a mark. The helper writes the samples at which it reached each
    // mark into the .marks file, one number per line, and the parsing below skips empty lines.
    const QString txt = folder + u'/' + name + QStringLiteral(".txt");
    const QString wav = folder + u'/' + name + QStringLiteral(".wav");
    const QString marks = folder + u'/' + name + QStringLiteral(".marks");
    WriteFile(txt, text);
    QByteArray err;
    QStringList args{QStringLiteral("--wav"), wav, QStringLiteral("--marks"), marks};
    // An empty voice leaves the helper's default voice.
    if (!voice.isEmpty()) args << QStringLiteral("--voice") << voice;
    EXPECT_EQ(RunTool(BinDir() + QStringLiteral("/lectorix-speak"),
                      args << QStringLiteral("--") << txt, nullptr, &err),
              0)
        << err.constData();
    // 16-bit mono, so 2 bytes per sample.
    if (samples) *samples = ReadWavInfo(wav).dataBytes / 2;
    QList<qint64> found;
    for (const QByteArray& line : ReadFile(marks).split('\n'))
        if (!line.isEmpty()) found << line.toLongLong();
    return found;
}

// The samples of a WAV the speech helper wrote up to the end of its last
// sound: what is heard of it.
qint64 HeardSamples(const QString& wav) {
    const QByteArray bytes = ReadFile(wav);
    // The first "data" in the file is taken for the PCM chunk; 8 bytes skip its name and size.
    const qsizetype data = bytes.indexOf("data");
    if (data < 0) return 0;
    const auto* samples = reinterpret_cast<const qint16*>(bytes.constData() + data + 8);
    qint64 heard = 0;
    for (qint64 i = 0; i < (bytes.size() - data - 8) / 2; ++i)
        if (std::abs(int(samples[i])) >= 200) heard = i + 1;
    return heard;
}

// espeak-ng tells where it reaches each mark. flite speaks the text between
// marks apart and counts the samples, without its own silence at a mark, so
// marks are hardly heard with either.
class SpeechMarks : public testing::TestWithParam<const char*> {};

TEST_P(SpeechMarks, EachMarkIsWhereTheTextAfterItBeginsToBeHeard) {
    const QString voice = QString::fromUtf8(GetParam());
    // A non-empty parameter selects flite, which speaks the text between marks apart.
    const bool apart = !voice.isEmpty();
    const QString folder = NewFolder(QStringLiteral("speech marks"));
    const QByteArray first = "the river ran past the old mill all through the summer. ";
    const QByteArray second = "then the autumn came, and the wheel stood still. ";
    const QByteArray last = "and that was all.";
    qint64 total = 0;
    const QList<qint64> marks =
        SpeakWithMarks(folder, QStringLiteral("all"),
                       "\f" + first + "\f" + second + "\f\f" + last + "\f", &total, voice);
    // Five marks: one at the very start, one after each sentence, two with nothing between them
    // and one at the end. Those two must fall on the same sample, and the last cannot pass the
    // WAV's end.
    ASSERT_EQ(marks.size(), 5);
    EXPECT_EQ(marks[0], 0);
    EXPECT_EQ(marks[2], marks[3]);
    EXPECT_LE(marks[4], total);
    // Spoken alone, the text before a mark lasts about as long (for flite:
    // up to its last sound, as flite's trailing silence goes at a mark).
    qint64 one = 0, two = 0;
    SpeakWithMarks(folder, QStringLiteral("first"), first, &one, voice);
    SpeakWithMarks(folder, QStringLiteral("both"), first + second, &two, voice);
    // flite's timing leaves out its own trailing silence at a mark, so its references are measured
    // only up to their last sound.
    if (apart) {
        one = HeardSamples(folder + QStringLiteral("/first.wav"));
        two = HeardSamples(folder + QStringLiteral("/both.wav"));
    }
    // A quarter of a second's leeway, in samples.
    EXPECT_NEAR(double(marks[1]), double(one), 0.25 * kSpeechSampleRate);
    EXPECT_NEAR(double(marks[2]), double(two), 0.25 * kSpeechSampleRate);
    // Marks are (nearly) silent: the text speaks about as long as without them.
    const double slack = apart ? 0.15 : 0.05;
    qint64 plain = 0;
    SpeakWithMarks(folder, QStringLiteral("plain"), first + second + last, &plain, voice);
    EXPECT_NEAR(double(total), double(plain), slack * kSpeechSampleRate);
    // A mark in mid-sentence (a page break) adds no pause of its own.
    qint64 broken = 0, whole = 0;
    const QList<qint64> inside =
        SpeakWithMarks(folder, QStringLiteral("broken"),
                       "the river ran past the old \fmill all summer.", &broken, voice);
    ASSERT_EQ(inside.size(), 1);
    SpeakWithMarks(folder, QStringLiteral("whole"), "the river ran past the old mill all summer.",
                   &whole, voice);
    EXPECT_NEAR(double(broken), double(whole), slack * kSpeechSampleRate);
    // The single mark must fall strictly inside the spoken text, after its start and before its
    // end.
    EXPECT_GT(inside[0], 0);
    EXPECT_LT(inside[0], broken);
}

// gtest names may not hold "/", so the generator names each run after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, SpeechMarks, testing::Values("", "flite/rms"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "flite" : "espeak");
                         });

// --- whole books -------------------------------------------------------------

// A page of its own words: clean-up finds nothing that repeats.
QStringList PageText(const QString& heading, int page, int lines) {
    static const char* const kWords[] = {"river", "mill",   "town",   "hill",   "road",
                                         "inn",   "bridge", "meadow", "forest", "harbour",
                                         "stone", "garden", "lantern"};
    QStringList text{heading};
    for (int l = 0; l < lines; ++l) {
        QStringList words;
        for (int w = 0; w < 6; ++w) words << QLatin1String(kWords[(page * 7 + l * 3 + w * 5) % 13]);
        text << words.join(u' ') + u'.';
    }
    return text;
}

const QStringList kHeadings{QStringLiteral("The Beginning"), QStringLiteral("A Journey"),
                            QStringLiteral("Second Thoughts"), QStringLiteral("Homecoming")};

// At most four pages, one for each of kHeadings.
QList<QStringList> BookPages(int pages, int lines) {
    QList<QStringList> out;
    for (int p = 0; p < pages; ++p) out << PageText(kHeadings[p], p, lines);
    return out;
}

// Four pages under a two-level outline, with a title and an author.
void MakeBook(const QString& path, int lines) {
    // Each part shares its page with its first chapter, so both start at the same mark.
    MakeEditedPdf(path, BookPages(4, lines), [](QPDF& pdf) {
        const std::vector<Obj> pages = pdf.getAllPages();
        Obj part1 = Item(pdf, QStringLiteral("Part One"));
        part1.replaceKey("/Dest", FitDest(pages[0]));
        Obj ch1 = Item(pdf, kHeadings[0]);
        ch1.replaceKey("/Dest", FitDest(pages[0]));
        Obj ch2 = Item(pdf, kHeadings[1]);
        ch2.replaceKey("/Dest", FitDest(pages[1]));
        Obj part2 = Item(pdf, QStringLiteral("Part Two"));
        part2.replaceKey("/Dest", FitDest(pages[2]));
        Obj ch3 = Item(pdf, kHeadings[2]);
        ch3.replaceKey("/Dest", FitDest(pages[2]));
        Obj ch4 = Item(pdf, kHeadings[3]);
        ch4.replaceKey("/Dest", FitDest(pages[3]));
        Link(part1, {ch1, ch2});
        Link(part2, {ch3, ch4});
        SetOutline(pdf, {part1, part2});
        SetInfo(pdf, Obj::newUnicodeString("The Mill Book"), "Ann Author");
    });
}

// The decoded samples of an MP3 (22,050 Hz mono).
QList<short> Samples(const QString& mp3) {
    QByteArray wav;
    const WavInfo info = DecodeMp3(mp3, &wav);
    EXPECT_TRUE(info.valid);
    // The PCM is the tail of the decoded WAV, after its header.
    const QByteArray pcm = wav.right(info.dataBytes);
    QList<short> out(pcm.size() / 2);
    std::memcpy(out.data(), pcm.constData(), size_t(out.size()) * 2);
    return out;
}

// Whether speech is heard in the 10 ms from sample `at`.
bool Heard(const QList<short>& pcm, qsizetype at) {
    int loud = 0;
    // 220 samples are 10 ms at 22,050 Hz; at least 10 of them must exceed 1500 in size.
    for (qsizetype k = at; k < qMin(pcm.size(), at + 220); ++k) loud += std::abs(pcm[k]) > 1500;
    return loud >= 10;
}

// Where the book goes on after what `prefixMp3` says: past the prefix's last
// word in the book, the next sound. In seconds.
double NextWordAfter(const QList<short>& book, const QString& prefixMp3) {
    const QList<short> prefix = Samples(prefixMp3);
    // Steps back from the prefix's end by 5 ms (110 samples) until sound is heard: the end of the
    // prefix's last word. This relies on the book and the prefix sounding alike sample for sample
    // up to there.
    qsizetype end = prefix.size() - 220;
    while (end > 0 && !Heard(prefix, end)) end -= 110;
    // From just past that point in the book, step over the rest of the last word in 5 ms steps,
    // then over the pause in 1 ms (22-sample) steps, to the next sound.
    qsizetype at = end + 220;
    while (at < book.size() && Heard(book, at)) at += 110;  // the last word's end
    while (at < book.size() && !Heard(book, at)) at += 22;
    return double(at) / kSpeechSampleRate;
}

// Where the first word of page `pages` is heard in the book, found from the
// book's first `pages` pages spoken alone.
double PageHeardAt(const QList<short>& book, const QString& folder, int pages, int lines,
                   const QStringList& options) {
    const QString pdf = folder + QStringLiteral("/prefix%1.pdf").arg(pages);
    // The first `pages` pages alone, with no outline and no tags, under the same options, so that
    // the speech matches the book's up to that point.
    MakePdf(pdf, BookPages(pages, lines));
    const CliRun r = RunCli(
        options + QStringList{QStringLiteral("--no-tags"), QStringLiteral("--out"), folder, pdf});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // The prefix ends with page pages-1, so the next word heard in the book is page `pages`'
    // heading.
    return NextWordAfter(book, folder + QStringLiteral("/prefix%1.mp3").arg(pages));
}

TEST(BookChapters, OutlineBecomesNestedChaptersHeardWhereTheirPagesBegin) {
    const QString folder = NewFolder(QStringLiteral("book chapters"));
    // Slow speech cuts the text into chunks of 50 lines: times cross chunks.
    // espeak-ng's default voice, whose pieces spoken alone time the book
    // exactly; flite's marks drop its own silence (SpeechMarks tests them).
    const QStringList options{QStringLiteral("--rate"), QStringLiteral("-10"),
                              QStringLiteral("--voice"), QStringLiteral("-1")};
    const int lines = 16;
    const QString book = folder + QStringLiteral("/book.pdf");
    MakeBook(book, lines);
    const CliRun r = RunCli(options + QStringList{QStringLiteral("--out"), folder, book});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString mp3 = folder + QStringLiteral("/book.mp3");
    const QList<Mp3Chapter> chapters = ReadChapters(mp3);
    // Two parts at the top level, each holding its two chapters.
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(chapters[0].title, QStringLiteral("Part One"));
    EXPECT_EQ(chapters[1].title, QStringLiteral("Part Two"));
    ASSERT_EQ(chapters[0].children.size(), 2);
    ASSERT_EQ(chapters[1].children.size(), 2);
    const QList<Mp3Chapter> leaves{chapters[0].children[0], chapters[0].children[1],
                                   chapters[1].children[0], chapters[1].children[1]};
    for (int p = 0; p < 4; ++p) EXPECT_EQ(leaves[p].title, kHeadings[p]);
    // A part starts where its first chapter starts, since both lead to the same page.
    EXPECT_EQ(chapters[0].startMs, leaves[0].startMs);
    EXPECT_EQ(chapters[1].startMs, leaves[2].startMs);
    // Part One ends exactly where Part Two begins.
    EXPECT_EQ(chapters[0].endMs, chapters[1].startMs);

    const double total = DecodeMp3(mp3).seconds();
    // The last top-level chapter ends with the audio, to within 50 ms.
    EXPECT_NEAR(chapters[1].endMs / 1000.0, total, 0.05);
    // The first page's heading starts within half a second.
    EXPECT_LT(leaves[0].startMs, 500);
    const QList<short> pcm = Samples(mp3);
    // Page 0 is left out, since it starts at the start of the audio.
    for (int p = 1; p < 4; ++p)
        EXPECT_NEAR(leaves[p].startMs / 1000.0, PageHeardAt(pcm, folder, p, lines, options), 0.5)
            << kHeadings[p].toStdString();
}

// Spoken in pieces, each piece straight into its own MP3, the book's chapters
// are where they are when each chunk is spoken whole: the pieces join as the
// whole text sounds (to a few samples a join; the engine's own timing differs
// by a few tenths of a percent between a long text and its parts).
TEST(BookChapters, PiecesTimeTheChaptersAsTheWholeTextDoes) {
    const QString folder = NewFolder(QStringLiteral("pieces and chapters"));
    const QString book = folder + QStringLiteral("/book.pdf");
    MakeBook(book, 16);
    QList<QList<Mp3Chapter>> runs;
    // "0" speaks each chunk whole and "1" in pieces; runs[0] and runs[1] hold the two chapter
    // trees.
    for (const char* pieces : {"0", "1"}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LECTORIX_PIECES"), QString::fromUtf8(pieces));
        const QString out = NewFolder(QStringLiteral("pieces %1").arg(QString::fromUtf8(pieces)));
        const CliRun r =
            RunCli({QStringLiteral("--rate"), QStringLiteral("-10"), QStringLiteral("--voice"),
                    QStringLiteral("-1"), QStringLiteral("--out"), out, book},
                   env);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        runs << ReadChapters(out + QStringLiteral("/book.mp3"));
    }
    ASSERT_EQ(runs[0].size(), 2);
    ASSERT_EQ(runs[1].size(), runs[0].size());
    for (qsizetype c = 0; c < runs[0].size(); ++c) {
        ASSERT_EQ(runs[1][c].children.size(), runs[0][c].children.size());
        for (const auto& [whole, pieced] :
             {std::pair{runs[0][c].children.first(), runs[1][c].children.first()},
              std::pair{runs[0][c].children.last(), runs[1][c].children.last()}})
            EXPECT_NEAR(pieced.startMs, whole.startMs, std::max(50.0, 0.005 * whole.startMs))
                << whole.title.toStdString();
    }
}

// Each chapter of a book spoken in many pieces begins in the pause before its
// heading, and its heading is heard right after it: CHAP frames exact to the
// pieces' samples, for both engines.
class PiecedChapters : public testing::TestWithParam<const char*> {};

TEST_P(PiecedChapters, EachChapterBeginsWhereItsHeadingIsHeard) {
    const QString voice = QString::fromUtf8(GetParam());
    const QString folder = NewFolder(QStringLiteral("pieced chapters"));
    const QString book = folder + QStringLiteral("/book.pdf");
    MakeBook(book, 16);
    const CliRun r =
        RunCli({QStringLiteral("--voice"), voice, QStringLiteral("--out"), folder, book});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString mp3 = folder + QStringLiteral("/book.mp3");
    const QList<short> pcm = Samples(mp3);
    const QList<Mp3Chapter> chapters = ReadChapters(mp3);
    ASSERT_EQ(chapters.size(), 2);
    QList<Mp3Chapter> leaves = chapters[0].children + chapters[1].children;
    ASSERT_EQ(leaves.size(), 4);
    // Seconds to a sample index, truncated.
    const auto at = [](double seconds) { return qsizetype(seconds * kSpeechSampleRate); };
    for (qsizetype k = 1; k < leaves.size(); ++k) {
        const double t = leaves[k].startMs / 1000.0;
        SCOPED_TRACE(leaves[k].title.toStdString());
        // Within 50 ms, the silence before the heading ends and its first
        // sound (a soft "h" too) begins.
        const auto peak = [&](qsizetype from) {
            int most = 0;
            for (qsizetype i = from; i < qMin(pcm.size(), from + 220); ++i)
                most = std::max(most, std::abs(int(pcm[i])));
            return most;
        };
        bool quiet = false, sound = false;
        // In 1 ms steps over the last 50 ms before the start, at least one 10 ms window must peak
        // below 200: the pause before the heading.
        for (qsizetype s = at(t - 0.05); s < at(t); s += 22) quiet = quiet || peak(s) < 200;
        // From 10 ms before the start to 50 ms after it, at least one 10 ms window must peak at
        // 600 or more: the heading's first sound.
        for (qsizetype s = at(t - 0.01); s < at(t + 0.05); s += 22) sound = sound || peak(s) >= 600;
        EXPECT_TRUE(quiet);
        EXPECT_TRUE(sound);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PiecedChapters, testing::Values("-1", "flite/rms"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Named by index, since "-1" and "flite/rms" are not valid test
                             // names.
                             return info.index == 0 ? std::string("espeak") : std::string("flite");
                         });

// Sections that the outline names without their numbers, two to a page:
// each is heard where its heading is, none at its page's start.
TEST(BookChapters, NumberedSectionsBeginWhereTheirHeadingsAreHeard) {
    const QString folder = NewFolder(QStringLiteral("licence book"));
    const QString pdf = folder + QStringLiteral("/licence.pdf");
    MakeLicence(pdf);
    const CliRun r = RunCli(
        {QStringLiteral("--voice"), QStringLiteral("-1"), QStringLiteral("--out"), folder, pdf});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QList<Mp3Chapter> chapters = ReadChapters(folder + QStringLiteral("/licence.mp3"));
    ASSERT_EQ(chapters.size(), kSections.size());
    for (int i = 0; i < kSections.size(); ++i) {
        EXPECT_EQ(chapters[i].title, kSections[i]);
        if (i > 0) {
            // More than a second apart, even when two sections share a page, so no section starts
            // at its page's start with its neighbour.
            EXPECT_GT(chapters[i].startMs, chapters[i - 1].startMs + 1000) << i;
        }
    }
}

// Entries whose titles the text never says, pointing at lines in the middle
// of a page: each begins where its line is heard, not at the page's start.
TEST(BookChapters, EntriesThatPointIntoAPageBeginWhereTheyPoint) {
    const QString folder = NewFolder(QStringLiteral("placed book"));
    const QString pdf = folder + QStringLiteral("/placed.pdf");
    QList<QStringList> pages(2);
    pages[0] << QStringLiteral("The opening page says only a little.");
    for (int line = 0; line < 24; ++line)
        pages[1] << QStringLiteral("Line %1 of the second page holds words of its own.").arg(line);
    MakeEditedPdf(pdf, pages, [](QPDF& book) {
        const std::vector<Obj> bookPages = book.getAllPages();
        Obj opening = Item(book, QStringLiteral("Opening"));
        opening.replaceKey("/Dest", FitDest(bookPages[0]));
        Obj one = Item(book, QStringLiteral("Nameless One"));
        one.replaceKey("/Dest", LineDest(bookPages[1], 8));
        Obj two = Item(book, QStringLiteral("Nameless Two"));
        two.replaceKey("/Dest", LineDest(bookPages[1], 16));
        SetOutline(book, {opening, one, two});
    });
    const CliRun r = RunCli(
        {QStringLiteral("--voice"), QStringLiteral("-1"), QStringLiteral("--out"), folder, pdf});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QList<Mp3Chapter> chapters = ReadChapters(folder + QStringLiteral("/placed.mp3"));
    ASSERT_EQ(chapters.size(), 3);
    EXPECT_EQ(chapters[1].title, QStringLiteral("Nameless One"));
    // Eight lines of the page, about three seconds each, lie before each place.
    EXPECT_GT(chapters[1].startMs, chapters[0].startMs + 10000);
    EXPECT_GT(chapters[2].startMs, chapters[1].startMs + 10000);
    // Nothing of the book is left in the work folder, the layout neither.
    for (const QString& name : QDir(WorkFolder()).entryList(QDir::Files))
        EXPECT_FALSE(name.startsWith(QStringLiteral("output"))) << name.toStdString();
}

TEST(BookChapters, TagsLeaveTheAudioAsItWas) {
    const QString folder = NewFolder(QStringLiteral("tags and audio"));
    const QString book = folder + QStringLiteral("/book.pdf");
    MakeBook(book, 4);
    const QString plainFolder = NewFolder(QStringLiteral("tags and audio/plain"));
    // espeak-ng's default voice: it speaks marks as silence. flite speaks the
    // text between two marks apart, so its chapters change where it pauses.
    const QStringList espeak{QStringLiteral("--voice"), QStringLiteral("-1")};
    // One conversion with tags and one with --no-tags, with the same voice and the same book.
    ASSERT_EQ(RunCli(espeak + QStringList{QStringLiteral("--out"), folder, book}).code, 0);
    ASSERT_EQ(RunCli(espeak + QStringList{QStringLiteral("--no-tags"), QStringLiteral("--out"),
                                          plainFolder, book})
                  .code,
              0);
    QByteArray tagged, plain;
    DecodeMp3(folder + QStringLiteral("/book.mp3"), &tagged);
    DecodeMp3(plainFolder + QStringLiteral("/book.mp3"), &plain);
    EXPECT_FALSE(tagged.isEmpty());
    // The decoded audio is identical byte for byte: tags and CHAP frames change nothing that is
    // heard.
    EXPECT_EQ(tagged, plain);
    EXPECT_EQ(ReadChapters(folder + QStringLiteral("/book.mp3")).size(), 2);
    // --no-tags also leaves out the chapters.
    EXPECT_TRUE(ReadChapters(plainFolder + QStringLiteral("/book.mp3")).isEmpty());
}

TEST(BookChapters, JoinedBookHasAChapterPerPdfHoldingItsOwn) {
    const QString folder = NewFolder(QStringLiteral("joined chapters"));
    const QString first = folder + QStringLiteral("/first.pdf");
    const QString second = folder + QStringLiteral("/second.pdf");
    // The first has no outline: a chapter per page, under its file name.
    MakePdf(first, BookPages(2, 6));
    MakeBook(second, 3);
    // As above: espeak-ng, so that the first PDF alone times the second's start.
    const QStringList espeak{QStringLiteral("--voice"), QStringLiteral("-1")};
    const CliRun r = RunCli(espeak + QStringList{QStringLiteral("--all"), QStringLiteral("--out"),
                                                 folder, first, second});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // --all joins the PDFs into Joined.mp3, with one top-level chapter for each PDF.
    const QList<Mp3Chapter> chapters = ReadChapters(folder + QStringLiteral("/Joined.mp3"));
    ASSERT_EQ(chapters.size(), 2);
    // A PDF without a title in its info is named after its file, and with no outline its pages
    // become its chapters.
    EXPECT_EQ(chapters[0].title, QStringLiteral("first"));
    // The second PDF is named by the title in its info, and its outline's parts become its
    // children.
    EXPECT_EQ(chapters[1].title, QStringLiteral("The Mill Book"));
    ASSERT_EQ(chapters[0].children.size(), 2);
    EXPECT_EQ(chapters[0].children[0].title, QStringLiteral("Page 1"));
    EXPECT_EQ(chapters[0].children[1].title, QStringLiteral("Page 2"));
    ASSERT_EQ(chapters[1].children.size(), 2);
    EXPECT_EQ(chapters[1].children[0].title, QStringLiteral("Part One"));
    EXPECT_EQ(chapters[1].children[0].children.size(), 2);

    const QString alone = NewFolder(QStringLiteral("joined chapters/alone"));
    ASSERT_EQ(RunCli(espeak + QStringList{QStringLiteral("--no-tags"), QStringLiteral("--out"),
                                          alone, first})
                  .code,
              0);
    const double firstSeconds = DecodeMp3(alone + QStringLiteral("/first.mp3")).seconds();
    // After the first PDF's words and the pause that ends them: where the
    // second one's first word is heard.
    const QList<short> joined = Samples(folder + QStringLiteral("/Joined.mp3"));
    // The second PDF begins where the first one's words have ended and the next sound begins.
    EXPECT_NEAR(chapters[1].startMs / 1000.0,
                NextWordAfter(joined, alone + QStringLiteral("/first.mp3")), 0.5);
    EXPECT_GE(chapters[1].startMs / 1000.0, firstSeconds - 0.5);
    // The first PDF's chapter ends exactly where the second's begins.
    EXPECT_EQ(chapters[0].endMs, chapters[1].startMs);
}

// --- one MP3 per chapter ------------------------------------------------------

QString frameText(TagLib::ID3v2::Tag& tag, const char* id) {
    // The text of the first frame with that id, or an empty string when there is none.
    const TagLib::ID3v2::FrameList frames = tag.frameListMap()[id];
    return frames.isEmpty() ? QString() : FromTag(frames.front()->toString());
}

// A chapter file's tag: title, album, track, artist.
QStringList tagsOf(const QString& mp3) {
    // false: TagLib reads only the tags and not the audio properties.
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    // A file with no ID3v2 tag gives an empty list, not four empty strings.
    if (!file.hasID3v2Tag()) return {};
    TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
    return {frameText(tag, "TIT2"), frameText(tag, "TALB"), frameText(tag, "TRCK"),
            frameText(tag, "TPE1")};
}

QStringList filesIn(const QString& folder) {
    // Hidden and system entries count too, sorted by name, so any leftover file shows in a
    // comparison.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

double secondsOf(const QStringList& mp3s) {
    double seconds = 0;
    for (const QString& mp3 : mp3s) seconds += DecodeMp3(mp3).seconds();
    return seconds;
}

// Each part of the book becomes an MP3 of its own, as long as its share of
// the book's one MP3, tagged as a track of the book, its chapters in it
// where the book's one MP3 has them.
TEST(SplitChapters, EachTopLevelChapterIsAnMp3OfItsOwn) {
    const QString folder = NewFolder(QStringLiteral("split book"));
    const QString book = folder + QStringLiteral("/book.pdf");
    MakeBook(book, 12);
    const QStringList espeak{QStringLiteral("--voice"), QStringLiteral("-1")};
    const QString whole = NewFolder(QStringLiteral("split book/whole"));
    ASSERT_EQ(RunCli(espeak + QStringList{QStringLiteral("--out"), whole, book}).code, 0);
    const QString out = NewFolder(QStringLiteral("split book/parts"));
    const CliRun r = RunCli(espeak + QStringList{QStringLiteral("--split-chapters"),
                                                 QStringLiteral("--out"), out, book});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The parts go into a folder named after the PDF, inside the output folder.
    const QString parts = out + QStringLiteral("/book");
    const QStringList names{QStringLiteral("01 - Part One.mp3"),
                            QStringLiteral("02 - Part Two.mp3")};
    EXPECT_EQ(filesIn(out), QStringList{QStringLiteral("book")});
    ASSERT_EQ(filesIn(parts), names);
    const QStringList mp3s{parts + u'/' + names[0], parts + u'/' + names[1]};
    // The CLI prints each MP3 it made, one per line.
    EXPECT_EQ(r.out, mp3s.join(u'\n') + u'\n');
    // Each part's title is its chapter's title and its album the book's title, with a track
    // "n/total" and the book's author as artist.
    EXPECT_EQ(tagsOf(mp3s[0]),
              (QStringList{QStringLiteral("Part One"), QStringLiteral("The Mill Book"),
                           QStringLiteral("1/2"), QStringLiteral("Ann Author")}));
    EXPECT_EQ(tagsOf(mp3s[1]),
              (QStringList{QStringLiteral("Part Two"), QStringLiteral("The Mill Book"),
                           QStringLiteral("2/2"), QStringLiteral("Ann Author")}));
    const double first = DecodeMp3(mp3s[0]).seconds();
    // The parts together last as long as the whole book, to within half a second.
    EXPECT_NEAR(first + DecodeMp3(mp3s[1]).seconds(),
                DecodeMp3(whole + QStringLiteral("/book.mp3")).seconds(), 0.5);

    // The chapters inside each file, from its own start, where the one MP3 has them.
    const QList<Mp3Chapter> book1 = ReadChapters(whole + QStringLiteral("/book.mp3"));
    ASSERT_EQ(book1.size(), 2);
    // In the whole book, Part Two starts where the first part's file ends.
    EXPECT_NEAR(book1[1].startMs / 1000.0, first, 0.5);
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const QList<Mp3Chapter> inside = ReadChapters(mp3s[f]);
        ASSERT_EQ(inside.size(), 2);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(inside[c].title, book1[f].children[c].title);
            // Each file's chapters are timed from its own start; adding the first file's length to
            // the second's gives the whole book's times.
            EXPECT_NEAR(inside[c].startMs / 1000.0 + (f == 1 ? first : 0),
                        book1[f].children[c].startMs / 1000.0, 0.5);
        }
        // Each file's last chapter ends with its audio, to within 50 ms.
        EXPECT_NEAR(inside.last().endMs / 1000.0, DecodeMp3(mp3s[f]).seconds(), 0.05);
    }

    // Once more: the folder of the first run is replaced whole; a PDF
    // without an outline still makes one MP3.
    WriteFile(parts + QStringLiteral("/03 - Left over.mp3"), "an old chapter");
    const QString plain = folder + QStringLiteral("/plain.pdf");
    MakePdf(plain, BookPages(2, 4));
    const CliRun again = RunCli(espeak + QStringList{QStringLiteral("--split-chapters"),
                                                     QStringLiteral("--out"), out, book, plain});
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(filesIn(parts), names);
    // The PDF without an outline still makes a single MP3 beside the folder.
    EXPECT_EQ(filesIn(out), (QStringList{QStringLiteral("book"), QStringLiteral("plain.mp3")}));
}

// Titles that are no file names: separators, control characters, one far
// too long, two alike and one empty; entries that share a heading make one file.
TEST(SplitChapters, AwkwardTitlesGiveSafeUniqueNames) {
    const QString folder = NewFolder(QStringLiteral("split awkward"));
    const QString pdf = folder + QStringLiteral("/awkward.pdf");
    const QString longTitle = QStringLiteral("A very long title ").repeated(12);
    MakeEditedPdf(pdf, BookPages(4, 3), [&](QPDF& doc) {
        const std::vector<Obj> pages = doc.getAllPages();
        std::vector<Obj> items;
        const QStringList titles{QStringLiteral("../Up/and\nOut: now?"),
                                 longTitle,
                                 QStringLiteral("Same"),
                                 QStringLiteral("Same"),
                                 QString(),
                                 QStringLiteral("Also here")};
        // The 0-based page of each title: the last three share page 3.
        const int pageOf[] = {0, 1, 2, 3, 3, 3};
        for (int i = 0; i < titles.size(); ++i) {
            items.push_back(Item(doc, titles[i]));
            items.back().replaceKey("/Dest", FitDest(pages[size_t(pageOf[i])]));
        }
        // The empty title and the last share the fourth page's heading with "Same".
        SetOutline(doc, items);
    });
    const QString out = NewFolder(QStringLiteral("split awkward out"));
    const CliRun r =
        RunCli({QStringLiteral("--voice"), QStringLiteral("-1"), QStringLiteral("--split-chapters"),
                QStringLiteral("--out"), out, pdf});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList names = filesIn(out + QStringLiteral("/awkward"));
    ASSERT_EQ(names.size(), 4) << names.join(u'|').toStdString();
    // "/" becomes "-", the newline a space and ": " becomes " - ", while "?" is dropped and the
    // leading ".." stays.
    EXPECT_EQ(names[0], QStringLiteral("01 - ..-Up-and Out - now.mp3"));
    EXPECT_TRUE(names[1].startsWith(QStringLiteral("02 - A very long title A very long")));
    // A title far too long is cut so that the name stays within 120 bytes of UTF-8.
    EXPECT_LE(names[1].toUtf8().size(), 120);
    EXPECT_EQ(names[2], QStringLiteral("03 - Same.mp3"));
    // Two chapters titled alike are told apart only by their track numbers.
    EXPECT_EQ(names[3], QStringLiteral("04 - Same.mp3"));
    for (const QString& name : names)
        EXPECT_TRUE(DecodeMp3(out + QStringLiteral("/awkward/") + name).valid);
}

// In the all-PDFs mode each PDF is a file of the folder Joined, its outline
// the chapters in it.
TEST(SplitChapters, EachPdfOfTheJoinedBookIsAnMp3OfItsOwn) {
    const QString folder = NewFolder(QStringLiteral("split joined"));
    const QString first = folder + QStringLiteral("/first.pdf");
    const QString second = folder + QStringLiteral("/second.pdf");
    MakePdf(first, BookPages(2, 5));
    MakeBook(second, 4);
    const QStringList common{QStringLiteral("--all"), QStringLiteral("--voice"),
                             QStringLiteral("-1")};
    const QString whole = NewFolder(QStringLiteral("split joined whole"));
    ASSERT_EQ(RunCli(common + QStringList{QStringLiteral("--out"), whole, first, second}).code, 0);
    const QString out = NewFolder(QStringLiteral("split joined out"));
    const CliRun r = RunCli(common + QStringList{QStringLiteral("--split-chapters"),
                                                 QStringLiteral("--out"), out, first, second});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // In the joined mode the folder is named Joined, with one file for each PDF.
    const QString joined = out + QStringLiteral("/Joined");
    const QStringList names{QStringLiteral("01 - first.mp3"),
                            QStringLiteral("02 - The Mill Book.mp3")};
    ASSERT_EQ(filesIn(joined), names);
    const QStringList mp3s{joined + u'/' + names[0], joined + u'/' + names[1]};
    // The second file's album is "first", the first PDF's name, and it has no artist.
    EXPECT_EQ(tagsOf(mp3s[1]),
              (QStringList{QStringLiteral("The Mill Book"), QStringLiteral("first"),
                           QStringLiteral("2/2"), QString()}));
    // Together the files last as long as the joined book's one MP3, to within half a second.
    EXPECT_NEAR(secondsOf(mp3s), DecodeMp3(whole + QStringLiteral("/Joined.mp3")).seconds(), 0.5);
    const QList<Mp3Chapter> inside = ReadChapters(mp3s[1]);
    ASSERT_EQ(inside.size(), 2);
    EXPECT_EQ(inside[0].title, QStringLiteral("Part One"));
    EXPECT_EQ(inside[0].children.size(), 2);
    // The outline's first part starts within half a second of the file's own start.
    EXPECT_LT(inside[0].startMs, 500);
    // Page chapters for the PDF without an outline.
    EXPECT_EQ(ReadChapters(mp3s[0]).size(), 2);
}

// A folder of that name that holds something else than MP3s is the user's:
// it stays as it was, and the PDF is named with the reason.
TEST(SplitChapters, AFolderOfOtherFilesIsNeverReplaced) {
    const QString folder = NewFolder(QStringLiteral("split kept"));
    const QString book = folder + QStringLiteral("/book.pdf");
    MakeBook(book, 2);
    const QString out = NewFolder(QStringLiteral("split kept out"));
    ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/book")));
    // A file that is not an MP3 marks the folder as the user's.
    WriteFile(out + QStringLiteral("/book/notes.txt"), "mine");
    const CliRun r =
        RunCli({QStringLiteral("--voice"), QStringLiteral("-1"), QStringLiteral("--split-chapters"),
                QStringLiteral("--out"), out, book});
    // Exit code 1, with stderr giving the PDF, the folder and the reason.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(book + QStringLiteral(": cannot save ") + out +
                               QStringLiteral("/book: the folder holds other files than MP3s")))
        << r.err.toStdString();
    EXPECT_EQ(filesIn(out), QStringList{QStringLiteral("book")});
    // The folder and its one file are left exactly as they were.
    EXPECT_EQ(filesIn(out + QStringLiteral("/book")), QStringList{QStringLiteral("notes.txt")});
}

}  // namespace
