/*
 * Checks the snapshot scrambling and the sample-file flow. ScrambleText and UnscrambleText are
 * tested per character and over long text. RecordSamples stores the paths found in the data
 * folder's Samples subfolder as one scrambled, '|'-joined settings value, and LoadSamples reads
 * that value back into the rows and asks whether to open the folder. Each SamplesTest case gets
 * its own data folder, with non-ASCII letters in its name, and its own settings file, so
 * RecordSamples has to run before LoadSamples for anything to load. The last test runs the same
 * path over the samples beside the binary and then runs the readability check on them.
 */
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "filelist/AddFolder.h"
#include "filelist/ReadabilityCheck.h"
#include "filelist/Samples.h"
#include "pipeline/ProgressBar.h"
#include "support/FakeDialogs.h"
#include "support/MemoryRows.h"
#include "support/TestEnv.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using namespace lectorix;
using namespace lectorix::test;

namespace {

// Builds a string from raw UTF-16 code units, so a case can name exact codes such as 1 to 255, or
// one beyond Latin-1, without escapes.
QString chars(std::initializer_list<char16_t> codes) {
    QString s;
    for (char16_t c : codes) s += QChar(c);
    return s;
}

// One character of text, one of key and the expected scrambled character; the test checks both
// directions with the same key.
struct ScrambleCase {
    char16_t text;
    char16_t key;
    char16_t scrambled;
};

class ScrambleCodes : public testing::TestWithParam<ScrambleCase> {};

// The rule the cases show is the text code plus the key's low byte, less 255 when the sum passes
// 255: 'a' (97) plus 'b' (98) gives 195, and 202 plus 98 gives 300, then 45.
TEST_P(ScrambleCodes, AddsKeyCodesWithinOneTo255) {
    const QString text = chars({GetParam().text});
    const QString key = chars({GetParam().key});
    EXPECT_EQ(ScrambleText(text, key), chars({GetParam().scrambled}));
    EXPECT_EQ(UnscrambleText(chars({GetParam().scrambled}), key), text);
}

// The sums fall on both sides of 255: 255 itself is kept and 256 wraps to 1, so for these inputs a
// result is never 0; the last case adds 0x2F and 0xAC to 219 with no wrap.
INSTANTIATE_TEST_SUITE_P(
    Codes, ScrambleCodes,
    testing::Values(ScrambleCase{202, u'b', 45},    // 300 - 255
                    ScrambleCase{157, u'b', 255},   // exactly 255 stays
                    ScrambleCase{158, u'b', 1},     // 256 - 255
                    ScrambleCase{u'a', u'b', 195},  // plain sum
                    ScrambleCase{255, 255, 255},    // 510 - 255
                    ScrambleCase{u'/', 0x20AC,
                                 0x2F + 0xAC}));  // a key beyond Latin-1 counts its low byte

// The key starts over once the text outruns it, so ten characters against eight key codes reuse
// the first two key codes at positions nine and ten.
TEST(Scramble, KeyRunsAroundAndResultKeepsLength) {
    // "brimlake": b=98 r=114 i=105 m=109 l=108 a=97 k=107 e=101, then b again.
    const QString text = QStringLiteral("AAAAAAAAAA");
    const QString expected = chars({65 + 98, 65 + 114, 65 + 105, 65 + 109, 65 + 108, 65 + 97,
                                    65 + 107, 65 + 101, 65 + 98, 65 + 114});
    EXPECT_EQ(ScrambleText(text, kSnapshotKey), expected);
}

TEST(Scramble, LongTextRoundTrips) {
    QString text;
    // Every code here is 1 + (i * 37) % 255, so it lies in 1 to 255; only these 2000 are
    // range-checked below, since the path appended after them holds codes outside Latin-1 and a
    // surrogate pair.
    for (int i = 0; i < 2000; ++i) text += QChar(char16_t(1 + (i * 37) % 255));
    text += QStringLiteral("/home/ünïcödé/Книги/日本語/😀 Samples|/x.pdf");
    const QString scrambled = ScrambleText(text, kSnapshotKey);
    // Length is kept unit for unit, the emoji's surrogate pair included.
    EXPECT_EQ(scrambled.size(), text.size());
    EXPECT_NE(scrambled, text);
    for (qsizetype i = 0; i < 2000; ++i)
        ASSERT_TRUE(scrambled[i].unicode() >= 1 && scrambled[i].unicode() <= 255) << i;
    EXPECT_EQ(UnscrambleText(scrambled, kSnapshotKey), text);
}

// Gives each test a data folder holding an empty Samples folder and a settings file in a separate
// folder, so the record is only ever read back through SettingsStore.
class SamplesTest : public testing::Test {
protected:
    void SetUp() override {
        data = NewFolder(QStringLiteral("Bücher Κείμενα"));
        QDir().mkpath(data + QStringLiteral("/Samples"));
        iniPath = NewFolder(QStringLiteral("ini")) + QStringLiteral("/s.ini");
        settings = std::make_unique<SettingsStore>(iniPath);
    }
    // Writes a one-page PDF into Samples whose text names the file, and returns the full path,
    // which is the form RecordSamples stores.
    QString sample(const QString& name) {
        const QString path = data + QStringLiteral("/Samples/") + name;
        MakePdf(path, {{QStringLiteral("Sample text for ") + name}});
        return path;
    }
    // Reads the stored snapshot with an empty default and undoes the scramble with kSnapshotKey,
    // giving the '|'-joined path list.
    QString snapshotInClear() const {
        return UnscrambleText(settings->read(keys::kSnapshot, QString()), kSnapshotKey);
    }

