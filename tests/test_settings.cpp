/*
 * Tests the settings layer: the text conversions ToNumber, ToBoolean and ToInt16, SettingsStore
 * reads and writes over the key table, the default output folder, bounded reads, and the error
 * report text with StepRunner. A key read falls back to its default only when the key is absent; a
 * present but empty value comes back as it is. Most store tests build a store on a file in a new
 * folder through FreshSettingsFile, so no earlier test's values leak in, while default-constructed
 * stores use the file under XDG_CONFIG_HOME.
 */
#include "core/AppError.h"
#include "core/AppInfo.h"
#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "support/FakeDialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

using namespace lectorix;
using namespace lectorix::test;

struct NumberCase {
    const char* text;
    int expected;
};
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" -> " << c.expected;
}

class ToNumberTest : public testing::TestWithParam<NumberCase> {};
TEST_P(ToNumberTest, ReadsLeadingNumber) {
    EXPECT_EQ(ToNumber(QString::fromUtf8(GetParam().text)), GetParam().expected);
}
// Surrounding spaces are skipped, a space after the sign is allowed, reading stops at the first
// non-numeric character, exponents count, halves round to even (2.5 to 2, 3.5 to 4, -0.5 to 0),
// and text with no leading number, True included, gives 0.
INSTANTIATE_TEST_SUITE_P(Settings, ToNumberTest,
                         testing::Values(NumberCase{"70", 70}, NumberCase{"-3", -3},
                                         NumberCase{"abc", 0}, NumberCase{"", 0},
                                         NumberCase{"12abc", 12}, NumberCase{" 42 ", 42},
                                         NumberCase{"2.5", 2}, NumberCase{"3.5", 4},
                                         NumberCase{"-0.5", 0}, NumberCase{"1e2", 100},
                                         NumberCase{"- 7", -7}, NumberCase{"True", 0}));

struct BoolCase {
    const char* text;
    bool expected;
};
void PrintTo(const BoolCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ToBooleanTest : public testing::TestWithParam<BoolCase> {};
TEST_P(ToBooleanTest, AcceptsWordsAndNumbers) {
    EXPECT_EQ(ToBoolean(QString::fromUtf8(GetParam().text)), GetParam().expected);
}
// The two words match in any case, and any nonzero number, negative or fractional, is true.
INSTANTIATE_TEST_SUITE_P(Settings, ToBooleanTest,
                         testing::Values(BoolCase{"True", true}, BoolCase{"False", false},
                                         BoolCase{"true", true}, BoolCase{"FALSE", false},
                                         BoolCase{"1", true}, BoolCase{"0", false},
                                         BoolCase{"-1", true}, BoolCase{"2.5", true}));

// ToBoolean raises AppError for any other text, empty or a number with letters after it; ToInt16
// accepts down to -32768 and raises on words and on 40000, beyond 32767.
TEST(SettingsConversions, BadTextsRaise) {
    for (const char* bad : {"abc", "", "yes", "1x"})
        EXPECT_THROW(ToBoolean(QString::fromUtf8(bad)), AppError) << bad;
    EXPECT_EQ(ToInt16(QStringLiteral("1")), 1);
    EXPECT_EQ(ToInt16(QStringLiteral("-32768")), -32768);
    EXPECT_THROW(ToInt16(QStringLiteral("abc")), AppError);
    EXPECT_THROW(ToInt16(QStringLiteral("40000")), AppError);
}

// Absent keys read as their defaults; a written empty value returns empty even with a default
// passed, and readNumber turns "abc" into 0 without raising.
TEST(SettingsStoreTest, DefaultsAbsentValuesButNotEmptyOnes) {
    SettingsStore store;
    EXPECT_EQ(store.read(keys::kVolumeLevel), QStringLiteral("70"));
    EXPECT_EQ(store.read(keys::kSpeechRate), QStringLiteral("-3"));
    store.write(keys::kOutputFolder, QString());
    EXPECT_EQ(store.read(keys::kOutputFolder, QStringLiteral("/home/x/Desktop/")), QString());
    store.write(keys::kVolumeLevel, QStringLiteral("abc"));
    EXPECT_EQ(store.readNumber(keys::kVolumeLevel), 0);
}

// The first store is closed at the brace after sync, so the second reads only what reached the
// file: booleans as the words True and False, a path with a comma and quotes kept intact, all in
// one named group.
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
    // The stored word comes back rather than the passed default, since the value is present.
    EXPECT_EQ(again.read(keys::kOption1, 1), QStringLiteral("False"));
    EXPECT_FALSE(again.readBool(keys::kOption1));
    EXPECT_TRUE(again.readBool(keys::kOption2));
    EXPECT_EQ(again.read(keys::kOutputFolder, QString()), QStringLiteral("/tmp/a, b \"c\"/"));
    const QByteArray ini = ReadFile(again.fileName());
    EXPECT_TRUE(ini.contains("[Lectorix]")) << ini.constData();
}

