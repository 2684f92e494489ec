// The work folder is never trusted: tool copies are written afresh into a
// folder of this process's own, working files are made new and never through
// a link, and a folder others could write to is emptied or refused.
#include "core/AppError.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "pipeline/BatchResult.h"
#include "speech/VoiceCatalogue.h"
#include "support/TestEnv.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstring>

using namespace lectorix;
using namespace lectorix::test;

namespace {

// A user id other than the test's own; only the tests that run as root give entries to it or
// switch to it.
constexpr uid_t kOtherUser = 65534;

// Error messages are checked against the C library's own text for an errno value, so the tests do
// not hard-code wording that depends on the locale.
QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Uses lstat so that a link reports itself and not its target. It keeps the type bits and all
// permission bits, so a link, a wider mode or a stray setuid bit each fail an exact comparison. A
// missing path gives 0, which matches no expected mode.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & (S_IFMT | 07777);
}

// Mode 0755 lets anyone run the file, as a planted program would.
void makeExecutable(const QString& path, const QByteArray& bytes) {
    WriteFile(path, bytes);
    ::chmod(QFile::encodeName(path).constData(), 0755);
}

// A program that leaves a mark when anybody runs it.
QByteArray markerScript(const QString& marker) {
    // If the marker file exists afterwards, someone ran this program; the marker path is placed
    // inside single quotes in the script.
    return "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n";
}

