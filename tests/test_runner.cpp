/*
 * Tests how external programs are run and how their waiting is shown. RunAndWait and RunProcess
 * start a program, pass its arguments without a shell, feed standard input, collect error output
 * and report how it ended, and LastLine cleans that output into a one-line reason. The runner's
 * onPoll callback drives BarCreep. After 49 quiet polls it writes a waiting counter from
 * WaitingText and moves the bar by CreepValue, which rounds with RoundHalfEven. Child, the
 * asynchronous starter, is checked for a private output file and for arguments that are not UTF-8.
 */
#include "core/Child.h"
#include "core/Paths.h"
#include "core/ProcessRunner.h"
#include "pipeline/BarCreep.h"
#include "pipeline/ProgressBar.h"
#include "support/TestEnv.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>
#include <QTimer>

#include <sys/stat.h>

using namespace lectorix;
using namespace lectorix::test;

// The shell syntax in the fourth argument must reach the script unchanged as $1, and the output
// name's quotes, apostrophe and accent must survive as $2; "sh" fills $0. The script's exit 3
// becomes the return value.
TEST(RunAndWaitTest, ReturnsExitCodeAndPassesArgumentsVerbatim) {
    const QString dir = NewFolder(QStringLiteral("run"));
    const QString out = dir + QStringLiteral("/it's a \"file\" é.txt");
    EXPECT_EQ(RunAndWait(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("printf %s \"$1\" > \"$2\"; exit 3"),
                          QStringLiteral("sh"), QStringLiteral("$(rm -rf /) ; `x`"), out}),
              3);
    EXPECT_EQ(ReadFile(out), QByteArray("$(rm -rf /) ; `x`"));
}

TEST(RunAndWaitTest, MissingProgramIsNegativeAndNeverPolls) {
    int polls = 0;
    RunOptions run;
    run.onPoll = [&](int) { ++polls; };
    // A program that never starts gives kStartFailureBase plus the error kind, which is a negative
    // code, and onPoll is never called.
    const int code = RunAndWait(QStringLiteral("/nonexistent/tool"), {}, run);
    EXPECT_LT(code, 0);
    EXPECT_EQ(code, kStartFailureBase + kErrorFileNotFound);
    EXPECT_EQ(polls, 0);
}

// The runner tells each poll; a bar that creeps on them (BarCreep) shows the
// waiting counter of a long wait.
TEST(RunAndWaitTest, LongToolShowsWaitingCounter) {
    RecordingBar bar;
    // The creep has prefix P, start value 50 and two files, so the counter appears at the 50th
    // poll.
    BarCreep creep(&bar, QStringLiteral("P"), 50, 2);
    RunOptions run;
    QList<int> polls;
    run.onPoll = [&](int poll) {
        polls << poll;
        creep.poll();
    };
    // A sleep of 5.6 s must give at least 50 polls, numbered from 1 with no gap, so the last
    // number equals the count.
    EXPECT_EQ(RunAndWait(QStringLiteral("/bin/sleep"), {QStringLiteral("5.6")}, run), 0);
    EXPECT_TRUE(bar.texts.contains(QStringLiteral("P, Please wait.. 0")));
    EXPECT_EQ(bar.values.value(0), 50);
    ASSERT_GE(polls.size(), 50);
    EXPECT_EQ(polls.first(), 1);
    EXPECT_EQ(polls.last(), polls.size());
}

TEST(RunAndWaitTest, CollectsErrorOutput) {
    QString err;
    RunOptions run;
    run.errorOutput = &err;
    EXPECT_EQ(RunAndWait(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("echo oops >&2; exit 1")}, run),
              1);
    EXPECT_EQ(err.trimmed(), QStringLiteral("oops"));
}

TEST(WaitingTextTest, PrefixOrBareCounter) {
    // The counter is the poll number less 50, so poll 57 shows 7; a prefix is joined to it with a
    // comma and a space.
    EXPECT_EQ(WaitingText(QString(), 50), QStringLiteral("Please wait.. 0"));
    EXPECT_EQ(WaitingText(QString(), 57), QStringLiteral("Please wait.. 7"));
    EXPECT_EQ(WaitingText(QStringLiteral("abc"), 51), QStringLiteral("abc, Please wait.. 1"));
}

