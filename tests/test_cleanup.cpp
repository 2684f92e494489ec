/*
 * Tests the text clean-up that turns pdftotext output into one flow of body text, from single-line
 * rules up to whole files and the command line. The line rules come first: typography
 * normalisation, masked keys that let a recurring line with a changing number match across pages,
 * page-number and roman-numeral parsing, and sentence ends. CleanUpText then gets whole texts
 * whose pages end in form feeds. It must drop running headers, footers and page numbers, keep
 * every body line, and join broken words and sentences. Later tests make real PDFs, run external
 * tools through RunTool, and drive CleanUpPages and the CLI.
 */
#include "pipeline/CleanupLines.h"
#include "pipeline/Extraction.h"
#include "pipeline/PageCleanup.h"
#include "speech/PauseMarkup.h"
#include "support/Cases.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

using namespace lectorix;
using namespace lectorix::test;

namespace {

// Test literals are UTF-8 byte strings, so they are decoded as UTF-8; a plain QString conversion
// from const char* would also do this, but spelling it out keeps every comparison in one encoding.
QString u8(const char* s) {
    return QString::fromUtf8(s);
}

}  // namespace

// --- the rules for one line --------------------------------------------------

class TypographyTest : public testing::TestWithParam<StringCase> {};
// Each case's input goes through NormalizeTypography and must equal the expected string exactly.
// Cases whose expected text equals the input pin down what the normalisation must leave alone.
TEST_P(TypographyTest, FormsBecomeTheLettersTheyStandFor) {
    EXPECT_EQ(NormalizeTypography(u8(GetParam().input)), u8(GetParam().expected));
}
// The leader cases show the rule: "Introduction ........ 5" becomes "Introduction 5", and a
// trailing run with nothing after it goes entirely, leaving "Index". "Wait... what?", "Wait.... 5
// more" and the decimals in "Pi is 3.14159, e is 2.71." keep their dots, so a run of dots by
// itself is not enough to be a leader.
INSTANTIATE_TEST_SUITE_P(
    Cleanup, TypographyTest,
    testing::Values(
        StringCase{"\xEF\xAC\x81nd the \xEF\xAC\x82ow, o\xEF\xAC\x80 and o\xEF\xAC\x83"
                   "ce",
                   "find the flow, off and office"},
        StringCase{"\xEF\xBC\xA6\xEF\xBD\x95\xEF\xBD\x8C\xEF\xBD\x8C\xEF\xBC\x91", "Full1"},
        StringCase{"a\xC2\xA0"
                   "b\xE2\x80\x83"
                   "c\xE3\x80\x80"
                   "d",
                   "a b c d"},
        StringCase{"zero\xE2\x80\x8Bwidth", "zerowidth"},
        StringCase{"soft\xC2\xADhyphen", "softhyphen"},
        // One that ends the line marks a broken word for the flow to join.
        StringCase{"hy\xC2\xADphen\xC2\xAD", "hyphen\xC2\xAD"},
        StringCase{"caf"
                   "e\xCC\x81",
                   "caf\xC3\xA9"},
        StringCase{"\xF0\x9D\x90\x80\xF0\x9D\x90\x81", "AB"},
        StringCase{"\xC5\xBF"
                   "ein",
                   "sein"},
        // NFKC would change what these say.
        StringCase{"x\xC2\xB2 and \xC2\xBD and \xE2\x84\xA2 and wait\xE2\x80\xA6",
                   "x\xC2\xB2 and \xC2\xBD and \xE2\x84\xA2 and wait\xE2\x80\xA6"},
        StringCase{"Introduction ........ 5", "Introduction 5"},
        StringCase{"The early years . . . . . . . 9", "The early years 9"},
        StringCase{"Preface \xE2\x80\xA6\xE2\x80\xA6\xE2\x80\xA6 iv", "Preface iv"},
        StringCase{"Index\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7",
                   "Index"},
        StringCase{"Wait... what?", "Wait... what?"},
        StringCase{"Wait.... 5 more", "Wait.... 5 more"},
        StringCase{"Chapter 2 \xC2\xB7 41", "Chapter 2 \xC2\xB7 41"},
        StringCase{"Pi is 3.14159, e is 2.71.", "Pi is 3.14159, e is 2.71."}));

// Two lines and whether MaskedLineKey must give them the same key.
struct KeyCase {
    const char* a;
    const char* b;
    bool same;
};
// gtest calls this overload to name a parameter in test output, so a failing case shows the two
// lines rather than raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << '"' << c.a << "\" vs \"" << c.b << '"';
}
class MaskedKeyTest : public testing::TestWithParam<KeyCase> {};
// Only key equality is tested, not the key's exact form, so the masking can change its placeholder
// text freely. On failure both keys are printed to show what was masked.
TEST_P(MaskedKeyTest, DigitsAndRomanNumeralsAreMasked) {
    EXPECT_EQ(MaskedLineKey(u8(GetParam().a)) == MaskedLineKey(u8(GetParam().b)), GetParam().same)
        << MaskedLineKey(u8(GetParam().a)).toStdString() << " / "
        << MaskedLineKey(u8(GetParam().b)).toStdString();
}
// "Chapter IV" against "Chapter 4" means roman and arabic numbers mask alike, and "ANNUAL REPORT
// 2024" against "Annual Report 2025" means letter case is ignored as well. "Page 3 of 136" against
// "Page 3 of" must differ, so masking keeps the count of numbers. "civil" against "city" must
// differ, so letters that could spell a numeral count only as a whole word.
INSTANTIATE_TEST_SUITE_P(
    Cleanup, MaskedKeyTest,
    testing::Values(KeyCase{"Page 3 of 136", "Page 17 of 136", true},
                    KeyCase{"- 3 -", "-17-", true}, KeyCase{"iii", "xiv", true},
                    KeyCase{"Chapter 2 \xC2\xB7 41", "Chapter 12 \xC2\xB7 107", true},
                    KeyCase{"Chapter IV", "Chapter 4", true},
                    KeyCase{"ANNUAL REPORT 2024", "Annual Report 2025", true},
                    KeyCase{"Chapter 2 \xC2\xB7 41", "Chapter 2 \xC2\xB7 The Storm", false},
                    KeyCase{"Page 3 of 136", "Page 3 of", false}, KeyCase{"civil", "city", false}));

