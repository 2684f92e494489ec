#include "pipeline/CleanupLines.h"
#include "pipeline/PageCleanup.h"
#include "support/Cases.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace lectorix;
using namespace lectorix::test;

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

}  // namespace

// --- the rules for one line --------------------------------------------------

class TypographyTest : public testing::TestWithParam<StringCase> {};
TEST_P(TypographyTest, FormsBecomeTheLettersTheyStandFor) {
    EXPECT_EQ(NormalizeTypography(u8(GetParam().input)), u8(GetParam().expected));
}
INSTANTIATE_TEST_SUITE_P(
    Cleanup, TypographyTest,
    testing::Values(
        StringCase{"\xEF\xAC\x81nd the \xEF\xAC\x82ow, o\xEF\xAC\x80 and o\xEF\xAC\x83""ce",
                   "find the flow, off and office"},
        StringCase{"\xEF\xBC\xA6\xEF\xBD\x95\xEF\xBD\x8C\xEF\xBD\x8C\xEF\xBC\x91", "Full1"},
        StringCase{"a\xC2\xA0" "b\xE2\x80\x83" "c\xE3\x80\x80" "d", "a b c d"},
        StringCase{"zero\xE2\x80\x8Bwidth", "zerowidth"},
        StringCase{"soft\xC2\xADhyphen", "softhyphen"},
        // One that ends the line marks a broken word for the flow to join.
        StringCase{"hy\xC2\xADphen\xC2\xAD", "hyphen\xC2\xAD"},
        StringCase{"caf" "e\xCC\x81", "caf\xC3\xA9"},
        StringCase{"\xF0\x9D\x90\x80\xF0\x9D\x90\x81", "AB"},
        StringCase{"\xC5\xBF" "ein", "sein"},
        // NFKC would change what these say.
        StringCase{"x\xC2\xB2 and \xC2\xBD and \xE2\x84\xA2 and wait\xE2\x80\xA6",
                   "x\xC2\xB2 and \xC2\xBD and \xE2\x84\xA2 and wait\xE2\x80\xA6"},
        StringCase{"Introduction ........ 5", "Introduction 5"},
        StringCase{"The early years . . . . . . . 9", "The early years 9"},
        StringCase{"Preface \xE2\x80\xA6\xE2\x80\xA6\xE2\x80\xA6 iv", "Preface iv"},
        StringCase{"Index\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7", "Index"},
        StringCase{"Wait... what?", "Wait... what?"},
        StringCase{"Wait.... 5 more", "Wait.... 5 more"},
        StringCase{"Chapter 2 \xC2\xB7 41", "Chapter 2 \xC2\xB7 41"},
        StringCase{"Pi is 3.14159, e is 2.71.", "Pi is 3.14159, e is 2.71."}));

struct KeyCase {
    const char* a;
    const char* b;
    bool same;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << '"' << c.a << "\" vs \"" << c.b << '"'; }
class MaskedKeyTest : public testing::TestWithParam<KeyCase> {};
TEST_P(MaskedKeyTest, DigitsAndRomanNumeralsAreMasked) {
    EXPECT_EQ(MaskedLineKey(u8(GetParam().a)) == MaskedLineKey(u8(GetParam().b)), GetParam().same)
        << MaskedLineKey(u8(GetParam().a)).toStdString() << " / "
        << MaskedLineKey(u8(GetParam().b)).toStdString();
}
INSTANTIATE_TEST_SUITE_P(
    Cleanup, MaskedKeyTest,
    testing::Values(KeyCase{"Page 3 of 136", "Page 17 of 136", true},
                    KeyCase{"- 3 -", "-17-", true},
                    KeyCase{"iii", "xiv", true},
                    KeyCase{"Chapter 2 \xC2\xB7 41", "Chapter 12 \xC2\xB7 107", true},
                    KeyCase{"Chapter IV", "Chapter 4", true},
                    KeyCase{"ANNUAL REPORT 2024", "Annual Report 2025", true},
                    KeyCase{"Chapter 2 \xC2\xB7 41", "Chapter 2 \xC2\xB7 The Storm", false},
                    KeyCase{"Page 3 of 136", "Page 3 of", false},
                    KeyCase{"civil", "city", false}));

struct NumberCase {
    const char* line;
    int value;  // 0: not a page number
    bool roman;
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }
class PageNumberTest : public testing::TestWithParam<NumberCase> {};
TEST_P(PageNumberTest, ALoneNumberIsAPageNumber) {
    const std::optional<PageNumber> n = ParsePageNumber(u8(GetParam().line));
    if (GetParam().value == 0) {
        EXPECT_FALSE(n.has_value());
        return;
    }
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->value, GetParam().value);
    EXPECT_EQ(n->kind == PageNumber::Kind::Roman, GetParam().roman);
}
INSTANTIATE_TEST_SUITE_P(
    Cleanup, PageNumberTest,
    testing::Values(NumberCase{"17", 17, false}, NumberCase{"  17 ", 17, false},
                    NumberCase{"- 3 -", 3, false}, NumberCase{"\xE2\x80\x94 12 \xE2\x80\x94", 12, false},
                    NumberCase{"[iv]", 4, true}, NumberCase{"(9)", 9, false},
                    NumberCase{"XII", 12, true}, NumberCase{"iii", 3, true},
                    NumberCase{"Page 3", 0, false}, NumberCase{"3.5", 0, false},
                    NumberCase{"iiii", 0, false}, NumberCase{"did", 0, false},
                    NumberCase{"Xii", 0, false}, NumberCase{"", 0, false},
                    NumberCase{"- -", 0, false}, NumberCase{"1234567", 0, false}));

TEST(RomanNumerals, OnlyTheCanonicalSpellingInOneCase) {
    EXPECT_EQ(RomanValue(u"xiv"), 14);
    EXPECT_EQ(RomanValue(u"MCMXCIX"), 1999);
    EXPECT_EQ(RomanValue(u"mmmcmxcix"), 3999);
    for (const char16_t* word : {u"IM", u"VX", u"Mix", u"iiii", u"civil", u"mill", u"word", u""})
        EXPECT_EQ(RomanValue(word), 0) << QString::fromUtf16(word).toStdString();
}

TEST(SentenceEnds, PunctuationBeforeClosingQuotes) {
    for (const char* line : {"End.", "Really?", "Stop!\xE2\x80\x9D", "as follows:", "(so it was.)",
                             "and then\xE2\x80\xA6 "})
        EXPECT_TRUE(EndsSentence(u8(line))) << line;
    for (const char* line : {"and the new plant in", "the year 2024", "well-", ""})
        EXPECT_FALSE(EndsSentence(u8(line))) << line;
}

// --- whole texts, pages ended by form feeds ---------------------------------

class CleanTextTest : public testing::TestWithParam<StringCase> {};
TEST_P(CleanTextTest, GivesTheBodyAsOneFlow) {
    EXPECT_EQ(CleanUpText(u8(GetParam().input)), u8(GetParam().expected));
}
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
        StringCase{"Windows\r\nline ends.\r\n\f", "Windows\nline ends.\n"},
        StringCase{"", ""},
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
        StringCase{"Head\n\n\nOne.\n\nTwo.\n\n\n- 1 -\n\n\fHead\n\nThree.\n\n- 2 -\n\f",
                   "One.\n\nTwo.\n\nThree.\n"}));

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