struct CreepCase {
    int k, count, start;
    // k is the poll number, count is the number of files and start is the bar's value when the
    // wait began.
    int expected;  // -1: no move
};
void PrintTo(const CreepCase& c, std::ostream* os) {
    *os << "k=" << c.k << " count=" << c.count << " start=" << c.start;
}
class CreepTest : public testing::TestWithParam<CreepCase> {};
// CreepValue moves only at poll 50 and every 150 polls after it. With two files the share is 50
// and the step is a tenth of it, 5, so poll 350 is two steps on, 50 + 10 = 60. The value stops at
// 95, one step short of 100. With no files there is no move.
TEST_P(CreepTest, StepsATenthOfAShareUpToOneStepShort) {
    const auto v = CreepValue(GetParam().k, GetParam().count, GetParam().start);
    if (GetParam().expected < 0)
        EXPECT_FALSE(v.has_value());
    else
        EXPECT_EQ(v.value_or(-999), GetParam().expected);
}
// Polls 49 and 51 fall between moves, so they give no value.
INSTANTIATE_TEST_SUITE_P(
    Runner, CreepTest,
    testing::Values(CreepCase{49, 2, 50, -1}, CreepCase{50, 2, 50, 50}, CreepCase{51, 2, 50, -1},
                    CreepCase{200, 2, 50, 55}, CreepCase{350, 2, 50, 60},
                    CreepCase{50 + 150 * 9, 2, 50, 95}, CreepCase{50 + 150 * 20, 2, 50, 95},
                    CreepCase{200, 0, 50, -1},
                    // One file: share 100, step 10, cap 190.
                    CreepCase{200, 1, 100, 110}, CreepCase{50 + 150 * 12, 1, 100, 190},
                    // Share 4 rounds its tenth to 0: the bar stays.
                    CreepCase{200, 25, 40, 40},
                    // Share 20: step 2; share 25 halves its tenth to even (2); share 12.5 gives 1.
                    CreepCase{200, 5, 20, 22}, CreepCase{200, 4, 0, 2}, CreepCase{200, 8, 0, 1}));

TEST(BarCreepTest, QuietForFortyNinePollsThenCountsAndCreeps) {
    RecordingBar bar;
    BarCreep creep(&bar, QStringLiteral("P"), 50, 2);
    // Polls 1 to 49 return false and write nothing to the bar.
    for (int k = 1; k < 50; ++k) EXPECT_FALSE(creep.poll()) << k;
    EXPECT_TRUE(bar.texts.isEmpty());
    EXPECT_TRUE(bar.values.isEmpty());

    // Poll 50 writes the counter text once and sets the start value.
    EXPECT_TRUE(creep.poll());
    EXPECT_EQ(bar.texts, QStringList{QStringLiteral("P, Please wait.. 0")});
    EXPECT_EQ(bar.values, QList<double>{50});
    // From here every poll returns true and rewrites the counter, so poll 200 shows 150.
    for (int k = 51; k <= 200; ++k) EXPECT_TRUE(creep.poll()) << k;
    EXPECT_EQ(bar.text(), QStringLiteral("P, Please wait.. 150"));
    // It moves at polls 50 and 200 only, as CreepValue says.
    EXPECT_EQ(bar.values, (QList<double>{50, 55}));
}

TEST(BarCreepTest, FromTheBarAsItIsNow) {
    RecordingBar bar;
    bar.setText(QStringLiteral("Processing file 1 of 4"));
    bar.setValue(25);
    // FromBar copies the bar's text and value at this moment, so the later text change is not used
    // as the prefix.
    BarCreep creep = BarCreep::FromBar(bar, 4);
    bar.setText(QStringLiteral("changed later"));
    for (int k = 1; k <= 200; ++k) creep.poll();
    EXPECT_EQ(bar.text(), QStringLiteral("Processing file 1 of 4, Please wait.. 150"));
    // Share 25: a step of 2 from 25.
    EXPECT_EQ(bar.value(), 27);
}

