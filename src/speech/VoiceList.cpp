#include "speech/VoiceList.h"

#include "core/Dialogs.h"
#include "core/Settings.h"
#include "speech/VoiceCatalogue.h"

#include <exception>

namespace lectorix {

namespace {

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
               "List has been refreshed with the latest voices found within the espeak-ng "
               "speech engine.");
}

void StoreVoiceChoice(int index, const QString& voiceId, SettingsStore& settings) {
    settings.write(keys::kCombo1, index);
    settings.write(keys::kVoiceId, index >= 0 ? voiceId : QString());
}

int StoredVoiceIndex(const QList<VoiceInfo>& voices, const SettingsStore& settings) {
    const int found = storedVoicePosition(voices, settings);
    return found >= 0 ? found : settings.readNumber(keys::kCombo1);
}

}  // namespace lectorix
