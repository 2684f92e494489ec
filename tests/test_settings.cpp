#include "core/AppInfo.h"
#include "core/Settings.h"
#include "core/AppError.h"
#include "core/ErrorReport.h"
#include "support/FakeDialogs.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace lectorix;
using namespace lectorix::test;

struct NumberCase {
    const char* text;
    int expected;
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << "\" -> " << c.expected; }

class ToNumberTest : public testing::TestWithParam<NumberCase> {};
TEST_P(ToNumberTest, ReadsLeadingNumber) {
    EXPECT_EQ(ToNumber(QString::fromUtf8(GetParam().text)), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Settings, ToNumberTest,
                         testing::Values(NumberCase{"70", 70}, NumberCase{"-3", -3}, NumberCase{"abc", 0},
                                         NumberCase{"", 0}, NumberCase{"12abc", 12},
                                         NumberCase{" 42 ", 42}, NumberCase{"2.5", 2},
                                         NumberCase{"3.5", 4}, NumberCase{"-0.5", 0},
                                         NumberCase{"1e2", 100}, NumberCase{"- 7", -7},
                                         NumberCase{"True", 0}));

struct BoolCase {
    const char* text;
    bool expected;
};
void PrintTo(const BoolCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ToBooleanTest : public testing::TestWithParam<BoolCase> {};
TEST_P(ToBooleanTest, AcceptsWordsAndNumbers) {
    EXPECT_EQ(ToBoolean(QString::fromUtf8(GetParam().text)), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Settings, ToBooleanTest,
                         testing::Values(BoolCase{"True", true}, BoolCase{"False", false},
                                         BoolCase{"true", true}, BoolCase{"FALSE", false},
                                         BoolCase{"1", true}, BoolCase{"0", false},
                                         BoolCase{"-1", true}, BoolCase{"2.5", true}));

TEST(SettingsConversions, BadTextsRaise) {
    for (const char* bad : {"abc", "", "yes", "1x"})
        EXPECT_THROW(ToBoolean(QString::fromUtf8(bad)), AppError) << bad;
    EXPECT_EQ(ToInt16(QStringLiteral("1")), 1);
    EXPECT_EQ(ToInt16(QStringLiteral("-32768")), -32768);
    EXPECT_THROW(ToInt16(QStringLiteral("abc")), AppError);
    EXPECT_THROW(ToInt16(QStringLiteral("40000")), AppError);
}

TEST(SettingsStoreTest, DefaultsAbsentValuesButNotEmptyOnes) {
    SettingsStore store;
    EXPECT_EQ(store.read(keys::kVolumeLevel, defaults::kVolumeLevel), QStringLiteral("70"));
    EXPECT_EQ(store.read(keys::kSpeechRate, defaults::kSpeechRate), QStringLiteral("-3"));
    store.write(keys::kOutputFolder, QString());
    EXPECT_EQ(store.read(keys::kOutputFolder, QStringLiteral("/home/x/Desktop/")), QString());
    store.write(keys::kVolumeLevel, QStringLiteral("abc"));
    EXPECT_EQ(store.readNumber(keys::kVolumeLevel, defaults::kVolumeLevel), 0);
}

TEST(SettingsStoreTest, StoresInBrandvikFileUnderLectorixGroup) {
    {
        SettingsStore store;
        store.writeBool(keys::kOption1, false);
        store.writeBool(keys::kOption2, true);
        store.write(keys::kOutputFolder, QStringLiteral("/tmp/a, b \"c\"/"));
        store.sync();
        EXPECT_EQ(QFileInfo(store.fileName()).fileName(), QStringLiteral("Brandvik.ini"));
        EXPECT_TRUE(store.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    }
    SettingsStore again;
    EXPECT_EQ(again.read(keys::kOption1, 1), QStringLiteral("False"));
    EXPECT_FALSE(again.readBool(keys::kOption1, defaults::kOption1));
    EXPECT_TRUE(again.readBool(keys::kOption2, defaults::kOption2));
    EXPECT_EQ(again.read(keys::kOutputFolder, QString()), QStringLiteral("/tmp/a, b \"c\"/"));
    const QByteArray ini = ReadFile(again.fileName());
    EXPECT_TRUE(ini.contains("[Lectorix]")) << ini.constData();
}

TEST(ApplicationTitleTest, CutsBeforeLastSpace) {
    EXPECT_EQ(ApplicationTitleFor(QStringLiteral("Lectorix")), QStringLiteral("Lectorix"));
    EXPECT_EQ(ApplicationTitleFor(QStringLiteral("Lectorix PDF Reader")), QStringLiteral("Lectorix PDF"));
    EXPECT_EQ(ApplicationTitleFor(QStringLiteral("Aaaaaaaaaaaaaaaaaaa Bbbbbbbbbbbbbbbbbbbb Cc Dd")),
              QStringLiteral("Aaaaaaaaaaaaaaaaaaa Bbbbbbbbbbbbbbbbbbbb"));
    EXPECT_EQ(ApplicationTitleFor(QStringLiteral("Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa Bb Cc")),
              QStringLiteral("Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
}

TEST(ErrorReportTest, TextInOrderAndStepsResume) {
    FakeDialogs dialogs;
    StepRunner steps(dialogs, QStringLiteral("Form1"), QStringLiteral("PushButton3_Click"));
    int ran = 0;
    EXPECT_TRUE(steps.step(1, [&] { ++ran; }));
    EXPECT_FALSE(steps.step(2, [&] { throw AppError(QStringLiteral("Type mismatch")); }));
    EXPECT_TRUE(steps.step(3, [&] { ++ran; }));
    EXPECT_EQ(ran, 2);
    ASSERT_EQ(dialogs.messages.size(), 1);
    const auto& m = dialogs.messages[0];
    EXPECT_EQ(m.title, QStringLiteral("Application Error"));
    EXPECT_EQ(m.icon, MessageIcon::Exclamation);
    EXPECT_EQ(m.text, QStringLiteral("Type mismatch\r\nin Vocalith2021/08/31.Form1.PushButton3_Click at line 2"
                                     "\r\rPlease email screenshot of this message to ") +
                          kSupportEmail);
}

TEST(ErrorReportTest, FolderScanPrefix) {
    EXPECT_TRUE(ErrorReportText(QStringLiteral("x"), QStringLiteral("AddFolder"),
                                QStringLiteral("GetSubDirectories2016"), 4, kFolderScanLocationPrefix)
                    .contains(QStringLiteral("in TavrienTitle2021/08/31.AddFolder.GetSubDirectories2016 at line 4")));
}
