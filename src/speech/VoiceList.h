#pragma once

#include <QString>

namespace lectorix {

class Dialogs;
class SettingsStore;
class SpeechEngine;

// The list control FillVoiceList fills: the window's combo box, or a fake.
class VoiceListControl {
public:
    virtual ~VoiceListControl() = default;
    virtual void clear() = 0;
    virtual void addItem(const QString& text) = 0;
    virtual int count() const = 0;
    // -1 selects nothing.
    virtual void setCurrentIndex(int index) = 0;
    virtual int currentIndex() const = 0;
};

inline const QString kNoVoicesMessage = QStringLiteral(
    "No voices found within the 'Text to Speech' feature in the Windows Control Panel.");

// Lists every voice of the engine and selects the saved choice ("Combo1")
// when it is a position in the list. Returns false when a step failed, after
// the no-voices message unless `quiet`.
bool FillVoiceList(VoiceListControl& list, bool quiet, SpeechEngine& engine,
                   SettingsStore& settings, Dialogs& dialogs);

// The confirmation after "Refresh List".
QString RefreshDoneMessage();

// Stores the chosen list position (-1: none).
void StoreVoiceChoice(int index, SettingsStore& settings);

}  // namespace lectorix