// A settings file of the test's own, whatever ran before in this process.
QString FreshSettingsFile() {
    return NewFolder(QStringLiteral("settings")) + QStringLiteral("/Brandvik.ini");
}

// One expected row per key: its name, kind, default text, range and undo default.
struct KeyRow {
    const char* name;
    SettingKind kind;
    const char* defaultValue;  // nullptr: the Desktop folder
    int minimum, maximum;      // 0, 0: unbounded
    int undoDefault;
};

// Every key as the program has always stored it, in table order.
const KeyRow kKeyRows[] = {
    {"Option1", SettingKind::Boolean, "1", 0, 0, 0},
    {"Option2", SettingKind::Boolean, "0", 0, 0, 0},
    {"Option3", SettingKind::Boolean, "1", 0, 0, 0},
    {"Option4", SettingKind::Boolean, "0", 0, 0, 0},
    {"Check1", SettingKind::Int16, "0", 0, 0, 0},
    {"Output Folder", SettingKind::Text, nullptr, 0, 0, 0},
    {"LastFolderDot", SettingKind::Text, "", 0, 0, 0},
    {"Volume Level", SettingKind::Number, "70", 0, 100, 100},
    {"Speech Rate", SettingKind::Number, "-3", -10, 10, 0},
    {"Combo1", SettingKind::Number, "0", 0, 0, 0},
    {"VoiceId", SettingKind::Text, "", 0, 0, 0},
    {"Period", SettingKind::Number, "0", 0, 3, 0},
    {"Comma", SettingKind::Number, "0", 0, 3, 0},
    {"Space", SettingKind::Number, "0", 0, 3, 0},
    {"Number", SettingKind::Number, "0", 0, 3, 0},
    {"Extension", SettingKind::Text, "pdf", 0, 0, 0},
    {"LastFolder", SettingKind::Text, "", 0, 0, 0},
    {"Snapshot", SettingKind::Text, "", 0, 0, 0},
    {"Cleanup", SettingKind::Boolean, "1", 0, 0, 0},
    {"Ocr", SettingKind::Boolean, "1", 0, 0, 0},
    {"AddFilesFolder", SettingKind::Text, "", 0, 0, 0},
    {"WindowGeometry", SettingKind::Text, "", 0, 0, 0},
    {"VoicePerLanguage", SettingKind::Boolean, "1", 0, 0, 0},
    {"LanguageVoices", SettingKind::Text, "", 0, 0, 0},
    {"SplitChapters", SettingKind::Boolean, "0", 0, 0, 0},
};

// Walks AllSettingKeys and the table by index, so order must match as well as count; each default
// is checked on the key and through a read on a fresh file, and a key is bounded exactly when its
// minimum is below its maximum.
TEST(SettingKeyTable, NamesDefaultsAndBounds) {
    const QList<const SettingKey*> all = AllSettingKeys();
    ASSERT_EQ(size_t(all.size()), std::size(kKeyRows));
    SettingsStore store(FreshSettingsFile());
    for (size_t i = 0; i < std::size(kKeyRows); ++i) {
        const KeyRow& row = kKeyRows[i];
        const SettingKey& key = *all[qsizetype(i)];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(key.name, QString::fromUtf8(row.name));
        EXPECT_EQ(key.kind, row.kind);
        const QString expected =
            row.defaultValue ? QString::fromUtf8(row.defaultValue) : DefaultOutputFolder();
        EXPECT_EQ(key.defaultValue(), expected);
        EXPECT_EQ(store.read(key), expected);
        EXPECT_EQ(key.bounded(), row.minimum < row.maximum);
        if (key.bounded()) {
            EXPECT_EQ(key.minimum, row.minimum);
            EXPECT_EQ(key.maximum, row.maximum);
        }
        EXPECT_EQ(key.undoDefault, row.undoDefault);
    }
    // The default output folder ends with a separator, as every case below also shows.
    EXPECT_TRUE(DefaultOutputFolder().endsWith(u'/'));
}