// One line given to ParsePageNumber, the number it should yield, and whether it is roman.
struct NumberCase {
    const char* line;
    int value;  // 0: not a page number
    bool roman;
};
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}
// A value of 0 in the case means ParsePageNumber must return no value, so 0 itself is never tested
// as a page number.
class PageNumberTest : public testing::TestWithParam<NumberCase> {};
TEST_P(PageNumberTest, ALoneNumberIsAPageNumber) {
    const std::optional<PageNumber> n = ParsePageNumber(u8(GetParam().line));
    if (GetParam().value == 0) {
        EXPECT_FALSE(n.has_value());
        return;
    }
    // ASSERT stops the case here, so the dereferences below never touch an empty optional.
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->value, GetParam().value);
    EXPECT_EQ(n->kind == PageNumber::Kind::Roman, GetParam().roman);
}
// Decorations around a lone number are stripped: dashes, brackets and parentheses, as in "- 3 -"
// giving 3 and "[iv]" giving roman 4. Anything else on the line rejects it ("Page 3", "3.5"). So
// do mixed case ("Xii"), non-canonical numerals ("iiii"), words made of numeral letters ("did"), a
// decoration with no number ("- -"), and a seven-digit number.
INSTANTIATE_TEST_SUITE_P(Cleanup, PageNumberTest,
                         testing::Values(NumberCase{"17", 17, false},
                                         NumberCase{"  17 ", 17, false},
                                         NumberCase{"- 3 -", 3, false},
                                         NumberCase{"\xE2\x80\x94 12 \xE2\x80\x94", 12, false},
                                         NumberCase{"[iv]", 4, true}, NumberCase{"(9)", 9, false},
                                         NumberCase{"XII", 12, true}, NumberCase{"iii", 3, true},
                                         NumberCase{"Page 3", 0, false},
                                         NumberCase{"3.5", 0, false}, NumberCase{"iiii", 0, false},
                                         NumberCase{"did", 0, false}, NumberCase{"Xii", 0, false},
                                         NumberCase{"", 0, false}, NumberCase{"- -", 0, false},
                                         NumberCase{"1234567", 0, false}));

// RomanValue returns 0 for anything that is not a canonical numeral in a single letter case. The
// case "mmmcmxcix" gives 3999, the largest value the tests reach. "IM" and "VX" are rejected as
// subtractions that canonical spelling does not use, "Mix" for its mixed case, and "civil" and
// "mill" as whole words that are not numerals.
TEST(RomanNumerals, OnlyTheCanonicalSpellingInOneCase) {
    EXPECT_EQ(RomanValue(u"xiv"), 14);
    EXPECT_EQ(RomanValue(u"MCMXCIX"), 1999);
    EXPECT_EQ(RomanValue(u"mmmcmxcix"), 3999);
    for (const char16_t* word : {u"IM", u"VX", u"Mix", u"iiii", u"civil", u"mill", u"word", u""})
        EXPECT_EQ(RomanValue(word), 0) << QString::fromUtf16(word).toStdString();
}

// Closing quotes, a closing parenthesis and trailing spaces are looked past to reach the
// punctuation, so "(so it was.)" ends a sentence, and a colon counts as an end too. A trailing
// hyphen, a year or an empty line does not end one.
TEST(SentenceEnds, PunctuationBeforeClosingQuotes) {
    for (const char* line : {"End.", "Really?", "Stop!\xE2\x80\x9D", "as follows:", "(so it was.)",
                             "and then\xE2\x80\xA6 "})
        EXPECT_TRUE(EndsSentence(u8(line))) << line;
    for (const char* line : {"and the new plant in", "the year 2024", "well-", ""})
        EXPECT_FALSE(EndsSentence(u8(line))) << line;
}

// --- whole texts, pages ended by form feeds ---------------------------------

