#pragma once

#include <QComboBox>

namespace lectorix {

// The voice drop-down (Combo1). Its list opens as wide as its longest voice
// name, and a screen reader announces it by its own name ("Voice"), with the
// chosen voice as its value; a plain combo box gives the chosen voice as its
// name on Linux, so the choice would be announced as if it were the control.
class VoiceBox : public QComboBox {
    Q_OBJECT
public:
    explicit VoiceBox(QWidget* parent = nullptr);

    void showPopup() override;
    // The width the open list needs to show every entry whole.
    int popupWidth() const;
};

}  // namespace lectorix
