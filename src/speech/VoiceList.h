#pragma once

#include <QList>
#include <QString>

class QLocale;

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
    "No voices found within the espeak-ng and flite speech engines: on Debian they come in the "
    "packages espeak-ng-data and libflite1.");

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

// The voices in the order the voice list and --list-voices show them: the
// voices of one language together (QLocale tells the language of each voice's
// code), the user's language first (English where it has no voice), then the
// languages in the order of the names the voices are shown with, as the
// user's language sorts them. In a language flite's voices come first, in
// their own order (a listener understands them far better), then
// espeak-ng's: the one for the user's region, the language's own, the others
// by name.
QList<VoiceInfo> OrderVoices(const QList<VoiceInfo>& voices, const QLocale& user);

// The language's name the voice is shown with: the start of its description
// ("English" for "English (America) - rms, male [flite]").
QString VoiceLanguageName(const VoiceInfo& voice);

}  // namespace lectorix
