/*
 * Checks the core helpers for paths and files: string functions that split and tidy path text, the
 * clock and wait helpers, file checks, writes, copies and removal, the per-user work folder with
 * the claim a batch takes on it, and the mapping between native byte names and QStrings. Tests
 * build their files in folders from NewFolder. They use raw POSIX calls where a name must be given
 * as bytes or a lock must be held from outside the code under test. One test changes TEMP and
 * TMPDIR and restores TEMP at its end.
 */
#include "core/AppError.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/Waits.h"
#include "core/WorkFolder.h"
#include "support/Cases.h"
#include "support/TestEnv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

using namespace lectorix;
using namespace lectorix::test;

// Each case gives an input path and the expected result, both as UTF-8 text.
class FileNameTest : public testing::TestWithParam<StringCase> {};
TEST_P(FileNameTest, TakesTextAfterLastSeparator) {
    EXPECT_EQ(GetFileName(QString::fromUtf8(GetParam().input)),
              QString::fromUtf8(GetParam().expected));
}
// Everything after the last slash: a trailing slash or a lone "/" leaves nothing, and a name with
// no slash comes back whole.
INSTANTIATE_TEST_SUITE_P(Paths, FileNameTest,
                         testing::Values(StringCase{"/a/b/report.pdf", "report.pdf"},
                                         StringCase{"/a/b/", ""},
                                         StringCase{"report.pdf", "report.pdf"}, StringCase{"", ""},
                                         StringCase{"/", ""},
                                         StringCase{"/tmp/Bücher/Æsop.pdf", "Æsop.pdf"}));

class FolderPartTest : public testing::TestWithParam<StringCase> {};
TEST_P(FolderPartTest, KeepsTrailingSeparator) {
    EXPECT_EQ(GetFolderPart(QString::fromUtf8(GetParam().input)),
              QString::fromUtf8(GetParam().expected));
}
// The part up to and including the last slash, so "/b.pdf" keeps "/" and a bare name gives an
// empty string.
INSTANTIATE_TEST_SUITE_P(Paths, FolderPartTest,
                         testing::Values(StringCase{"/a/b.pdf", "/a/"}, StringCase{"b.pdf", ""},
                                         StringCase{"/b.pdf", "/"},
                                         StringCase{"//host/share/x", "//host/share/"}));

class RemoveExtensionTest : public testing::TestWithParam<StringCase> {};
TEST_P(RemoveExtensionTest, CutsAtLastDotFromSecondCharacter) {
    EXPECT_EQ(RemoveExtension(QString::fromUtf8(GetParam().input)),
              QString::fromUtf8(GetParam().expected));
}
// A dot at index 0 does not count, so ".profile" is kept, while "a." loses its dot. Only the last
// dot counts, so "archive.tar.gz" keeps ".tar".
INSTANTIATE_TEST_SUITE_P(
    Paths, RemoveExtensionTest,
    testing::Values(StringCase{"archive.tar.gz", "archive.tar"}, StringCase{".profile", ".profile"},
                    StringCase{"noext", "noext"}, StringCase{"", ""}, StringCase{"a.", "a"},
                    // Given a path it cuts at the folder's dot, as callers expect.
                    StringCase{"/tmp/my.dir/readme", "/tmp/my"}));

class FixDoubleSeparatorsTest : public testing::TestWithParam<StringCase> {};
TEST_P(FixDoubleSeparatorsTest, Collapses) {
    EXPECT_EQ(FixDoubleBackslashes(QString::fromUtf8(GetParam().input)),
              QString::fromUtf8(GetParam().expected));
}
// It works on forward slashes. The cases fit one pass that turns each non-overlapping "//" into
// "/" from the second character on, so "///" becomes "//" and a leading "//host" survives.
INSTANTIATE_TEST_SUITE_P(Paths, FixDoubleSeparatorsTest,
                         testing::Values(StringCase{"a//dir///file", "a/dir//file"},
                                         StringCase{"/home//user/x.mp3", "/home/user/x.mp3"},
                                         StringCase{"///host/share", "//host/share"},
                                         StringCase{"//host//share", "//host/share"},
                                         StringCase{"/home/user/", "/home/user/"},
                                         StringCase{"/", "/"}, StringCase{"", ""}));