class CleanTextTest : public testing::TestWithParam<StringCase> {};
// The input is a whole text whose pages each end with a form feed. The output has no form feeds,
// and a blank line separates pages only where the previous page ends a sentence.
TEST_P(CleanTextTest, GivesTheBodyAsOneFlow) {
    EXPECT_EQ(CleanUpText(u8(GetParam().input)), u8(GetParam().expected));
}
// Tracing the first case: "Report" tops every page and "Page N of 3" masks to one key, so both go.
// "A sentence that" does not end a sentence, so "runs on." follows it after a single newline.
// "runs on." does end one, so a blank line comes before "The end.". In the "answer is 42" case, no
// other page has a number in the same place, so 42 stays as body.
INSTANTIATE_TEST_SUITE_P(
    Cleanup, CleanTextTest,
    testing::Values(
        // Running header and footer; the sentence runs on across the page breaks.
        StringCase{"Report\n\nA sentence that\n\nPage 1 of 3\n\n\f"
                   "Report\n\nruns on.\n\nPage 2 of 3\n\n\f"
                   "Report\n\nThe end.\n\nPage 3 of 3\n\n\f",
                   "A sentence that\nruns on.\n\nThe end.\n"},
        // Lone page numbers, in front matter roman and then arabic from 1.
        StringCase{"Preface.\n\ni\n\fThanks.\n\nii\n\fStory.\n\n1\n\fMore.\n\n2\n\f",
                   "Preface.\n\nThanks.\n\nStory.\n\nMore.\n"},
        StringCase{"17\n\nOne.\n\f18\n\nTwo.\n\f", "One.\n\nTwo.\n"},
        // A number that no other page backs is body.
        StringCase{"The answer is\n42\n\fNext page.\n\f", "The answer is\n42\nNext page.\n"},
        // A page's own number needs no other page.
        StringCase{"Only page.\n1\n\f", "Only page.\n"},
        // Hyphens at line ends: joined when the word occurs elsewhere.
        StringCase{"The committee met. The commit-\ntee agreed.\n\f",
                   "The committee met. The committee agreed.\n"},
        StringCase{"A well-\nknown fact.\n\f", "A well-\nknown fact.\n"},
        StringCase{"Page one ends with a com-\n\f"
                   "mon word and a common end.\n\f",
                   "Page one ends with a common word and a common end.\n"},
        StringCase{"A new line-\nEvery day.\n\f", "A new line-\nEvery day.\n"},
        StringCase{"A hy\xC2\xADphen\xC2\xAD\nated word.\n\f", "A hyphenated word.\n"},
        StringCase{"Broken\xC2\xAD\n\nParagraph.\n\f", "Broken\n\nParagraph.\n"},
        // A page without text (a scanned one) does not stop the flow.
        StringCase{"Half a\n\f\fsentence.\n\f", "Half a\nsentence.\n"},
        // No form feed at all: one page, kept as it is.
        StringCase{"Plain text\n\nwith a gap\n", "Plain text\n\nwith a gap\n"},
        StringCase{"No line end", "No line end\n"},
        StringCase{"Windows\r\nline ends.\r\n\f", "Windows\nline ends.\n"}, StringCase{"", ""},
        StringCase{"\f\f\n\f", ""},
        // The header's words quoted inside a page are body.
        StringCase{"Report\nFirst.\n1\n\fReport\nSecond.\nReport\nsays so.\n2\n\f"
                   "Report\nThird.\n3\n\f",
                   "First.\n\nSecond.\nReport\nsays so.\n\nThird.\n"},
        // Lines that recur inside the pages too are body, even at their tops.
        StringCase{"Row your boat\nLine a.\nRow your boat\nLine b.\nRow your boat\n\f"
                   "Row your boat\nLine c.\nRow your boat\nLine d.\n\f",
                   "Row your boat\nLine a.\nRow your boat\nLine b.\nRow your boat\n"
                   "Row your boat\nLine c.\nRow your boat\nLine d.\n"},
        // A title page keeps its title; a first page laid out like the rest does not.
        StringCase{"Annual Report\nAcme Corporation\n\fAnnual Report\nText.\nPage 2 of 3\n\f"
                   "Annual Report\nMore text.\nPage 3 of 3\n\f",
                   "Annual Report\nAcme Corporation\nText.\n\nMore text.\n"},
        StringCase{"Annual Report\nIntro.\nPage 1 of 3\n\fAnnual Report\nText.\nPage 2 of 3\n\f"
                   "Annual Report\nMore text.\nPage 3 of 3\n\f",
                   "Intro.\n\nText.\n\nMore text.\n"},
        // Left-hand and right-hand pages with headers of their own.
        StringCase{"Intro.\n\f"
                   "The Book\nAlpha.\n\fChapter One\nBeta.\n\fThe Book\nGamma.\n\f"
                   "Chapter One\nDelta.\n\fThe Book\nEpsilon.\n\fChapter One\nZeta.\n\f",
                   "Intro.\n\nAlpha.\n\nBeta.\n\nGamma.\n\nDelta.\n\nEpsilon.\n\nZeta.\n"},
        // Blank lines inside a page stay; those around its furniture go.
        StringCase{"Head\n\n\nOne.\n\nTwo.\n\n\n- 1 -\n\n\fHead\n\nThree.\n\n- 2 -\n\f"
                   "Head\n\nFour.\n\n- 3 -\n\f",
                   "One.\n\nTwo.\n\nThree.\n\nFour.\n"},
        // A chapter's own header recurs on too few pages to be running, but
        // it stands beyond the page number.
        StringCase{"Chapter 1: Start\n\n1\n\nAlpha.\n\fChapter 1: Start\n\n2\n\nBeta.\n\f"
                   "Chapter 2: Middle\n\n3\n\nGamma.\n\fChapter 2: Middle\n\n4\n\nDelta.\n\f"
                   "Chapter 3: End\n\n5\n\nEpsilon.\n\fChapter 3: End\n\n6\n\nZeta.\n\f",
                   "Alpha.\n\nBeta.\n\nGamma.\n\nDelta.\n\nEpsilon.\n\nZeta.\n"},
        StringCase{"One.\nMore.\n\n7\n\nAppendix A\n\fTwo.\nMore.\n\n8\n\nAppendix A\n\f",
                   "One.\nMore.\n\nTwo.\nMore.\n"},
        // ... only when it recurs: a line of its own beyond a number stays,
        // and so does the number; so does a recurring line beyond a number that
        // ends a short page (a slide's title above its number).
        StringCase{"Agenda\n5\n\fAgenda\n6\n\f", "Agenda\nAgenda\n"},
        StringCase{"Lonely line\n5\nBody.\n\fOther line\n6\nMore body.\n\f",
                   "Lonely line\n5\nBody.\n\nOther line\n6\nMore body.\n"},
        // Two pages: a line whose number counts the pages is furniture; the
        // same words on both are not enough.
        StringCase{"Dear Sir,\nI write about the invoice.\nPage 1 of 2\n\f"
                   "Dear Sir,\nplease pay it.\nPage 2 of 2\n\f",
                   "Dear Sir,\nI write about the invoice.\n\nDear Sir,\nplease pay it.\n"},
        // The clean-up never takes all of a page: a heading and a sentence
        // that count with the pages are what the pages say.
        StringCase{"Chapter 1\nThis is the text of page number 1 of the test.\n\f"
                   "Chapter 2\nThis is the text of page number 2 of the test.\n\f",
                   "Chapter 1\nThis is the text of page number 1 of the test.\n\n"
                   "Chapter 2\nThis is the text of page number 2 of the test.\n"},
        StringCase{"Page 1\n\fPage 2\n\fPage 3\n\fPage 4\n\f", "Page 1\nPage 2\nPage 3\nPage 4\n"},
        // ... but a page of nothing but a running header and a page number,
        // where the other pages have a body, is blank.
        StringCase{"Head\n\nOne.\nTwo.\nThree.\nFour.\nFive.\nSix.\n\n1\n\fHead\n\n2\n\f"
                   "Head\n\nSeven.\nEight.\nNine.\nTen.\nEleven.\nTwelve.\n\n3\n\f",
                   "One.\nTwo.\nThree.\nFour.\nFive.\nSix.\n\nSeven.\nEight.\nNine.\nTen.\n"
                   "Eleven.\nTwelve.\n"},
        // Pages of nothing but numbers have nothing else to say.
        StringCase{"1\n\f2\n\f3\n\f", "1\n2\n3\n"},
        // A heading over its text at each page's top is no running header;
        // one that stands apart, or carries the page's number beside its
        // own, or is the page's number in words, is.
        StringCase{"Chapter 2\nThe storm came.\n\n1\n\fChapter 3\nNobody slept.\n\n2\n\f"
                   "Chapter 4\nThe river rose.\n\n3\n\f",
                   "Chapter 2\nThe storm came.\n\nChapter 3\nNobody slept.\n\n"
                   "Chapter 4\nThe river rose.\n"},
        StringCase{"Chapter 2\n\nThe storm came.\n\fChapter 3\n\nNobody slept.\n\f"
                   "Chapter 4\n\nThe river rose.\n\f",
                   "The storm came.\n\nNobody slept.\n\nThe river rose.\n"},
        // Chapters that begin on pages of their own, not counted by the pages.
        StringCase{"Chapter 1\n\nThe storm came.\n\fStill storming.\n\fChapter 2\n\nNobody slept."
                   "\n\fChapter 3\n\nThe river rose.\n\fIt rose more.\n\fChapter 4\n\nThe end.\n\f",
                   "Chapter 1\n\nThe storm came.\n\nStill storming.\n\nChapter 2\n\nNobody slept."
                   "\n\nChapter 3\n\nThe river rose.\n\nIt rose more.\n\nChapter 4\n\nThe end.\n"},
        StringCase{"Chapter 2 \u00b7 41\nThe storm came.\n\fChapter 2 \u00b7 42\nNobody slept.\n\f"
                   "Chapter 3 \u00b7 43\nThe river rose.\n\f",
                   "The storm came.\n\nNobody slept.\n\nThe river rose.\n"},
        StringCase{
            "Page 1\nThe storm came.\n\fPage 2\nNobody slept.\n\fPage 3\nThe river rose.\n\f",
            "The storm came.\n\nNobody slept.\n\nThe river rose.\n"},
        // A line that differs from its neighbours by a number is body where
        // it stands inside the pages more than at their edges.
        StringCase{"Item 1\nItem 2\nItem 3\nItem 4\nItem 5\nItem 6\nItem 7\nItem 8\n\f"
                   "Item 9\nItem 10\nItem 11\nItem 12\nItem 13\nItem 14\nItem 15\nItem 16\n\f",
                   "Item 1\nItem 2\nItem 3\nItem 4\nItem 5\nItem 6\nItem 7\nItem 8\n"
                   "Item 9\nItem 10\nItem 11\nItem 12\nItem 13\nItem 14\nItem 15\nItem 16\n"},
        // The first page loses the header and the page number that stand at
        // the top of every page.
        StringCase{"Annual Report\nPage 1 of 3\n\nIntro.\n\fAnnual Report\nPage 2 of 3\n\nText.\n\f"
                   "Annual Report\nPage 3 of 3\n\nMore text.\n\f",
                   "Intro.\n\nText.\n\nMore text.\n"},
        // On a full page, a page number goes from the top or bottom part
        // wherever it stands there: under a heading, over a footnote.
        StringCase{"Chapter One\n11\nA.\nB.\nC.\nD.\nE.\n\fF.\nG.\nH.\nI went.\nJ.\n12\n"
                   "* A note.\n\fChapter Two\n13\nK.\nL.\nM.\nN.\nO.\n\f",
                   "Chapter One\nA.\nB.\nC.\nD.\nE.\n\nF.\nG.\nH.\nI went.\nJ.\n* A note.\n\n"
                   "Chapter Two\nK.\nL.\nM.\nN.\nO.\n"}));

