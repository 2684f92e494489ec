/*
 * Checks where converted audio is written: the MP3 path chosen for one source or for a joined
 * batch, the shell line that concatenates numbered chunks, and the names of per-chapter files and
 * folders. PendingOutput and PendingFolder are tested as whole-or-nothing writers. Each takes a
 * hidden '.name.part-…' temporary beside the final path and removes stale leftovers of that name
 * that no one holds under flock. Only commit() puts the result in place. Dropping the object
 * without commit leaves the old file or folder as it was.
 */
#include "core/AppError.h"
#include "core/Paths.h"
#include "core/ProcessRunner.h"
#include "core/WorkFolder.h"
#include "pipeline/OutputFile.h"
#include "pipeline/OutputNaming.h"
#include "pipeline/WorkQueue.h"
#include "support/TestEnv.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <array>
#include <ctime>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lectorix;
using namespace lectorix::test;

// One row of the naming tables. toFolder and beside fill SaveTarget in that order, folder is the
// chosen output folder, and expected is the exact path the function must return.
struct NamingCase {
    const char* source;
    bool toFolder;
    bool beside;
    const char* folder;
    const char* expected;
};
// Lets gtest name a failing row by its source and expected path instead of printing the raw
// struct.
void PrintTo(const NamingCase& c, std::ostream* os) {
    *os << c.source << " -> " << c.expected;
}

class OutputMp3Test : public testing::TestWithParam<NamingCase> {};
TEST_P(OutputMp3Test, NamedAfterTheSource) {
    const NamingCase& c = GetParam();
    const SaveTarget target{c.toFolder, c.beside, QString::fromUtf8(c.folder)};
    EXPECT_EQ(OutputMp3ForSource(QString::fromUtf8(c.source), target),
              QString::fromUtf8(c.expected));
}
// The rows cover a dotted stem that loses only its last ending (Guide.final.pdf gives
// Guide.final.mp3), a folder with or without a trailing slash, a name with no ending that just
// gains .mp3, a double-slash network-style path kept as it is, and an upper-case .PDF with quotes
// in the name.
INSTANTIATE_TEST_SUITE_P(
    Naming, OutputMp3Test,
    testing::Values(
        NamingCase{"/docs/Report.pdf", false, true, "", "/docs/Report.mp3"},
        NamingCase{"/books/Guide.final.pdf", false, true, "", "/books/Guide.final.mp3"},
        NamingCase{"/books/Guide.final.pdf", true, false, "/audio", "/audio/Guide.final.mp3"},
        NamingCase{"/books/Guide.final.pdf", true, false, "/audio/", "/audio/Guide.final.mp3"},
        NamingCase{"/books/noext", true, false, "/audio", "/audio/noext.mp3"},
        NamingCase{"//server/share/Book.pdf", false, true, "", "//server/share/Book.mp3"},
        NamingCase{"/a/it's \"x\".PDF", true, false, "/o", "/o/it's \"x\".mp3"}));

class JoinedMp3Test : public testing::TestWithParam<NamingCase> {};
TEST_P(JoinedMp3Test, JoinedInFolderOrBesideLastSource) {
    const NamingCase& c = GetParam();
    const SaveTarget target{c.toFolder, c.beside, QString::fromUtf8(c.folder)};
    EXPECT_EQ(JoinedMp3Path(QString::fromUtf8(c.source), target), QString::fromUtf8(c.expected));
}
// A joined batch is always named Joined.mp3. It goes in the folder when toFolder is set and
// otherwise beside the last source. That includes the row where neither flag is set, where the
// folder is ignored.
INSTANTIATE_TEST_SUITE_P(
    Naming, JoinedMp3Test,
    testing::Values(NamingCase{"/b/last.pdf", true, false, "/audio/", "/audio/Joined.mp3"},
                    NamingCase{"/b/last.pdf", false, true, "/audio", "/b/Joined.mp3"},
                    NamingCase{"/b/last.pdf", false, false, "/audio", "/b/Joined.mp3"}));

