/*
 * Tests the preparation of text for speech and the cutting of a text file into numbered chunks.
 * PrepareLineForSpeech lowercases a line, turns most punctuation into spaces and inserts commas as
 * pauses according to PauseCounts. ChunkLimitsForRate gives the line and character limits for a
 * speech rate. CutTextFileFSO prepares each line of an input file, writes the lines into chunk
 * files named from the input plus a number, removes the input and returns the chunk count, or 0 on
 * failure. The helpers write each input into a new folder and read a chunk back as lines.
 */
#include "speech/Segmenter.h"
#include "support/FakeDialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace lectorix;
using namespace lectorix::test;

// Input, pause counts and expected output; PrintTo makes a failing case show the text pair.
struct PrepareCase {
    const char* input;
    PauseCounts pauses;
    const char* expected;
};
void PrintTo(const PrepareCase& c, std::ostream* os) {
    *os << '"' << c.input << "\" -> \"" << c.expected << '"';
}

class PrepareLineTest : public testing::TestWithParam<PrepareCase> {};
TEST_P(PrepareLineTest, CleansAndInsertsPauses) {
    EXPECT_EQ(PrepareLineForSpeech(QString::fromUtf8(GetParam().input), GetParam().pauses),
              QString::fromUtf8(GetParam().expected));
}
// The cases trace the counts: the first adds that many commas before '.', '?' and '!', even inside
// 3.5; the third adds one before a space; the fourth adds them after every digit, so "10" with 2
// gives "1,,0,,"; with the first two at 1, "End." gains two commas. The lowercase entity is
// dropped whole but the uppercase one is not; brackets, quotes, hyphens, colons, apostrophes and
// tabs become spaces, while semicolons and form feeds stay.
INSTANTIATE_TEST_SUITE_P(
    Segmentation, PrepareLineTest,
    testing::Values(PrepareCase{"Hello, World!", {}, "hello, world!"},
                    PrepareCase{"End. Next", {2, 0, 0, 0}, "end,,. next"},
                    PrepareCase{"End.", {1, 1, 0, 0}, "end,,."},
                    PrepareCase{"Page 42", {0, 0, 0, 1}, "page 4,2,"},
                    PrepareCase{"a b", {0, 0, 1, 0}, "a, b"},
                    PrepareCase{"It's 3.5 km!", {1, 0, 0, 0}, "it s 3,.5 km,!"},
                    PrepareCase{"Why? Now!", {3, 0, 0, 0}, "why,,,? now,,,!"},
                    PrepareCase{"10", {0, 0, 0, 2}, "1,,0,,"}, PrepareCase{"a&#xa0;b", {}, "ab"},
                    PrepareCase{"A&#XA0;B", {}, "a  xa0;b"},
                    PrepareCase{"(x) \"y\" [z] - a:b\tc\fd", {}, " x   y   z    a b c\fd"},
                    PrepareCase{"ÉCOLE Größe ΑΒΓ", {}, "école größe αβγ"},
                    PrepareCase{"semi;colon", {}, "semi;colon"}));