// A child process running `body` with a pipe each way; it never returns into the test.
class Child {
public:
    // Two pipes: `down` carries bytes from the test to the child and `up` carries them back. Each
    // side closes the ends it does not use, so end-of-file reaches the reader once the other side
    // closes. The child calls _exit after `body`, so it never returns into the test framework or
    // runs the parent's exit handlers. If a pipe or the fork fails, m_pid stays at or below zero
    // and started() reports false.
    explicit Child(const std::function<void(int in, int out)>& body) {
        int down[2];
        int up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            // The child reads from `down` and writes to `up`.
            body(down[0], up[1]);
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        // The parent keeps the write end of `down` and the read end of `up`.
        m_out = down[1];
        m_in = up[0];
    }
    // Closing m_out first means a child blocked in awaitRelease reads end-of-file and goes on.
    // Without that, wait() could block forever on a child that was never released.
    ~Child() {
        if (m_out >= 0) ::close(m_out);
        if (m_in >= 0) ::close(m_in);
        wait();
    }
    bool started() const { return m_pid > 0; }
    // Everything the child writes until it closes its end or writes a line end.
    QByteArray readLine() {
        QByteArray line;
        char c;
        while (::read(m_in, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Writes the single byte that the child's awaitRelease waits for.
    void release() {
        const char c = 'x';
        (void)!::write(m_out, &c, 1);
    }
    void wait() {
        // Reaps the child once. Setting m_pid to -1 keeps the destructor's call from waiting
        // again, and makes started() false afterwards.
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    static void say(int out, const QByteArray& text) {
        // The line end is what readLine stops at, so `text` must not contain one itself.
        const QByteArray line = text + '\n';
        (void)!::write(out, line.constData(), size_t(line.size()));
    }
    static void awaitRelease(int in) {
        // Returns on the release byte or on end-of-file, whichever comes first.
        char c;
        (void)!::read(in, &c, 1);
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

}  // namespace

// ---- Tool copies ----

struct DamageCase {
    const char* label;
    std::function<void(const QString& tool, const QString& outside)> damage;
};
// Gives each parameter a readable name in the test output instead of raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.label;
}

class ToolCopyTest : public testing::TestWithParam<DamageCase> {};

// Each case prepares the copy, damages it in one way, then prepares it again. The second call must
// return the same path with the installed content, as a private regular file that runs. Nothing
// planted may have run or been written through.
TEST_P(ToolCopyTest, IsWrittenAfreshWhateverHadItsName) {
    const QString tool = PrepareTool(Tool::Lame);
    const QString outside = NewFolder(QStringLiteral("outside")) + QStringLiteral("/precious");
    WriteFile(outside, "precious");
    GetParam().damage(tool, outside);

    // The second call reuses the path instead of moving to a new folder.
    EXPECT_EQ(PrepareTool(Tool::Lame), tool);
    EXPECT_EQ(ReadFile(tool), ReadFile(InstalledToolPath(Tool::Lame)));
    EXPECT_FALSE(QFileInfo(tool).isSymLink());
    // Mode 0700 checked via lstat also fails if a link was left in place.
    EXPECT_EQ(modeOf(tool), mode_t(S_IFREG | 0700));
    EXPECT_EQ(ReadFile(outside), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral(".ran")));
    // Exactly one entry: a leftover `lame.new` link or a temporary file would show up here.
    EXPECT_EQ(QDir(GetFolderPart(tool)).entryList(QDir::Files | QDir::System | QDir::Hidden),
              QStringList{QStringLiteral("lame")});
    // It runs.
    QByteArray out;
    EXPECT_EQ(RunTool(tool, {QStringLiteral("--version")}, &out), 0);
    EXPECT_TRUE(out.contains("LAME")) << out.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Damage, ToolCopyTest,
    testing::Values(
        DamageCase{"truncated",
                   [](const QString& tool, const QString&) {
                       // Truncating to 1000 bytes keeps the file and its name but changes its
                       // content. Only a content check can catch that.
                       ASSERT_EQ(::truncate(QFile::encodeName(tool).constData(), 1000), 0);
                   }},
        DamageCase{"replaced by a script",
                   [](const QString& tool, const QString& outside) {
                       QFile::remove(tool);
                       // If this script ever ran, it would create `precious.ran` next to the
                       // outside file.
                       makeExecutable(tool, markerScript(outside + QStringLiteral(".ran")));
                   }},
        DamageCase{"a link to a file outside",
                   [](const QString& tool, const QString& outside) {
                       QFile::remove(tool);
                       // A link named like the copy points at the outside file, which must still
                       // read "precious" afterwards.
                       ASSERT_TRUE(QFile::link(outside, tool));
                   }},
        DamageCase{"a link where the new copy is written",
                   [](const QString& tool, const QString& outside) {
                       // A link sits under the `.new` name next to the copy. The precious file
                       // stays whole only if that name is not opened through the link.
                       ASSERT_TRUE(QFile::link(outside, tool + QStringLiteral(".new")));
                   }},
        DamageCase{"removed", [](const QString& tool, const QString&) { QFile::remove(tool); }}));

// Both tools share one `tools-` folder directly inside the work folder, with mode 0700. A claim
// sees the same copies. The folder is removed with the last copy and made again on demand.
TEST(ToolCopies, LiveInAFolderOfTheirOwnInsideTheWorkFolder) {
    const QString pdftotext = PrepareTool(Tool::Pdftotext);
    const QString lame = PrepareTool(Tool::Lame);
    const QString folder = GetFolderPart(lame);
    EXPECT_EQ(GetFolderPart(pdftotext), folder);
    // GetFolderPart keeps the trailing slash. So `<work>/tools-x/` is chopped to `<work>/tools-x`,
    // whose folder part is `<work>/`.
    EXPECT_EQ(GetFolderPart(folder.chopped(1)), WorkFolder() + u'/');
    EXPECT_TRUE(GetFileName(folder.chopped(1)).startsWith(QStringLiteral("tools-")));
    EXPECT_EQ(modeOf(folder), mode_t(S_IFDIR | 0700));
    // A batch working apart uses them all the same.
    {
        // Inside a claim, WorkToolPath returns the copy made before the claim.
        WorkFolderClaim claim;
        EXPECT_EQ(WorkToolPath(Tool::Lame), lame);
    }
    // The folder goes with the last copy, and comes back when needed.
    RemoveToolCopy(Tool::Lame);
    EXPECT_TRUE(QFileInfo::exists(pdftotext));
    EXPECT_FALSE(QFileInfo::exists(lame));
    // With the last copy gone, its folder goes too.
    RemoveToolCopy(Tool::Pdftotext);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(PrepareTool(Tool::Lame)));
}

TEST(ToolCopies, ClosingOneProcessLeavesTheCopiesOfAnother) {
    // The other process holds its copy until it is told to go on.
    Child other([](int in, int out) {
        try {
            Child::say(out, QFile::encodeName(PrepareTool(Tool::Pdftotext)));
        } catch (const AppError& e) {
            Child::say(out, "error: " + e.description().toUtf8());
        }
        Child::awaitRelease(in);
        RemoveToolCopy(Tool::Pdftotext);
    });
    ASSERT_TRUE(other.started());
    const QString theirs = QFile::decodeName(other.readLine());
    // An error here would make every later check meaningless, so the test stops.
    ASSERT_FALSE(theirs.startsWith(QStringLiteral("error"))) << theirs.toStdString();

    const QString mine = PrepareTool(Tool::Pdftotext);
    // Although forked from this process, the child gets a different tool folder.
    EXPECT_NE(GetFolderPart(mine), GetFolderPart(theirs));
    // This process closes, as the window does, while the other still works.
    RemoveToolCopy(Tool::Pdftotext);
    EXPECT_FALSE(QFileInfo::exists(mine));
    // Removing this process's copies must not touch another process's copy, which still has the
    // installed content and runs.
    EXPECT_EQ(ReadFile(theirs), ReadFile(InstalledToolPath(Tool::Pdftotext)));
    QByteArray err;
    EXPECT_EQ(RunTool(theirs, {QStringLiteral("-v")}, nullptr, &err), 0) << err.constData();
    // A batch starting meanwhile leaves a held tool folder alone, too.
    { WorkFolderClaim claim; }
    EXPECT_TRUE(QFileInfo::exists(theirs));

    other.release();
    other.wait();
    // Once the child has removed its copy and been reaped, its folder is gone.
    EXPECT_FALSE(QFileInfo::exists(GetFolderPart(theirs)));
}

TEST(ToolCopies, TheFolderOfAProgramThatWasKilledGoesWithTheNextClaim) {
    const QString mine = PrepareTool(Tool::Lame);
    Child killed([](int, int out) {
        // The child exits right after preparing, so its tool folder is left behind.
        Child::say(out, QFile::encodeName(PrepareTool(Tool::Lame)));
        ::_exit(0);  // no clean-up, as when killed
    });
    ASSERT_TRUE(killed.started());
    const QString theirs = QFile::decodeName(killed.readLine());
    // Reaping the child first makes its folder belong to a process that has ended.
    killed.wait();
    ASSERT_TRUE(QFileInfo::exists(theirs));
    EXPECT_NE(theirs, mine);
    // This process keeps using its own copy.
    EXPECT_EQ(PrepareTool(Tool::Lame), mine);
    { WorkFolderClaim claim; }
    // The next claim removes the dead process's folder but not the live one.
    EXPECT_FALSE(QFileInfo::exists(GetFolderPart(theirs)));
    EXPECT_TRUE(QFileInfo::exists(mine));
}

TEST(ToolCopies, RunWhereInstalledWhenTheWorkFolderCannotRunPrograms) {
    // SmallDisk mounts a small file system whose files cannot be run; if the mount fails, the test
    // is skipped.
    const SmallDisk noexec("size=4m,noexec");
    if (!noexec.ok()) GTEST_SKIP() << "mounting a file system needs root";
    const EnvOverride temp("TEMP", QFile::encodeName(noexec.folder()));
    for (Tool tool : {Tool::Pdftotext, Tool::Lame}) {
        // Under a work folder that cannot run programs, both the prepared path and the work path
        // fall back to the installed program.
        EXPECT_EQ(PrepareTool(tool), InstalledToolPath(tool));
        EXPECT_EQ(WorkToolPath(tool), InstalledToolPath(tool));
    }
    // No copy is written where it could not run.
    EXPECT_EQ(QDir(ToolFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{});
    // Runs the usual clean-up so that nothing carries into the next test.
    RemoveToolCopy(Tool::Pdftotext);
    RemoveToolCopy(Tool::Lame);
}

// ---- What ended runs left ----

namespace {

// Everything below the folder, as paths relative to it.
QStringList tree(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next().mid(folder.size() + 1);
    // Sorting makes the list comparable with a sorted expected list whatever order the iterator
    // used.
    found.sort();
    return found;
}

// What a killed batch leaves in a folder it worked in.
void plantWorkingFiles(const QString& folder) {
    // mkpath also makes missing parents, so nested job folders can be planted directly.
    QDir().mkpath(folder);
    for (const char* name : {"output.pdf", "output.txt", "output-decrypted.pdf",
                             "output-page-3.pgm", "output002.wav", "JoinMP3.sh", "space.probe"})
        WriteFile(folder + u'/' + QString::fromUtf8(name), "of a document");
}

}  // namespace

TEST(Leftovers, OfKilledRunsGoAndWhatLiveRunsHoldStays) {
    const QString work = WorkFolder();
    // A batch that held the work folder itself, with a job folder, and a
    // batch that worked apart: both killed. The tool folder of a killed program.
    plantWorkingFiles(work);
    // `job1` stands for a job folder of the batch that held the work folder, `run-dead01` for a
    // killed batch that worked apart, and `tools-dead01` for a killed program's tool folder.
    plantWorkingFiles(work + QStringLiteral("/job1"));
    plantWorkingFiles(work + QStringLiteral("/run-dead01"));
    plantWorkingFiles(work + QStringLiteral("/tools-dead01"));
    // A file that is not a working file must survive every clean-up.
    WriteFile(work + QStringLiteral("/notes.txt"), "not a working file");
    // A batch of another process holds the work folder itself, and ends
    // without a word, as when killed.
    Child holding([](int in, int out) {
        WorkFolderClaim claim;
        // An empty private folder means this claim holds the work folder itself.
        Child::say(out, claim.privateFolder().isEmpty() ? "held" : "apart");
        Child::awaitRelease(in);
        ::_exit(0);
    });
    ASSERT_TRUE(holding.started());
    ASSERT_EQ(holding.readLine(), QByteArray("held"));
    // A live batch works apart meanwhile.
    Child live([](int in, int out) {
        // This claim is made while the first child still holds the work folder, so it must work
        // apart. It plants its files in the private folder that WorkFolder() now returns.
        WorkFolderClaim claim;
        plantWorkingFiles(WorkFolder());
        Child::say(out, QFile::encodeName(WorkFolder()));
        Child::awaitRelease(in);
        ::_exit(0);
    });
    ASSERT_TRUE(live.started());
    const QString liveFolder = QFile::decodeName(live.readLine());
    ASSERT_TRUE(GetFileName(liveFolder).startsWith(QStringLiteral("run-")))
        << liveFolder.toStdString();
    // The holding child exits without destroying its claim, as if killed.
    holding.release();
    holding.wait();

    // Expected afterwards: the lock file, the live batch's run folder with all its files, and
    // notes.txt. Everything planted in the work folder itself, in job1, in run-dead01 and in
    // tools-dead01 goes.
    RemoveLeftoversOfEndedRuns();
    const QString liveName = GetFileName(liveFolder);
    QStringList expected{QStringLiteral("batch.lock"),
                         liveName,
                         liveName + QStringLiteral("/JoinMP3.sh"),
                         liveName + QStringLiteral("/output-decrypted.pdf"),
                         liveName + QStringLiteral("/output-page-3.pgm"),
                         liveName + QStringLiteral("/output.pdf"),
                         liveName + QStringLiteral("/output.txt"),
                         liveName + QStringLiteral("/output002.wav"),
                         liveName + QStringLiteral("/space.probe"),
                         QStringLiteral("notes.txt")};
    expected.sort();
    EXPECT_EQ(tree(work), expected);
    live.release();
    live.wait();
    // Once the live child has also ended without clean-up, its run folder counts as left over too.
    RemoveLeftoversOfEndedRuns();
    EXPECT_EQ(tree(work), (QStringList{QStringLiteral("batch.lock"), QStringLiteral("notes.txt")}));
    // Keeps the note out of the next test's work folder.
    QFile::remove(work + QStringLiteral("/notes.txt"));
}

TEST(Leftovers, TheWorkingFilesOfTheBatchThatHoldsTheWorkFolderStay) {
    const QString work = WorkFolder();
    // This process holds the work folder itself for the whole test.
    WorkFolderClaim claim;
    ASSERT_TRUE(claim.privateFolder().isEmpty());
    plantWorkingFiles(work);
    plantWorkingFiles(JobFolder(2));
    const QStringList before = tree(work);
    // Clean-up must not remove the working files of a batch that is still running, including its
    // job folders.
    RemoveLeftoversOfEndedRuns();
    EXPECT_EQ(tree(work), before);
}

TEST(Leftovers, GoWithTheBatchThatHeldTheWorkFolder) {
    const QString work = WorkFolder();
    {
        // Working files and job folders are planted while the claim is held.
        WorkFolderClaim claim;
        plantWorkingFiles(work);
        plantWorkingFiles(JobFolder(1));
        plantWorkingFiles(JobFolder(3));
    }
    // Ending the claim removes all of them, leaving only the lock file.
    EXPECT_EQ(tree(work), QStringList{QStringLiteral("batch.lock")});
}

// ---- Working files ----

struct FailingWrite {
    const char* label;
    // Writes something larger than the limit at `path`, which may hold an older
    // file; `source` is a 64 KiB file to copy.
    std::function<void(const QString& path, const QString& source)> write;
    bool keepsOlder;  // the older file stays whole (tools); otherwise nothing is left
};
void PrintTo(const FailingWrite& c, std::ostream* os) {
    *os << c.label;
}

class FailingWriteTest : public testing::TestWithParam<FailingWrite> {};

TEST_P(FailingWriteTest, NamesTheSystemsReasonAndLeavesNoPartFile) {
    // Tool copies are checked at their own path; the other writers get a fresh file in a new
    // folder.
    const QString path = GetParam().keepsOlder
                             ? WorkToolPath(Tool::Lame)
                             : NewFolder(QStringLiteral("limit")) + QStringLiteral("/file");
    if (GetParam().keepsOlder)
        PrepareTool(Tool::Lame);
    else
        WriteFile(path, "older");
    const QByteArray older = ReadFile(path);
    const QString source = NewFolder(QStringLiteral("big")) + QStringLiteral("/big.pdf");
    // 64 KiB is four times the 16 KiB limit below, so every writer goes over it.
    WriteFile(source, QByteArray(64 * 1024, 'p'));
    QString message;
    {
        // The limit lasts only for this scope, so the later reads and checks are not limited.
        const FileSizeLimit limit(16 * 1024);
        try {
            GetParam().write(path, source);
        } catch (const AppError& e) {
            message = e.description();
        }
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot write "))) << message.toStdString();
    // The message must end with the system's text for EFBIG, not with a wording of the program's
    // own.
    EXPECT_TRUE(message.endsWith(systemText(EFBIG))) << message.toStdString();
    if (GetParam().keepsOlder)
        EXPECT_EQ(ReadFile(path), older);
    else
        EXPECT_FALSE(QFileInfo::exists(path));
    // A failed write leaves no temporary `.new` file behind.
    EXPECT_TRUE(
        QDir(GetFolderPart(path)).entryList({QStringLiteral("*.new")}, QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FailingWriteTest,
    testing::Values(FailingWrite{"tool copy",
                                 [](const QString&, const QString&) { PrepareTool(Tool::Lame); },
                                 true},
                    FailingWrite{"text file",
                                 [](const QString& path, const QString&) {
                                     // 64 Ki characters of 'x' go well over the 16 KiB limit.
                                     WriteTextFile(QString(64 * 1024, u'x'), path);
                                 },
                                 false},
                    FailingWrite{"work copy",
                                 [](const QString& path, const QString& source) {
                                     CopyFileChecked(source, path);
                                 },
                                 false}));

TEST(WorkingFiles, AreMadeNewAndNeverWrittenThroughALink) {
    const QString dir = NewFolder(QStringLiteral("links"));
    const QString outside = dir + QStringLiteral("/precious");
    WriteFile(outside, "precious");
    const QString name = dir + QStringLiteral("/output001.txt");
    ASSERT_TRUE(QFile::link(outside, name));
    // The QFile is opened by CreateWorkingFile; the write below succeeds only if it returned an
    // open file.
    QFile f(name);
    // The link at `name` is replaced by a new regular file with mode 0600, and the outside file
    // keeps its content.
    CreateWorkingFile(f, name);
    EXPECT_EQ(f.write("chunk"), 5);
    f.close();
    EXPECT_EQ(ReadFile(name), QByteArray("chunk"));
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    EXPECT_EQ(modeOf(name), mode_t(S_IFREG | 0600));
    EXPECT_EQ(ReadFile(outside), QByteArray("precious"));
    // A folder in the way cannot be removed: the reason is the system's.
    QDir().mkdir(dir + QStringLiteral("/taken"));
    QFile g(dir + QStringLiteral("/taken"));
    try {
        // A folder already at the name cannot be replaced, so the call must throw.
        CreateWorkingFile(g, dir + QStringLiteral("/taken"));
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        // The message names the path and ends with the system's text for EISDIR.
        EXPECT_EQ(e.description(), QStringLiteral("Cannot write %1: %2")
                                       .arg(dir + QStringLiteral("/taken"), systemText(EISDIR)));
    }
}

// ---- A work folder that cannot be trusted ----

namespace {

struct Planted {
    QString temp;     // TEMP for the program
    QString work;     // its work folder
    QString marker;   // made by a planted program that runs
    QString outside;  // the target of every planted link
};

// Builds a TEMP folder holding `lectorix-<uid>` with programs planted under the tool names and
// links under working-file names. Those programs leave the marker when run, and the links point at
// the outside file.
Planted plantedWorkFolder(const QString& name) {
    Planted p;
    p.temp = NewFolder(name);
    p.work = p.temp + QStringLiteral("/lectorix-") + QString::number(::getuid());
    QDir().mkpath(p.work);
    const QString outsideDir = NewFolder(QStringLiteral("outside"));
    p.marker = outsideDir + QStringLiteral("/ran");
    p.outside = outsideDir + QStringLiteral("/precious");
    WriteFile(p.outside, "precious");
    for (const QString& tool : {QStringLiteral("lame"), QStringLiteral("pdftotext")})
        makeExecutable(p.work + u'/' + tool, markerScript(p.marker));
    for (const char* link : {"output.pdf", "output.txt", "output1.pdf", "output1.txt",
                             "output001.txt", "output001.wav", "output001.mp3", "JoinMP3.sh"})
        QFile::link(p.outside, p.work + u'/' + QLatin1String(link));
    return p;
}

// lchown changes each entry itself, even a link, and leaves its group as it is. Only the folder's
// direct entries are changed, not the folder or anything deeper.
void chownAll(const QString& folder, uid_t user) {
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::System |
                                                      QDir::Hidden | QDir::NoDotAndDotDot))
        ::lchown(QFile::encodeName(folder + u'/' + name).constData(), user, gid_t(-1));
}

struct TrustCase {
    const char* label;
    bool needsRoot;
    bool emptied;  // every planted entry is gone afterwards
    std::function<void(const Planted&)> prepare;
};
void PrintTo(const TrustCase& c, std::ostream* os) {
    *os << c.label;
}

struct ModeCase {
    // `option` is the command-line mode and `mp3` the file that mode must produce.
    const char* option;
    const char* mp3;
};
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.option;
}

}  // namespace

// Each trust case runs with each mode, so four trust cases by two modes give eight runs.
class PlantedWorkFolderTest : public testing::TestWithParam<std::tuple<TrustCase, ModeCase>> {};

TEST_P(PlantedWorkFolderTest, TheBatchRunsNothingPlantedAndWritesThroughNoLink) {
    const auto& [trust, mode] = GetParam();
    // Only the case that gives entries another owner needs root.
    if (trust.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give an entry another owner";
    const Planted p = plantedWorkFolder(QStringLiteral("planted"));
    trust.prepare(p);
    const QString in = NewFolder(QStringLiteral("in"));
    const QString out = NewFolder(QStringLiteral("out"));
    MakePdf(in + QStringLiteral("/book.pdf"), {{QStringLiteral("A few words to speak.")}});

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // TEMP is changed only for the program started below, not for the test process.
    env.insert(QStringLiteral("TEMP"), p.temp);
    QProcess cli;
    cli.setProcessEnvironment(env);
    cli.start(BinDir() + QStringLiteral("/lectorix-cli"),
              {QLatin1String(mode.option), QStringLiteral("--out"), out,
               in + QStringLiteral("/book.pdf")});
    // -1 waits without a time limit.
    ASSERT_TRUE(cli.waitForFinished(-1));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().constData();

    EXPECT_TRUE(DecodeMp3(out + u'/' + QLatin1String(mode.mp3)).valid);
    EXPECT_FALSE(QFileInfo::exists(p.marker));
    EXPECT_EQ(ReadFile(p.outside), QByteArray("precious"));
    // The work folder ends with mode 0700 even in cases that opened it to all with 0777.
    EXPECT_EQ(modeOf(p.work), mode_t(S_IFDIR | 0700));
    if (trust.emptied) {
        EXPECT_FALSE(QFileInfo::exists(p.work + QStringLiteral("/lame")));
        // JoinMP3.sh may still exist, but only as a file of the program's own, not as the planted
        // link.
        EXPECT_FALSE(QFileInfo(p.work + QStringLiteral("/JoinMP3.sh")).isSymLink());
    }
    // The program took its tool folder along when it ended.
    EXPECT_TRUE(QDir(p.work).entryList({QStringLiteral("tools-*")}, QDir::AllEntries).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Trust, PlantedWorkFolderTest,
    testing::Combine(
        testing::Values(
            TrustCase{"open to others", false, true,
                      [](const Planted& p) {
                          // Another user's tool folder too, open to all.
                          const QString theirs = p.work + QStringLiteral("/tools-theirs");
                          QDir().mkdir(theirs);
                          makeExecutable(theirs + QStringLiteral("/lame"), markerScript(p.marker));
                          ::chmod(QFile::encodeName(theirs).constData(), 0777);
                          ::chmod(QFile::encodeName(p.work).constData(), 0777);
                      }},
            TrustCase{"private, with links of its own", false, false, [](const Planted&) {}},
            TrustCase{"a subfolder open to others", false, true,
                      [](const Planted& p) {
                          const QString sub = p.work + QStringLiteral("/run-old");
                          QDir().mkdir(sub);
                          // The link sits inside a subfolder that is open to all.
                          QFile::link(p.outside, sub + QStringLiteral("/output.txt"));
                          ::chmod(QFile::encodeName(sub).constData(), 0777);
                      }},
            TrustCase{"entries of another user", true, true,
                      [](const Planted& p) { chownAll(p.work, kOtherUser); }}),
        testing::Values(ModeCase{"--each", "book.mp3"}, ModeCase{"--all", "Joined.mp3"})),
    [](const testing::TestParamInfo<std::tuple<TrustCase, ModeCase>>& info) {
        std::string name =
            std::string(std::get<0>(info.param).label) + std::get<1>(info.param).option;
        // Test names allow only letters, digits and underscores. So "open to others" with "--each"
        // becomes `open_to_others__each`.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(WorkFolderTrust, AFolderThatCannotBeEmptiedIsRefusedWithOneClearMessage) {
    // Root makes the folders; the checked code then runs as the other user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant what another user cannot remove";
    // Another user's work folder, open to all, holding a folder of root's.
    QByteArray base = "/tmp/lectorix-trust-XXXXXX";
    // mkdtemp fills in the X's in place, so `base` holds the real path afterwards.
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    ::chmod(base.constData(), 0755);
    const QString temp = QFile::decodeName(base);
    const QString work = temp + QStringLiteral("/lectorix-") + QString::number(kOtherUser);
    QDir().mkdir(work);
    ::chown(QFile::encodeName(work).constData(), kOtherUser, kOtherUser);
    ::chmod(QFile::encodeName(work).constData(), 0777);
    QDir().mkdir(work + QStringLiteral("/planted"));
    // The work folder is open to all, but the `planted` folder and its file belong to root, so the
    // other user cannot empty it.
    WriteFile(work + QStringLiteral("/planted/lame"), "#!/bin/sh\n");

    Child user([&](int, int out) {
        // The group is changed before the user, because after setuid the process may no longer
        // change its group.
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
            Child::say(out, "cannot become the other user");
            return;
        }
        qputenv("TEMP", base);
        QByteArray said;
        // Each of the three ways in must fail alone. Each result is recorded with a `|` after it,
        // and a call that throws nothing is recorded too.
        for (const auto& use : std::initializer_list<std::function<void()>>{
                 [] { WorkFolder(); }, [] { WorkFolderClaim claim; },
                 [] { PrepareTool(Tool::Lame); }}) {
            try {
                use();
                said += "no error|";
            } catch (const AppError& e) {
                said += e.description().toUtf8() + '|';
            }
        }
        Child::say(out, said);
    });
    ASSERT_TRUE(user.started());
    // SkipEmptyParts drops the empty piece after the last `|`.
    const QStringList said = QString::fromUtf8(user.readLine()).split(u'|', Qt::SkipEmptyParts);
    user.wait();
    const QString expected = UntrustedWorkFolderMessage(work, systemText(EACCES));
    // All three ways in fail with the same message built from the path and the system's text for
    // EACCES.
    EXPECT_EQ(said, QStringList(3, expected));
    EXPECT_TRUE(expected.contains(work));
    // Refusing the folder leaves what could not be removed where it was.
    EXPECT_TRUE(QFileInfo::exists(work + QStringLiteral("/planted/lame")));
    QDir(temp).removeRecursively();
}

TEST(WorkFolderTrust, ABatchWithoutAUsableWorkFolderEndsAfterOneReport) {
    const auto engine = CreateVoiceCatalogue();
    TestHost host;
    host.request.target.folder = NewFolder(QStringLiteral("out"));
    const QString source = NewFolder(QStringLiteral("in")) + QStringLiteral("/a.pdf");
    MakePdf(source, {{QStringLiteral("Some words.")}});
    host.request.sources.append(source);
    // TEMP is set to a regular file, so no work folder can be made under it.
    const QString blocker = NewFolder(QStringLiteral("blocked")) + QStringLiteral("/file");
    WriteFile(blocker, "x");
    const QByteArray oldTemp = qgetenv("TEMP");
    qputenv("TEMP", QFile::encodeName(blocker));
    const BatchResult r = RunConversion(host, *engine);
    // TEMP is restored right after the run so later tests are not affected.
    qputenv("TEMP", oldTemp);
    EXPECT_FALSE(r.ran);
    // Exactly one message is shown, instead of one per source or step.
    ASSERT_EQ(host.fakeDialogs.messages.size(), 1)
        << host.fakeDialogs.texts().join(u'|').toStdString();
    EXPECT_TRUE(host.fakeDialogs.messages[0].text.startsWith(
        QStringLiteral("Cannot create the work folder %1/lectorix-").arg(blocker)))
        << host.fakeDialogs.messages[0].text.toStdString();
    // No output is written when the batch never ran.
    EXPECT_FALSE(QFileInfo::exists(host.request.target.folder + QStringLiteral("/a.mp3")));
}