// Each chunk is read from WorkFolder() as outputNNN.mp3, padded to three digits. Every path is
// single-quoted, and exec makes the shell replace itself with cat.
TEST(JoinScript, LineForTwoChunks) {
    const QString w = WorkFolder();
    EXPECT_EQ(JoinScriptLine(2, QStringLiteral("/out/Book.mp3")),
              QStringLiteral("exec cat '") + w + QStringLiteral("/output001.mp3' '") + w +
                  QStringLiteral("/output002.mp3' > '/out/Book.mp3'"));
}

// Past 999 the number is written in full (output1000, output1001) instead of wrapping, and the
// chunks still appear in ascending order along the line.
TEST(JoinScript, ChunksPastNineHundredNinetyNineFollowTheirNumber) {
    const QString line = JoinScriptLine(1001, QStringLiteral("/o.mp3"));
    const qsizetype at999 = line.indexOf(QStringLiteral("/output999.mp3'"));
    const qsizetype at1000 = line.indexOf(QStringLiteral("/output1000.mp3'"));
    const qsizetype at1001 = line.indexOf(QStringLiteral("/output1001.mp3'"));
    EXPECT_GT(at999, 0);
    EXPECT_GT(at1000, at999);
    EXPECT_GT(at1001, at1000);
}

TEST(JoinScript, QuotesSurviveTheShell) {
    // A single quote is closed, escaped and reopened, so it's becomes 'it'\''s'. The folder and
    // file names then take quotes, $(), backquotes and a non-ASCII letter through a real shell
    // run.
    EXPECT_EQ(ShellQuote(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
    const QString dir = NewFolder(QStringLiteral("it's a \"join\" $(x) é"));
    const QString out = dir + QStringLiteral("/Book's `name`.mp3");
    WriteFile(ChunkFile(1, QStringLiteral(".mp3")), "first-");
    WriteFile(ChunkFile(2, QStringLiteral(".mp3")), "second-");
    WriteFile(ChunkFile(3, QStringLiteral(".mp3")), "third");
    // One worker runs the JoinWork for chunks 1 to 3. The Outcome it reports is the one checked
    // below.
    WorkQueue queue(1);
    const Outcome joined = Await<Outcome>(
        [&](auto done) { queue.add(std::make_unique<JoinWork>(3, out, QString()), 0, done); },
        Outcome::stopped());
    EXPECT_TRUE(joined.ok()) << joined.reason().toStdString();
    // The chunks are concatenated in number order. Afterwards the JoinMP3.sh script and every
    // chunk are gone from the work folder.
    EXPECT_EQ(ReadFile(out), QByteArray("first-second-third"));
    EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("JoinMP3.sh"))));
    for (int j = 1; j <= 3; ++j)
        EXPECT_FALSE(QFileInfo::exists(ChunkFile(j, QStringLiteral(".mp3"))));
}

// Two chunks are requested but only chunk 1 exists, so the join must report failure instead of ok.
TEST(JoinScript, MissingChunkFailsTheJoin) {
    const QString out = NewFolder(QStringLiteral("join")) + QStringLiteral("/x.mp3");
    WriteFile(ChunkFile(1, QStringLiteral(".mp3")), "a");
    WorkQueue queue(1);
    const Outcome joined = Await<Outcome>(
        [&](auto done) { queue.add(std::make_unique<JoinWork>(2, out, QString()), 0, done); },
        Outcome::stopped());
    EXPECT_TRUE(joined.isFailed());
}

