#include "speech/VoiceList.h"

#include "core/Dialogs.h"
#include "core/Settings.h"
#include "speech/VoiceCatalogue.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <algorithm>
#include <exception>

namespace lectorix {

namespace {

const QString kFlite = QStringLiteral("flite");

// The main language of the voice as QLocale knows it; AnyLanguage for none.
// espeak-ng names Mandarin by its own code, which QLocale files under Chinese.
QLocale::Language voiceLanguage(const VoiceInfo& voice) {
    const QString code = voice.language.section(u'-', 0, 0).toLower();
    if (code.isEmpty()) return QLocale::AnyLanguage;
    if (code == u"cmn") return QLocale::Chinese;
    const QLocale::Language language = QLocale::codeToLanguage(code);
    return language == QLocale::C ? QLocale::AnyLanguage : language;
}

// The codes a voice answers to, in lower case: its main language ("en-gb") and
// the last part of its id ("gmw/en" gives "en"), which is the language's own
// voice where it has no region.
QStringList voiceCodes(const VoiceInfo& voice) {
    return {voice.language.toLower(), voice.id.section(u'/', -1).toLower()};
}

// How well an espeak-ng voice fits: 0 for the region ("en-us"; "" for none),
// 1 for the language's own voice ("en"), 2 for any other.
int regionRank(const VoiceInfo& voice, const QString& region, const QString& language) {
    const QStringList codes = voiceCodes(voice);
    if (!region.isEmpty() && codes.contains(region)) return 0;
    if (!language.isEmpty() && codes.contains(language)) return 1;
    return 2;
}

// The code of the language alone ("fr"), "" for none.
QString languageCode(QLocale::Language language) {
    if (language == QLocale::AnyLanguage) return {};
    return QLocale(language).name().section(u'_', 0, 0).toLower();
}

// Where the stored voice stands among `voices`; -1 when none is stored or it
// is no longer installed.
int storedVoicePosition(const QList<VoiceInfo>& voices, const SettingsStore& settings) {
    const QString id = settings.read(keys::kVoiceId);
    if (id.isEmpty()) return -1;
    for (int i = 0; i < voices.size(); ++i)
        if (voices[i].id == id) return i;
    return -1;
}

}  // namespace

bool FillVoiceList(VoiceListControl& list, bool quiet, VoiceCatalogue& catalogue,
                   SettingsStore& settings, Dialogs& dialogs) {
    // No step stops the others; a failure only decides the result.
    bool ok = true;
    QList<VoiceInfo> voices;
    bool engineStarted = false;
    try {
        voices = catalogue.voices();
        engineStarted = true;
    } catch (const std::exception&) {
        ok = false;
    }

    if (engineStarted) {
        try {
            list.clear();
            for (const VoiceInfo& voice : voices) list.addItem(voice.description, voice.id);
        } catch (const std::exception&) {
            ok = false;
        }
        try {
            const int saved = StoredVoiceIndex(voices, settings);
            // A list selects its first entry by itself; a saved -1 or a position
            // that no longer exists must leave it without a selection.
            list.setCurrentIndex(saved >= 0 && saved < list.count() ? saved : -1);
            // The position follows the voice, so that "Combo1" alone names it too.
            const int found = storedVoicePosition(voices, settings);
            if (found >= 0 && settings.readNumber(keys::kCombo1) != found)
                settings.write(keys::kCombo1, found);
        } catch (const std::exception&) {
            ok = false;
        }
    }

    if (!ok && !quiet) dialogs.message(kNoVoicesMessage, MessageButtons::Ok, MessageIcon::None, {});
    return ok;
}

QString RefreshDoneMessage() {
    return QStringLiteral("Done.") + QStringLiteral("\r\r") +
           QStringLiteral(
               "List has been refreshed with the latest voices found within the espeak-ng and "
               "flite speech engines.");
}

void StoreVoiceChoice(int index, const QString& voiceId, SettingsStore& settings) {
    settings.write(keys::kCombo1, index);
    settings.write(keys::kVoiceId, index >= 0 ? voiceId : QString());
}

int StoredVoiceIndex(const QList<VoiceInfo>& voices, const SettingsStore& settings) {
    const int found = storedVoicePosition(voices, settings);
    return found >= 0 ? found : settings.readNumber(keys::kCombo1);
}

QString VoiceLanguageName(const VoiceInfo& voice) {
    // "Lang_Belta [qdb]", "Shan (Tai Yai) [shn]", "English (America) - rms, male [flite]"
    QString name = voice.description;
    for (const char* end : {" (", " [", " - "}) name = name.section(QString::fromLatin1(end), 0, 0);
    return name.replace(u'_', u' ').trimmed();
}

QList<VoiceInfo> OrderVoices(const QList<VoiceInfo>& voices, const QLocale& user) {
    // The user's language, or English where it has no voice (or is none).
    QLocale::Language first = user.language();
    const auto speaks = [&](QLocale::Language l) {
        return std::any_of(voices.begin(), voices.end(),
                           [&](const VoiceInfo& v) { return voiceLanguage(v) == l; });
    };
    const bool own = first != QLocale::C && first != QLocale::AnyLanguage && speaks(first);
    if (!own) first = QLocale::English;
    // The user's region counts only in the user's own language.
    const QString region = own ? user.name().toLower().replace(u'_', u'-') : QString();

    QCollator collator(user);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // "English (America)" before "English (America, New York City)".
    collator.setIgnorePunctuation(true);

    struct Entry {
        VoiceInfo voice;
        QString language;  // which voices are one language: QLocale's, else the name
        bool firstLanguage;
        bool flite;
        int fliteOrder;
        int rank;
        QString name;  // the description without the code
    };
    QList<Entry> entries;
    // A language goes by the first of its voices' names: all of espeak-ng's
    // and flite's English voices read "English ...".
    QHash<QString, QString> languageNames;
    // Two languages of one name ("Greek", "Greek (Ancient)") by their voices' names.
    QHash<QString, QString> firstVoiceNames;
    int fliteCount = 0;
    for (const VoiceInfo& v : voices) {
        const QLocale::Language language = voiceLanguage(v);
        const QString name = VoiceLanguageName(v);
        const QString key =
            language == QLocale::AnyLanguage ? u'=' + name : QString::number(int(language));
        const auto known = languageNames.constFind(key);
        if (known == languageNames.cend() || collator.compare(name, *known) < 0)
            languageNames.insert(key, name);
        const QString voiceName = v.description.section(QStringLiteral(" ["), 0, 0);
        const auto firstVoice = firstVoiceNames.constFind(key);
        if (firstVoice == firstVoiceNames.cend() || collator.compare(voiceName, *firstVoice) < 0)
            firstVoiceNames.insert(key, voiceName);
        const bool inFirst = language == first;
        const bool flite = v.engine == kFlite;
        const int rank = regionRank(v, inFirst ? region : QString(), languageCode(language));
        entries.append({v, key, inFirst, flite, flite ? fliteCount++ : 0, rank, voiceName});
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.firstLanguage != b.firstLanguage) return a.firstLanguage;
        if (a.language != b.language) {
            int c =
                collator.compare(languageNames.value(a.language), languageNames.value(b.language));
            if (c == 0)
                c = collator.compare(firstVoiceNames.value(a.language),
                                     firstVoiceNames.value(b.language));
            return c != 0 ? c < 0 : a.language < b.language;
        }
        if (a.flite != b.flite) return a.flite;
        if (a.flite) return a.fliteOrder < b.fliteOrder;
        if (a.rank != b.rank) return a.rank < b.rank;
        if (const int c = collator.compare(a.name, b.name)) return c < 0;
        return a.voice.id < b.voice.id;
    });
    QList<VoiceInfo> ordered;
    ordered.reserve(entries.size());
    for (const Entry& e : entries) ordered.append(e.voice);
    return ordered;
}

}  // namespace lectorix
