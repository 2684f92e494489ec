#pragma once

#include <QList>
#include <QString>
#include <memory>

class QSettings;

namespace lectorix {

// How a stored text is read back.
enum class SettingKind {
    Boolean,  // True or False, through ToBoolean
    Number,   // decimal text, through ToNumber
    Int16,    // decimal text, through ToInt16
    Text,     // used as it is
};

// One stored key, declared once: its name in the settings file, how it is
// read, the default a reader passes when it is absent and, for a slider's
// value, the slider's range. Converts to its name, so the store's plain
// read and write take it too.
struct SettingKey {
    QString name;
    SettingKind kind;
    int defaultNumber = 0;               // Boolean, Number and Int16 keys
    QString defaultText = {};            // Text keys
    QString (*defaultFrom)() = nullptr;  // a Text default known only at run time
    int minimum = 0;                     // bounded when minimum < maximum
    int maximum = 0;
    // What a refused slider change puts back when nothing is stored: the
    // main window's sliders have a second reader with its own default.
    int undoDefault = 0;

    operator const QString&() const { return name; }
    bool bounded() const { return minimum < maximum; }
    // The default as the text a reader passes (70 gives "70").
    QString defaultValue() const;
    // The value held to the bounds; unbounded keys pass it through.
    int clamp(int value) const;
};

// Where results go by default, with a trailing separator: the desktop folder
// where it exists, else the home folder.
QString DefaultOutputFolder();

// Every stored key, in application "Brandvik", group "Lectorix".
namespace keys {
inline const SettingKey kOption1{
    .name = QStringLiteral("Option1"), .kind = SettingKind::Boolean, .defaultNumber = 1};
inline const SettingKey kOption2{.name = QStringLiteral("Option2"), .kind = SettingKind::Boolean};
inline const SettingKey kOption3{
    .name = QStringLiteral("Option3"), .kind = SettingKind::Boolean, .defaultNumber = 1};
inline const SettingKey kOption4{.name = QStringLiteral("Option4"), .kind = SettingKind::Boolean};
inline const SettingKey kCheck1{.name = QStringLiteral("Check1"), .kind = SettingKind::Int16};
inline const SettingKey kOutputFolder{.name = QStringLiteral("Output Folder"),
                                      .kind = SettingKind::Text,
                                      .defaultFrom = &DefaultOutputFolder};
inline const SettingKey kLastFolderDot{.name = QStringLiteral("LastFolderDot"),
                                       .kind = SettingKind::Text};
inline const SettingKey kVolumeLevel{.name = QStringLiteral("Volume Level"),
                                     .kind = SettingKind::Number,
                                     .defaultNumber = 70,
                                     .minimum = 0,
                                     .maximum = 100,
                                     .undoDefault = 100};
inline const SettingKey kSpeechRate{.name = QStringLiteral("Speech Rate"),
                                    .kind = SettingKind::Number,
                                    .defaultNumber = -3,
                                    .minimum = -10,
                                    .maximum = 10,
                                    .undoDefault = 0};
// The list index of the chosen voice, -1 for none.
inline const SettingKey kCombo1{.name = QStringLiteral("Combo1"), .kind = SettingKind::Number};
// The engine's id of the voice "Combo1" chose: its position can move.
inline const SettingKey kVoiceId{.name = QStringLiteral("VoiceId"), .kind = SettingKind::Text};
// Pause commas: before ".", "!" and "?"; before ","; before each space; after each digit.
inline const SettingKey kPeriod{
    .name = QStringLiteral("Period"), .kind = SettingKind::Number, .minimum = 0, .maximum = 3};
inline const SettingKey kComma{
    .name = QStringLiteral("Comma"), .kind = SettingKind::Number, .minimum = 0, .maximum = 3};
inline const SettingKey kSpace{
    .name = QStringLiteral("Space"), .kind = SettingKind::Number, .minimum = 0, .maximum = 3};
inline const SettingKey kNumber{
    .name = QStringLiteral("Number"), .kind = SettingKind::Number, .minimum = 0, .maximum = 3};
inline const SettingKey kExtension{.name = QStringLiteral("Extension"),
                                   .kind = SettingKind::Text,
                                   .defaultText = QStringLiteral("pdf")};
inline const SettingKey kLastFolder{.name = QStringLiteral("LastFolder"),
                                    .kind = SettingKind::Text};
// "Clean up page headers, footers and numbers": on at first start.
inline const SettingKey kCleanup{
    .name = QStringLiteral("Cleanup"), .kind = SettingKind::Boolean, .defaultNumber = 1};
// "Read scanned pages with OCR": on at first start.
inline const SettingKey kOcr{
    .name = QStringLiteral("Ocr"), .kind = SettingKind::Boolean, .defaultNumber = 1};
// The main window's size and place (Qt's saved geometry, base64).
inline const SettingKey kWindowGeometry{.name = QStringLiteral("WindowGeometry"),
                                        .kind = SettingKind::Text};
// Where the add-files dialog was used last.
inline const SettingKey kAddFilesFolder{.name = QStringLiteral("AddFilesFolder"),
                                        .kind = SettingKind::Text};
// The recorded sample files, scrambled.
inline const SettingKey kSnapshot{.name = QStringLiteral("Snapshot"), .kind = SettingKind::Text};
// "Read each PDF in its own language": on at first start.
inline const SettingKey kVoicePerLanguage{
    .name = QStringLiteral("VoicePerLanguage"), .kind = SettingKind::Boolean, .defaultNumber = 1};
// The voice chosen last for each language, by id: "de=gmw/de;fr=roa/fr-BE".
inline const SettingKey kLanguageVoices{.name = QStringLiteral("LanguageVoices"),
                                        .kind = SettingKind::Text};
// "Make one MP3 per chapter": off at first start.
inline const SettingKey kSplitChapters{.name = QStringLiteral("SplitChapters"),
                                       .kind = SettingKind::Boolean};
}  // namespace keys

// The table above, in its order.
QList<const SettingKey*> AllSettingKeys();

inline const QString kSettingsApplication = QStringLiteral("Brandvik");
inline const QString kSettingsSection = QStringLiteral("Lectorix");

// Per-user text values over an INI file ($XDG_CONFIG_HOME/Brandvik.ini).
class SettingsStore {
public:
    // An empty path means the user's own settings file.
    explicit SettingsStore(const QString& iniPath = {});
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The stored text when the key is present (even when empty), else the default.
    QString read(const QString& key, const QString& defaultValue) const;
    QString read(const QString& key, int defaultValue) const;
    bool contains(const QString& key) const;