TEST(ElapsedClock, HandlesMidnight) {
    // When the second reading is smaller, the clock has passed midnight, so a day of 86400 seconds
    // is added: 86400-86399.97+0.07 = 0.1.
    EXPECT_DOUBLE_EQ(ElapsedSinceMidnightClock(10.0, 10.25), 0.25);
    EXPECT_NEAR(ElapsedSinceMidnightClock(86399.97, 0.07), 0.1, 1e-9);
    EXPECT_NEAR(ElapsedSinceMidnightClock(86399.97, 86399.99), 0.02, 1e-9);
}

TEST(PauseTest, WaitsAtLeastTheTime) {
    QElapsedTimer t;
    t.start();
    Pause(0.1);
    // elapsed() counts milliseconds; 95 leaves a small margin below the 100 ms asked for.
    EXPECT_GE(t.elapsed(), 95);
}

TEST(WaitForFileTest, TellsWhetherTheFileCameInTime) {
    const QString dir = NewFolder(QStringLiteral("wait for"));
    const QString there = dir + QStringLiteral("/there.txt");
    WriteFile(there, "x");
    EXPECT_TRUE(WaitForFile(there));
    // With a 0.05-second limit, a file that never appears gives false.
    EXPECT_FALSE(WaitForFile(dir + QStringLiteral("/never.txt"), 0.05));
    // Written by the event loop while it waits, as a tool's late file would show.
    const QString late = dir + QStringLiteral("/late.txt");
    // The timer fires only if WaitForFile runs the event loop while it waits, so a pass shows that
    // a file written 30 ms later is seen.
    QTimer::singleShot(30, [&] { WriteFile(late, "y"); });
    EXPECT_TRUE(WaitForFile(late));
}

TEST(FileChecks, ExistenceAndKinds) {
    const QString dir = NewFolder(QStringLiteral("kinds"));
    // The name holds an apostrophe, double quotes, spaces and é, so these checks must take it as
    // it is.
    const QString file = dir + QStringLiteral("/it's \"quoted\" é.pdf");
    WriteFile(file, "x");
    EXPECT_TRUE(PathExists(file));
    EXPECT_TRUE(IsExistingFile(file));
    EXPECT_FALSE(IsFolder(file));
    EXPECT_TRUE(PathExists(dir));
    EXPECT_TRUE(IsFolder(dir));
    EXPECT_FALSE(IsExistingFile(dir));
    EXPECT_FALSE(PathExists(dir + QStringLiteral("/missing")));
    EXPECT_FALSE(IsFolder(dir + QStringLiteral("/missing")));
    // GetShortPath gives the same path back for an existing file and an empty string for a missing
    // one.
    EXPECT_EQ(GetShortPath(file), file);
    EXPECT_EQ(GetShortPath(dir + QStringLiteral("/missing")), QString());
}

TEST(FileChecks, Attributes) {
    const QString dir = NewFolder(QStringLiteral("attrs"));
    WriteFile(dir + QStringLiteral("/plain.pdf"), "x");
    WriteFile(dir + QStringLiteral("/.hidden.pdf"), "x");
    QDir().mkdir(dir + QStringLiteral("/sub"));
    QFile::link(dir + QStringLiteral("/sub"), dir + QStringLiteral("/link"));
    // The read-only bit is masked out of each result so only the kind bits are compared: a plain
    // file is archive, a leading dot adds hidden, a folder is directory only, and a symlink to a
    // folder adds reparse point.
    EXPECT_EQ(FileAttributes(dir + QStringLiteral("/plain.pdf")) & ~kAttrReadOnly, kAttrArchive);
    EXPECT_EQ(FileAttributes(dir + QStringLiteral("/.hidden.pdf")) & ~kAttrReadOnly,
              kAttrArchive | kAttrHidden);
    EXPECT_EQ(FileAttributes(dir + QStringLiteral("/sub")) & ~kAttrReadOnly, kAttrDirectory);
    EXPECT_EQ(FileAttributes(dir + QStringLiteral("/link")) & ~kAttrReadOnly,
              kAttrDirectory | kAttrReparsePoint);
    // A missing path gives -1 rather than a set of flags.
    EXPECT_EQ(FileAttributes(dir + QStringLiteral("/none")), -1);
}