// Every page says only "Page N". The masked keys all match, but the clean-up must not take a whole
// page, so all 5000 lines survive in order. The count also checks that the clean-up copes with a
// large page count.
TEST(CleanText, FiveThousandPagesOfPageNumbersInWordsAreAllRead) {
    QString text;
    QString expected;
    for (int page = 1; page <= 5000; ++page) {
        text += QStringLiteral("Page %1\n\f").arg(page);
        expected += QStringLiteral("Page %1\n").arg(page);
    }
    EXPECT_EQ(CleanUpText(text), expected);
}

// The header's chapter number changes every 40 pages (page / 40 + 1), so only masking makes it
// recur. The page numbers start at 13, not 1. Each body line also carries numbers, but it stands
// inside its page rather than at an edge. No blank lines separate the pages in the expected text
// because every page ends in "goes on", which ends no sentence.
TEST(CleanText, AThousandPagesLoseEveryHeaderAndNoWord) {
    QString text;
    QString expected;
    for (int page = 1; page <= 1000; ++page) {
        text += QStringLiteral("A Long Book \u00b7 Chapter %1\n\n").arg(page / 40 + 1);
        for (int line = 1; line <= 30; ++line) {
            const QString body = QStringLiteral("Line %1 of page %2 goes on").arg(line).arg(page);
            text += body + u'\n';
            expected += body + u'\n';
        }
        text += QStringLiteral("\n%1\n\f").arg(page + 12);
    }
    EXPECT_EQ(CleanUpText(text), expected);
}

