#pragma once

#include "app/ui/FileListView.h"
#include "app/ui/ProgressBarView.h"
#include "app/ui/WindowPointer.h"
#include "pipeline/BatchRequest.h"
#include "pipeline/BatchResult.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QScrollArea;
class QKeyEvent;
class QTimer;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;
class QRadioButton;
class QSlider;
class QTreeWidget;

namespace lectorix {

class Child;
class ConversionJob;
class Dialogs;
class ReadabilityCheck;
class SettingsStore;
class VoiceCatalogue;

// Texts of the main window that other code and tests refer to.
inline const QString kFolderBrowserTitle = QStringLiteral("Please select folder:");
inline const QString kTestPhrase = QStringLiteral("This is a test");
inline const QString kVolumeCaption = QStringLiteral("Volume Level = ");
inline const QString kSpeedCaption = QStringLiteral("Speech Rate = ");

// Twips, the unit of the window's layout, as pixels (15 twips a pixel).
constexpr int Twips(int twips) {
    return (twips * 2 + 15) / 30;
}

// The window's design size, in twips.
inline constexpr int kDesignWidth = 15960;
inline constexpr int kDesignHeight = 8145;
// A desktop font above this many pixels replaces the design's 11 pixels and
// scales the layout with it.
inline constexpr int kLargeFontPixels = 13;

// Makes the window no larger than its screen's free area (the task bar
// aside) and moves it onto that area.
void FitOnScreen(QWidget& window);

// The main window. Its file list (over ListView1), progress bar (over
// ProgressBar1) and mouse pointer are parts of their own. "Start Converting"
// starts a conversion job and shows what its signals tell. Handlers carry the
// names of the controls and events they serve, so tests can drive each one
// directly.
class Form1 : public QWidget {
    Q_OBJECT
public:
    // r with 0 <= r < 1, for the one-in-a-hundred home page visit.
    using RandomSource = std::function<double()>;