TEST(BarCreepTest, WithoutABarOrFilesNothingMoves) {
    // With no bar, every poll returns false.
    BarCreep none(nullptr, QStringLiteral("P"), 0, 2);
    for (int k = 1; k <= 60; ++k) EXPECT_FALSE(none.poll());
    RecordingBar bar;
    // With no files, the counter still shows without a prefix, but the value is never set.
    BarCreep noFiles(&bar, QString(), 40, 0);
    for (int k = 1; k <= 200; ++k) noFiles.poll();
    EXPECT_EQ(bar.text(), QStringLiteral("Please wait.. 150"));
    EXPECT_TRUE(bar.values.isEmpty());
}

TEST(RoundHalfEvenTest, HalvesToEven) {
    // Ties go to the even neighbour, also for negatives, so -2.5 gives -2; other values round
    // normally, so 1.25 gives 1.
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(1.25), 1);
}

TEST(RunProcessTest, TellsHowTheProgramEnded) {
    struct Case {
        const char* script;
        ProcessResult::End end;
        int code;
        const char* reason;
    };
    // ok() holds only for exit code 0. A reason quotes the last line of error output, or the exit
    // code when there is no output. A killed shell's reason names the signal, and a full-disk
    // message becomes a fixed phrase.
    const Case cases[] = {
        {"exit 0", ProcessResult::End::Exited, 0, nullptr},
        {"echo first >&2; echo 'last words' >&2; exit 3", ProcessResult::End::Exited, 3,
         "the tool failed: last words"},
        {"exit 4", ProcessResult::End::Exited, 4, "the tool failed (exit code 4)"},
        {"kill -9 $$", ProcessResult::End::Signaled, 9, "the tool stopped (signal 9)"},
        {"echo 'write error: No space left on device' >&2; exit 1", ProcessResult::End::Exited, 1,
         "no space left on the device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ProcessResult r = RunProcess(QStringLiteral("/bin/sh"),
                                           {QStringLiteral("-c"), QString::fromUtf8(c.script)});
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.ok(), c.reason == nullptr);
        if (c.reason) {
            EXPECT_EQ(r.reason(QStringLiteral("the tool")), QString::fromUtf8(c.reason));
        }
    }
    // A missing program ends as NotStarted, and its reason carries the system's error text.
    const ProcessResult missing = RunProcess(QStringLiteral("/nonexistent/tool"), {});
    EXPECT_EQ(missing.end, ProcessResult::End::NotStarted);
    EXPECT_EQ(missing.reason(QStringLiteral("the tool")),
              QStringLiteral("the tool could not start: No such file or directory"));
}

TEST(RunProcessTest, FeedsStandardInput) {
    RunOptions run;
    // The line goes to the program's standard input; the script echoes it to error output, where
    // lastLine() finds it.
    run.standardInput = "secret\n";
    QString err;
    run.errorOutput = &err;
    const ProcessResult r =
        RunProcess(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("read x; echo \"got $x\" >&2")}, run);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.lastLine(), QStringLiteral("got secret"));
}

TEST(RunProcessTest, StopRequestEndsTheProgram) {
    // The timer can fire only while RunProcess lets the event loop run as it waits.
    QTimer::singleShot(300, [] { RequestStop(); });
    const ProcessResult r = RunProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    // The stop request is cleared before the checks so that it cannot end programs in later tests.
    ClearStopRequest();
    EXPECT_EQ(r.end, ProcessResult::End::Stopped);
}