// --- fixture PDFs through the real pdftotext ---------------------------------

namespace {

// What a page shows: running lines at its top and bottom, the body between.
struct FixturePage {
    // Running lines placed above the body; an empty list means the page has none.
    QStringList top;
    QStringList body;
    // Running lines placed below the body.
    QStringList bottom;
};

// A named PDF case; expected is the cleaned output once its form feeds are removed.
struct Fixture {
    const char* name;
    QList<FixturePage> pages;
    const char* expected;
};
void PrintTo(const Fixture& f, std::ostream* os) {
    *os << f.name;
}

// A real page leaves room between its running lines and its body, so that
// pdftotext puts them into blocks of their own.
QStringList laidOut(const FixturePage& page) {
    // Three empty lines of spacing, so that the running lines sit apart from the body when the
    // page is laid out.
    const QStringList gap(3, QString());
    QStringList lines = page.top;
    // A page without top lines starts directly with its body, with no leading gap.
    if (!page.top.isEmpty()) lines << gap;
    lines << page.body;
    if (!page.bottom.isEmpty()) lines << gap << page.bottom;
    return lines;
}

// The text pdftotext extracts from the pages, as the conversion gets it.
QString extractedText(const QString& folder, const QList<QStringList>& pages) {
    // The function returns the path of the text file pdftotext writes, not its contents;
    // CleanUpPages is given that path.
    const QString pdf = folder + QStringLiteral("/fixture.pdf");
    const QString text = folder + QStringLiteral("/output.txt");
    MakePdf(pdf, pages);
    // EXPECT, not ASSERT, so a failing tool still lets the caller go on and report what the
    // clean-up made of whatever was written.
    EXPECT_EQ(RunTool(QStringLiteral("pdftotext"), PdftotextArguments(pdf, text)), 0);
    return text;
}

QStringList wordsOf(const QString& text) {
    // Splits on runs of anything other than letters and digits, so "well-" gives "well" and "1"
    // stays a word. The regex is static, so it is compiled once.
    static const QRegularExpression kNotWord(QStringLiteral("[^\\p{L}\\p{N}]+"));
    return text.split(kNotWord, Qt::SkipEmptyParts);
}

QString u8s(const char* s) {
    return QString::fromUtf8(s);
}

// Each fixture gives pages as top, body and bottom lines, plus the text the clean-up must produce.
// Bodies may contain empty strings, as the title page does, to add vertical space inside the body.
const std::vector<Fixture> kFixtures = {
    {"header and footer, a sentence across a page break",
     {{{u8s("Annual Report 2024")},
       {u8s("The board met in March to review the year."),
        u8s("Sales grew in every region, and the new plant in")},
       {u8s("Page 1 of 3")}},
      {{u8s("Annual Report 2024")},
       {u8s("Lyon opened on time."), u8s("Costs stayed flat.")},
       {u8s("Page 2 of 3")}},
      {{u8s("Annual Report 2024")}, {u8s("The outlook is good.")}, {u8s("Page 3 of 3")}}},
     "The board met in March to review the year.\n"
     "Sales grew in every region, and the new plant in\n"
     "Lyon opened on time.\nCosts stayed flat.\n\nThe outlook is good.\n"},
    {"chapter headers and dashed page numbers",
     {{{u8s("Chapter 2 \xC2\xB7 41")},
       {u8s("The storm came at night."), u8s("Nobody slept.")},
       {u8s("- 41 -")}},
      {{u8s("Chapter 2 \xC2\xB7 42")},
       {u8s("By morning the river had"), u8s("risen over the road.")},
       {u8s("- 42 -")}},
      {{u8s("Chapter 3 \xC2\xB7 43")}, {u8s("The calm that followed was brief.")}, {u8s("- 43 -")}},
      {{u8s("Chapter 3 \xC2\xB7 44")}, {u8s("Then the sun came out.")}, {u8s("- 44 -")}}},
     "The storm came at night.\nNobody slept.\n\nBy morning the river had\nrisen over the road.\n\n"
     "The calm that followed was brief.\n\nThen the sun came out.\n"},
    {"page numbers at the top, a running footer",
     {{{u8s("7")},
       {u8s("We left the camp before dawn"), u8s("and walked north.")},
       {u8s("Field Notes")}},
      {{u8s("8")}, {u8s("The trail was steep.")}, {u8s("Field Notes")}},
      {{u8s("9")}, {u8s("At noon we reached the pass.")}, {u8s("Field Notes")}}},
     "We left the camp before dawn\nand walked north.\n\nThe trail was steep.\n\n"
     "At noon we reached the pass.\n"},
    {"roman numerals, then arabic from 1",
     {{{}, {u8s("This book began as a set of letters.")}, {u8s("i")}},
      {{}, {u8s("I thank my editor.")}, {u8s("ii")}},
      {{}, {u8s("Contents follow the preface.")}, {u8s("iii")}},
      {{}, {u8s("Chapter One"), u8s("It was a quiet year.")}, {u8s("1")}},
      {{}, {u8s("The village had one road.")}, {u8s("2")}},
      {{}, {u8s("And one inn.")}, {u8s("3")}}},
     "This book began as a set of letters.\n\nI thank my editor.\n\nContents follow the "
     "preface.\n\n"
     "Chapter One\nIt was a quiet year.\n\nThe village had one road.\n\nAnd one inn.\n"},
    {"a title page",
     {{{}, {u8s("Annual Report 2024"), {}, {}, {}, u8s("Acme Corporation")}, {}},
      {{u8s("Annual Report 2024")},
       {u8s("Dear shareholders,"), u8s("this was a good year.")},
       {u8s("Page 2 of 4")}},
      {{u8s("Annual Report 2024")}, {u8s("Revenue rose by a tenth.")}, {u8s("Page 3 of 4")}},
      {{u8s("Annual Report 2024")}, {u8s("Thank you for your trust.")}, {u8s("Page 4 of 4")}}},
     "Annual Report 2024\n\nAcme Corporation\nDear shareholders,\nthis was a good year.\n\n"
     "Revenue rose by a tenth.\n\nThank you for your trust.\n"},
    {"hyphenated words at page ends",
     {{{u8s("Minutes")},
       {u8s("The committee met on Monday."), u8s("A report from the steering commit-")},
       {u8s("Page 1 of 3")}},
      {{u8s("Minutes")}, {u8s("tee was read out. It was a well-")}, {u8s("Page 2 of 3")}},
      {{u8s("Minutes")}, {u8s("known fact that the vote was close.")}, {u8s("Page 3 of 3")}}},
     "The committee met on Monday.\n"
     "A report from the steering committee was read out. It was a well-\n"
     "known fact that the vote was close.\n"},
    {"a repeated body line",
     {{{u8s("Songs of the Valley")},
       {u8s("The miller woke at five."), u8s("He lit the stove."), u8s("And the river ran on."),
        u8s("He ground the grain."), u8s("He sang a song."), u8s("The sun came up.")},
       {u8s("1")}},
      {{u8s("Songs of the Valley")},
       {u8s("And the river ran on."), u8s("The baker came at six."), u8s("He baked the bread."),
        u8s("And the river ran on."), u8s("The town woke up."), u8s("It was market day.")},
       {u8s("2")}},
      {{u8s("Songs of the Valley")},
       {u8s("And the river ran on."), u8s("The inn opened its doors."),
        u8s("And the river ran on."), u8s("Travellers came in."), u8s("They drank and sang."),
        u8s("And the river ran on.")},
       {u8s("3")}}},
     "The miller woke at five.\nHe lit the stove.\nAnd the river ran on.\nHe ground the grain.\n"
     "He sang a song.\nThe sun came up.\n\n"
     "And the river ran on.\nThe baker came at six.\nHe baked the bread.\nAnd the river ran on.\n"
     "The town woke up.\nIt was market day.\n\n"
     "And the river ran on.\nThe inn opened its doors.\nAnd the river ran on.\nTravellers came "
     "in.\n"
     "They drank and sang.\nAnd the river ran on.\n"},
    {"a table of contents with dot leaders",
     {{{},
       {u8s("Contents"), u8s("Introduction ........ 5"), u8s("The early years ........ 9"),
        u8s("Later life ........ 23"), u8s("Index ........ 120")},
       {}},
      {{}, {u8s("Introduction"), u8s("This is a short book.")}, {}}},
     "Contents\nIntroduction 5\nThe early years 9\nLater life 23\nIndex 120\nIntroduction\n"
     "This is a short book.\n"},
    {"a heading and a sentence that count with the pages",
     {{{}, {u8s("Chapter 1"), u8s("This is the text of page number 1 of the test.")}, {}},
      {{}, {u8s("Chapter 2"), u8s("This is the text of page number 2 of the test.")}, {}}},
     "Chapter 1\nThis is the text of page number 1 of the test.\n\n"
     "Chapter 2\nThis is the text of page number 2 of the test.\n"},
    {"pages that say only their number",
     {{{}, {u8s("Page 1")}, {}}, {{}, {u8s("Page 2")}, {}}, {{}, {u8s("Page 3")}, {}}},
     "Page 1\nPage 2\nPage 3\n"},
    {"chapter headings at the tops of pages",
     {{{}, {u8s("Chapter 1"), u8s("The storm came at night."), u8s("Nobody slept.")}, {u8s("1")}},
      {{}, {u8s("Chapter 2"), u8s("By morning the river had risen.")}, {u8s("2")}},
      {{}, {u8s("Chapter 3"), u8s("The calm that followed was brief.")}, {u8s("3")}},
      {{}, {u8s("Chapter 4"), u8s("Then the sun came out.")}, {u8s("4")}}},
     "Chapter 1\nThe storm came at night.\nNobody slept.\n\nChapter 2\nBy morning the river "
     "had risen.\n\nChapter 3\nThe calm that followed was brief.\n\nChapter 4\nThen the sun "
     "came out.\n"},
    {"a header and the page's number at the top of every page, the first too",
     {{{u8s("Annual Report 2024"), u8s("Page 1 of 3")},
       {u8s("The board met in March."), u8s("It reviewed the year.")},
       {}},
      {{u8s("Annual Report 2024"), u8s("Page 2 of 3")}, {u8s("Sales grew.")}, {}},
      {{u8s("Annual Report 2024"), u8s("Page 3 of 3")}, {u8s("The outlook is good.")}, {}}},
     "The board met in March.\nIt reviewed the year.\n\nSales grew.\n\nThe outlook is good.\n"},
    {"two pages where nothing repeats",
     {{{}, {u8s("Dear Anna,"), u8s("thank you for the books. They arrived")}, {}},
      {{}, {u8s("on Tuesday, all of them dry."), u8s("With love, Ben")}, {}}},
     "Dear Anna,\nthank you for the books. They arrived\non Tuesday, all of them dry.\n"
     "With love, Ben\n"},
};

}  // namespace