    Form1(SettingsStore& settings, Dialogs& dialogs, VoiceCatalogue& engine,
          RandomSource random = {}, QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up. False when the program must end without showing the window.
    bool Form_Load();
    // The window's size at the design font and scale, or larger for a larger
    // desktop font.
    static QSize DesignSize();
    // The size and place of the last start, held to the screen's free area.
    void restoreWindowPlace();
    void storeWindowPlace();

    // The window's parts and options as they are now.
    FileListView& rows() { return *m_list; }
    ProgressBarView& progressBar() { return *m_bar; }
    WindowPointer& pointer() { return m_pointer; }
    bool eachPdfMode() const;
    bool allPdfsMode() const;
    bool saveToFolder() const;
    bool saveBesideSource() const;
    QString outputFolder() const;
    bool askPassword() const;
    VoiceSettings voiceSettings() const;
    // The conversion the window would start now: its list and options.
    BatchRequest conversionRequest() const;
    bool saveInProgress() const { return m_saveInProgress; }
    void setSaveInProgress(bool busy) { m_saveInProgress = busy; }
    // The running conversion, or null.
    ConversionJob* conversion() const { return m_job; }
    // Whether the readability check after an addition is still at work.
    bool isCheckingList() const { return m_check != nullptr; }
    // Tells the desktop how a conversion ended when the window is not in front.
    void batchEnded(const QString& summary);

    // Start-up pieces
    void ApplySkin();
    void VisitHomePageAtRandom();

    // Options
    void Option1_Click();  // Option2 shares it
    void Option3_Click();  // Option4 shares it
    void Check1_Click();
    void Check2_Click();  // "Clean up page headers, footers and numbers"
    void Check3_Click();  // "Read scanned pages with OCR"
    void Check4_Click();  // "Read each PDF in its own language"
    void Check5_Click();  // "Make one MP3 per chapter"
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
    // Delete: removes the selected row, as a double-click does.
    void ListView1_Delete();
    // The row's menu (0: none): "Open Folder" and "Play" where the row's MP3
    // exists, and "Remove", which follows the double-click's rule.
    std::unique_ptr<QMenu> ListView1_RowMenu(int row);
    // Shows the row's menu at the point on the screen.
    void ListView1_ContextMenu(int row, const QPoint& where);
    // Whether the dragged data can be dropped (it holds local files).
    bool ListView1_OLEDragOver(const QMimeData* data) const;
    void ListView1_OLEDragDrop(const QMimeData* data);
    // The files named when the program started (`lectorix FILE...`, a file
    // manager's "Open With"): listed as dropped ones are, then checked.
    void OpenFiles(const QStringList& paths);

    // The rest
    void PushButton2_Click();   // "Start Converting"
    void PushButton12_Click();  // "Stop"
    void PushButton9_Click();   // "Pause Between Options"
    void PushButton11_Click();  // "?"
    void Form_QueryUnload();

signals:
    // A conversion has ended and its message has been answered.
    void conversionFinished(const lectorix::BatchResult& result);
    // The readability check after an addition has ended and told its findings.
    void listChecked();

public:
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
    QPushButton* PushButton12 = nullptr;  // "Stop"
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
    QCheckBox* Check2 = nullptr;  // "Clean up page headers, footers and numbers"
    QCheckBox* Check3 = nullptr;  // "Read scanned pages with OCR"
    QCheckBox* Check4 = nullptr;  // "Read each PDF in its own language"
    QCheckBox* Check5 = nullptr;  // "Make one MP3 per chapter"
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
    // Escape stops a running batch, also where the window's shortcut does
    // not reach (a window the desktop has not activated).
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The window and its controls, a part for each frame or group, placed
    // as the design has them.
    void build();
    void buildFileList();
    void buildPasswordOption();     // Frame8
    void buildConversionOptions();  // Frame3
    void buildSaveOption();         // Frame7 with Frame5
    void buildVolumeControl();      // Frame1
    void buildSpeedOfSpeech();      // Frame4
    void buildVoiceUsed();          // Frame2
    void buildConversion();         // "Start Converting", the progress bar and "?"
    void connectHandlers();
    void watchHover();
    // Places the controls for the page's size: the design, plus the room beyond it.
    void relayout();
    void setOptionValue(QRadioButton* option, bool value, void (Form1::*click)());
    void setCheckValue(int value);
    static void setSliderValue(QSlider* slider, int value);
    void sliderChange(QSlider* slider, QLabel* label, const QString& caption, const QString& key,
                      int refusedDefault, const QString& procedure);
    // Opens the page in the browser, or says that none could be opened.
    void openWebPage(const QString& url);
    void checkList();
    // Lists the paths as dropped ones are and checks the list; errors are
    // reported under the procedure's name.
    void addPaths(const QStringList& paths, const QString& procedure);
    bool listEvent(QEvent* event);
    bool listKey(QKeyEvent* event);
    // The menu key's menu, for the selected row, at its place in the list.
    void listMenuByKeyboard();
    // The folder of the row's MP3 and the MP3 itself, with the desktop's programs.
    void openRowFolder(int row);
    void playRow(int row);
    // "(will replace)" beside each row whose MP3 exists already, for the
    // output options as they are now; nothing during a batch.
    void markReplacements();
    void nameForAssistiveTechnology();
    void setTabOrder();
    // The window title during a batch: its share done and the time left.
    void showBatchTitle();
    // The row's news, shown in its status column.
    void showFileStatus(int row, const FileStatus& status);
    // The end of a conversion: its message, and the window idle again.
    void conversionEnded(const BatchResult& result);

    SettingsStore& m_settings;
    Dialogs& m_dialogs;
    VoiceCatalogue& m_engine;
    RandomSource m_random;

    bool m_saveInProgress = false;
    ConversionJob* m_job = nullptr;
    bool m_closing = false;  // the window closes once the conversion has ended
    ReadabilityCheck* m_check = nullptr;
    Child* m_speedTest = nullptr;
    QTimer* m_titleTimer = nullptr;
    QElapsedTimer m_batchClock;
    WindowPointer m_pointer{this};
    QScrollArea* m_scroll = nullptr;
    QWidget* m_page = nullptr;  // holds every control
    QHash<QWidget*, QRect> m_design;
    std::unique_ptr<FileListView> m_list;
    std::unique_ptr<ProgressBarView> m_bar;
};

}  // namespace lectorix
