#include "core/AppError.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "pipeline/BatchResult.h"
#include "pipeline/BatchWork.h"
#include "pipeline/ConversionJob.h"
#include "pipeline/Extraction.h"
#include "speech/VoiceCatalogue.h"
#include "support/TestEnv.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace lectorix;
using namespace lectorix::test;

namespace {

class DriverTest : public testing::Test {
protected:
    void SetUp() override {
        engine = CreateVoiceCatalogue();
        out = NewFolder(QStringLiteral("out"));
        in = NewFolder(QStringLiteral("in"));
        host.request.target.folder = out;
    }
    QString pdf(const QString& name, const QStringList& lines) {
        const QString path = in + u'/' + name;
        MakePdf(path, {lines});
        return path;
    }
    BatchResult run() { return RunConversion(host, *engine); }

    std::shared_ptr<VoiceCatalogue> engine;
    TestHost host;
    QString out;
    QString in;
};

}  // namespace

TEST_F(DriverTest, EmptyListRefused) {
    const BatchResult r = run();
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(host.fakeDialogs.texts(), QStringList{QStringLiteral("No files added.")});
}

TEST_F(DriverTest, MissingOutputFolderRefusedUnlessSavingBesideSource) {
    host.request.sources.append(in + QStringLiteral("/missing.pdf"));
    host.request.target.folder = out + QStringLiteral("/nope");
    EXPECT_FALSE(run().ran);
    EXPECT_EQ(host.fakeDialogs.texts(),
              QStringList{QStringLiteral("Folder does not exist. Please select another folder.")});

    host.fakeDialogs.messages.clear();
    host.request.target.toFolder = false;
    host.request.target.besideSource = true;
    EXPECT_TRUE(run().ran);
    EXPECT_TRUE(host.fakeDialogs.texts().last().startsWith(QStringLiteral("Done.")));
}

TEST_F(DriverTest, ThreeFilesEachGetTheirMp3WithProgress) {
    for (const char* name : {"one.pdf", "two.pdf", "three.pdf"})
        host.request.sources.append(
            pdf(QString::fromUtf8(name),
                {QStringLiteral("This is file %1.").arg(QString::fromUtf8(name))}));
    const BatchResult r = run();
    EXPECT_TRUE(r.failed.isEmpty());
    EXPECT_EQ(r.made,
              (QStringList{out + QStringLiteral("/one.mp3"), out + QStringLiteral("/two.mp3"),
                           out + QStringLiteral("/three.mp3")}));
    for (const QString& mp3 : r.made) EXPECT_TRUE(DecodeMp3(mp3).valid) << mp3.toStdString();

    // The bar tells the work done: it climbs to the end of the last file,
    // and only then, full, goes back to 0.
    ASSERT_GE(host.bar.values.size(), 4);
    EXPECT_EQ(host.bar.values.last(), 0);
    const QList<double> during = host.bar.values.mid(0, host.bar.values.size() - 1);
    for (double v : during) EXPECT_LT(v, 100.0);
    EXPECT_GE(*std::max_element(during.cbegin(), during.cend()), 95.0);
    EXPECT_LE(during.first(), 100.0 / 3);
    EXPECT_EQ(host.bar.text(), QStringLiteral("Progress Bar"));

    // The counter restarts for every file.
    const QString firstB = QStringLiteral(
        "Processing file 2 of 3.. please wait patiently.. Please do not click on anything..1");
    EXPECT_TRUE(host.bar.texts.contains(firstB));
    EXPECT_TRUE(host.bar.texts.contains(QStringLiteral("Processing: two.pdf")));
    EXPECT_EQ(host.fakeDialogs.texts(), QStringList{QStringLiteral("Done.")});
    EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("lame"))));
}

TEST_F(DriverTest, OneJobAtATimeShowsEachFileToItsEndInOrder) {
    qputenv("LECTORIX_JOBS", "1");
    host.request.sources.append(pdf(QStringLiteral("a.pdf"), {QStringLiteral("One.")}));
    host.request.sources.append(pdf(QStringLiteral("b.pdf"), {QStringLiteral("Two.")}));
    run();
    qunsetenv("LECTORIX_JOBS");
    QStringList expected;
    for (int i : {1, 2}) {
        const QString a = ProgressTextA(i == 1 ? QStringLiteral("a.pdf") : QStringLiteral("b.pdf"));
        // A twice; B; B again as pdftotext ends; C before the cut; B as the
        // chunk is spoken, as it is encoded, and after it.
        expected << a << a << ProgressTextB(i, 2, 1) << ProgressTextB(i, 2, 1)
                 << ProgressTextC(i, 2, 2) << ProgressTextB(i, 2, 3) << ProgressTextB(i, 2, 4)
                 << ProgressTextB(i, 2, 5);
    }
    expected << QStringLiteral("Progress Bar");
    EXPECT_EQ(host.bar.texts, expected);
    // One file after the other, the bar only ever climbs, and is full only
    // when it is reset at the end.
    ASSERT_FALSE(host.bar.values.isEmpty());
    EXPECT_EQ(host.bar.values.last(), 0);
    const QList<double> during = host.bar.values.mid(0, host.bar.values.size() - 1);
    EXPECT_TRUE(std::is_sorted(during.cbegin(), during.cend()));
    for (double v : during) EXPECT_LT(v, 100.0);
    EXPECT_TRUE(std::find_if(during.cbegin(), during.cend(),
                             [](double v) { return v >= 45 && v <= 55; }) != during.cend());
}

TEST_F(DriverTest, OneChunkWritesFinalMp3Directly) {
    host.request.sources.append(
        pdf(QStringLiteral("short.pdf"), {QStringLiteral("Just one chunk.")}));
    run();
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/short.mp3")));
    EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("JoinMP3.sh"))));
    EXPECT_FALSE(QFileInfo::exists(ChunkFile(1, QStringLiteral(".mp3"))));
    EXPECT_FALSE(QFileInfo::exists(ChunkFile(1, QStringLiteral(".wav"))));
}