class FixturePdfTest : public testing::TestWithParam<Fixture> {};
// A page count and a word check back up the exact comparison: every word of every body line must
// still appear in the output. The check is by substring, so a word only needs to occur somewhere
// in the output.
TEST_P(FixturePdfTest, GivesTheBodyAndEveryBodyWord) {
    const Fixture& f = GetParam();
    // A new folder for each case keeps the PDF, the extracted text and the cleaned file of one
    // case apart from those of the others.
    const QString folder = NewFolder(QStringLiteral("cleanup"));
    QList<QStringList> pages;
    QString body;
    for (const FixturePage& page : f.pages) {
        pages << laidOut(page);
        // The body words are gathered from the page definitions, not from the extracted text, so a
        // word that pdftotext or the clean-up loses is still caught.
        body += page.body.join(u'\n') + u'\n';
    }
    const QString text = extractedText(folder, pages);
    const QString cleaned = folder + QStringLiteral("/cleaned.txt");
    const CleanupOutcome outcome = CleanUpPages(text, cleaned);
    ASSERT_TRUE(outcome.ok()) << outcome.reason().toStdString();
    // pages counts every input page, including pages left empty after the clean-up.
    EXPECT_EQ(outcome.pages, f.pages.size());
    QString out = QString::fromUtf8(ReadFile(cleaned));
    // Each page's text begins after a form feed of its own: chapters are found by them.
    EXPECT_EQ(out.count(u'\f'), f.pages.size());
    // The form feeds are removed only after being counted, so the expected text in the fixtures
    // can be written without them.
    out.remove(u'\f');
    EXPECT_EQ(out, u8s(f.expected)) << "pdftotext gave: " << ReadFile(text).toStdString();
    for (const QString& word : wordsOf(body)) EXPECT_TRUE(out.contains(word)) << word.toStdString();
}
INSTANTIATE_TEST_SUITE_P(Cleanup, FixturePdfTest, testing::ValuesIn(kFixtures));

