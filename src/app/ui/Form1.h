#pragma once

#include "core/BusyPointer.h"
#include "core/FileRows.h"
#include "pipeline/BatchHost.h"
#include "core/ProgressBar.h"
#include "speech/VoiceList.h"

#include <QCursor>
#include <QProgressBar>
#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QIcon;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QRadioButton;
class QSlider;
class QTreeWidget;
class QTreeWidgetItem;

namespace lectorix {

class Dialogs;
class SettingsStore;
class SpeechEngine;

// Texts of the main window that other code and tests refer to.
inline const QString kListColumnHeader = QStringLiteral("PDF File(s)");
inline const QString kListToolTip = QStringLiteral(
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
    "window to reveal full names.");
inline const QString kFolderBrowserTitle = QStringLiteral("Please select folder:");
inline const QString kSliderRefusedMessage =
    QStringLiteral("You can not adjust because file is being saved now.");
inline const QString kTestPhrase = QStringLiteral("This is a test");
// Debian's page of the package that holds espeak-ng's voices, and espeak-ng's
// own list of the languages it speaks.
inline const QString kVoicesPage = QStringLiteral("https://packages.debian.org/espeak-ng-data");
inline const QString kLanguagesPage =
    QStringLiteral("https://github.com/espeak-ng/espeak-ng/blob/master/docs/languages.md");
inline const QString kVolumeCaption = QStringLiteral("Volume Level = ");
inline const QString kSpeedCaption = QStringLiteral("Speech Rate = ");

// The texts of the "Add Voices", "Add Lang" and "?" notices.
QString AddVoicesMessage();
QString AddLanguagesMessage();
QString MultitaskingMessage();
// The message shown when no browser could be opened for the page.
QString BrowserFailedMessage(const QString& url);
// The message shown when a test phrase could not be spoken.
QString TestSpeedFailedMessage(const QString& error);

// The program's icon: the data folder's picture, else the icon theme's.
QIcon ApplicationIcon();

// Twips, the unit of the window's layout, as pixels (15 twips a pixel).
constexpr int Twips(int twips) { return (twips * 2 + 15) / 30; }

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

// A progress bar whose text is shown as it is; the value on screen stays
// within the bar while the real value is kept by the owner.
class TextProgressBar : public QProgressBar {
public:
    explicit TextProgressBar(QWidget* parent = nullptr);
    QString text() const override { return m_text; }
    void setBarText(const QString& text);

private:
    QString m_text;
};

// The main window. It is the batch driver's host, the file list (over
// ListView1), the window's mouse pointer and the progress bar (over
// ProgressBar1). Handlers carry the names of the controls and events they
// serve, so tests can drive each one directly.
class Form1 : public QWidget,
              public BatchHost,
              public FileRows,
              public BusyPointer,
              public ProgressBar {
    Q_OBJECT
public:
    // r with 0 <= r < 1, for the one-in-a-hundred home page visit.
    using RandomSource = std::function<double()>;
    using ExitFunction = std::function<void()>;

    // The window's mouse pointer values.
    enum class Pointer { Default = 0, Hourglass = 11, Custom = 99 };

    Form1(SettingsStore& settings, Dialogs& dialogs, SpeechEngine& engine,
          RandomSource random = {}, QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up. False when the program must end without showing the window.
    bool Form_Load();
    // Ends the program at once when the window is closed while work is in
    // progress; the default ends the process.
    void setExitFunction(ExitFunction exit) { m_exit = std::move(exit); }

    // BatchHost
    FileRows& rows() override { return *this; }
    lectorix::ProgressBar& progressBar() override { return *this; }
    BusyPointer& pointer() override { return *this; }
    Dialogs& dialogs() override { return m_dialogs; }
    SettingsStore& settings() override { return m_settings; }
    bool eachPdfMode() const override;
    bool allPdfsMode() const override;
    bool saveToFolder() const override;
    bool saveBesideSource() const override;
    QString outputFolder() const override;
    bool askPassword() const override;
    VoiceSettings voiceSettings() const override;
    bool saveInProgress() const override { return m_saveInProgress; }
    void setSaveInProgress(bool busy) override { m_saveInProgress = busy; }
    void repaint() override;

    // FileRows over ListView1
    int count() const override;
    QString text(int row) const override;
    void setText(int row, const QString& text) override;
    void append(const QString& text) override;
    void remove(int row) override;
    void clear() override;

    // BusyPointer: the hourglass on the window
    void setBusy(bool busy) override;
    bool isBusy() const override { return m_pointer == Pointer::Hourglass; }
    Pointer mousePointer() const { return m_pointer; }
    void setMousePointer(Pointer pointer);

    // ProgressBar over ProgressBar1
    double value() const override { return m_barValue; }
    void setValue(double value) override;
    QString text() const override;
    void setText(const QString& text) override;

    // Start-up pieces
    void ApplySkin();
    void VisitHomePageAtRandom();

    // Options
    void Option1_Click();  // Option2 shares it
    void Option3_Click();  // Option4 shares it
    void Check1_Click();
    void Text1_Change();
    void PushButton7_Click();

    // Speech controls
    void Slider1_Change();
    void Slider2_Change();
    void PushButton14_Click();  // "Test Speed"
    void PushButton6_Click();   // "Add Voices"
    void PushButton10_Click();  // "Add Lang"
    void PushButton8_Click();   // "Refresh List"
    void Combo1_Click();

    // File list
    void PushButton1_Click();  // "Add PDF File(s)"
    void PushButton4_Click();  // "Add All PDF File(s) In Folder"
    void PushButton5_Click();  // "Load Sample/Example Files"
    void PushButton3_Click();  // "Clear List"
    void ListView1_MouseDown();
    void ListView1_ItemClick(int row);
    // The drag reorder: the row under the cursor (0 for none) and the
    // cursor's vertical position on the screen.
    void ListView1_MouseMove(int rowUnderCursor, int screenY);
    void ListView1_MouseUp();
    void ListView1_DblClick();
    // Whether the dragged data can be dropped (it holds local files).
    bool ListView1_OLEDragOver(const QMimeData* data) const;
    void ListView1_OLEDragDrop(const QMimeData* data);
    // The row the drag reorder is carrying, 0 for none.
    int draggedRow() const;
    bool isDragging() const { return m_dragging; }

    // The rest
    void PushButton2_Click();   // "Start Converting"
    void PushButton9_Click();   // "Pause Between Options"
    void PushButton11_Click();  // "?"
    void Form_QueryUnload();

    // Controls, named as the user-interface design names them.
    QTreeWidget* ListView1 = nullptr;
    QPushButton* PushButton1 = nullptr;
    QPushButton* PushButton2 = nullptr;
    QPushButton* PushButton3 = nullptr;
    QPushButton* PushButton4 = nullptr;
    QPushButton* PushButton5 = nullptr;
    QPushButton* PushButton6 = nullptr;
    QPushButton* PushButton7 = nullptr;
    QPushButton* PushButton8 = nullptr;
    QPushButton* PushButton9 = nullptr;
    QPushButton* PushButton10 = nullptr;
    QPushButton* PushButton11 = nullptr;
    QPushButton* PushButton14 = nullptr;
    QGroupBox* Frame1 = nullptr;  // "Volume Control"
    QGroupBox* Frame2 = nullptr;  // "Voice Used"
    QGroupBox* Frame3 = nullptr;  // "Conversion Options"
    QGroupBox* Frame4 = nullptr;  // "Speed of Speech"
    QGroupBox* Frame5 = nullptr;  // the output folder box and its button
    QGroupBox* Frame7 = nullptr;  // "Save Option"
    QGroupBox* Frame8 = nullptr;  // "Password Option"
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QRadioButton* Option3 = nullptr;
    QRadioButton* Option4 = nullptr;
    QCheckBox* Check1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QComboBox* Combo1 = nullptr;
    QSlider* Slider1 = nullptr;  // volume
    QSlider* Slider2 = nullptr;  // rate
    QLabel* lblVolume = nullptr;
    QLabel* lblSpeed = nullptr;
    QLabel* Label2 = nullptr;  // "Min."
    QLabel* Label3 = nullptr;  // "Max."
    QLabel* Label5 = nullptr;  // "Fast"
    QLabel* Label6 = nullptr;  // "Slow"
    TextProgressBar* ProgressBar1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void connectHandlers();
    void watchHover();
    void applyPointer();
    void hoverOver(QWidget* widget, const QPoint& pos);
    void setOptionValue(QRadioButton* option, bool value, void (Form1::*click)());
    void setCheckValue(int value);
    static void setSliderValue(QSlider* slider, int value);
    void sliderChange(QSlider* slider, QLabel* label, const QString& caption,
                      const QString& key, int refusedDefault, const QString& procedure);
    // Opens the page in the browser, or says that none could be opened.
    void openWebPage(const QString& url);
    void checkList();
    QTreeWidgetItem* item(int row) const;
    void selectRow(QTreeWidgetItem* row);
    bool listEvent(QEvent* event);

    SettingsStore& m_settings;
    Dialogs& m_dialogs;
    SpeechEngine& m_engine;
    RandomSource m_random;
    ExitFunction m_exit;

    bool m_saveInProgress = false;
    Pointer m_pointer = Pointer::Default;
    QCursor m_customCursor{Qt::ArrowCursor};
    QCursor m_dragCursor{Qt::ArrowCursor};
    double m_barValue = 0;

    bool m_dragging = false;
    QTreeWidgetItem* m_draggedRow = nullptr;
};

}  // namespace lectorix