TEST(FileWrites, WriteBytesIfMissingLeavesExistingFileAlone) {
    const QString path = NewFolder(QStringLiteral("bytes")) + QStringLiteral("/tool");
    WriteFile(path, "old");
    // The file exists, so its old bytes stay. After removal the same call writes the new bytes,
    // and the true argument makes the new file executable.
    WriteBytesIfMissing("new", path, true);
    EXPECT_EQ(ReadFile(path), QByteArray("old"));
    QFile::remove(path);
    WriteBytesIfMissing("new", path, true);
    EXPECT_EQ(ReadFile(path), QByteArray("new"));
    EXPECT_TRUE(QFileInfo(path).isExecutable());
}

TEST(FileWrites, WriteIntoMissingFolderThrows) {
    // Both writers throw AppError when the target's folder does not exist.
    EXPECT_THROW(WriteTextFile("x", QStringLiteral("/nonexistent-folder/x.txt")), AppError);
    EXPECT_THROW(WriteBytesIfMissing("x", QStringLiteral("/nonexistent-folder/x")), AppError);
}

TEST(FileWrites, WriteTextFileEndsWithLineEnd) {
    const QString path = NewFolder(QStringLiteral("text")) + QStringLiteral("/a.txt");
    WriteFile(path, "long old content");
    WriteTextFile(QStringLiteral("cat 'x'"), path);
    // The old content is replaced, not appended to, and a newline is added at the end.
    EXPECT_EQ(ReadFile(path), QByteArray("cat 'x'\n"));
}

TEST(FileCopies, CopyFileCheckedNeedsSourceAndFolder) {
    const QString dir = NewFolder(QStringLiteral("copy"));
    const QString src = dir + QStringLiteral("/src.pdf");
    WriteFile(src, "pdf");
    // CopyFileChecked throws nothing in these cases: a missing target folder, a missing source and
    // a blank source name each leave no file behind, and the missing folder is not made.
    CopyFileChecked(src, dir + QStringLiteral("/nofolder/dst.pdf"));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/nofolder")));
    CopyFileChecked(dir + QStringLiteral("/missing.pdf"), dir + QStringLiteral("/dst.pdf"));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/dst.pdf")));
    CopyFileChecked(QStringLiteral("  "), dir + QStringLiteral("/dst.pdf"));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/dst.pdf")));
    WriteFile(dir + QStringLiteral("/dst.pdf"), "older and longer");
    // A doubled slash in the target is accepted, and the longer old file ends up holding exactly
    // the three new bytes, with no tail of its old content.
    CopyFileChecked(src, dir + QStringLiteral("//dst.pdf"));
    EXPECT_EQ(ReadFile(dir + QStringLiteral("/dst.pdf")), QByteArray("pdf"));
}