TEST_F(DriverTest, FileWithoutTextNamedAtEndAndNextStillConverted) {
    const QString empty = in + QStringLiteral("/vanished.pdf");
    const QString broken = in + QStringLiteral("/broken.pdf");
    WriteFile(broken, "not a pdf at all");
    host.request.sources.append(broken);
    host.request.sources.append(empty);
    host.request.sources.append(
        pdf(QStringLiteral("good.pdf"), {QStringLiteral("Good words here.")}));
    const BatchResult r = run();
    EXPECT_EQ(r.made, QStringList{out + QStringLiteral("/good.mp3")});
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/broken.mp3")));
    ASSERT_EQ(r.failures.size(), 2);
    EXPECT_EQ(r.failures[0].source, broken);
    EXPECT_EQ(r.failures[1].source, empty);
    EXPECT_EQ(host.fakeDialogs.texts().last(),
              QStringLiteral("Done.\r\n\r\nNo MP3 was made for:\r\n") + broken +
                  QStringLiteral(": ") + r.failures[0].reason + QStringLiteral("\r\n") + empty +
                  QStringLiteral(": ") + r.failures[1].reason);
}

TEST_F(DriverTest, SeveralChunksJoinedInOrder) {
    QStringList lines;
    for (int i = 1; i <= 60; ++i) lines << QStringLiteral("Line %1.").arg(i);
    host.request.sources.append(pdf(QStringLiteral("long.pdf"), lines));
    host.request.voice.rate = -10;  // 49 lines a chunk
    const BatchResult r = run();
    ASSERT_EQ(r.made.size(), 1);
    // Nothing of the book stays behind in the work folder.
    EXPECT_FALSE(QFileInfo::exists(ChunkFile(2, QStringLiteral(".txt"))));
    EXPECT_FALSE(QFileInfo::exists(ChunkFile(1, QStringLiteral(".mp3"))));
    EXPECT_FALSE(QFileInfo::exists(ChunkFile(2, QStringLiteral(".mp3"))));
    EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("JoinMP3.sh"))));
    const WavInfo decoded = DecodeMp3(r.made[0]);
    EXPECT_TRUE(decoded.valid);
    EXPECT_GT(decoded.seconds(), 5.0);
}

TEST_F(DriverTest, AllPdfsBesideSourceWritesJoinedNextToLastFile) {
    const QString other = NewFolder(QStringLiteral("other"));
    host.request.sources.append(pdf(QStringLiteral("first.pdf"), {QStringLiteral("First part.")}));
    const QString last = other + QStringLiteral("/last.pdf");
    MakePdf(last, {{QStringLiteral("Last part.")}});
    host.request.sources.append(last);
    host.request.eachPdf = false;
    host.request.allPdfs = true;
    host.request.target.toFolder = false;
    host.request.target.besideSource = true;
    const BatchResult r = run();
    EXPECT_EQ(r.made, QStringList{other + QStringLiteral("/Joined.mp3")});
    EXPECT_TRUE(DecodeMp3(other + QStringLiteral("/Joined.mp3")).valid);
    EXPECT_EQ(host.fakeDialogs.texts(), QStringList{QStringLiteral("Done.")});
    EXPECT_FALSE(
        host.bar.texts
            .filter(QStringLiteral(
                "Processing files... please wait patiently.. Please do not click on anything.."))
            .isEmpty());
}

TEST_F(DriverTest, AllPdfsModeNamesFileWithoutText) {
    const QString bad = in + QStringLiteral("/bad.pdf");
    WriteFile(bad, "garbage");
    host.request.sources.append(pdf(QStringLiteral("ok.pdf"), {QStringLiteral("Readable.")}));
    host.request.sources.append(bad);
    host.request.eachPdf = false;
    host.request.allPdfs = true;
    const BatchResult r = run();
    EXPECT_EQ(r.made, QStringList{out + QStringLiteral("/Joined.mp3")});
    EXPECT_EQ(r.failed, QStringList{bad});
}

// ---- Progress by work ----

