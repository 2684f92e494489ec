#include "speech/VoiceList.h"

#include "app/Settings.h"
#include "pipeline/Dialogs.h"
#include "speech/SpeechEngine.h"

#include <exception>

namespace lectorix {

bool FillVoiceList(VoiceListControl& list, bool quiet, SpeechEngine& engine,
                   SettingsStore& settings, Dialogs& dialogs) {
    // No step stops the others; a failure only decides the result.
    bool ok = true;
    QList<VoiceInfo> voices;
    bool engineStarted = false;
    try {
        voices = engine.voices();
        engineStarted = true;
    } catch (const std::exception&) {
        ok = false;
    }

    if (engineStarted) {
        try {
            list.clear();
            for (const VoiceInfo& voice : voices) list.addItem(voice.description);
        } catch (const std::exception&) {
            ok = false;
        }
        try {
            const int saved = settings.readNumber(keys::kCombo1, defaults::kCombo1);
            // A list selects its first entry by itself; a saved -1 or a position
            // that no longer exists must leave it without a selection.
            list.setCurrentIndex(saved >= 0 && saved < list.count() ? saved : -1);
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
               "List has been refreshed with the latest voices found within the 'Text "
               "to Speech' feature in the Windows Control Panel.");
}

void StoreVoiceChoice(int index, SettingsStore& settings) {
    settings.write(keys::kCombo1, index);
}

}  // namespace lectorix
