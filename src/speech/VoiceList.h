#pragma once

#include <QList>
#include <QString>

namespace lectorix {

class Dialogs;
class SettingsStore;
class VoiceCatalogue;
struct VoiceInfo;

// The list control FillVoiceList fills: the window's combo box, or a fake.
class VoiceListControl {
public:
    virtual ~VoiceListControl() = default;
    virtual void clear() = 0;
    // `voiceId` is the engine's name of the voice the entry shows.
    virtual void addItem(const QString& text, const QString& voiceId) = 0;
    virtual int count() const = 0;
    // -1 selects nothing.
    virtual void setCurrentIndex(int index) = 0;
    virtual int currentIndex() const = 0;
};

inline const QString kNoVoicesMessage = QStringLiteral(
    "No voices found within the espeak-ng speech engine: on Debian they come in the package "
    "espeak-ng-data.");

// Lists every voice of the engine and selects the saved choice (see
// StoredVoiceIndex) when it is a position in the list; a choice found by its
// voice moves "Combo1" along. Returns false when a step failed, after the
// no-voices message unless `quiet`.
bool FillVoiceList(VoiceListControl& list, bool quiet, VoiceCatalogue& catalogue,
                   SettingsStore& settings, Dialogs& dialogs);

// The confirmation after "Refresh List".
QString RefreshDoneMessage();

// Stores the chosen list position (-1: none) as "Combo1" and the voice it
// shows ("" for none) as "VoiceId".
void StoreVoiceChoice(int index, const QString& voiceId, SettingsStore& settings);

// The list position of the stored choice among `voices`: where the stored
// voice ("VoiceId") stands now, else the stored position ("Combo1"), which may
// be out of range. The engine's order moves with the desktop language and
// with engine updates, so a position alone can come to name another voice.
int StoredVoiceIndex(const QList<VoiceInfo>& voices, const SettingsStore& settings);

}  // namespace lectorix