namespace {

// "Processing file i of n": i, or 0 for another text.
int fileNumberIn(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^Processing file (\\d+) of "));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// A page of five short lines.
QList<QStringList> shortPages(int pages) {
    QList<QStringList> text;
    for (int p = 1; p <= pages; ++p) {
        QStringList lines;
        for (int l = 1; l <= 5; ++l) lines << QStringLiteral("Page %1, line %2.").arg(p).arg(l);
        text << lines;
    }
    return text;
}

struct ProgressCase {
    const char* label;
    bool allPdfs;
    int jobs;
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.label;
}

class ProgressByWork : public DriverTest, public testing::WithParamInterface<ProgressCase> {};

}  // namespace

// A 1-page and a 40-page PDF: the bar counts pages, not files. It only
// climbs. When the small one is done it stands at the pages done: the small
// one's page and the large one's share of its 40 (none when one file works at
// a time); all into one, the texts are gathered in a small part of it and
// the speaking does the rest. "Processing file i of n" never goes back, also
// while the files work side by side; each row's status only climbs too.
TEST_P(ProgressByWork, TheBarWeighsThePages) {
    const QString small = in + QStringLiteral("/small.pdf");
    const QString large = in + QStringLiteral("/large.pdf");
    MakePdf(small, shortPages(1));
    MakePdf(large, shortPages(40));
    host.request.sources = {small, large};
    host.request.eachPdf = !GetParam().allPdfs;
    host.request.allPdfs = GetParam().allPdfs;
    host.request.voice.rate = -10;  // 50 lines a chunk: several chunks for the large one
    qputenv("LECTORIX_JOBS", QByteArray::number(GetParam().jobs));

    QList<double> values;
    QMap<int, QList<int>> percents;
    QMap<int, FileStatus::State> lastState;
    // The bar and what it should say once the small one is done (all into
    // one: once the speaking begins).
    bool smallDone = false;
    std::optional<std::pair<double, double>> whenSmallWasDone;
    host.onJob = [&](ConversionJob& job) {
        QObject::connect(&job, &ConversionJob::progressValue, [&](double v) {
            values << v;
            if (smallDone && !whenSmallWasDone) {
                const double large = percents.value(2).isEmpty() ? 0 : percents.value(2).last();
                whenSmallWasDone = {v, (100.0 + 40 * large) / 41};
            }
        });
        QObject::connect(&job, &ConversionJob::progressText, [&](const QString& text) {
            if (GetParam().allPdfs && !whenSmallWasDone &&
                text.startsWith(QStringLiteral("Processing files.")))
                whenSmallWasDone = {values.isEmpty() ? 0.0 : values.last(), 0.0};
        });
        QObject::connect(&job, &ConversionJob::rowStatus, [&](int row, const FileStatus& status) {
            if (status.state == FileStatus::State::Working)
                percents[row] << int(std::lround(status.share * 100));
            if (row == 1 && status.state == FileStatus::State::Done) smallDone = true;
            lastState[row] = status.state;
        });
    };
    const BatchResult r = run();
    qunsetenv("LECTORIX_JOBS");
    ASSERT_TRUE(r.failures.isEmpty());

    ASSERT_GE(values.size(), 3);
    EXPECT_EQ(values.last(), 0);
    const QList<double> during = values.mid(0, values.size() - 1);
    EXPECT_TRUE(std::is_sorted(during.cbegin(), during.cend()));
    EXPECT_GE(during.last(), 95.0);
    EXPECT_LT(during.last(), 100.0);
    ASSERT_TRUE(whenSmallWasDone);
    EXPECT_LE(whenSmallWasDone->first, whenSmallWasDone->second + 5);
    EXPECT_GE(whenSmallWasDone->first, whenSmallWasDone->second - 5);
    if (GetParam().jobs == 1) {
        EXPECT_LE(whenSmallWasDone->first, 100.0 / 41 + 5);
    }

    QList<int> files;
    for (const QString& text : std::as_const(host.bar.texts))
        if (const int i = fileNumberIn(text)) files << i;
    ASSERT_FALSE(files.isEmpty());
    EXPECT_TRUE(std::is_sorted(files.cbegin(), files.cend()));
    EXPECT_EQ(files.last(), 2);
    for (auto it = percents.cbegin(); it != percents.cend(); ++it)
        EXPECT_TRUE(std::is_sorted(it.value().cbegin(), it.value().cend())) << "row " << it.key();
    // Done is the last word on a row.
    EXPECT_EQ(lastState.value(1), FileStatus::State::Done);
    EXPECT_EQ(lastState.value(2), FileStatus::State::Done);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProgressByWork,
                         testing::Values(ProgressCase{"OneAtATime", false, 1},
                                         ProgressCase{"SideBySide", false, 2},
                                         ProgressCase{"AllIntoOne", true, 2}),
                         [](const testing::TestParamInfo<ProgressCase>& info) {
                             return std::string(info.param.label);
                         });

// One file: the bar, the row's status and the title tell the same share.
TEST_F(DriverTest, TheBarAndTheRowTellTheSameShare) {
    host.request.sources = {in + QStringLiteral("/one.pdf")};
    MakePdf(host.request.sources[0], shortPages(12));
    host.request.voice.rate = -10;
    int told = -1;
    QList<std::pair<int, int>> pairs;  // the bar's whole percent, the row's
    host.onJob = [&](ConversionJob& job) {
        // While the row works: once done it says so, and the bar stays short
        // of full until the end.
        QObject::connect(&job, &ConversionJob::rowStatus, [&](int, const FileStatus& status) {
            told = status.state == FileStatus::State::Working ? int(std::lround(status.share * 100))
                                                              : -1;
        });
        QObject::connect(&job, &ConversionJob::progressValue, [&](double v) {
            if (v > 0 && told >= 0) pairs.append({int(v), told});
            EXPECT_TRUE(BatchTitle(v, std::nullopt)
                            .startsWith(QStringLiteral("Lectorix - %1 %").arg(int(v))));
        });
    };
    run();
    ASSERT_FALSE(pairs.isEmpty());
    for (const auto& [bar, row] : std::as_const(pairs)) EXPECT_EQ(bar, row);
}

// ---- Stopped ----

namespace {

struct StopCase {
    const char* label;
    bool allPdfs;
    bool withFailures;  // two files fail before the stop
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.label;
}

class StopTest : public DriverTest, public testing::WithParamInterface<StopCase> {};

}  // namespace

// Stop ends the batch with "Stopped.", whatever was made: here nothing, and
// the files before it failed; never with "Done.".
TEST_P(StopTest, StopSaysStoppedWhenNothingWasMade) {
    const QString book = in + QStringLiteral("/book.pdf");
    MakePdf(book, shortPages(20));
    const QString broken = in + QStringLiteral("/broken.pdf");
    WriteFile(broken, "not a pdf at all");
    const QString missing = in + QStringLiteral("/missing.pdf");
    if (GetParam().withFailures) host.request.sources = {broken, missing};
    host.request.sources << book;
    host.request.eachPdf = !GetParam().allPdfs;
    host.request.allPdfs = GetParam().allPdfs;
    host.request.voice.rate = -10;
    // Stopped from the event loop, as a click would, once the speaking begins.
    host.onJob = [&](ConversionJob& job) {
        QObject::connect(&job, &ConversionJob::stageStarted, [&job](int, Stage stage) {
            if (stage == Stage::SpeakAndEncode)
                QMetaObject::invokeMethod(
                    &job, [&job] { job.stop(); }, Qt::QueuedConnection);
        });
    };
    const BatchResult r = run();
    EXPECT_TRUE(r.ran);
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(r.made.isEmpty());
    ASSERT_EQ(r.failures.size(), host.request.sources.size());
    EXPECT_EQ(r.failures.last(), (BatchFailure{book, QStringLiteral("stopped")}));
    if (GetParam().withFailures) {
        EXPECT_EQ(r.failures[0], (BatchFailure{broken, extraction::kNotAPdf}));
        EXPECT_EQ(r.failures[1].source, missing);
    }
    ASSERT_EQ(host.fakeDialogs.messages.size(), 1)
        << host.fakeDialogs.texts().join(u'|').toStdString();
    const QString text = host.fakeDialogs.texts().first();
    EXPECT_EQ(text, StoppedMessage(r));
    EXPECT_TRUE(text.startsWith(kStoppedMessage + QStringLiteral("\r\n\r\n") + kNoMp3Heading))
        << text.toStdString();
    EXPECT_FALSE(text.contains(kDoneMessage));
    EXPECT_EQ(host.fakeDialogs.messages.first().buttons, MessageButtons::Ok);
    EXPECT_TRUE(
        QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Stops, StopTest,
                         testing::Values(StopCase{"NothingMade", false, false},
                                         StopCase{"EveryFileFailed", false, true},
                                         StopCase{"AllIntoOne", true, true}),
                         [](const testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.label);
                         });

// A batch that ran to its end says "Done." with its failures, also when
// every file failed.
TEST_F(DriverTest, EveryFileFailedRunsToDone) {
    const QString broken = in + QStringLiteral("/broken.pdf");
    WriteFile(broken, "not a pdf at all");
    host.request.sources = {broken, in + QStringLiteral("/missing.pdf")};
    const BatchResult r = run();
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.failures.size(), 2);
    EXPECT_EQ(host.fakeDialogs.texts(), QStringList{DoneMessage(r)});
    EXPECT_TRUE(DoneMessage(r).startsWith(kDoneMessage + QStringLiteral("\r\n\r\n") +
                                          kNoMp3Heading + QStringLiteral("\r\n") + broken));
}

