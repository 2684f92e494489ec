#pragma once

#include <QCursor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>

class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;

namespace lectorix {

class Dialogs;
class SettingsStore;
struct SettingKey;

inline const QString kForm2Caption = QStringLiteral("Pause Between Options");

// The four pause settings. Every change is stored at once; there is no OK or
// Cancel. The window hides nothing itself: the opener hides the main window
// and closing (Close, the title bar or Escape) brings it back, where it was
// when this window opened.
class Form2 : public QWidget {
    Q_OBJECT
public:
    Form2(SettingsStore& settings, Dialogs& dialogs, QWidget* mainWindow,
          QWidget* parent = nullptr);

    // Puts the stored values into the sliders and their labels; runs whenever
    // the window becomes active.
    void activate();

    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QGroupBox* Frame4 = nullptr;
    QSlider* Slider1 = nullptr;  // "Period"
    QSlider* Slider2 = nullptr;  // "Comma"
    QSlider* Slider3 = nullptr;  // "Space"
    QSlider* Slider4 = nullptr;  // "Number"
    QLabel* lblPeriod = nullptr;
    QLabel* lblComma = nullptr;
    QLabel* lblSpace = nullptr;
    QLabel* lblNumber = nullptr;
    QPushButton* PushButton1 = nullptr;  // "Close"
    QPushButton* PushButton2 = nullptr;  // "?" of each frame, in frame order
    QPushButton* PushButton3 = nullptr;
    QPushButton* PushButton4 = nullptr;
    QPushButton* PushButton5 = nullptr;

    // The help text each "?" button shows.
    static QString helpText(int frame);  // frame 1 to 4

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pause {
        QGroupBox* frame;
        QSlider* slider;
        QLabel* label;
        QPushButton* help;
        const SettingKey* key;
        QString labelPrefix;
    };

    void build();
    void watchHover();
    void load();
    void sliderChanged(int index);
    void showHelp(int index);
    void hover(QWidget* over);

    SettingsStore& m_settings;
    Dialogs& m_dialogs;
    QPointer<QWidget> m_mainWindow;
    QRect m_mainPlace;  // the main window's size and place when this one opened
    std::array<Pause, 4> m_pauses{};
    QCursor m_hand;
    bool m_shown = false;
};

}  // namespace lectorix
