/*
 * Turns stored setting text into numbers and booleans by Basic-like rules, and wraps a QSettings
 * INI file in which every key is read and written under kSettingsSection. SettingsStore's reads
 * give text, or the default when the key is absent, and its typed readers pass that text through
 * ToNumber, ToBoolean or ToInt16. The last two throw AppError on text that is not wholly a number;
 * StoredBool catches that and falls back to the key's default. SettingKey gives each known setting
 * its name, kind, default and optional bounds, and AllSettingKeys lists them.
 */
#include "core/Settings.h"

#include "core/AppError.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>
#include <optional>

namespace lectorix {

namespace {

// Parses the leading number as Basic's Val does: blanks are skipped, an
// optional sign, digits with an optional fraction and exponent.
std::optional<double> leadingNumber(const QString& text, bool* wholeText) {
    QString digits;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    };
    skipBlanks();
    if (i < n && (text[i] == u'-' || text[i] == u'+')) digits += text[i++];
    skipBlanks();
    bool any = false;
    // Only ASCII digits count: isDigit alone also accepts digits of other scripts.
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        digits += text[i++];
        any = true;
    }
    // A fraction may stand without integer digits: ".5" gives 0.5, and "5." gives 5.
    if (i < n && text[i] == u'.') {
        digits += text[i++];
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
            digits += text[i++];
            any = true;
        }
    }
    // The exponent is taken only when a digit follows it: for "12e+" i stays at the "e", so the
    // result is 12 and the text is not whole.
    if (any && i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        QString exp = QStringLiteral("e");
        if (j < n && (text[j] == u'-' || text[j] == u'+')) exp += text[j++];
        bool expDigits = false;
        while (j < n && text[j].isDigit() && text[j].unicode() < 128) {
            exp += text[j++];
            expDigits = true;
        }
        if (expDigits) {
            digits += exp;
            i = j;
        }
    }
    // Trailing blanks are skipped, so "7 " is whole while "7x" gives 7 with wholeText false.
    skipBlanks();
    if (wholeText) *wholeText = any && i == n;
    if (!any) return std::nullopt;
    return digits.toDouble();
}

// nearbyint follows the current rounding mode, which is to nearest with ties to even by default:
// 2.5 gives 2, 3.5 gives 4.
int roundHalfEven(double v) {
    return int(std::nearbyint(v));
}

}  // namespace

int ToNumber(const QString& text) {
    const auto v = leadingNumber(text, nullptr);
    // No leading number, or an infinity such as "1e999", reads as 0.
    if (!v || !std::isfinite(*v)) return 0;
    // Clamped before the cast so int() stays in range: "1e12" gives 2147483647.
    return roundHalfEven(std::clamp(*v, -2147483648.0, 2147483647.0));
}

bool ToBoolean(const QString& text) {
    const QString t = text.trimmed();
    // After trimming, "True" and "False" match in any case; otherwise only a whole number is
    // accepted, non-zero meaning true: "1" is true, "0.0" false, "yes" throws.
    if (t.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) return false;
    bool whole = false;
    const auto v = leadingNumber(t, &whole);
    if (!v || !whole) throw AppError(QStringLiteral("Type mismatch"));
    return *v != 0;
}

qint16 ToInt16(const QString& text) {
    bool whole = false;
    const auto v = leadingNumber(text, &whole);
    if (!v || !whole) throw AppError(QStringLiteral("Type mismatch"));
    // Rounded before the range check: 32767.4 gives 32767, while 32767.5 rounds to 32768 and
    // overflows.
    const double r = std::nearbyint(*v);
    if (r < -32768 || r > 32767) throw AppError(QStringLiteral("Overflow"));
    return qint16(r);
}

QString DefaultOutputFolder() {
    // The desktop folder as the user's desktop names it (XDG_DESKTOP_DIR in
    // user-dirs.dirs, else ~/Desktop); a fresh account on a server or a
    // minimal system has none.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // A missing desktop falls back to home; the trailing separator lets callers append a file name
    // directly.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString SettingKey::defaultValue() const {
    // defaultFrom, when set, computes the default at each read and takes precedence over
    // defaultText and defaultNumber.
    if (defaultFrom) return defaultFrom();
    return kind == SettingKind::Text ? defaultText : QString::number(defaultNumber);
}

int SettingKey::clamp(int value) const {
    return bounded() ? qBound(minimum, value, maximum) : value;
}

