/*
 * Tests the WAV-to-MP3 stage: first the command it builds, then real encodings that run through a
 * lame copy the fixture prepares in the work folder before each test. Each encoding test writes a
 * tone WAV with the support helpers, calls WAVToMP3 with a FakeDialogs that records any message
 * box, and decodes the MP3 to check its rate, channels and length. In these tests the return code
 * falls into three groups: zero for success, positive for lame's own failure, and negative when
 * the stage could not run at all. Of these cases, only the unusable work folder shows a dialog.
 */
#include "core/ErrorReport.h"
#include "core/ProcessRunner.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "pipeline/Mp3Encoder.h"
#include "pipeline/ProgressBar.h"
#include "support/FakeDialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>

using namespace lectorix;
using namespace lectorix::test;

namespace {

class EncodingTest : public ::testing::Test {
protected:
    // Runs before every test, so WorkToolPath(Tool::Lame) names an existing copy; the no-lame test
    // deletes that copy again.
    void SetUp() override { PrepareTool(Tool::Lame); }

    // Records every message the stage would have shown, so a test can assert that none appeared.
    FakeDialogs dialogs;
};

}  // namespace

TEST(WAVToMP3CommandTest, RunsLameFromTheWorkFolderWithHighQualityOnly) {
    const Command c =
        WAVToMP3Command(QStringLiteral("/w/output001.wav"), QStringLiteral("/out/My Book.mp3"));
    // This process's own copy, in its tool folder inside the work folder.
    EXPECT_EQ(c.program, WorkToolPath(Tool::Lame));
    EXPECT_TRUE(c.program.startsWith(WorkFolder() + QStringLiteral("/tools-")))
        << c.program.toStdString();
    EXPECT_TRUE(c.program.endsWith(QStringLiteral("/lame")));
    // With absolute paths the arguments are "-h" and the two paths as given; a relative output
    // beginning with a dash gets "./" in front, so lame reads it as a file and not as an option.
    EXPECT_EQ(c.arguments, (QStringList{"-h", "/w/output001.wav", "/out/My Book.mp3"}));
    // An output folder typed as a relative name that begins with a dash.
    EXPECT_EQ(WAVToMP3Command(QStringLiteral("/w/output001.wav"), QStringLiteral("-o/--help.mp3"))
                  .arguments,
              (QStringList{"-h", "/w/output001.wav", "./-o/--help.mp3"}));
}

struct NameCase {
    const char* label;  // ASCII, for the test's name
    const char* name;   // UTF-8
};
// Lets googletest print the ASCII label in test names and failures instead of the raw UTF-8
// parameter.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class EncodePathsTest : public EncodingTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(EncodePathsTest, EncodesA22kMonoWavIntoAnMp3OfTheSameLength) {
    const QString name = QString::fromUtf8(GetParam().name);
    // The name is used for both the folder and the files, so each path handed to lame holds the
    // characters under test twice.
    const QString folder = NewFolder(name);
    const QString wav = folder + u'/' + name + QStringLiteral(".wav");
    const QString mp3 = folder + u'/' + name + QStringLiteral(".mp3");
    WriteToneWav(wav, 3.0);
    EXPECT_EQ(WAVToMP3(wav, mp3, {}, dialogs), 0);
    const WavInfo decoded = DecodeMp3(mp3);
    ASSERT_TRUE(decoded.valid);
    // The decoded MP3 must keep 22050 Hz and one channel, and its length must be within 0.15 s of
    // the three seconds written.
    EXPECT_EQ(decoded.sampleRate, 22050);
    EXPECT_EQ(decoded.channels, 1);
    EXPECT_NEAR(decoded.seconds(), 3.0, 0.15);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// Each case puts characters into the paths that a shell or an option parser would treat specially:
// spaces, both quote kinds, a leading dash with command substitution and a separator, and
// non-ASCII text.
INSTANTIATE_TEST_SUITE_P(Names, EncodePathsTest,
                         ::testing::Values(NameCase{"plain", "output001"},
                                           NameCase{"spaces", "My Book"},
                                           NameCase{"quotes", "it's \"quoted\""},
                                           NameCase{"shell", "-dash $(touch x) `y` ; z"},
                                           NameCase{"unicode", "caf\u00e9 \u4e66"}));

TEST_F(EncodingTest, ReplacesAnExistingMp3) {
    const QString folder = NewFolder(QStringLiteral("replace"));
    const QString wav = folder + QStringLiteral("/in.wav");
    const QString mp3 = folder + QStringLiteral("/out.mp3");
    WriteToneWav(wav, 1.0);
    // A 1 MiB file of 'x' already stands at the output path; success followed by a smaller size
    // shows that lame replaced it.
    WriteFile(mp3, QByteArray(1 << 20, 'x'));
    EXPECT_EQ(WAVToMP3(wav, mp3, {}, dialogs), 0);
    EXPECT_LT(QFileInfo(mp3).size(), 1 << 20);
    EXPECT_NEAR(DecodeMp3(mp3).seconds(), 1.0, 0.15);
}

// A positive result is lame's own exit code passed back; the stage shows nothing for it and leaves
// the report to the caller.
TEST_F(EncodingTest, TheCallerGetsTheExitCodeAndNothingIsShown) {
    const QString folder = NewFolder(QStringLiteral("bar"));
    const QString mp3 = folder + QStringLiteral("/out.mp3");
    // lame fails on a WAV file that does not exist.
    EXPECT_GT(WAVToMP3(folder + QStringLiteral("/absent.wav"), mp3, {}, dialogs), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(EncodingTest, WithoutLameInTheWorkFolderNothingIsWrittenAndNothingShown) {
    // Without the prepared copy the stage returns a negative code, writes no MP3 and shows no
    // dialog.
    ASSERT_TRUE(QFile::remove(WorkToolPath(Tool::Lame)));
    const QString folder = NewFolder(QStringLiteral("nolame"));
    const QString wav = folder + QStringLiteral("/in.wav");
    const QString mp3 = folder + QStringLiteral("/out.mp3");
    WriteToneWav(wav, 1.0);
    EXPECT_LT(WAVToMP3(wav, mp3, {}, dialogs), 0);
    EXPECT_FALSE(QFileInfo::exists(mp3));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(WAVToMP3ErrorTest, AnUnusableWorkFolderGetsTheErrorReport) {
    // TEMP naming a plain file leaves no place for the work folder.
    const QString blocker = NewFolder(QStringLiteral("blocked")) + QStringLiteral("/file");
    WriteFile(blocker, "x");
    // TEMP is saved and put back right after the call, so the change does not outlast this test.
    const QByteArray oldTemp = qgetenv("TEMP");
    qputenv("TEMP", blocker.toLocal8Bit());
    FakeDialogs dialogs;
    const int code = WAVToMP3(QStringLiteral("/nowhere/in.wav"), QStringLiteral("/nowhere/out.mp3"),
                              {}, dialogs);
    qputenv("TEMP", oldTemp);
    EXPECT_LT(code, 0);
    // Exactly one message appears, with the error report title, and its text names the failing
    // routine and a line.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains(
        QStringLiteral("in Vocalith2021/08/31.Speak.WAVToMP3 at line ")));
    EXPECT_EQ(dialogs.messages[0].title, kErrorReportTitle);
}