    QString data;
    QString iniPath;
    std::unique_ptr<SettingsStore> settings;
    // rows receives the loaded paths; dialogs replays queued answers and records each message
    // shown and each URL opened.
    MemoryRows rows;
    FakeDialogs dialogs;
};

TEST_F(SamplesTest, RecordsSamplePathsScrambledOnce) {
    const QString a = sample(QStringLiteral("Ährenfeld.pdf"));
    const QString b = sample(QStringLiteral("second one.pdf"));
    RecordSamples(*settings, data);

    const QString clear = snapshotInClear();
    EXPECT_FALSE(clear.startsWith(u'|'));
    EXPECT_FALSE(clear.endsWith(u'|'));
    // Order is not checked: the paths are compared as a set.
    const QStringList parts = clear.split(u'|');
    EXPECT_EQ(QSet<QString>(parts.begin(), parts.end()), QSet<QString>({a, b}));
    // The stored value differs from the clear text, so the scramble really ran.
    EXPECT_NE(settings->read(keys::kSnapshot, QString()), clear);

    // The scrambled text, control characters and all, survives the settings file.
    settings->sync();
    SettingsStore reread(iniPath);
    EXPECT_EQ(reread.read(keys::kSnapshot, QString()), settings->read(keys::kSnapshot, QString()));

    // A record exists: later files are not recorded.
    sample(QStringLiteral("later.pdf"));
    RecordSamples(*settings, data);
    EXPECT_EQ(snapshotInClear(), clear);
}

TEST_F(SamplesTest, NoSampleFilesRecordsEmptyText) {
    RecordSamples(*settings, data);
    // The key is written even with no samples, and a read with a non-empty default still returns
    // empty, so the value is present rather than absent.
    EXPECT_TRUE(settings->contains(keys::kSnapshot));
    EXPECT_TRUE(settings->read(keys::kSnapshot, QStringLiteral("unset")).isEmpty());
    // Empty, so the next start tries again.
    const QString a = sample(QStringLiteral("a.pdf"));
    RecordSamples(*settings, data);
    EXPECT_EQ(snapshotInClear(), a);
}

TEST_F(SamplesTest, PressedTwiceListsEachSampleOnce) {
    const QString a = sample(QStringLiteral("a.pdf"));
    const QString b = sample(QStringLiteral("b.pdf"));
    RecordSamples(*settings, data);
    rows.rows = {QStringLiteral("/other.pdf")};
    // No is the answer to the first press and Yes to the second.
    dialogs.answers << MessageAnswer::No << MessageAnswer::Yes;

    LoadSamples(rows, dialogs, *settings, data);
    const QStringList once = rows.rows;
    // The row already in the list stays, and both samples are added to it, three rows in all.
    EXPECT_EQ(once.size(), 3);
    EXPECT_TRUE(once.contains(a) && once.contains(b));
    // Answering No opens nothing.
    EXPECT_TRUE(dialogs.openedUrls.isEmpty());

    // The second press finds both samples already listed and adds no duplicates, yet asks again;
    // this time Yes opens the Samples folder as a local-file URL.
    LoadSamples(rows, dialogs, *settings, data);
    EXPECT_EQ(rows.rows, once);
    ASSERT_EQ(dialogs.messages.size(), 2);
    for (const auto& m : dialogs.messages) {
        EXPECT_EQ(m.text, QStringLiteral("Would you like this software to open the folder where "
                                         "these sample files are stored (so that you can view "
                                         "them before working with them)?"));
        EXPECT_EQ(m.buttons, MessageButtons::YesNo);
        EXPECT_EQ(m.icon, MessageIcon::None);
        EXPECT_TRUE(m.title.isEmpty());
    }
    ASSERT_EQ(dialogs.openedUrls.size(), 1);
    EXPECT_EQ(dialogs.openedUrls.first().toLocalFile(), data + QStringLiteral("/Samples"));
}

// When dialogs reports that no file manager opened, a second message follows the question, naming
// the Samples folder after two CRLF pairs so the user can open it by hand.
TEST_F(SamplesTest, ASampleFolderNothingOpensIsNamedInAMessage) {
    sample(QStringLiteral("a.pdf"));
    RecordSamples(*settings, data);
    dialogs.browserOpens = false;
    LoadSamples(rows, dialogs, *settings, data);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].text, QStringLiteral("No file manager could be opened for the "
                                                       "folder. Please open it yourself:\r\n\r\n") +
                                            data + QStringLiteral("/Samples"));
}