// The constructor removes old leftovers of its own name that are not locked. It keeps one held
// under flock and one that belongs to another output. An object dropped without commit leaves the
// old file, and a committed one replaces it.
TEST(PendingOutputTest, WholeOrNothingAndLeftoversOfKilledRunsGo) {
    const QString dir = NewFolder(QStringLiteral("pending"));
    const QString final = dir + QStringLiteral("/Book.mp3");
    WriteFile(final, "old");
    // Left by a killed run two minutes ago, and one that a running batch still holds.
    const QString stale = dir + QStringLiteral("/.Book.mp3.part-stale1");
    const QString held = dir + QStringLiteral("/.Book.mp3.part-held01");
    const QString other = dir + QStringLiteral("/.Other.mp3.part-stale2");
    // Setting the modification time 120 seconds back makes each file count as abandoned instead of
    // freshly made.
    for (const QString& f : {stale, held, other}) {
        WriteFile(f, "x");
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addSecs(-120),
                         QFileDevice::FileModificationTime);
    }
    // An exclusive flock on this leftover plays the part of a batch still writing it. The lock is
    // held until both PendingOutput scopes have ended.
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    {
        PendingOutput out(final);
        EXPECT_FALSE(QFileInfo::exists(stale));
        EXPECT_TRUE(QFileInfo::exists(held));
        EXPECT_TRUE(QFileInfo::exists(other));
        // Writing to the temporary must not touch the final path before commit.
        WriteFile(out.temporaryPath(), "new, not finished");
        EXPECT_EQ(ReadFile(final), QByteArray("old"));
        // Given up: the old file stays exactly as it was.
    }
    EXPECT_EQ(ReadFile(final), QByteArray("old"));
    {
        PendingOutput out(final);
        WriteFile(out.temporaryPath(), "new");
        // After commit, the temporary path is gone and Book.mp3 holds the new bytes.
        EXPECT_TRUE(out.commit().ok());
        EXPECT_FALSE(QFileInfo::exists(out.temporaryPath()));
    }
    EXPECT_EQ(ReadFile(final), QByteArray("new"));
    ::close(holder);
    // With the lock released, held01 and the other output's leftover are still there. Leftovers
    // are cleared only when a PendingOutput is constructed, not when it is destroyed or committed.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral(".Book.mp3.part-held01"),
                           QStringLiteral(".Other.mp3.part-stale2"), QStringLiteral("Book.mp3")}));
}

TEST(PendingOutputTest, AFolderThatCannotTakeItSaysWhy) {
    // A folder that does not exist makes the constructor throw AppError. Its description ends with
    // the system's message for a missing file or directory.
    EXPECT_THROW(PendingOutput(QStringLiteral("/nonexistent-folder/Book.mp3")), AppError);
    try {
        PendingOutput out(QStringLiteral("/nonexistent-folder/Book.mp3"));
    } catch (const AppError& e) {
        EXPECT_TRUE(e.description().endsWith(QStringLiteral("No such file or directory")))
            << e.description().toStdString();
    }
}