// Tools that redraw a progress line in place (lame) write carriage returns
// and terminal escapes; a reason keeps only their message.
TEST(LastLineTest, KeepsTheMessageWithoutProgressOrEscapes) {
    const struct {
        const char* name;
        const char* text;
        const char* last;
    } cases[] = {
        {"plain lines", "first\nlast words\n\n", "last words"},
        {"lame on a full disk",
         "LAME 3.100 64bits (http://lame.sf.net)\n"
         "\r    Frame          |  CPU time/estim | REAL time/estim | play/CPU |    ETA \n"
         "   32.0      100.0        99.4   0.4   0.2\x1b[K\x1b[A\x1b[A\x1b[A\r   600/1151   "
         "(52%)|    0:00/    0:00|    0:00/    0:00|   202.03x|    0:00 \n"
         "---------------------------------------00:14-------------------------\x1b[K\n"
         "   kbps       mono %     long switch short %\x1b[K\n"
         "   32.0      100.0        99.5   0.3   0.2\x1b[KError writing mp3 output \n",
         "Error writing mp3 output"},
        {"progress redrawn with carriage returns", "Working\r 10%\r 20%\rfailed: bad input\r",
         "failed: bad input"},
        {"a title escape and colours", "\x1b]0;title\x07\x1b[1;31merror:\x1b[0m it broke\n",
         "error: it broke"},
        {"figures only", "12\n 34 \n", "34"},
        {"nothing", "\r\n\x1b[K\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text after a carriage return replaces the line, so a redrawn progress line leaves only
        // its last state. Escapes are removed, including a title escape ended by BEL, while the
        // words between colour escapes are kept. In the lame case the figures before an erase-line
        // escape go with it, leaving only the message. A line of figures still counts, and output
        // with no text gives an empty string.
        EXPECT_EQ(LastLine(QString::fromUtf8(c.text)), QString::fromUtf8(c.last));
    }
}

// A child's standard output goes into a new private file, named by its bytes.
TEST(StartChildTest, StandardOutputGoesIntoAPrivateFileOfAnyName) {
    // The name holds a byte that is not valid UTF-8, so the file appears only if the path goes
    // from bytes to QString and back unchanged.
    const QByteArray file = NativePath(NewFolder(QStringLiteral("out"))) + "/list\xe9.txt";
    ChildOptions options;
    options.outputFile = PathFromNative(file);
    // Await waits until done is called, and the child schedules its own deletion once it has
    // reported its end.
    const ProcessResult r = Await<ProcessResult>([&](auto done) {
        auto* child = new Child;
        QObject::connect(child, &Child::ended, child, [child, done](const ProcessResult& result) {
            child->deleteLater();
            done(result);
        });
        child->start(
            {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo listed")}},
            options);
    });
    EXPECT_TRUE(r.ok()) << r.errorTail.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(file.constData(), &st), 0);
    // The file is readable and writable by its owner only, and it holds echo's seven bytes:
    // "listed" and a newline.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, qint64(sizeof "listed"));
}

// A child is given each argument as its bytes, also a name that is not UTF-8.
TEST(StartChildTest, ArgumentsReachTheChildAsTheirBytes) {
    // Both the folder name and the file name hold bytes that are not valid UTF-8.
    const QByteArray folder = NativePath(NewFolder(QStringLiteral("bytes"))) + "/r\xe9sum\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const QString file = PathFromNative(folder + "/caf\xe9.txt");
    // The child runs once with an empty environment list and once with WORD set.
    for (const QStringList& environment :
         {QStringList{}, QStringList{QStringLiteral("WORD=fine")}}) {
        // Each pass removes the file at its end, so the size checked always comes from that pass.
        const ProcessResult r = Await<ProcessResult>([&](auto done) {
            auto* child = new Child;
            QObject::connect(child, &Child::ended, child,
                             [child, done](const ProcessResult& result) {
                                 child->deleteLater();
                                 done(result);
                             });
            child->start({QStringLiteral("sh"),
                          {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$WORD\" > \"$1\""),
                           QStringLiteral("sh"), file},
                          environment});
        });
        EXPECT_TRUE(r.ok()) << r.errorTail.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(NativePath(file).constData(), &st), 0);
        // WORD=fine writes four bytes; with the empty list the script writes nothing, so WORD does
        // not reach the child.
        EXPECT_EQ(st.st_size, environment.isEmpty() ? 0 : 4);
        ::unlink(NativePath(file).constData());
    }
}