namespace {

// Each call makes a new folder, so chunk files from other tests never mix in.
QString writeInput(const QByteArray& text) {
    const QString path = NewFolder(QStringLiteral("seg")) + QStringLiteral("/output.txt");
    WriteFile(path, text);
    return path;
}

// A final newline leaves an empty last item after the split; dropping it makes the list size equal
// the number of lines.
QStringList chunkLines(const QString& path, int k) {
    const QByteArray bytes = ReadFile(ChunkPathFor(path, k));
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

struct LimitCase {
    int rate;
    int lines;
    int characters;
};
void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << "rate " << c.rate;
}
class LimitTest : public testing::TestWithParam<LimitCase> {};
TEST_P(LimitTest, ShrinkBelowZero) {
    const ChunkLimits l = ChunkLimitsForRate(GetParam().rate);
    EXPECT_EQ(l.lines, GetParam().lines);
    EXPECT_EQ(l.characters, GetParam().characters);
}
// Rates at or above 0 all get 1300 lines and 512000 characters (500 KiB); each step below 0 takes
// off 125 lines and 45 KiB, so -3 gives 1300 - 375 = 925 lines and (500 - 135) * 1024 = 373760
// characters, down to 50 lines and 50 KiB at -10.
INSTANTIATE_TEST_SUITE_P(Segmentation, LimitTest,
                         testing::Values(LimitCase{10, 1300, 512000}, LimitCase{0, 1300, 512000},
                                         LimitCase{-1, 1175, 465920}, LimitCase{-3, 925, 373760},
                                         LimitCase{-5, 675, 281600}, LimitCase{-8, 300, 143360},
                                         LimitCase{-10, 50, 51200}));

// Even an empty input yields one chunk with no bytes; the input is removed, and chunk numbers are
// padded to three digits.
TEST(CutTextFile, EmptyInputGivesOneEmptyChunk) {
    const QString path = writeInput("");
    EXPECT_EQ(CutTextFileFSO(path, {}, 0), 1);
    EXPECT_TRUE(QFileInfo::exists(ChunkPathFor(path, 1)));
    EXPECT_EQ(ReadFile(ChunkPathFor(path, 1)), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(ChunkPathFor(path, 1).endsWith(QStringLiteral("/output001.txt")));
}

// CRLF becomes LF and the text is lowercased, so the chunks hold prepared lines.
TEST(CutTextFile, LinesKeepTheirLineEnds) {
    const QString path = writeInput("Hello\r\nWorld\n");
    EXPECT_EQ(CutTextFileFSO(path, {}, 0), 1);
    EXPECT_EQ(ReadFile(ChunkPathFor(path, 1)), QByteArray("hello\nworld\n"));
}

// The limit at this rate is 50 lines, yet a chunk holds one fewer, because reaching the limit
// starts the next chunk.
TEST(CutTextFile, LineLimitAtSlowestRate) {
    QByteArray text;
    for (int i = 0; i < 100; ++i) text += "line " + QByteArray::number(i) + "\n";
    const QString path = writeInput(text);
    // 49 lines per chunk at rate -10: 49 + 49 + 2.
    EXPECT_EQ(CutTextFileFSO(path, {}, -10), 3);
    EXPECT_EQ(chunkLines(path, 1).size(), 49);
    EXPECT_EQ(chunkLines(path, 1).first(), QStringLiteral("line 0"));
    EXPECT_EQ(chunkLines(path, 2).size(), 49);
    EXPECT_EQ(chunkLines(path, 3),
              (QStringList{QStringLiteral("line 98"), QStringLiteral("line 99")}));
}

// The 49th line fills the first chunk and opens a second even though no line follows, so an empty
// chunk is written and counted.
TEST(CutTextFile, LastLineTriggeringNewChunkLeavesEmptyLastChunk) {
    QByteArray text;
    for (int i = 0; i < 49; ++i) text += "x\n";
    const QString path = writeInput(text);
    EXPECT_EQ(CutTextFileFSO(path, {}, -10), 2);
    EXPECT_EQ(chunkLines(path, 1).size(), 49);
    EXPECT_EQ(ReadFile(ChunkPathFor(path, 2)), QByteArray());
}

// After two lines the count is 2 × 20001 = 40002, below 51200; the third brings it to 60003 and
// still stays in chunk one, so only "tail" goes to chunk two.
TEST(CutTextFile, SizeLimitKeepsTheLineThatReachesIt) {
    // At rate -10 a chunk is full at 51,200 characters.
    const QByteArray line(20000, 'a');
    const QString path = writeInput(line + "\n" + line + "\n" + line + "\n" + "tail\n");
    EXPECT_EQ(CutTextFileFSO(path, {}, -10), 2);
    EXPECT_EQ(chunkLines(path, 1).size(), 3);
    EXPECT_EQ(chunkLines(path, 2), QStringList{QStringLiteral("tail")});
}

// The limit at -3 is 925 lines, so 924 fill the first chunk and the last line starts the second.
TEST(CutTextFile, RateMinusThreeLimit) {
    QByteArray text;
    for (int i = 0; i < 925; ++i) text += "w\n";
    const QString path = writeInput(text);
    EXPECT_EQ(CutTextFileFSO(path, {}, -3), 2);
    EXPECT_EQ(chunkLines(path, 1).size(), 924);
    EXPECT_EQ(chunkLines(path, 2).size(), 1);
}

// 49000 lines at 49 per chunk fill 1000 chunks and open an empty 1001st; past 999 the names grow
// to four digits.
TEST(CutTextFile, ManyChunksNumberPastThreeDigits) {
    QByteArray text;
    for (int i = 0; i < 1000 * 49; ++i) text += "a\n";
    const QString path = writeInput(text);
    EXPECT_EQ(CutTextFileFSO(path, {}, -10), 1001);
    EXPECT_TRUE(QFileInfo::exists(ChunkPathFor(path, 1000)));
    EXPECT_TRUE(ChunkPathFor(path, 1000).endsWith(QStringLiteral("output1000.txt")));
}

// A missing input returns 0 and shows exactly one message, whose text names the location
// Speak.CutTextFileFSO.
TEST(CutTextFile, MissingInputReportedOnce) {
    FakeDialogs dialogs;
    const QString path = NewFolder(QStringLiteral("seg")) + QStringLiteral("/missing.txt");
    EXPECT_EQ(CutTextFileFSO(path, {}, 0, &dialogs), 0);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("Speak.CutTextFileFSO")));
}

// At rate 0 the first chunk could take up to 1299 lines of some 50 bytes, far past the 16 KiB cap,
// so its write fails: the count is 0, the failure text is "File too large", and the folder ends
// empty, with neither a partial chunk nor the input left.
TEST(CutFailure, AChunkThatCannotBeWrittenWholeLeavesNoChunk) {
    const QString dir = NewFolder(QStringLiteral("cut full"));
    const QString text = dir + QStringLiteral("/output.txt");
    QByteArray book;
    for (int i = 1; i <= 3000; ++i)
        book += "Line " + QByteArray::number(i) + " of a book that does not fit on the disk.\n";
    WriteFile(text, book);
    QString failure;
    // Starts at -1 so that a call which never assigned it would show.
    int chunks = -1;
    {
        // The cap lasts only until the closing brace, before the checks run.
        FileSizeLimit limit(16 * 1024);
        chunks = CutTextFileFSO(text, {}, 0, nullptr, &failure);
    }
    EXPECT_EQ(chunks, 0);
    EXPECT_EQ(failure, QStringLiteral("File too large"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{});
}