// ---- Passwords ----

namespace {

struct RetryCase {
    const char* label;
    bool locked;  // the PDF opens only with "right"
    QStringList answers;
    const char* failure;  // nullptr: the MP3 is made
};

void PrintTo(const RetryCase& c, std::ostream* os) {
    *os << c.label;
}

class PasswordRetry : public DriverTest, public testing::WithParamInterface<RetryCase> {};

}  // namespace

// A wrong password is asked for again, three times in all, with the same
// box; a blank answer reads the PDF without one and is not asked again.
TEST_P(PasswordRetry, AWrongPasswordIsAskedForAgain) {
    const QString plain = in + QStringLiteral("/plain.pdf");
    MakePdf(plain, {{QStringLiteral("Words behind a password.")}});
    QString source = plain;
    if (GetParam().locked) {
        source = in + QStringLiteral("/locked.pdf");
        ASSERT_TRUE(EncryptPdf(plain, source, QStringLiteral("right"), QStringLiteral("owner")));
    }
    host.request.sources = {source};
    host.request.askPassword = true;
    for (const QString& answer : GetParam().answers) host.fakeDialogs.inputAnswers.enqueue(answer);

    const BatchResult r = run();
    ASSERT_EQ(host.fakeDialogs.inputs.size(), GetParam().answers.size());
    for (const FakeDialogs::Input& asked : std::as_const(host.fakeDialogs.inputs)) {
        EXPECT_EQ(asked.prompt, PasswordPrompt(source));
        EXPECT_EQ(asked.title, kPasswordTitle);
        EXPECT_TRUE(asked.masked);
    }
    if (GetParam().failure) {
        EXPECT_TRUE(r.made.isEmpty());
        ASSERT_EQ(r.failures.size(), 1);
        EXPECT_EQ(r.failures[0].reason, QString::fromUtf8(GetParam().failure));
    } else {
        EXPECT_TRUE(r.failures.isEmpty());
        ASSERT_EQ(r.made.size(), 1);
        EXPECT_TRUE(DecodeMp3(r.made[0]).valid);
    }
    EXPECT_FALSE(QFileInfo::exists(DecryptedCopyPath(ExtractMode::EachPdf, WorkFolder())));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PasswordRetry,
    testing::Values(
        RetryCase{"RightAtTheThirdTry",
                  true,
                  {QStringLiteral("wrong"), QStringLiteral("wrong"), QStringLiteral("right")},
                  nullptr},
        RetryCase{"WrongThreeTimes",
                  true,
                  {QStringLiteral("wrong"), QStringLiteral("wrong"), QStringLiteral("wrong")},
                  "wrong password"},
        RetryCase{"Blank", true, {QString()}, "wrong password"},
        RetryCase{"WrongThenBlank", true, {QStringLiteral("wrong"), QString()}, "wrong password"},
        RetryCase{"BlankForAPdfWithoutPassword", false, {QString()}, nullptr}),
    [](const testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.label); });

