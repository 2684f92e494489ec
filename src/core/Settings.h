#pragma once

#include <QString>
#include <memory>

class QSettings;

namespace lectorix {

// Every stored key, in application "Brandvik", group "Lectorix".
namespace keys {
inline const QString kOption1 = QStringLiteral("Option1");
inline const QString kOption2 = QStringLiteral("Option2");
inline const QString kOption3 = QStringLiteral("Option3");
inline const QString kOption4 = QStringLiteral("Option4");
inline const QString kCheck1 = QStringLiteral("Check1");
inline const QString kOutputFolder = QStringLiteral("Output Folder");
inline const QString kLastFolderDot = QStringLiteral("LastFolderDot");
inline const QString kVolumeLevel = QStringLiteral("Volume Level");
inline const QString kSpeechRate = QStringLiteral("Speech Rate");
inline const QString kCombo1 = QStringLiteral("Combo1");
// The engine's id of the voice "Combo1" chose: its position can move.
inline const QString kVoiceId = QStringLiteral("VoiceId");
inline const QString kPeriod = QStringLiteral("Period");
inline const QString kComma = QStringLiteral("Comma");
inline const QString kSpace = QStringLiteral("Space");
inline const QString kNumber = QStringLiteral("Number");
inline const QString kExtension = QStringLiteral("Extension");
inline const QString kLastFolder = QStringLiteral("LastFolder");
inline const QString kSnapshot = QStringLiteral("Snapshot");
}  // namespace keys

// Defaults a reader passes for an absent key.
namespace defaults {
inline constexpr int kOption1 = 1;
inline constexpr int kOption2 = 0;
inline constexpr int kOption3 = 1;
inline constexpr int kOption4 = 0;
inline constexpr int kCheck1 = 0;
inline constexpr int kVolumeLevel = 70;
inline constexpr int kSpeechRate = -3;
// What a refused slider change puts back when nothing is stored.
inline constexpr int kRefusedVolumeLevel = 100;
inline constexpr int kRefusedSpeechRate = 0;
inline constexpr int kCombo1 = 0;
inline constexpr int kPause = 0;
inline const QString kExtension = QStringLiteral("pdf");
}  // namespace defaults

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

    QString fileName() const;
    void sync();
    // "" when the settings file could be read (or does not exist yet); else a
    // warning that names it and says that the defaults are used.
    QString readProblem() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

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

// The Desktop folder with a trailing separator: where results go by default.
QString DefaultOutputFolder();

}  // namespace lectorix