// --- the file and its failures -----------------------------------------------

namespace {

// Pages of different sentences between a running head and a page number.
QString pagedText(int pages) {
    // Seven words, chosen by page % 7, so neighbouring pages have different sentences and only the
    // head and the number recur. Page 1 gets "mill" and page 7 gets "river".
    static const char* const kWords[] = {"river", "mill", "town", "hill", "road", "inn", "bridge"};
    QString text;
    // Each page is "Running Head", a blank line, one sentence, a blank line, its arabic number,
    // and a form feed.
    for (int page = 1; page <= pages; ++page)
        text += QStringLiteral("Running Head\n\nThe %1 was quiet that day.\n\n%2\n\f")
                    .arg(QLatin1String(kWords[page % 7]))
                    .arg(page);
    return text;
}

}  // namespace

// The output path is first made a symbolic link to a file holding "precious". The clean-up must
// replace the link with a new regular file and leave the link's target unchanged.
TEST(CleanUpPages, WritesANewFileInPlaceOfWhateverHadTheName) {
    const QString folder = NewFolder(QStringLiteral("cleanup file"));
    const QString in = folder + QStringLiteral("/output.txt");
    // The name contains quotes, a space and a non-ASCII letter, so any step that quotes or
    // re-encodes the path is exercised.
    const QString out = folder + QStringLiteral("/clean \"d\" \u00e9.txt");
    const QString target = folder + QStringLiteral("/target.txt");
    WriteFile(in, pagedText(3).toUtf8());
    WriteFile(target, "precious");
    // ASSERT, because without the link the checks on the target below would prove nothing.
    ASSERT_TRUE(QFile::link(target, out));
    const CleanupOutcome outcome = CleanUpPages(in, out);
    ASSERT_TRUE(outcome.ok()) << outcome.reason().toStdString();
    EXPECT_EQ(outcome.pages, 3);
    // Three pages, each losing its running head and its page number, give 6 dropped lines. Blank
    // lines are evidently not counted.
    EXPECT_EQ(outcome.droppedLines, 6);
    EXPECT_FALSE(QFileInfo(out).isSymLink());
    EXPECT_EQ(ReadFile(target), "precious");
    // A form feed where each page's text begins, the last one's at the end.
    EXPECT_EQ(ReadFile(out),
              "The mill was quiet that day.\n\n\fThe town was quiet that day.\n\n"
              "\fThe hill was quiet that day.\f\n");
    // The input file must come through byte for byte.
    EXPECT_EQ(ReadFile(in), pagedText(3).toUtf8());
}