// The record still names the removed file; loading skips it with no error message, so the question
// is the only message.
TEST_F(SamplesTest, DeletedSampleIsSkippedAndTheQuestionIsStillAsked) {
    const QString a = sample(QStringLiteral("only.pdf"));
    RecordSamples(*settings, data);
    QFile::remove(a);
    LoadSamples(rows, dialogs, *settings, data);
    EXPECT_TRUE(rows.rows.isEmpty());
    EXPECT_EQ(dialogs.messages.size(), 1);
}

// With no record stored, the file on disk is not loaded, but the question is still shown once.
TEST_F(SamplesTest, MissingRecordLoadsNothingAndAsks) {
    sample(QStringLiteral("unrecorded.pdf"));
    LoadSamples(rows, dialogs, *settings, data);
    EXPECT_TRUE(rows.rows.isEmpty());
    EXPECT_EQ(dialogs.messages.size(), 1);
}

// PrepareTool readies pdftotext for the readability check; between three and five samples must be
// found, each loaded as a .pdf under 50 KiB.
TEST(ShippedSamples, AreSmallReadablePdfs) {
    PrepareTool(Tool::Pdftotext);
    const QStringList names =
        GetFilesInFolder(BinDir() + QStringLiteral("/Samples"), QStringLiteral("*.*"));
    EXPECT_GE(names.size(), 3);
    EXPECT_LE(names.size(), 5);

    SettingsStore settings(NewFolder(QStringLiteral("ini")) + QStringLiteral("/s.ini"));
    RecordSamples(settings, BinDir());
    MemoryRows rows;
    FakeDialogs dialogs;
    // LoadSamples asks one question here; No keeps any folder from opening.
    dialogs.answers << MessageAnswer::No;
    LoadSamples(rows, dialogs, settings, BinDir());
    EXPECT_EQ(rows.count(), names.size());
    for (const QString& row : rows.rows) {
        EXPECT_TRUE(row.endsWith(QStringLiteral(".pdf"))) << row.toStdString();
        EXPECT_LT(QFileInfo(row).size(), 50 * 1024) << row.toStdString();
    }

    MemoryPointer pointer;
    MemoryProgressBar bar;
    // Clearing that question leaves only messages from the readability check; any that appear are
    // printed on failure.
    dialogs.messages.clear();
    RunReadabilityCheck(rows, pointer, bar, dialogs);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join(u'\n').toStdString();
}

}  // namespace