// A fresh account: the desktop folder where the desktop names one and it
// exists, else the home folder.
TEST(DefaultOutputFolder, IsTheDesktopFolderWhereItExistsElseHome) {
    // Each case sets up a home folder and an optional user-dirs.dirs in a config folder; a
    // trailing '!' in make writes a file of that name instead of a folder.
    const struct {
        const char* name;
        const char* userDirs;  // user-dirs.dirs; nullptr: none
        const char* make;      // a folder made under the home folder; nullptr: none
        const char* expected;  // under the home folder
    } cases[] = {
        {"named and there", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Schreibtisch",
         "/Schreibtisch/"},
        {"named, not there", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", "Desktop", "/"},
        {"not named, ~/Desktop there", nullptr, "Desktop", "/Desktop/"},
        {"not named, no ~/Desktop", nullptr, nullptr, "/"},
        {"desktop is home", "XDG_DESKTOP_DIR=\"$HOME/\"\n", nullptr, "/"},
        {"a file named Desktop", nullptr, "Desktop!", "/"},
    };
    // New folders for each case, and overrides that last one pass, so each case sees only its own
    // HOME and XDG_CONFIG_HOME.
    for (const auto& c : cases) {
        const QString home = NewFolder(QStringLiteral("fresh home"));
        const QString config = NewFolder(QStringLiteral("fresh config"));
        if (c.userDirs) WriteFile(config + QStringLiteral("/user-dirs.dirs"), c.userDirs);
        if (c.make) {
            const QString made = home + u'/' + QString::fromUtf8(c.make);
            if (made.endsWith(u'!'))
                WriteFile(made.chopped(1), "not a folder");
            else
                QDir().mkpath(made);
        }
        const EnvOverride homeOverride("HOME", QFile::encodeName(home));
        const EnvOverride configOverride("XDG_CONFIG_HOME", QFile::encodeName(config));
        // A desktop named in user-dirs.dirs but missing gives home, not ~/Desktop, even though
        // ~/Desktop exists; a desktop equal to home, or a file named Desktop, also gives home with
        // one trailing slash.
        EXPECT_EQ(DefaultOutputFolder(), home + QString::fromUtf8(c.expected)) << c.name;
        // Start-up and the command line read it as the key's default.
        EXPECT_EQ(SettingsStore(FreshSettingsFile()).read(keys::kOutputFolder),
                  home + QString::fromUtf8(c.expected))
            << c.name;
    }
    // The root as home keeps one separator.
    const EnvOverride root("HOME", "/");
    // A new, empty config folder means no user-dirs.dirs applies, and home "/" yields "/" rather
    // than a doubled separator.
    const EnvOverride noConfig("XDG_CONFIG_HOME",
                               QFile::encodeName(NewFolder(QStringLiteral("c"))));
    EXPECT_EQ(DefaultOutputFolder(), QStringLiteral("/"));
}

struct BoundedCase {
    const SettingKey* key;
    const char* stored;  // nullptr: absent
    int number;          // readNumber, as the sliders get it
    int bounded;         // readBounded, as the command line and the batch get it
};
void PrintTo(const BoundedCase& c, std::ostream* os) {
    *os << c.key->name.toStdString() << " = " << (c.stored ? c.stored : "<absent>");
}

class BoundedReadTest : public testing::TestWithParam<BoundedCase> {};
TEST_P(BoundedReadTest, FallsBackWhenAbsentAndClampsToTheRange) {
    const BoundedCase& c = GetParam();
    SettingsStore store(FreshSettingsFile());
    if (c.stored) store.write(*c.key, QString::fromUtf8(c.stored));
    EXPECT_EQ(store.readNumber(*c.key), c.number);
    EXPECT_EQ(store.readBounded(*c.key), c.bounded);
}
// readNumber returns the stored number unclamped, while readBounded clamps it to the key's range:
// 150 for volume gives 100, "1e9" for rate gives 10, 20000000 for period gives 3. Absent gives the
// default, present empty text gives 0, and Combo1 has no range, so -1 and 99 pass through both.
INSTANTIATE_TEST_SUITE_P(Settings, BoundedReadTest,
                         testing::Values(BoundedCase{&keys::kVolumeLevel, nullptr, 70, 70},
                                         BoundedCase{&keys::kVolumeLevel, "55", 55, 55},
                                         BoundedCase{&keys::kVolumeLevel, "abc", 0, 0},
                                         BoundedCase{&keys::kVolumeLevel, "150", 150, 100},
                                         BoundedCase{&keys::kVolumeLevel, "-5", -5, 0},
                                         BoundedCase{&keys::kSpeechRate, nullptr, -3, -3},
                                         BoundedCase{&keys::kSpeechRate, "", 0, 0},
                                         BoundedCase{&keys::kSpeechRate, "-11", -11, -10},
                                         BoundedCase{&keys::kSpeechRate, "10.4", 10, 10},
                                         BoundedCase{&keys::kSpeechRate, "1e9", 1000000000, 10},
                                         BoundedCase{&keys::kPeriod, nullptr, 0, 0},
                                         BoundedCase{&keys::kPeriod, "20000000", 20000000, 3},
                                         BoundedCase{&keys::kComma, "-5", -5, 0},
                                         BoundedCase{&keys::kSpace, "2", 2, 2},
                                         BoundedCase{&keys::kNumber, "4", 4, 3},
                                         BoundedCase{&keys::kCombo1, nullptr, 0, 0},
                                         BoundedCase{&keys::kCombo1, "-1", -1, -1},
                                         BoundedCase{&keys::kCombo1, "99", 99, 99}));

// With nothing stored, typed reads return each key's default; bad written values raise AppError
// with "Type mismatch" for a word that is not boolean and "Overflow" for 40000 in an Int16 key.
TEST(SettingKeyTable, TypedReadsUseTheKeysDefaultAndKeepTheirErrors) {
    SettingsStore store(FreshSettingsFile());
    EXPECT_TRUE(store.readBool(keys::kOption1));
    EXPECT_FALSE(store.readBool(keys::kOption2));
    EXPECT_TRUE(store.readBool(keys::kOption3));
    EXPECT_FALSE(store.readBool(keys::kOption4));
    EXPECT_EQ(store.readInt16(keys::kCheck1), 0);
    store.write(keys::kOption3, QStringLiteral("maybe"));
    store.write(keys::kCheck1, QStringLiteral("40000"));
    store.write(keys::kOutputFolder, QString());
    // Returns the AppError description, or a marker text when nothing was raised, so both outcomes
    // compare as strings.
    auto errorOf = [](const std::function<void()>& read) {
        try {
            read();
        } catch (const AppError& e) {
            return e.description();
        }
        return QStringLiteral("<no error>");
    };
    EXPECT_EQ(errorOf([&] { (void)store.readBool(keys::kOption3); }),
              QStringLiteral("Type mismatch"));
    EXPECT_EQ(errorOf([&] { (void)store.readInt16(keys::kCheck1); }), QStringLiteral("Overflow"));
    // Present and empty is not absent.
    EXPECT_EQ(store.read(keys::kOutputFolder), QString());
}

// A single word stays whole and a three-word title of 19 characters loses its last word; the
// 46-character title ends at 40 characters, before "Cc", and a first word of 46 characters with no
// space is kept whole.
TEST(ApplicationTitleTest, CutsBeforeLastSpace) {
    EXPECT_EQ(ApplicationTitleFor(QStringLiteral("Lectorix")), QStringLiteral("Lectorix"));
    EXPECT_EQ(ApplicationTitleFor(QStringLiteral("Lectorix PDF Reader")),
              QStringLiteral("Lectorix PDF"));
    EXPECT_EQ(ApplicationTitleFor(QStringLiteral("Aaaaaaaaaaaaaaaaaaa Bbbbbbbbbbbbbbbbbbbb Cc Dd")),
              QStringLiteral("Aaaaaaaaaaaaaaaaaaa Bbbbbbbbbbbbbbbbbbbb"));
    EXPECT_EQ(
        ApplicationTitleFor(QStringLiteral("Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa Bb Cc")),
        QStringLiteral("Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
}

// A step that raises returns false and shows one report, yet the next step still runs, so two of
// three steps count; the report holds the description, a CRLF, then the location as prefix, form
// and procedure, with the step number as the line, then the support address.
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
    EXPECT_EQ(m.text, QStringLiteral(
                          "Type mismatch\r\nin Vocalith2021/08/31.Form1.PushButton3_Click at line 2"
                          "\r\rPlease email screenshot of this message to ") +
                          kSupportEmail);
}

TEST(ErrorReportTest, FolderScanPrefix) {
    // kFolderScanLocationPrefix takes the place of the default prefix, followed by the form,
    // procedure and line number as in step reports.
    EXPECT_TRUE(ErrorReportText(QStringLiteral("x"), QStringLiteral("AddFolder"),
                                QStringLiteral("GetSubDirectories2016"), 4,
                                kFolderScanLocationPrefix)
                    .contains(QStringLiteral(
                        "in TavrienTitle2021/08/31.AddFolder.GetSubDirectories2016 at line 4")));
}