TEST_F(DriverTest, ABatchOfAnotherProcessKeepsItsWorkingFiles) {
    // That batch holds the work folder and has its files there, its encoder among them.
    const QString shared = WorkFolder();
    const int other = ::open(QFile::encodeName(WorkFile(QStringLiteral("batch.lock"))).constData(),
                             O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const QMap<QString, QByteArray> theirs{{QStringLiteral("output.pdf"), "their copy"},
                                           {QStringLiteral("output.txt"), "their text"},
                                           {QStringLiteral("output001.txt"), "their chunk"},
                                           {QStringLiteral("lame"), "their encoder"}};
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it)
        WriteFile(WorkFile(it.key()), it.value());

    host.request.sources.append(pdf(QStringLiteral("mine.pdf"), {QStringLiteral("My own words.")}));
    const BatchResult r = run();
    ::close(other);
    EXPECT_EQ(r.made, QStringList{out + QStringLiteral("/mine.mp3")});
    EXPECT_TRUE(DecodeMp3(out + QStringLiteral("/mine.mp3")).valid);
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it)
        EXPECT_EQ(ReadFile(WorkFile(it.key())), it.value()) << it.key().toStdString();
    EXPECT_EQ(WorkFolder(), shared);
    EXPECT_TRUE(QDir(shared).entryList({QStringLiteral("run-*")}, QDir::Dirs).isEmpty());
}

TEST(DriverErrors, AnEncoderThatCannotStartIsNamedWithItsReason) {
    const auto engine = CreateVoiceCatalogue();
    TestHost host;
    host.request.target.folder = NewFolder(QStringLiteral("out"));
    const QString source = NewFolder(QStringLiteral("in")) + QStringLiteral("/a.pdf");
    MakePdf(source, {{QStringLiteral("Some words.")}});
    host.request.sources.append(source);
    // The encoder's copy in the work folder loses its run bit while the text is cut.
    host.bar.onText = [&](const QString& text) {
        if (text.contains(QStringLiteral("conversion is slow")))
            QFile::setPermissions(WorkToolPath(Tool::Lame), QFileDevice::ReadOwner);
    };
    const BatchResult r = RunConversion(host, *engine);
    EXPECT_TRUE(r.made.isEmpty());
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_EQ(r.failures[0].source, source);
    EXPECT_TRUE(r.failures[0].reason.startsWith(QStringLiteral("the encoder could not start")))
        << r.failures[0].reason.toStdString();
    EXPECT_EQ(host.fakeDialogs.texts(), QStringList{DoneMessage(r)});
    EXPECT_FALSE(QFileInfo::exists(ChunkFile(1, QStringLiteral(".wav"))));
    EXPECT_TRUE(QDir(host.request.target.folder)
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

namespace {

// Converts the rows with the given number of jobs at once; the MP3s' bytes by path.
QMap<QString, QByteArray> convertWithJobs(TestHost& host, VoiceCatalogue& engine, int jobs) {
    qputenv("LECTORIX_JOBS", QByteArray::number(jobs));
    const BatchResult r = RunConversion(host, engine);
    qunsetenv("LECTORIX_JOBS");
    QMap<QString, QByteArray> out;
    for (const QString& mp3 : r.made) {
        out.insert(mp3, ReadFile(mp3));
        QFile::remove(mp3);
    }
    return out;
}

}  // namespace

TEST_F(DriverTest, ParallelRunMakesTheSameBytesAsOneAtATime) {
    QStringList lines;
    for (int i = 1; i <= 120; ++i) lines << QStringLiteral("Line %1 of the long one.").arg(i);
    host.request.sources.append(pdf(QStringLiteral("long.pdf"), lines));
    host.request.sources.append(
        pdf(QStringLiteral("short1.pdf"), {QStringLiteral("A short one.")}));
    host.request.sources.append(
        pdf(QStringLiteral("short2.pdf"), {QStringLiteral("Another short one, with 42 digits.")}));
    host.request.voice.rate = -10;
    host.request.pauses.period = 2;
    host.request.pauses.number = 1;

    const auto serial = convertWithJobs(host, *engine, 1);
    // The text extractor tells the folder of each PDF it reads, and its mode.
    const QString readIn = NewFolder(QStringLiteral("read in")) + QStringLiteral("/log");
    const QString pdftotext = InstalledToolPath(Tool::Pdftotext);
    const auto parallel = [&] {
        const FakeToolOnPath recorder(
            QStringLiteral("pdftotext"),
            QStringLiteral("stat -c '%a %n' \"$(dirname \"$2\")\" >> %1\nexec %2 \"$@\"\n")
                .arg(QString::fromUtf8(ShellQuoted(readIn)),
                     QString::fromUtf8(ShellQuoted(pdftotext))));
        return convertWithJobs(host, *engine, 3);
    }();
    ASSERT_EQ(serial.size(), 3);
    EXPECT_EQ(serial.keys(), parallel.keys());
    for (const QString& mp3 : serial.keys())
        EXPECT_TRUE(serial[mp3] == parallel[mp3]) << mp3.toStdString();

    // Each job slot kept its working files in a private folder of its own,
    // which went with the batch.
    EXPECT_TRUE(
        ReadFile(readIn).contains("700 " + QFile::encodeName(WorkFile(QStringLiteral("job1")))))
        << ReadFile(readIn).constData();
    EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("job1"))));
    EXPECT_EQ(host.fakeDialogs.texts(),
              (QStringList{QStringLiteral("Done."), QStringLiteral("Done.")}));
}

TEST_F(DriverTest, TwoPdfsOfOneNameBothKeepTheirAudio) {
    // Two PDFs of the same name: the later one gets a numbered MP3 of its own.
    const QString a = NewFolder(QStringLiteral("a")) + QStringLiteral("/same.pdf");
    const QString b = NewFolder(QStringLiteral("b")) + QStringLiteral("/same.pdf");
    MakePdf(a, {{QStringLiteral("The first book has a rather longer text than the second.")}});
    MakePdf(b, {{QStringLiteral("Second book.")}});
    host.request.sources.append(a);
    host.request.sources.append(b);
    // The audio is compared: the tags' track numbers differ between the runs.
    host.request.tags = false;
    const auto both = convertWithJobs(host, *engine, 2);
    EXPECT_TRUE(host.fakeDialogs.texts().last().endsWith(kRenamedHeading + QStringLiteral("\r\n") +
                                                         b + QStringLiteral(" -> ") + out +
                                                         QStringLiteral("/same (2).mp3")));
    host.request.sources.clear();
    host.request.sources.append(a);
    const auto first = convertWithJobs(host, *engine, 1);
    host.request.sources.clear();
    host.request.sources.append(b);
    const auto second = convertWithJobs(host, *engine, 1);
    ASSERT_EQ(both.keys(), (QStringList{out + QStringLiteral("/same (2).mp3"),
                                        out + QStringLiteral("/same.mp3")}));
    EXPECT_TRUE(both.value(out + QStringLiteral("/same.mp3")) == first.first());
    EXPECT_TRUE(both.value(out + QStringLiteral("/same (2).mp3")) == second.first());
}

