#pragma once

#include "speech/VoiceList.h"

class QComboBox;

namespace lectorix {

// The combo box as the voice list fills it. Adding to an empty combo box
// would select the first entry by itself; the list stays without a selection
// until the saved choice is restored.
class ComboVoiceList : public VoiceListControl {
public:
    explicit ComboVoiceList(QComboBox* combo);
    void clear() override;
    void addItem(const QString& text, const QString& voiceId) override;
    int count() const override;
    void setCurrentIndex(int index) override;
    int currentIndex() const override;

private:
    QComboBox* m_combo;
};

}  // namespace lectorix