    void write(const QString& key, const QString& value);
    void write(const QString& key, int value);
    // Stored as the words True and False.
    void writeBool(const QString& key, bool value);

    // Read and convert; conversion errors throw AppError.
    int readNumber(const QString& key, int defaultValue) const;
    bool readBool(const QString& key, int defaultValue) const;
    qint16 readInt16(const QString& key, int defaultValue) const;

    // The same with the key's own default.
    QString read(const SettingKey& key) const;
    int readNumber(const SettingKey& key) const;
    bool readBool(const SettingKey& key) const;
    qint16 readInt16(const SettingKey& key) const;
    // The number held to the key's bounds, for readers that do not go through
    // a slider: a hand-edited 20000000 pauses must not build millions of commas.
    int readBounded(const SettingKey& key) const;

    QString fileName() const;
    void sync();
    // "" when the settings file could be read (or does not exist yet); else a
    // warning that names it and says that the defaults are used.
    QString readProblem() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

// A stored Boolean; one the window would refuse counts as the key's default.
bool StoredBool(const SettingsStore& settings, const SettingKey& key);

// The numeric value of the text's leading numeric part, rounded half to even;
// 0 for empty or non-numeric text ("abc" gives 0, "12abc" gives 12).
int ToNumber(const QString& text);
// True, False (any case) and numeric text (non-zero is true); anything else
// throws AppError("Type mismatch").
bool ToBoolean(const QString& text);
// The integer value of numeric text; non-numeric text throws "Type mismatch",
// a value outside the 16-bit range throws "Overflow".
qint16 ToInt16(const QString& text);

QString BoolText(bool value);

}  // namespace lectorix