// A named failure and the system message expected after "Cannot read <path>: " or "Cannot write
// <path>: ".
struct FailureCase {
    const char* name;
    const char* reason;  // after the file's path
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}
class CleanupFailureTest : public testing::TestWithParam<FailureCase> {};
// A name containing "input" expects a read error on the input path; any other name expects a write
// error on the output path. Apart from the same-file case, the output must not exist afterwards.
// The input must be intact whenever it exists.
TEST_P(CleanupFailureTest, NamesTheFileAndTheSystemsReasonAndLeavesNoOutput) {
    const QString folder = NewFolder(QStringLiteral("cleanup fails"));
    QString in = folder + QStringLiteral("/output.txt");
    QString out = folder + QStringLiteral("/cleaned.txt");
    // 2000 pages make the cleaned output larger than the 16 KiB limit used in the full-disk case.
    const QByteArray text = pagedText(2000).toUtf8();
    WriteFile(in, text);
    const std::string name = GetParam().name;
    CleanupOutcome outcome;
    // Each branch changes only what its failure needs and then makes one call. A name missing from
    // these branches would leave outcome default-constructed.
    if (name == "missing input") {
        in = folder + QStringLiteral("/none.txt");
        outcome = CleanUpPages(in, out);
    } else if (name == "input is a folder") {
        in = folder;
        outcome = CleanUpPages(in, out);
    } else if (name == "no output folder") {
        out = folder + QStringLiteral("/none/cleaned.txt");
        outcome = CleanUpPages(in, out);
    } else if (name == "same file") {
        out = in;
        outcome = CleanUpPages(in, out);
    } else if (name == "full disk") {
        // The limit is a scoped object, so it holds only for the one CleanUpPages call inside this
        // block.
        const FileSizeLimit limit(16 * 1024);
        outcome = CleanUpPages(in, out);
    }
    EXPECT_FALSE(outcome.ok());
    // The same "input" test selects both the path and the verb, so each case's expected message is
    // built by the same rule.
    const QString path = name.find("input") != std::string::npos ? in : out;
    const QString verb = name.find("input") != std::string::npos ? QStringLiteral("Cannot read ")
                                                                 : QStringLiteral("Cannot write ");
    EXPECT_EQ(outcome.reason(), verb + path + QStringLiteral(": ") + u8(GetParam().reason));
    // In the same-file case the output is the input itself, which must still exist. That is
    // checked below instead.
    if (out != in) {
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    if (name != "missing input" && name != "input is a folder") {
        EXPECT_EQ(ReadFile(in), text);
    }
}
// The same-file case expects the clean-up's own reason rather than a system message. The others
// expect the system's own error texts.
INSTANTIATE_TEST_SUITE_P(Cleanup, CleanupFailureTest,
                         testing::Values(FailureCase{"missing input", "No such file or directory"},
                                         FailureCase{"input is a folder", "Is a directory"},
                                         FailureCase{"no output folder",
                                                     "No such file or directory"},
                                         FailureCase{"same file", "it is the text being cleaned"},
                                         FailureCase{"full disk", "File too large"}));

// A typesetter's own layout: enscript puts the header's left part at the top
// and, in pdftotext's reading order, its right part at the bottom of the page.
TEST(CleanupTypesetPdf, LosesItsHeaderAndKeepsEveryLineInOrder) {
    static const char* const kWords[] = {
        "the",   "river",  "ran",   "quiet", "and",     "deep", "past",  "old",     "mill",
        "where", "miller", "kept",  "his",   "books",   "of",   "grain", "letters", "from",
        "town",  "across", "hills", "every", "morning", "he",   "would", "count",   "sacks"};
    const QString folder = NewFolder(QStringLiteral("typeset"));
    QStringList lines;
    // 100 sentences of 7 words, each ending with a full stop.
    for (int i = 0; i < 100; ++i) {
        QStringList words;
        for (int j = 0; j < 7; ++j) words << QLatin1String(kWords[(i * 7 + j * 3) % 27]);
        lines << words.join(u' ') + u'.';
    }
    WriteFile(folder + QStringLiteral("/book.txt"), (lines.join(u'\n') + u'\n').toUtf8());
    const QString ps = folder + QStringLiteral("/book.ps");
    const QString pdf = folder + QStringLiteral("/book.pdf");
    // "-L 40" puts 40 lines on a page, so 100 lines give 3 pages. The header has a left part and,
    // after "||", a right part filled with the page number and the page count. That is why the
    // extracted text must contain "Page 3 of 3".
    ASSERT_EQ(RunTool(QStringLiteral("enscript"),
                      {QStringLiteral("-q"), QStringLiteral("-L"), QStringLiteral("40"),
                       QStringLiteral("--header=Annual Report 2024||Page $% of $="),
                       QStringLiteral("-o"), ps, folder + QStringLiteral("/book.txt")}),
              0)
        << "enscript (package enscript) is needed";
    ASSERT_EQ(RunTool(QStringLiteral("ps2pdf"), {ps, pdf}), 0)
        << "ps2pdf (package ghostscript) is needed";
    const QString text = folder + QStringLiteral("/output.txt");
    ASSERT_EQ(RunTool(QStringLiteral("pdftotext"), PdftotextArguments(pdf, text)), 0);
    // This makes sure the extraction included the header before its removal is checked.
    ASSERT_TRUE(ReadFile(text).contains("Page 3 of 3"));

    const QString cleaned = folder + QStringLiteral("/cleaned.txt");
    const CleanupOutcome outcome = CleanUpPages(text, cleaned);
    ASSERT_TRUE(outcome.ok()) << outcome.reason().toStdString();
    EXPECT_EQ(outcome.pages, 3);
    // Each of the 3 pages loses two lines: the header's left part at the top and its right part at
    // the bottom.
    EXPECT_EQ(outcome.droppedLines, 6);
    // Form feeds and empty lines are dropped before comparing, so the test checks only that every
    // source line survives, whole and in order.
    QStringList kept = QString::fromUtf8(ReadFile(cleaned)).remove(u'\f').split(u'\n');
    kept.removeAll(QString());
    EXPECT_EQ(kept, lines);
}

// Two short pages whose every line counts with the pages are heard whole,
// not as a blip.
TEST(CleanupThroughTheCli, PagesOfAHeadingAndASentenceAreSpokenWhole) {
    // The PDF here is made directly from two pages of lines, with no running lines, unlike the
    // laid-out fixtures.
    const QString folder = NewFolder(QStringLiteral("cleanup cli"));
    const QString pdf = folder + QStringLiteral("/two.pdf");
    MakePdf(pdf, {{QStringLiteral("Chapter 1"),
                   QStringLiteral("This is the text of page number 1 of the test.")},
                  {QStringLiteral("Chapter 2"),
                   QStringLiteral("This is the text of page number 2 of the test.")}});
    // The text printed with --print-text must hold all four lines. A clean-up that took either
    // page as furniture would lose them.
    const CliRun printed = RunCli({QStringLiteral("--print-text"), pdf});
    ASSERT_EQ(printed.code, 0) << printed.err.toStdString();
    // SkipEmptyParts ignores the blank lines between pages, so only the lines themselves and their
    // order are compared.
    EXPECT_EQ(printed.out.split(u'\n', Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("Chapter 1"),
                           QStringLiteral("This is the text of page number 1 of the test."),
                           QStringLiteral("Chapter 2"),
                           QStringLiteral("This is the text of page number 2 of the test.")}));
    // The same PDF is spoken with the arguments shown; the MP3 goes into the folder under the
    // PDF's base name.
    const CliRun spoken =
        RunCli({QStringLiteral("--voice"), QStringLiteral("-1"), QStringLiteral("--no-tags"),
                QStringLiteral("--out"), folder, pdf});
    ASSERT_EQ(spoken.code, 0) << spoken.err.toStdString();
    // Some twenty words: several seconds at any voice's normal rate.
    EXPECT_GT(DecodeMp3(folder + QStringLiteral("/two.mp3")).seconds(), 4.0);
}