struct TitleCase {
    double percent;
    std::optional<double> secondsLeft;
    const char* title;
};

class BatchTitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(BatchTitleTest, SaysTheShareAndTheMinutesLeft) {
    EXPECT_EQ(BatchTitle(GetParam().percent, GetParam().secondsLeft),
              QString::fromUtf8(GetParam().title));
}

INSTANTIATE_TEST_SUITE_P(
    Titles, BatchTitleTest,
    testing::Values(TitleCase{0, std::nullopt, "Lectorix - 0 %"},
                    // Too early to tell.
                    TitleCase{10, std::nullopt, "Lectorix - 10 %"},
                    TitleCase{42.9, 150, "Lectorix - 42 % - about 3 min left"},
                    TitleCase{50, 300, "Lectorix - 50 % - about 5 min left"},
                    TitleCase{60, 89, "Lectorix - 60 % - about 1 min left"},
                    TitleCase{99, 59, "Lectorix - 99 % - less than 1 min left"},
                    TitleCase{99, 0, "Lectorix - 99 % - less than 1 min left"},
                    TitleCase{25, 10800, "Lectorix - 25 % - about 180 min left"},
                    TitleCase{130, 0, "Lectorix - 100 % - less than 1 min left"}));

// ---- The work of a batch, in pages ----

TEST(BatchWork, EachRowWeighsItsPages) {
    BatchWork work({{1, 0}, {40, 0}});
    EXPECT_EQ(work.share(), 0);
    work.textRead(1);
    work.spoken(1, 1);
    // Spoken is not yet done: the join, the tags and the commit are to come.
    EXPECT_LT(work.rowShare(1), 1);
    EXPECT_NEAR(work.share(), 1.0 / 41, 0.001);
    work.ended(1, true);
    EXPECT_EQ(work.rowShare(1), 1);
    EXPECT_NEAR(work.share(), 1.0 / 41, 0.001);
    work.textRead(2);
    work.spoken(2, 0.5);
    EXPECT_NEAR(work.rowShare(2), 0.5, 0.01);
    EXPECT_NEAR(work.share(), 21.0 / 41, 0.01);
    // A share told again lower (a late report) takes nothing back.
    work.spoken(2, 0.25);
    EXPECT_NEAR(work.rowShare(2), 0.5, 0.01);
    EXPECT_NEAR(work.worked() + work.left(), 41 * (1 + kTextPageCost), 0.001);
}

TEST(BatchWork, TheFinishIsDoneWithTheRow) {
    // Joining, tagging and committing a page cost a tenth of speaking it.
    BatchWork work({{10, 0}}, true, {0, 0.1});
    work.textRead(1);
    work.spoken(1, 1);
    EXPECT_NEAR(work.left(), 10 * 0.1, 0.001);
    EXPECT_NEAR(work.rowShare(1), (10 * (1 + kTextPageCost)) / (10 * (1.1 + kTextPageCost)), 0.001);
    work.ended(1, true);
    EXPECT_EQ(work.left(), 0);
    EXPECT_NEAR(work.worked(), 10 * (1.1 + kTextPageCost), 0.001);
}

TEST(BatchWork, ScannedPagesWeighWhatTheirReadingCosts) {
    // Four of ten pages are scans; their reading costs twice a page's speech.
    const BatchWork ignored({{10, 4}}, true, {0, 0});
    BatchWork work({{10, 4}}, true, {2, 0});
    const double text = 10 * (1 + kTextPageCost);
    EXPECT_NEAR(work.left(), text + 4 * 2, 0.001);
    EXPECT_NEAR(ignored.left(), text, 0.001);
    work.textRead(1);
    work.scansRead(1, 2);
    EXPECT_NEAR(work.worked(), 10 * kTextPageCost + 2 * 2, 0.001);
    // The text tells: one more scanned page than the page tree showed.
    work.setPages(1, 10, 5);
    EXPECT_NEAR(work.worked() + work.left(), text + 5 * 2, 0.001);
    // Reading a scan, and the finish, cost less beside flite's slower speech.
    const PageCosts flite = PageCostsBeside(QStringLiteral("flite"));
    const PageCosts espeak = PageCostsBeside(QStringLiteral("espeak-ng"));
    EXPECT_LT(flite.scan, espeak.scan);
    EXPECT_LT(flite.finish, espeak.finish);
}

TEST(BatchWork, APdfThatCouldNotBeCountedTakesItsPagesFromItsText) {
    // A locked PDF counts as one page until its text is read.
    BatchWork work({{1, 0}, {9, 0}});
    EXPECT_NEAR(work.share(), 0, 0.001);
    work.ended(2, true);
    EXPECT_NEAR(work.share(), 0.9, 0.001);
    work.setPages(1, 90, 0);
    EXPECT_NEAR(work.share(), 0.09, 0.001);
    // An ended row keeps its weight.
    work.setPages(2, 1, 0);
    EXPECT_NEAR(work.share(), 0.09, 0.001);
}