TEST(WorkFolderTest, PrivateFolderUnderTemp) {
    const QString folder = WorkFolder();
    // The shared folder is $TEMP/lectorix- followed by the user id, and it must have mode 0700, so
    // only its owner can use it.
    EXPECT_EQ(folder, qEnvironmentVariable("TEMP") + QStringLiteral("/lectorix-") +
                          QString::number(getuid()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Chunk numbers are zero-padded to three digits, and 1000 takes four.
    EXPECT_EQ(ChunkFile(7, QStringLiteral(".wav")), folder + QStringLiteral("/output007.wav"));
    EXPECT_EQ(ChunkFileName(1000, QStringLiteral(".mp3")), QStringLiteral("output1000.mp3"));
}

TEST(WorkFolderTest, FallsBackToTmpdirAndRefusesSymlink) {
    const QByteArray oldTemp = qgetenv("TEMP");
    const QString other = NewFolder(QStringLiteral("tmpdir"));
    // With TEMP unset, the folder is made under TMPDIR instead.
    qunsetenv("TEMP");
    qputenv("TMPDIR", other.toUtf8());
    EXPECT_TRUE(WorkFolder().startsWith(other + QStringLiteral("/lectorix-")));

    const QString target = NewFolder(QStringLiteral("elsewhere"));
    const QString linkBase = NewFolder(QStringLiteral("linkbase"));
    // A symlink where the folder would be makes WorkFolder throw AppError.
    QFile::link(target, linkBase + QStringLiteral("/lectorix-") + QString::number(getuid()));
    qputenv("TEMP", linkBase.toUtf8());
    EXPECT_THROW(WorkFolder(), AppError);
    // A TEMP whose name is not UTF-8 is refused with its reason: every working
    // file would be named after it.
    const QByteArray odd = NativePath(NewFolder(QStringLiteral("odd"))) + "/t\xe9mp";
    ASSERT_EQ(::mkdir(odd.constData(), 0700), 0);
    qputenv("TEMP", odd);
    try {
        WorkFolder();
        ADD_FAILURE() << "a TEMP that is not UTF-8 was taken";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("t\uFFFDmp/lectorix-")) &&
                    e.description().contains(QStringLiteral("not UTF-8")))
            << e.description().toStdString();
    }
    // Restores TEMP so later tests see the original value.
    qputenv("TEMP", oldTemp);
}