// Any name the file system takes works, and any folder: the temporary name is
// cut short, and the path writers get is one Qt and other programs can use.
TEST(PendingOutputTest, AnyNameAndAnyFolderTheFileSystemTakes) {
    const QByteArray base = NativePath(NewFolder(QStringLiteral("names")));
    // The first name is 251 x plus .mp3, so 255 bytes. The second is 125 x, 60 two-byte letters
    // and .mp3, so 249 bytes. In neither case can a '.' prefix and a '.part-' suffix be added
    // within 255 bytes. The last two cases put a byte that is not UTF-8 into the file name, and
    // then into the folder name too.
    const struct {
        const char* name;
        QByteArray folder;
        QByteArray file;
    } cases[] = {
        {"the longest name", "plain", QByteArray(251, 'x') + ".mp3"},
        {"a long name of letters of two bytes", "plain",
         QByteArray(125, 'x') + QString(60, QChar(0xE9)).toUtf8() + ".mp3"},
        {"a name that is not UTF-8", "plain", "caf\xe9.mp3"},
        {"a folder that is not UTF-8", "r\xe9sum\xe9", "caf\xe9.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray folder = base + '/' + c.folder;
        ::mkdir(folder.constData(), 0700);
        const QByteArray final = folder + '/' + c.file;
        {
            PendingOutput out(PathFromNative(final));
            const QString temp = out.temporaryPath();
            // The temporary path must decode without loss, and its last part must fit in 255
            // bytes, even when the final name is undecodable or already at the limit.
            EXPECT_FALSE(HasUndecodableBytes(temp)) << temp.toStdString();
            EXPECT_LE(GetFileName(temp).toUtf8().size(), 255);
            // A child writes through the path, and Qt reads it.
            EXPECT_EQ(RunTool(QStringLiteral("/bin/sh"),
                              {QStringLiteral("-c"), QStringLiteral("printf new > \"$1\""),
                               QStringLiteral("sh"), temp}),
                      0);
            EXPECT_EQ(ReadFile(temp), QByteArray("new"));
            EXPECT_TRUE(out.commit().ok());
        }
        // The final file is opened by its native bytes rather than through Qt. This proves that
        // commit wrote to exactly that name.
        const int fd = ::open(final.constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        char got[8] = {};
        EXPECT_EQ(::read(fd, got, sizeof got), 3);
        ::close(fd);
        EXPECT_EQ(QByteArray(got), QByteArray("new"));
        // Nothing else stays: no temporary file. (Qt's listing leaves out
        // names that are not UTF-8.)
        QList<QByteArray> left;
        // The condition drops only '.' and '..', so a hidden temporary such as '.café…part-' left
        // beside the file would still end up in left.
        DIR* dir = ::opendir(folder.constData());
        while (const dirent* e = dir ? ::readdir(dir) : nullptr)
            if (e->d_name[0] != '.' || e->d_name[1] > '.') left << e->d_name;
        if (dir) ::closedir(dir);
        EXPECT_EQ(left, QList<QByteArray>{c.file});
        ::unlink(final.constData());
    }
    // After all cases, ToolFolder() must hold no entry matching folder-*.
    EXPECT_EQ(
        QDir(ToolFolder()).entryList({QStringLiteral("folder-*")}, QDir::AllEntries | QDir::System),
        QStringList{});
}

// ---- One MP3 per chapter ----

struct ChapterNameCase {
    // number is the chapter and count is the total, which sets the zero padding.
    int number;
    int count;
    const char* title;
    const char* expected;
};
void PrintTo(const ChapterNameCase& c, std::ostream* os) {
    *os << c.number << " of " << c.count << " \"" << c.title << '"';
}

class ChapterFileNameTest : public testing::TestWithParam<ChapterNameCase> {};
// Besides the exact name, every row must stay within kChapterFileNameBytes of UTF-8 and contain no
// slash. It must also contain no replacement character, which a letter cut in half would leave.
TEST_P(ChapterFileNameTest, NumberedSafeAndShortEnough) {
    const ChapterNameCase& c = GetParam();
    const QString name = ChapterFileName(c.number, c.count, QString::fromUtf8(c.title));
    EXPECT_EQ(name, QString::fromUtf8(c.expected));
    EXPECT_LE(name.toUtf8().size(), kChapterFileNameBytes);
    EXPECT_FALSE(name.contains(u'/'));
    EXPECT_FALSE(name.contains(QChar(QChar::ReplacementCharacter)));
}
// The padding is the width of count but never less than two digits: 1 of 12 gives 01, 7 of 150
// gives 007, and 3 of 3 gives 03. Slash, backslash and bar become '-', a colon becomes ' -', and a
// double quote becomes a single one. ?, *, < and > are dropped, tabs and newlines become spaces,
// and other control characters vanish. A title with nothing usable left, '..' included, becomes
// 'Chapter N'.
INSTANTIATE_TEST_SUITE_P(
    Titles, ChapterFileNameTest,
    testing::Values(
        ChapterNameCase{1, 12, "The Beginning", "01 - The Beginning.mp3"},
        ChapterNameCase{7, 150, "Seven", "007 - Seven.mp3"},
        ChapterNameCase{3, 3, "Input/Output: a guide?", "03 - Input-Output - a guide.mp3"},
        ChapterNameCase{2, 9, "\"Quoted\" <b>*bold*</b> | back\\slash",
                        "02 - 'Quoted' bbold-b - back-slash.mp3"},
        ChapterNameCase{4, 9, "Tab\tand\nline\x01 breaks", "04 - Tab and line breaks.mp3"},
        ChapterNameCase{5, 9, "", "05 - Chapter 5.mp3"},
        ChapterNameCase{6, 9, "/// ???", "06 - Chapter 6.mp3"},
        ChapterNameCase{8, 9, "..", "08 - Chapter 8.mp3"},
        ChapterNameCase{9, 9, "Ελληνικά και עברית", "09 - Ελληνικά και עברית.mp3"},
        // Cut at a whole letter: two-byte letters, and a four-byte one at the edge.
        ChapterNameCase{1, 2,
                        "ééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééé",
                        "01 - ééééééééééééééééééééééééééééééééééééééééééééééééééééééé.mp3"},
        ChapterNameCase{
            1, 2,
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa😀😀",
            "01 - aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.mp3"}));

// The chapter folder is the output path with only its last ending removed, so dots and brackets in
// the stem stay.
TEST(ChapterFolder, TheOutputsNameWithoutItsEnding) {
    EXPECT_EQ(ChapterFolderFor(QStringLiteral("/out/Book.mp3")), QStringLiteral("/out/Book"));
    EXPECT_EQ(ChapterFolderFor(QStringLiteral("/out/Joined.mp3")), QStringLiteral("/out/Joined"));
    EXPECT_EQ(ChapterFolderFor(QStringLiteral("/out/doc (2).mp3")), QStringLiteral("/out/doc (2)"));
    EXPECT_EQ(ChapterFolderFor(QStringLiteral("/out/a.b.mp3")), QStringLiteral("/out/a.b"));
}

namespace {

// Lists every entry, including hidden ones, links and system files, so a stray temporary or
// planted link shows up in the comparisons.
QStringList allIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

}  // namespace

// PendingFolder makes a hidden .Book.part-… directory and refuses a second createFile of the same
// name. When dropped without commit, it leaves the parent empty. Two committed rounds in a row
// show that a folder of MP3s from an earlier run is replaced.
TEST(PendingFolderTest, WholeOrNothingAndAnOldFolderOfMp3sIsReplaced) {
    const QString dir = NewFolder(QStringLiteral("pending folder"));
    const QString final = dir + QStringLiteral("/Book");
    {
        PendingFolder out(final);
        EXPECT_TRUE(QFileInfo(out.temporaryPath()).isDir());
        EXPECT_TRUE(GetFileName(out.temporaryPath()).startsWith(QStringLiteral(".Book.part-")));
        WriteFile(out.createFile(QStringLiteral("01 - One.mp3")), "one");
        EXPECT_THROW(out.createFile(QStringLiteral("01 - One.mp3")), AppError);
        // Given up: nothing appears.
    }
    EXPECT_EQ(allIn(dir), QStringList{});
    for (const char* round : {"first", "second"}) {
        SCOPED_TRACE(round);
        PendingFolder out(final);
        const QString file = out.createFile(QStringLiteral("01 - One.mp3"));
        WriteFile(file, round);
        // Before commit, the final folder must not already show this round's content.
        EXPECT_FALSE(QFileInfo::exists(final + QStringLiteral("/01 - One.mp3")) &&
                     ReadFile(final + QStringLiteral("/01 - One.mp3")) == round);
        ASSERT_TRUE(out.commit().ok());
        EXPECT_EQ(allIn(dir), QStringList{QStringLiteral("Book")});
        EXPECT_EQ(allIn(final), QStringList{QStringLiteral("01 - One.mp3")});
        EXPECT_EQ(ReadFile(final + QStringLiteral("/01 - One.mp3")), QByteArray(round));
    }
    // The files and the folder get the permissions of any new file of the user.
    EXPECT_TRUE(QFileInfo(final).permissions() & QFileDevice::ReadOther);
    EXPECT_TRUE(QFileInfo(final + QStringLiteral("/01 - One.mp3")).permissions() &
                QFileDevice::ReadOther);
}

// Each case first plants something at Book. A plain file, or a folder holding non-MP3 files or a
// subfolder, makes commit fail with a reason that names the path, and the contents stay unchanged.
// Links and an empty folder are replaced by a real folder, and the link's target is never touched.
TEST(PendingFolderTest, WhatIsNoFolderOfMp3sStaysAsItWas) {
    const QString dir = NewFolder(QStringLiteral("pending folder kept"));
    const QString precious = NewFolder(QStringLiteral("elsewhere")) + QStringLiteral("/precious");
    WriteFile(precious, "keep me");
    const struct {
        const char* label;
        std::function<void(const QString&)> make;
        const char* why;  // "" where the folder is replaced
    } cases[] = {
        {"a file", [](const QString& at) { WriteFile(at, "a file"); },
         "a file of that name is in the way"},
        {"a folder of the user's",
         [](const QString& at) {
             QDir().mkpath(at);
             WriteFile(at + QStringLiteral("/notes.txt"), "mine");
             WriteFile(at + QStringLiteral("/01 - One.mp3"), "old");
         },
         "the folder holds other files than MP3s"},
        {"a folder within", [](const QString& at) { QDir().mkpath(at + QStringLiteral("/sub")); },
         "the folder holds other files than MP3s"},
        {"a link to a file", [&](const QString& at) { QFile::link(precious, at); }, ""},
        {"a link to a folder", [&](const QString& at) { QFile::link(GetFolderPart(precious), at); },
         ""},
        {"an empty folder", [](const QString& at) { QDir().mkpath(at); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString final = NewFolder(QStringLiteral("pending kept")) + QStringLiteral("/Book");
        // before is taken so that a refused commit can be shown to leave the entries exactly as
        // they were.
        c.make(final);
        const QStringList before = allIn(final);
        PendingFolder out(final);
        WriteFile(out.createFile(QStringLiteral("01 - New.mp3")), "new");
        const Outcome committed = out.commit();
        // Whether commit succeeds or fails, the temporary folder is removed.
        EXPECT_FALSE(QFileInfo::exists(out.temporaryPath()));
        EXPECT_EQ(ReadFile(precious), QByteArray("keep me"));
        if (*c.why) {
            ASSERT_TRUE(committed.isFailed());
            EXPECT_TRUE(committed.reason().contains(QString::fromUtf8(c.why)))
                << committed.reason().toStdString();
            EXPECT_TRUE(committed.reason().contains(final)) << committed.reason().toStdString();
            EXPECT_EQ(allIn(final), before);
        } else {
            ASSERT_TRUE(committed.ok()) << committed.reason().toStdString();
            EXPECT_FALSE(QFileInfo(final).isSymLink());
            EXPECT_EQ(allIn(final), QStringList{QStringLiteral("01 - New.mp3")});
        }
        // No .part- entry may remain beside Book in any case.
        EXPECT_EQ(allIn(GetFolderPart(final)).filter(QStringLiteral(".part-")), QStringList{});
    }
}

// The file leftover rule applies to directories too. A stale hidden folder is removed, and one
// locked through an O_DIRECTORY descriptor survives.
TEST(PendingFolderTest, LeftoversOfKilledRunsGoAndLongNamesFit) {
    const QString dir = NewFolder(QStringLiteral("pending leftovers"));
    const QString stale = dir + QStringLiteral("/.Book.part-stale1");
    const QString held = dir + QStringLiteral("/.Book.part-held01");
    // utimensat keeps the access time at now and sets the modification time of each directory 120
    // seconds back.
    for (const QString& f : {stale, held}) {
        QDir().mkpath(f);
        WriteFile(f + QStringLiteral("/01 - x.mp3"), "x");
        ::utimensat(
            AT_FDCWD, QFile::encodeName(f).constData(),
            std::array<timespec, 2>{timespec{0, UTIME_NOW}, timespec{::time(nullptr) - 120, 0}}
                .data(),
            0);
    }
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    {
        PendingFolder out(dir + QStringLiteral("/Book"));
        EXPECT_FALSE(QFileInfo::exists(stale));
        EXPECT_TRUE(QFileInfo::exists(held));
    }
    ::close(holder);

    // A name as long as the file system takes still has its hidden folder.
    const QString longest = dir + u'/' + QString(255, u'b');
    // At 255 bytes the final name leaves no room for a prefix and suffix, yet createFile and
    // commit must still work and produce the full-length folder.
    PendingFolder out(longest);
    WriteFile(out.createFile(QStringLiteral("01 - x.mp3")), "x");
    EXPECT_TRUE(out.commit().ok());
    EXPECT_TRUE(QFileInfo(longest).isDir());
}