TEST(BatchWork, ARowThatFailedIsNoLongerToDoButWasNotDone) {
    BatchWork work({{10, 0}, {10, 0}});
    work.textRead(1);
    work.spoken(1, 0.3);
    work.ended(1, false);
    EXPECT_NEAR(work.share(), 0.5, 0.001);
    EXPECT_NEAR(work.worked(), 10 * kTextPageCost + 3, 0.001);
    EXPECT_NEAR(work.left(), 10 * (1 + kTextPageCost), 0.001);
    EXPECT_TRUE(work.isEnded(1));
    EXPECT_FALSE(work.isEnded(2));
    EXPECT_FALSE(work.isEnded(3));
    // Rows that are not in the batch change nothing.
    work.spoken(7, 1);
    work.ended(0, true);
    EXPECT_NEAR(work.share(), 0.5, 0.001);
}

TEST(BatchWork, TextOnlyWeighsTheReading) {
    // Nothing is spoken, so nothing is joined either.
    BatchWork work({{3, 0}, {1, 1}}, false, {1.5, 0.1});
    work.textRead(1);
    EXPECT_NEAR(work.share(), 3 * kTextPageCost / (4 * kTextPageCost + 1.5), 0.001);
    EXPECT_EQ(work.rowShare(1), 0.99);
}

struct TimeLeftStep {
    double seconds;
    double worked;
    double left;
    std::optional<double> expected;
};

TEST(TimeLeft, TheWorkLeftAtTheRateSoFarCountingDownBetweenChanges) {
    TimeLeft estimate;
    const QList<TimeLeftStep> steps{
        {0, 0, 100, std::nullopt},
        // Too little done, or too early, to tell.
        {3, 0.5, 99.5, std::nullopt},
        // 10 units in 4 s: 90 units take 36 s, told from 5 s on.
        {4, 10, 90, std::nullopt},
        // Nothing done since: it counts down.
        {10, 10, 90, 30},
        {25, 10, 90, 15},
        // 30 units in 30 s.
        {30, 30, 70, 70},
        // A file failed: less is left, at the same rate.
        {31, 30, 40, 41.333},
        // The count-down ends at 0.
        {200, 30, 40, 0},
        // Nothing left.
        {210, 70, 0, 0},
    };
    for (const TimeLeftStep& step : steps) {
        estimate.measure(step.seconds, step.worked, step.left);
        const std::optional<double> left = estimate.at(step.seconds);
        ASSERT_EQ(left.has_value(), step.expected.has_value()) << step.seconds;
        if (left) {
            EXPECT_NEAR(*left, *step.expected, 0.01) << step.seconds;
        }
    }
}

TEST(FileStatusText, TellsEachState) {
    EXPECT_EQ(FileStatusText({FileStatus::State::Waiting}), QStringLiteral("waiting"));
    EXPECT_EQ(FileStatusText({FileStatus::State::Working, 0.426}), QStringLiteral("working 42 %"));
    EXPECT_EQ(FileStatusText({FileStatus::State::Done, 1, DurationText(3723400)}),
              QStringLiteral("done (1:02:03)"));
    EXPECT_EQ(DurationText(42000), QStringLiteral("0:42"));
    EXPECT_EQ(DurationText(725000), QStringLiteral("12:05"));
    EXPECT_EQ(FileStatusText({FileStatus::State::Failed, 0, QStringLiteral("wrong password")}),
              QStringLiteral("failed: wrong password"));
    EXPECT_EQ(FileStatusText({FileStatus::State::Stopped}), QStringLiteral("stopped"));
}

// ---------------------------------------------------------------------------
// Every stage ends in one outcome: a failure or a stop in any of them ends
// the PDF with its reason, leaves nothing behind and keeps an earlier MP3.

namespace {

// How a stage is made to fail: a tool first on PATH, or what the stage
// finds when it begins.
enum class Fault { Tool, SmallFiles, FolderAtTheName };

struct StageCase {
    const char* name;
    Stage stage;
    Fault fault;
    const char* tool = nullptr;  // for Fault::Tool
    const char* script = nullptr;
    bool scan = false;  // the PDF is a scan, read with OCR
};

void PrintTo(const StageCase& c, std::ostream* os) {
    *os << c.name;
}

const StageCase kStageCases[] = {
    {"extract", Stage::Extract, Fault::Tool, "pdftotext", "echo 'pdftotext: broken' >&2; exit 1"},
    {"read scans", Stage::ReadScans, Fault::Tool, "tesseract",
     "case \"$1\" in --list-langs) echo 'List of'; echo eng;; *) echo 'no OCR' >&2; exit 1;; esac",
     true},
    {"clean up", Stage::CleanUp, Fault::SmallFiles},
    {"mark chapters", Stage::MarkChapters, Fault::SmallFiles},
    {"cut", Stage::Cut, Fault::SmallFiles},
    {"speak and encode", Stage::SpeakAndEncode, Fault::Tool, "lame",
     "echo 'lame: no room' >&2; exit 1"},
    {"join", Stage::Join, Fault::SmallFiles},
    {"tag", Stage::Tag, Fault::SmallFiles},
    {"commit", Stage::Commit, Fault::FolderAtTheName},
};

class StageOutcomeTest : public testing::TestWithParam<StageCase> {
protected:
    void SetUp() override {
        engine = CreateVoiceCatalogue();
        out = NewFolder(QStringLiteral("stage out"));
        const QString in = NewFolder(QStringLiteral("stage in"));
        pdf = in + QStringLiteral("/Book.pdf");
        QStringList lines;
        // Enough for a few pieces at the slowest rate, so that they are joined.
        for (int i = 1; i <= 12; ++i)
            lines << QStringLiteral("Sentence %1 of the book tells a little more.").arg(i);
        if (GetParam().scan)
            MakeScannedPdf(pdf, {lines}, {true});
        else
            MakePdf(pdf, {lines});
        WriteFile(out + QStringLiteral("/Book.mp3"), "the old MP3");
        host.request.sources = {pdf};
        host.request.target.folder = out;
        host.request.voice.rate = -10;
    }