QList<const SettingKey*> AllSettingKeys() {
    using namespace keys;
    return {&kOption1,        &kOption2,        &kOption3,          &kOption4,
            &kCheck1,         &kOutputFolder,   &kLastFolderDot,    &kVolumeLevel,
            &kSpeechRate,     &kCombo1,         &kVoiceId,          &kPeriod,
            &kComma,          &kSpace,          &kNumber,           &kExtension,
            &kLastFolder,     &kSnapshot,       &kCleanup,          &kOcr,
            &kAddFilesFolder, &kWindowGeometry, &kVoicePerLanguage, &kLanguageVoices,
            &kSplitChapters};
}

// Text that is neither a boolean word nor a whole number yields the key's numeric default instead
// of the exception.
bool StoredBool(const SettingsStore& settings, const SettingKey& key) {
    try {
        return settings.readBool(key);
    } catch (const AppError&) {
        return key.defaultNumber != 0;
    }
}

QString BoolText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// An empty path means the user-scope INI file named by kSettingsApplication; otherwise exactly the
// given file.
SettingsStore::SettingsStore(const QString& iniPath)
    : m_settings(iniPath.isEmpty()
                     ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                   kSettingsApplication)
                     : std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::readProblem() const {
    const QString file = m_settings->fileName();
    const QFileInfo info(file);
    QString why;
    // An unreadable existing file is reported even when QSettings's status does not show it.
    if (info.exists() && !info.isReadable())
        why = QStringLiteral("it cannot be read");
    else if (m_settings->status() == QSettings::AccessError)
        why = QStringLiteral("it cannot be read");
    else if (m_settings->status() == QSettings::FormatError)
        why = QStringLiteral("it is not a valid settings file");
    // An empty result means the file can be used as it is.
    if (why.isEmpty()) return {};
    return QStringLiteral(
               "The settings file %1 is not used: %2. The options start from their defaults.")
        .arg(file, why);
}

static QString fullKey(const QString& key) {
    return kSettingsSection + u'/' + key;
}

QString SettingsStore::read(const QString& key, const QString& defaultValue) const {
    const QVariant v = m_settings->value(fullKey(key));
    if (!v.isValid()) return defaultValue;
    // A hand-edited value with unquoted commas reads back as a list.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

// The int default becomes text, so an absent key goes through the same parsing as a stored value.
QString SettingsStore::read(const QString& key, int defaultValue) const {
    return read(key, QString::number(defaultValue));
}

bool SettingsStore::contains(const QString& key) const {
    return m_settings->contains(fullKey(key));
}

void SettingsStore::write(const QString& key, const QString& value) {
    m_settings->setValue(fullKey(key), value);
}

void SettingsStore::write(const QString& key, int value) {
    write(key, QString::number(value));
}

void SettingsStore::writeBool(const QString& key, bool value) {
    write(key, BoolText(value));
}

int SettingsStore::readNumber(const QString& key, int defaultValue) const {
    return ToNumber(read(key, defaultValue));
}

bool SettingsStore::readBool(const QString& key, int defaultValue) const {
    return ToBoolean(read(key, defaultValue));
}

qint16 SettingsStore::readInt16(const QString& key, int defaultValue) const {
    return ToInt16(read(key, defaultValue));
}

QString SettingsStore::read(const SettingKey& key) const {
    return read(key.name, key.defaultValue());
}

int SettingsStore::readNumber(const SettingKey& key) const {
    // Q_ASSERT checks the kind only in debug builds; a release build parses whatever kind is
    // stored.
    Q_ASSERT(key.kind == SettingKind::Number);
    return ToNumber(read(key));
}

bool SettingsStore::readBool(const SettingKey& key) const {
    Q_ASSERT(key.kind == SettingKind::Boolean);
    return ToBoolean(read(key));
}

qint16 SettingsStore::readInt16(const SettingKey& key) const {
    Q_ASSERT(key.kind == SettingKind::Int16);
    return ToInt16(read(key));
}

// Out-of-range stored numbers are clamped to the key's bounds, not rejected.
int SettingsStore::readBounded(const SettingKey& key) const {
    return key.clamp(readNumber(key));
}

QString SettingsStore::fileName() const {
    return m_settings->fileName();
}

// Writes pending changes to the file and rereads changes made to it by others.
void SettingsStore::sync() {
    m_settings->sync();
}

}  // namespace lectorix