TEST(WorkFolderTest, ABatchWhileAnotherHoldsTheFolderWorksApart) {
    // While nothing else holds batch.lock, a claim gets no private folder and WorkFolder stays the
    // shared one.
    const QString shared = WorkFolder();
    {
        WorkFolderClaim alone;
        EXPECT_TRUE(alone.privateFolder().isEmpty());
        EXPECT_EQ(WorkFolder(), shared);
    }
    // Another process's batch: a second hold on the lock file stands for it.
    const int other = ::open(QFile::encodeName(shared + QStringLiteral("/batch.lock")).constData(),
                             O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    QString apart;
    {
        // With the lock taken, the claim makes a 0700 subfolder of the shared folder, and
        // WorkFolder, ChunkFile and WorkFile all point into it while the claim lives.
        WorkFolderClaim second;
        apart = second.privateFolder();
        ASSERT_FALSE(apart.isEmpty());
        EXPECT_EQ(GetFolderPart(apart), shared + u'/');
        EXPECT_EQ(WorkFolder(), apart);
        EXPECT_EQ(ChunkFile(1, QStringLiteral(".txt")), apart + QStringLiteral("/output001.txt"));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(apart).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        WriteFile(WorkFile(QStringLiteral("output.txt")), "mine");
    }
    // When the claim ends, its folder is removed with what was written in it, nothing has leaked
    // into the shared folder, and WorkFolder is the shared one again.
    EXPECT_EQ(WorkFolder(), shared);
    EXPECT_FALSE(QFileInfo::exists(apart));
    EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/output.txt")));
    ::close(other);
    WorkFolderClaim after;
    EXPECT_TRUE(after.privateFolder().isEmpty());
}

TEST(WorkFolderTest, PrivateFoldersOfKilledBatchesAreRemoved) {
    const QString shared = WorkFolder();
    // Makes a run folder holding a leftover chunk; when old is true, its access and modification
    // times are set 120 seconds back.
    auto makeRun = [&](const QString& name, bool old) {
        const QString dir = shared + u'/' + name;
        QDir().mkpath(dir);
        WriteFile(dir + QStringLiteral("/output001.wav"), "left over");
        if (old) {
            const timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
            ::utimensat(AT_FDCWD, QFile::encodeName(dir).constData(), times, 0);
        }
        return dir;
    };
    const QString killed = makeRun(QStringLiteral("run-killed"), true);
    const QString running = makeRun(QStringLiteral("run-running"), true);
    const QString justMade = makeRun(QStringLiteral("run-justmade"), false);
    // An exclusive flock on the folder itself marks this run as still alive.
    const int held = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    {
        // Taking a claim sweeps the shared folder: the killed and just-made runs are removed
        // because no one holds them, and the held run keeps its file.
        WorkFolderClaim claim;
        EXPECT_TRUE(claim.privateFolder().isEmpty());
    }
    ::close(held);
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_TRUE(QFileInfo::exists(running + QStringLiteral("/output001.wav")));
    // Held or not is all that counts, however young: a batch whose new folder
    // was taken before it could hold it makes another.
    EXPECT_FALSE(QFileInfo::exists(justMade));
}

// Names are bytes: every byte string survives the way into a QString and
// back, and only bytes that are not UTF-8 show as U+FFFD.
TEST(NativeNames, EveryByteStringSurvivesTheRoundTrip) {
    // Each case gives the native bytes, the expected display text (or null to skip that check) and
    // whether any byte is not UTF-8. Each invalid byte shows as its own U+FFFD, so the four-byte
    // sequence beyond U+10FFFF shows four. Literals are split before "b" so it is not read as more
    // hex digits of the escape before it.
    const struct {
        const char* name;
        QByteArray bytes;
        const char16_t* shown;
        bool undecodable;
    } cases[] = {
        {"ASCII", "/tmp/Book 1.pdf", u"/tmp/Book 1.pdf", false},
        {"UTF-8", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x93\x96", u"caf\u00e9 \u65e5 \U0001F4D6",
         false},
        {"Latin-1", "caf\xe9.pdf", u"caf\uFFFD.pdf", true},
        {"a lone continuation byte",
         "a\x80"
         "b",
         u"a\uFFFDb", true},
        {"an overlong slash",
         "a\xc0\xaf"
         "b",
         u"a\uFFFD\uFFFDb", true},
        {"an encoded surrogate", "\xed\xb2\x80", u"\uFFFD\uFFFD\uFFFD", true},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", true},
        {"cut short", "x\xe6\x97", u"x\uFFFD\uFFFD", true},
        {"every byte",
         [] {
             // Bytes 1 to 255; NUL is left out because a native name cannot contain it.
             QByteArray all;
             for (int b = 1; b < 256; ++b) all += char(b);
             return all;
         }(),
         nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = PathFromNative(c.bytes);
        // The bytes must come back exactly, even those that do not decode.
        EXPECT_EQ(NativePath(path), c.bytes);
        EXPECT_EQ(HasUndecodableBytes(path), c.undecodable);
        if (c.shown) {
            EXPECT_EQ(DisplayPath(path), QString::fromUtf16(c.shown));
        }
        if (!c.undecodable) {
            // Valid UTF-8 maps to the same QString that fromUtf8 gives, so ordinary names are
            // unchanged.
            EXPECT_EQ(path, QString::fromUtf8(c.bytes));
        }
    }
}

TEST(NativeNames, FilesWhoseNamesAreNotUtf8AreFoundByTheirBytes) {
    const QString dir = NewFolder(QStringLiteral("bytes"));
    // The folder and file are made with raw calls, so their names are exactly these non-UTF-8
    // bytes.
    const QByteArray folder = NativePath(dir) + "/r\xe9sum\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const QByteArray file = folder + "/\xff.pdf";
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QString path = PathFromNative(file);
    EXPECT_TRUE(IsExistingFile(path));
    EXPECT_TRUE(IsFolder(PathFromNative(folder)));
    EXPECT_EQ(CanonicalPath(path), path);
    // The . and .. steps are resolved on the bytes, and a missing file gives an empty string.
    EXPECT_EQ(CanonicalPath(PathFromNative(folder + "/../r\xe9sum\xe9/./\xff.pdf")), path);
    EXPECT_EQ(CanonicalPath(PathFromNative(folder + "/missing.pdf")), QString());
    RemoveFile(path);
    EXPECT_FALSE(PathExists(path));
}

TEST(NativeNames, RelativePathsAreMadeAbsoluteAgainstTheCurrentFolderAsBytes) {
    const QString dir = NewFolder(QStringLiteral("here"));
    const QByteArray odd = NativePath(dir) + "/\xe9t\xe9";
    ASSERT_EQ(::mkdir(odd.constData(), 0700), 0);
    const QString before = QDir::currentPath();
    // The current folder is changed to one whose name is not UTF-8, and it is changed back before
    // the checks below.
    ASSERT_EQ(::chdir(odd.constData()), 0);
    const QString made = AbsolutePath(QStringLiteral("./a/../book.pdf"));
    ASSERT_EQ(::chdir(QFile::encodeName(before).constData()), 0);
    // The relative path is joined to the current folder's bytes, with its ./ and a/.. removed.
    EXPECT_EQ(NativePath(made), odd + "/book.pdf");
    // An absolute path is tidied too: the double slash is collapsed and y/.. is removed.
    EXPECT_EQ(AbsolutePath(QStringLiteral("/x//y/../z.pdf")), QStringLiteral("/x/z.pdf"));
}

TEST(FileRemoval, SmallAndLargeFilesAndMissingOnes) {
    const QString dir = NewFolder(QStringLiteral("remove"));
    const QString small = dir + QStringLiteral("/small.wav");
    const QString large = dir + QStringLiteral("/large.wav");
    WriteFile(small, "x");
    // A 9 MiB file sits beside a one-byte one, so both sizes go through RemoveFile; removing a
    // missing file must not throw.
    WriteFile(large, QByteArray(9 * 1024 * 1024, 'w'));
    RemoveFile(small);
    RemoveFile(large);
    RemoveFile(dir + QStringLiteral("/missing.wav"));
    EXPECT_FALSE(QFileInfo::exists(small));
    EXPECT_FALSE(QFileInfo::exists(large));
    // The name is free again at once for the next chunk of that number.
    WriteFile(large, "new");
    EXPECT_EQ(ReadFile(large), QByteArray("new"));
}

TEST(NativeNames, UrlsOfLocalFilesKeepTheNamesBytes) {
    const QString odd = PathFromNative("/tmp/caf\xe9 \xc3\xa9.pdf");
    // Each raw byte is percent-encoded as it is: the lone \xe9 becomes %E9, the space %20, and the
    // two bytes of the UTF-8 é %C3%A9.
    EXPECT_EQ(UrlOfPath(odd).toString(QUrl::FullyEncoded),
              QStringLiteral("file:///tmp/caf%E9%20%C3%A9.pdf"));
    // PathOfUrl turns the URL from UrlOfPath back into the same bytes.
    EXPECT_EQ(NativePath(PathOfUrl(UrlOfPath(odd))), QByteArray("/tmp/caf\xe9 \xc3\xa9.pdf"));
    // What a file manager's drop gives.
    EXPECT_EQ(NativePath(PathOfUrl(QUrl(QStringLiteral("file:///tmp/r%E9sum%E9.pdf")))),
              QByteArray("/tmp/r\xe9sum\xe9.pdf"));
    // Names that are UTF-8 take Qt's own way, as before.
    const QString plain = QStringLiteral("/tmp/caf\u00e9 1.pdf");
    EXPECT_EQ(UrlOfPath(plain), QUrl::fromLocalFile(plain));
    EXPECT_EQ(PathOfUrl(QUrl::fromLocalFile(plain)), plain);
}