    // The work folder holds no working file of the document.
    static QStringList workingFiles() {
        QStringList left;
        QDirIterator it(WorkFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            if (name.startsWith(QStringLiteral("output")) || name == QStringLiteral("JoinMP3.sh"))
                left << name;
        }
        return left;
    }

    std::shared_ptr<VoiceCatalogue> engine;
    TestHost host;
    QString out;
    QString pdf;
};

}  // namespace

TEST_P(StageOutcomeTest, AFailureNamesItsReasonAndLeavesNothing) {
    const StageCase& c = GetParam();
    std::optional<FakeToolOnPath> tool;
    if (c.fault == Fault::Tool)
        tool.emplace(QString::fromUtf8(c.tool), QString::fromUtf8(c.script));
    std::optional<FileSizeLimit> small;
    bool reached = false;
    host.onJob = [&](ConversionJob& job) {
        QObject::connect(&job, &ConversionJob::stageStarted, [&](int, Stage stage) {
            // Only the stage's own writes meet the fault.
            small.reset();
            if (stage != c.stage) return;
            reached = true;
            if (c.fault == Fault::SmallFiles) small.emplace(16);
            if (c.fault == Fault::FolderAtTheName) {
                QFile::remove(out + QStringLiteral("/Book.mp3"));
                QDir(out).mkdir(QStringLiteral("Book.mp3"));
            }
        });
        QObject::connect(&job, &ConversionJob::finished, [&] { small.reset(); });
    };
    const BatchResult r = RunConversion(host, *engine);
    small.reset();
    EXPECT_TRUE(reached);
    EXPECT_TRUE(r.made.isEmpty());
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_FALSE(r.failures[0].reason.isEmpty());
    EXPECT_NE(r.failures[0].reason, kStoppedReason);
    ASSERT_FALSE(host.statuses.isEmpty());
    EXPECT_EQ(host.statuses.last().second.state, FileStatus::State::Failed)
        << host.statuses.last().second.detail.toStdString();
    EXPECT_EQ(workingFiles(), QStringList{});
    if (c.fault != Fault::FolderAtTheName) {
        EXPECT_EQ(ReadFile(out + QStringLiteral("/Book.mp3")), QByteArray("the old MP3"));
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Book.mp3")});
    }
}

// A stop that comes while a stage works ends the PDF as stopped, with nothing
// left; one that comes once the MP3 is taking its name lets it be whole.
TEST_P(StageOutcomeTest, AStopEndsThePdfAsStoppedAndLeavesNothing) {
    const StageCase& c = GetParam();
    bool reached = false;
    host.onJob = [&](ConversionJob& job) {
        QObject::connect(&job, &ConversionJob::stageStarted, &job, [&](int, Stage stage) {
            if (stage != c.stage || reached) return;
            reached = true;
            // From the event loop, as a click on Stop or a signal comes.
            QTimer::singleShot(0, &job, [&job] { job.stop(); });
        });
    };
    const BatchResult r = RunConversion(host, *engine);
    EXPECT_TRUE(reached);
    EXPECT_EQ(workingFiles(), QStringList{});
    if (c.stage == Stage::Commit) {
        EXPECT_EQ(r.made, QStringList{out + QStringLiteral("/Book.mp3")});
        EXPECT_TRUE(DecodeMp3(out + QStringLiteral("/Book.mp3")).valid);
        return;
    }
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(r.made.isEmpty());
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_EQ(r.failures[0].reason, kStoppedReason);
    EXPECT_EQ(host.statuses.last().second.state, FileStatus::State::Stopped);
    EXPECT_EQ(ReadFile(out + QStringLiteral("/Book.mp3")), QByteArray("the old MP3"));
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Book.mp3")});
}

INSTANTIATE_TEST_SUITE_P(Stages, StageOutcomeTest, testing::ValuesIn(kStageCases),
                         [](const testing::TestParamInfo<StageCase>& info) {
                             QString name = QString::fromUtf8(info.param.name);
                             name.replace(u' ', u'_');
                             return name.toStdString();
                         });

// The pages of a locked scan are rendered from its decrypted copy, which goes
// once they are read.
TEST_F(DriverTest, ALockedScanIsReadWithItsPassword) {
    const QString plain = in + QStringLiteral("/plain scan.pdf");
    MakeScannedPdf(plain, {{QStringLiteral("The words on the scanned page.")}}, {true});
    const QString locked = in + QStringLiteral("/locked scan.pdf");
    ASSERT_TRUE(EncryptPdf(plain, locked, QStringLiteral("user"), QStringLiteral("owner")));
    host.request.sources = {locked};
    host.request.askPassword = true;
    host.fakeDialogs.inputAnswers.enqueue(QStringLiteral("user"));
    bool decryptedWhileReading = false;
    host.onJob = [&](ConversionJob& job) {
        QObject::connect(&job, &ConversionJob::stageStarted, [&](int, Stage stage) {
            if (stage == Stage::ReadScans)
                decryptedWhileReading =
                    QFileInfo::exists(DecryptedCopyPath(ExtractMode::EachPdf, WorkFolder()));
        });
    };
    const BatchResult r = RunConversion(host, *engine);
    EXPECT_TRUE(decryptedWhileReading);
    ASSERT_EQ(r.made, QStringList{out + QStringLiteral("/locked scan.mp3")})
        << (r.failures.isEmpty() ? std::string() : r.failures[0].reason.toStdString());
    EXPECT_GT(DecodeMp3(r.made[0]).seconds(), 1.0);
    EXPECT_FALSE(QFileInfo::exists(DecryptedCopyPath(ExtractMode::EachPdf, WorkFolder())));
}
