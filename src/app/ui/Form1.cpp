/*
 * Builds the main window, connects every control to a handler, fills the controls from the
 * settings at start-up and runs a conversion batch while showing its progress. The controls stand
 * on a page inside a scroll area and are placed in design units scaled for a large desktop font;
 * `m_design` keeps each one's built geometry so `relayout` can hand extra room to the list and the
 * right column. Most handlers write their control's state to `m_settings` at once, and
 * `markReplacements` refreshes the list's "will replace" marks whenever an option changes what the
 * outputs would be. A batch is a `ConversionJob` whose signals update the list rows, the progress
 * bar and the title until `conversionEnded`. `m_saveInProgress`, `m_job` and `m_closing` together
 * decide whether a start, a stop or a close does anything.
 */
#include "app/ui/Form1.h"

#include "app/Notices.h"
#include "app/ui/Appearance.h"
#include "app/ui/ComboVoiceList.h"
#include "app/ui/DesktopNotice.h"
#include "app/ui/Form2.h"
#include "app/ui/VoiceBox.h"
#include "core/AppError.h"
#include "core/AppInfo.h"
#include "core/Child.h"
#include "core/ErrorReport.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/ProcessRunner.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "filelist/ReadabilityCheck.h"
#include "filelist/Samples.h"
#include "pipeline/BatchResult.h"
#include "pipeline/ConversionJob.h"
#include "pipeline/Extraction.h"
#include "pipeline/OutputNaming.h"
#include "speech/VoiceList.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace lectorix {

namespace {

// The module name that every StepRunner in this file reports under, next to the procedure name it
// is given.
const QString kModule = QStringLiteral("Form1");

// How much larger than the design the layout is drawn, for a large system font.
double g_scale = 1.0;

// Turns a design measure into pixels: Twips converts it, g_scale enlarges it, and the result is
// rounded to the nearest pixel. For example, if Twips gives 8 and g_scale is 1.5, the result is
// 12. With g_scale at 1.0 it is only Twips rounded.
int scaled(int twips) {
    return int(std::lround(Twips(twips) * g_scale));
}

// Each of the four measures is scaled and rounded on its own, so neighbouring controls can be a
// pixel apart from their exact scaled positions.
void place(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(scaled(left), scaled(top), scaled(width), scaled(height));
}

// The button is a child of `parent`, so Qt deletes it with the parent; its position is relative to
// that parent.
QPushButton* button(QWidget* parent, const QString& caption, int left, int top, int width,
                    int height) {
    auto* b = new QPushButton(caption, parent);
    place(b, left, top, width, height);
    return b;
}

QGroupBox* frame(QWidget* parent, const QString& caption, int left, int top, int width,
                 int height) {
    auto* f = new QGroupBox(caption, parent);
    place(f, left, top, width, height);
    return f;
}

// By default labels align left and centre vertically; pass AlignCenter or AlignRight for the
// captions under the sliders.
QLabel* label(QWidget* parent, const QString& caption, int left, int top, int width, int height,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = new QLabel(caption, parent);
    place(l, left, top, width, height);
    l->setAlignment(alignment);
    return l;
}

// Used when no RandomSource was given. The seed is the milliseconds since midnight and a fresh
// generator is made on each call, so two calls in the same millisecond draw the same number.
double timerSeededRandom() {
    QRandomGenerator generator(quint32(QTime::currentTime().msecsSinceStartOfDay()));
    return generator.generateDouble();
}

}  // namespace

// The order matters: `build` must create every control before the handlers, hover watching,
// accessible names and tab order use them. The title timer refreshes the title every 500 ms, but
// only once a batch starts it.
Form1::Form1(SettingsStore& settings, Dialogs& dialogs, VoiceCatalogue& engine, RandomSource random,
             QWidget* parent)
    : QWidget(parent),
      m_settings(settings),
      m_dialogs(dialogs),
      m_engine(engine),
      m_random(std::move(random)) {
    build();
    connectHandlers();
    watchHover();
    nameForAssistiveTechnology();
    setTabOrder();
    m_titleTimer = new QTimer(this);
    m_titleTimer->setInterval(500);
    connect(m_titleTimer, &QTimer::timeout, this, [this] { showBatchTitle(); });
}

// Buttons and boxes without a caption that speaks for itself get a spoken name; the check boxes
// reuse their caption and tool tip.
void Form1::nameForAssistiveTechnology() {
    Text1->setAccessibleName(QStringLiteral("Output folder"));
    PushButton7->setAccessibleName(QStringLiteral("Choose output folder"));
    PushButton11->setAccessibleName(
        QStringLiteral("About running other programs during a conversion"));
    ProgressBar1->setAccessibleName(QStringLiteral("Conversion progress"));
    PushButton12->setAccessibleName(QStringLiteral("Stop the conversion"));
    Slider1->setAccessibleName(QStringLiteral("Volume"));
    Slider2->setAccessibleName(QStringLiteral("Speech rate"));
    Combo1->setAccessibleName(QStringLiteral("Voice"));
    Combo1->setAccessibleDescription(QStringLiteral("The voice that reads the PDFs aloud"));
    Check4->setAccessibleName(Check4->text());
    Check4->setAccessibleDescription(Check4->toolTip());
    Check5->setAccessibleName(Check5->text());
    Check5->setAccessibleDescription(Check5->toolTip());
    // Enter presses the button that has the focus, as Space does.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(true);
}

// Reading order: the list and its buttons, the password option, then the
// right column from top to bottom.
void Form1::setTabOrder() {
    // Runs from the left column's list and buttons down to the right column's conversion row, the
    // "?" button last.
    const QList<QWidget*> order{
        ListView1,   PushButton1, PushButton4,  PushButton3, PushButton5,  Check1,      Option1,
        Option2,     Check2,      Check3,       Check4,      Check5,       Option3,     Text1,
        PushButton7, Option4,     Slider1,      Slider2,     PushButton14, PushButton9, Combo1,
        PushButton8, PushButton6, PushButton10, PushButton2, PushButton12, PushButton11};
    // Chains the widgets in pairs (0 to 1, 1 to 2, and so on), so a list of n widgets sets n-1
    // links.
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

Form1::~Form1() = default;

void Form1::build() {
    // The design's font, unless the desktop's is larger: then the desktop's,
    // and the whole layout grows with it.
    QFont font(QStringLiteral("Arial"));
    // The design is drawn at 11 pixels. If the desktop font is, say, 14 pixels and that exceeds
    // kLargeFontPixels, g_scale becomes 14/11 ≈ 1.27; otherwise it stays 1.0.
    font.setPixelSize(11);
    const int desktopPixels = QFontInfo(QApplication::font()).pixelSize();
    g_scale = desktopPixels > kLargeFontPixels ? double(desktopPixels) / 11.0 : 1.0;
    // g_scale must be settled here, before the first call to scaled(), because every placement
    // below depends on it.
    setFont(g_scale > 1.0 ? QApplication::font() : font);

    // The controls stand on a page in a scroll area: a window made smaller
    // than the page (a small screen) scrolls to every control, and a larger
    // one gives the list and the boxes the room.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget lets the page follow a viewport larger than its minimum, while the
    // minimum size makes a smaller viewport scroll.
    m_scroll->setWidgetResizable(true);
    // The page has no parent until setWidget hands it to the scroll area, which then owns it.
    m_page = new QWidget;
    m_page->setMinimumSize(scaled(kDesignWidth), scaled(kDesignHeight));
    m_scroll->setWidget(m_page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    // DesignSize already includes g_scale, so a large font also opens a larger window.
    resize(DesignSize());

    // Left column: the file list, its buttons and the password option.
    buildFileList();
    buildPasswordOption();
    // Right column: options, speech controls and the conversion.
    buildConversionOptions();
    buildSaveOption();
    buildVolumeControl();
    buildSpeedOfSpeech();
    // The pause button sits directly on the page, between the speed and voice frames, rather than
    // inside a frame.
    PushButton9 = button(m_page, QStringLiteral("Pause Between Options"), 8040, 5670, 7800, 405);
    buildVoiceUsed();
    buildConversion();
    // Records the geometry of every control on the page as it was built. This must come after all
    // build steps, because relayout always starts from these records.
    for (QWidget* w : m_page->findChildren<QWidget*>()) m_design.insert(w, w->geometry());
    // The page's events, its resizes among them, now reach this window's eventFilter first.
    m_page->installEventFilter(this);
}

// Valid only after build has set g_scale; before that it gives the unscaled design size.
QSize Form1::DesignSize() {
    return {scaled(kDesignWidth), scaled(kDesignHeight)};
}

// The room beyond the design goes to the list (two thirds of the width and
// all the height) and to the right column's boxes, sliders and bar (a
// third of the width); the buttons under the list and the conversion's row
// move down with the list's foot.
void Form1::relayout() {
    // Only growth counts: a page smaller than the design gives 0 here and the scroll area shows
    // the rest.
    const int dx = std::max(0, m_page->width() - scaled(kDesignWidth));
    const int dy = std::max(0, m_page->height() - scaled(kDesignHeight));
    // For example, dx = 100 gives right = 33 and left = 67. PushButton1 then grows by 33, while
    // PushButton4 moves right by 33 and grows by 34, so the two halves together fill the list's
    // new width.
    const int right = dx / 3;
    const int left = dx - right;
    // Every call starts from the recorded design rectangle, not the current one, so repeated
    // resizes do not add up.
    auto set = [&](QWidget* w, int moveX, int growX, int moveY, int growY) {
        const QRect d = m_design.value(w);
        w->setGeometry(d.x() + moveX, d.y() + moveY, d.width() + growX, d.height() + growY);
    };
    set(ListView1, 0, left, 0, dy);
    set(PushButton1, 0, left / 2, dy, 0);
    set(PushButton3, 0, left / 2, dy, 0);
    set(PushButton4, left / 2, left - left / 2, dy, 0);
    set(PushButton5, left / 2, left - left / 2, dy, 0);
    set(Frame8, 0, left, dy, 0);
    // The right column's frames and the pause button move right by the list's growth and widen by
    // the right column's share.
    for (QWidget* w : {static_cast<QWidget*>(Frame3), static_cast<QWidget*>(Frame7),
                       static_cast<QWidget*>(Frame1), static_cast<QWidget*>(Frame4),
                       static_cast<QWidget*>(PushButton9), static_cast<QWidget*>(Frame2)})
        set(w, left, right, 0, 0);
    set(PushButton2, left, right, dy, 0);
    set(PushButton12, left + right, 0, dy, 0);
    set(ProgressBar1, left, right, dy, 0);
    set(PushButton11, left + right, 0, dy, 0);
    // Inside the right column's frames.
    for (QWidget* w : {static_cast<QWidget*>(Frame5), static_cast<QWidget*>(Text1),
                       static_cast<QWidget*>(Slider1), static_cast<QWidget*>(lblVolume),
                       static_cast<QWidget*>(Slider2), static_cast<QWidget*>(lblSpeed),
                       static_cast<QWidget*>(Combo1)})
        set(w, 0, right, 0, 0);
    // Controls at the right edge of their frames only move, keeping their size, so they stay at
    // the edge of the widened frame.
    for (QWidget* w : {static_cast<QWidget*>(PushButton7), static_cast<QWidget*>(Label3),
                       static_cast<QWidget*>(PushButton14), static_cast<QWidget*>(Label5),
                       static_cast<QWidget*>(PushButton8), static_cast<QWidget*>(PushButton6),
                       static_cast<QWidget*>(PushButton10)})
        set(w, right, 0, 0, 0);
}

// The geometry is stored as Base64 text. An empty or unreadable entry decodes to nothing and is
// skipped. FitOnScreen then pulls a window restored for another screen layout back into view.
void Form1::restoreWindowPlace() {
    const QByteArray stored =
        QByteArray::fromBase64(m_settings.read(keys::kWindowGeometry).toLatin1());
    if (!stored.isEmpty()) restoreGeometry(stored);
    FitOnScreen(*this);
}

void Form1::storeWindowPlace() {
    // Stored on every close attempt, see closeEvent.
    m_settings.write(keys::kWindowGeometry, QString::fromLatin1(saveGeometry().toBase64()));
}

// Uses the window's own screen, falling back to the primary screen; with neither it leaves the
// window alone.
void FitOnScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    // The frame's own edges count too, where the desktop tells them.
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    // At least 1 pixel each way, so resize never gets an empty or negative size.
    const QSize most(std::max(1, room.width() - frame.width()),
                     std::max(1, room.height() - frame.height()));
    // boundedTo shrinks only the dimension that is too large and keeps the other one.
    if (window.width() > most.width() || window.height() > most.height())
        window.resize(window.size().boundedTo(most));
    QRect placed = window.frameGeometry();
    // The upper bound is raised to the lower one when the window is still wider or taller than the
    // room, because std::clamp needs lo <= hi. For example, with a room from 0 to 1919, a width of
    // 800 and a left edge of 1500, the left edge becomes 1120.
    if (!room.contains(placed)) {
        placed.moveLeft(std::clamp(placed.left(), room.left(),
                                   std::max(room.left(), room.right() - placed.width() + 1)));
        placed.moveTop(std::clamp(placed.top(), room.top(),
                                  std::max(room.top(), room.bottom() - placed.height() + 1)));
        window.move(placed.topLeft());
    }
}

void Form1::buildFileList() {
    // m_list owns the list wrapper, while Qt owns the list control through the page; ListView1 is
    // a plain pointer to that control.
    m_list = std::make_unique<FileListView>(m_page);
    ListView1 = m_list->control();
    place(ListView1, 120, 120, 7800, 6120);
    PushButton1 = button(m_page, QStringLiteral("Add PDF File(s)"), 120, 6360, 3840, 405);
    PushButton4 =
        button(m_page, QStringLiteral("Add All PDF File(s) In Folder"), 4080, 6360, 3840, 405);
    PushButton3 = button(m_page, QStringLiteral("Clear List"), 120, 6855, 3840, 405);
    PushButton5 =
        button(m_page, QStringLiteral("Load Sample/Example Files"), 4080, 6855, 3840, 405);
}

void Form1::buildPasswordOption() {
    Frame8 = frame(m_page, QStringLiteral("Password Option"), 120, 7310, 7800, 735);
    // Coordinates inside a frame are relative to the frame, not to the page.
    Check1 = new QCheckBox(kPasswordOptionCaption, Frame8);
    place(Check1, 240, 300, 6015, 255);
}

void Form1::buildConversionOptions() {
    Frame3 = frame(m_page, QStringLiteral("Conversion Options"), 8040, 45, 7800, 1610);
    // Option1 and Option2 share Frame3 as their parent, so Qt makes them one exclusive pair;
    // Option3 and Option4 in Frame7 form the other pair.
    Option1 = new QRadioButton(QStringLiteral("Convert each PDF to one MP3 file"), Frame3);
    // Five rows share the frame: the two modes, the clean-up, OCR, and the
    // voice per language beside the file per chapter.
    place(Option1, 240, 210, 4815, 255);
    Option2 = new QRadioButton(QStringLiteral("Convert all PDFs to one MP3 file"), Frame3);
    place(Option2, 240, 480, 5655, 255);
    Check2 = new QCheckBox(QStringLiteral("Clean up page headers, footers and numbers"), Frame3);
    Check2->setToolTip(QStringLiteral(
        "Leave out the running headers, footers and page numbers that repeat on the pages, and "
        "let sentences flow across page breaks."));
    place(Check2, 240, 750, 6015, 255);
    Check3 = new QCheckBox(QStringLiteral("Read scanned pages with OCR"), Frame3);
    Check3->setToolTip(QStringLiteral(
        "Read pages that are only an image (a scan) with text recognition (tesseract), in the "
        "PDF's language. This takes longer than reading text."));
    place(Check3, 240, 1020, 6015, 255);
    Check4 = new QCheckBox(QStringLiteral("Read each PDF in its own language"), Frame3);
    Check4->setToolTip(QStringLiteral(
        "Read a PDF in another language than the chosen voice's with a voice of its language: "
        "the one you chose last for that language, else the language's own. Its scanned pages "
        "are read in its language too."));
    place(Check4, 240, 1290, 3690, 255);
    Check5 = new QCheckBox(QStringLiteral("Make one MP3 per chapter"), Frame3);
    Check5->setToolTip(QStringLiteral(
        "Make a folder named after the PDF (or Joined) with an MP3 for each chapter of the PDF's "
        "outline (for each PDF when all become one), for players that skip chapter marks."));
    place(Check5, 4050, 1290, 3630, 255);
    // Set before connectHandlers runs, so this default stores nothing and calls no handler.
    Option1->setChecked(true);
}

void Form1::buildSaveOption() {
    // Shorter than the others by the OCR row above it; its rows sit closer.
    Frame7 = frame(m_page, QStringLiteral("Save Option"), 8040, 1700, 7800, 1545);
    Option3 = new QRadioButton(QStringLiteral("Save results to this folder:"), Frame7);
    place(Option3, 240, 240, 3615, 255);
    Frame5 = frame(Frame7, QString(), 480, 420, 6840, 810);
    Text1 = new QLineEdit(Frame5);
    place(Text1, 240, 300, 5670, 345);
    PushButton7 = button(Frame5, QStringLiteral("..."), 6000, 300, 600, 345);
    Option4 = new QRadioButton(QStringLiteral("Save results in folder of original file"), Frame7);
    place(Option4, 240, 1250, 3615, 255);
    // A default, like Option1's; Form_Load replaces it with the stored choice.
    Option3->setChecked(true);
}

void Form1::buildVolumeControl() {
    Frame1 = frame(m_page, QStringLiteral("Volume Control"), 8040, 3300, 7800, 1110);
    Slider1 = new QSlider(Qt::Horizontal, Frame1);
    place(Slider1, 120, 315, 7575, 315);
    // The range comes from the setting's own limits, so setSliderValue refuses a stored value
    // outside it.
    Slider1->setRange(keys::kVolumeLevel.minimum, keys::kVolumeLevel.maximum);
    Slider1->setSingleStep(1);
    Slider1->setPageStep(5);
    Slider1->setTickPosition(QSlider::TicksBelow);
    Slider1->setTickInterval(5);
    // A slider's change is its value after the user lets go, not every step
    // of the drag: each change is stored and may be refused with a message.
    Slider1->setTracking(false);
    Label2 = label(Frame1, QStringLiteral("Min."), 150, 720, 375, 195);
    // Stays empty until Form_Load writes the caption followed by the value.
    lblVolume = label(Frame1, QString(), 705, 720, 6315, 195, Qt::AlignCenter);
    Label3 = label(Frame1, QStringLiteral("Max."), 7200, 720, 405, 225,
                   Qt::AlignRight | Qt::AlignVCenter);
}

void Form1::buildSpeedOfSpeech() {
    Frame4 = frame(m_page, QStringLiteral("Speed of Speech"), 8040, 4470, 7800, 1080);
    Slider2 = new QSlider(Qt::Horizontal, Frame4);
    place(Slider2, 120, 270, 5955, 315);
    Slider2->setRange(keys::kSpeechRate.minimum, keys::kSpeechRate.maximum);
    Slider2->setSingleStep(1);
    Slider2->setPageStep(5);
    Slider2->setTickPosition(QSlider::TicksBelow);
    Slider2->setTickInterval(1);
    Slider2->setTracking(false);  // as Slider1's
    PushButton14 = button(Frame4, QStringLiteral("Test Speed"), 6120, 270, 1440, 345);
    Label6 = label(Frame4, QStringLiteral("Slow"), 225, 720, 615, 255);
    lblSpeed = label(Frame4, QString(), 900, 720, 4515, 195, Qt::AlignCenter);
    Label5 = label(Frame4, QStringLiteral("Fast"), 5640, 720, 480, 225,
                   Qt::AlignRight | Qt::AlignVCenter);
}

void Form1::buildVoiceUsed() {
    Frame2 = frame(m_page, QStringLiteral("Voice Used"), 8040, 6150, 7800, 810);
    // Combo1 is a VoiceBox; ComboVoiceList fills it in Form_Load.
    Combo1 = new VoiceBox(Frame2);
    place(Combo1, 240, 300, 3000, 345);
    PushButton8 = button(Frame2, QStringLiteral("Refresh List"), 3360, 300, 1440, 345);
    PushButton6 = button(Frame2, QStringLiteral("Add Voices"), 4920, 300, 1320, 345);
    PushButton10 = button(Frame2, QStringLiteral("Add Lang"), 6360, 300, 1200, 345);
}

void Form1::buildConversion() {
    PushButton2 = button(m_page, QStringLiteral("Start Converting"), 8040, 7080, 6240, 405);
    // Beside "Start Converting", and only live while a batch runs.
    PushButton12 = button(m_page, QStringLiteral("Stop"), 14400, 7080, 1440, 405);
    // Enabled only by a batch that actually started, and disabled again on a stop or when the
    // batch ends.
    PushButton12->setEnabled(false);
    // m_bar owns the progress wrapper; ProgressBar1 is its control, used for placement, tool tips
    // and relayout.
    m_bar = std::make_unique<ProgressBarView>(m_page);
    ProgressBar1 = m_bar->control();
    place(ProgressBar1, 8040, 7600, 7320, 405);
    PushButton11 = button(m_page, QStringLiteral("?"), 15480, 7600, 360, 405);
}

void Form1::connectHandlers() {
    // Both options of a pair call the same handler, and only for the one that turns on, so a
    // switch between them runs it once even though both emit toggled.
    connect(Option1, &QRadioButton::toggled, this, [this](bool on) {
        if (on) Option1_Click();
    });
    connect(Option2, &QRadioButton::toggled, this, [this](bool on) {
        if (on) Option1_Click();
    });
    connect(Option3, &QRadioButton::toggled, this, [this](bool on) {
        if (on) Option3_Click();
    });
    connect(Option4, &QRadioButton::toggled, this, [this](bool on) {
        if (on) Option3_Click();
    });
    // stateChanged also reports the partly checked state, which Check1_Click stores as 2.
    connect(Check1, &QCheckBox::stateChanged, this, [this] { Check1_Click(); });
    connect(Check2, &QCheckBox::toggled, this, [this] { Check2_Click(); });
    connect(Check3, &QCheckBox::toggled, this, [this] { Check3_Click(); });
    connect(Check4, &QCheckBox::toggled, this, [this] { Check4_Click(); });
    connect(Check5, &QCheckBox::toggled, this, [this] { Check5_Click(); });
    // Also fires when the code calls setText (Form_Load, PushButton7_Click), so those paths store
    // the folder again and refresh the marks.
    connect(Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    connect(PushButton7, &QPushButton::clicked, this, [this] { PushButton7_Click(); });

    // With tracking off this fires when the user lets go, and also on each setValue call, the
    // start-up one included.
    connect(Slider1, &QSlider::valueChanged, this, [this] { Slider1_Change(); });
    connect(Slider2, &QSlider::valueChanged, this, [this] { Slider2_Change(); });
    connect(PushButton14, &QPushButton::clicked, this, [this] { PushButton14_Click(); });
    connect(PushButton6, &QPushButton::clicked, this, [this] { PushButton6_Click(); });
    connect(PushButton10, &QPushButton::clicked, this, [this] { PushButton10_Click(); });
    connect(PushButton8, &QPushButton::clicked, this, [this] { PushButton8_Click(); });
    // Only the user's choice is stored, not the list's own changes while it is filled.
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });

    connect(PushButton1, &QPushButton::clicked, this, [this] { PushButton1_Click(); });
    connect(PushButton4, &QPushButton::clicked, this, [this] { PushButton4_Click(); });
    connect(PushButton5, &QPushButton::clicked, this, [this] { PushButton5_Click(); });
    connect(PushButton3, &QPushButton::clicked, this, [this] { PushButton3_Click(); });
    // Rows are numbered from 1. A press on an item that is not a top-level row gives index -1,
    // which becomes 0, meaning no row.
    connect(ListView1, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* pressed) {
        ListView1_ItemClick(ListView1->indexOfTopLevelItem(pressed) + 1);
    });
    // Mouse events over the rows reach this window's eventFilter before the list handles them.
    ListView1->viewport()->installEventFilter(this);

    connect(PushButton2, &QPushButton::clicked, this, [this] { PushButton2_Click(); });
    connect(PushButton12, &QPushButton::clicked, this, [this] { PushButton12_Click(); });
    // The window-wide shortcut works whichever child has the focus; it clicks Stop only while Stop
    // is enabled.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (PushButton12->isEnabled()) PushButton12->click();
    });
    ListView1->installEventFilter(this);
    connect(PushButton9, &QPushButton::clicked, this, [this] { PushButton9_Click(); });
    connect(PushButton11, &QPushButton::clicked, this, [this] { PushButton11_Click(); });
}

// The window and its frames show the arrow, the buttons the hand; other
// controls have no say (they do not track the mouse, so moves over them
// change nothing). "Test Speed" is left out on purpose: over it the pointer
// keeps whatever it showed last.
void Form1::watchHover() {
    // Only the widgets listed here change the pointer when hovered.
    m_pointer.watchHover({this,        m_page,      Frame1,      Frame2,       Frame3,
                          Frame4,      Frame5,      Frame7,      Frame8,       PushButton1,
                          PushButton2, PushButton3, PushButton4, PushButton5,  PushButton6,
                          PushButton7, PushButton8, PushButton9, PushButton10, PushButton11});
}

bool Form1::eachPdfMode() const {
    return Option1->isChecked();
}
bool Form1::allPdfsMode() const {
    return Option2->isChecked();
}
bool Form1::saveToFolder() const {
    return Option3->isChecked();
}
bool Form1::saveBesideSource() const {
    return Option4->isChecked();
}
QString Form1::outputFolder() const {
    return Text1->text();
}
// Only the fully checked state asks for a password; the partly checked state counts as not asking.
bool Form1::askPassword() const {
    return Check1->checkState() == Qt::Checked;
}

// The voice is the combo's index, not its text, followed by the volume and the rate.
VoiceSettings Form1::voiceSettings() const {
    return VoiceSettings{Combo1->currentIndex(), Slider1->value(), Slider2->value()};
}

// Starts from the stored request and overrides what the window shows. Sources follow the list's
// row order, and a path listed twice is sent twice.
BatchRequest Form1::conversionRequest() const {
    BatchRequest r = StoredRequest(m_settings);
    for (int row = 1; row <= m_list->count(); ++row) r.sources << m_list->text(row);
    r.eachPdf = eachPdfMode();
    r.allPdfs = allPdfsMode();
    r.target = {saveToFolder(), saveBesideSource(), outputFolder()};
    r.askPassword = askPassword();
    r.voice = voiceSettings();
    r.voicePerLanguage = Check4->isChecked();
    r.splitChapters = Check5->isChecked();
    return r;
}

// ---- Start-up ----

bool Form1::Form_Load() {
    // The numbers label the steps for error reports; several steps share a number.
    StepRunner run(m_dialogs, kModule, QStringLiteral("Form_Load"));
    run.step(1, [&] { ApplySkin(); });
    run.step(2, [&] {
        // The custom hand is used only if the cursor file is present in the app data folder.
        if (PathExists(AppDataFolder() + QStringLiteral("/HAND-M.CUR")))
            m_pointer.setCustomCursor(HandCursor());
    });
    run.step(3, [&] { VisitHomePageAtRandom(); });
    run.step(4, [&] {
        // The samples are recorded only while no snapshot is stored, so this happens once per
        // settings store.
        if (m_settings.read(keys::kSnapshot).isEmpty()) RecordSamples(m_settings, AppDataFolder());
    });
    // Clears any leftover output.wav from an earlier run.
    run.step(5, [&] { RemoveFile(AppDataFolder() + QStringLiteral("/output.wav")); });
    run.step(6, [&] { restoreWindowPlace(); });
    run.step(6, [&] {
        setWindowTitle(kProductName);
        setWindowIcon(ApplicationIcon());
        SetApplicationTitle();
    });
    run.step(6, [&] {
        if (const QString problem = m_settings.readProblem(); !problem.isEmpty())
            m_dialogs.message(problem, MessageButtons::Ok, MessageIcon::Exclamation);
    });
    // The steps below need a voice list: without one Form_Load stops and returns false, leaving
    // the sliders, folder and options at their built defaults.
    bool voices = false;
    run.step(7, [&] {
        ComboVoiceList list(Combo1);
        voices = FillVoiceList(list, false, m_engine, m_settings, m_dialogs);
    });
    if (!voices) return false;
    // A stored value outside the slider's range throws AppError instead of being clamped.
    run.step(8, [&] { setSliderValue(Slider1, m_settings.readNumber(keys::kVolumeLevel)); });
    run.step(8, [&] { setSliderValue(Slider2, m_settings.readNumber(keys::kSpeechRate)); });
    run.step(9, [&] { lblVolume->setText(kVolumeCaption + QString::number(Slider1->value())); });
    run.step(9, [&] { lblSpeed->setText(kSpeedCaption + QString::number(Slider2->value())); });
    run.step(10, [&] { Text1->setText(m_settings.read(keys::kOutputFolder)); });
    run.step(11, [&] {
        // A true value ends up calling Option1_Click, which stores both options of the pair and
        // refreshes the marks.
        setOptionValue(Option1, m_settings.readBool(keys::kOption1), &Form1::Option1_Click);
    });
    run.step(11, [&] {
        setOptionValue(Option2, m_settings.readBool(keys::kOption2), &Form1::Option1_Click);
    });
    run.step(12, [&] {
        // The headers and column widths are set here, after the settings, not when the list is
        // built.
        ListView1->setHeaderLabels({kListColumnHeader, kStatusColumnHeader});
        ListView1->setColumnWidth(0, Twips(5400));
        ListView1->setColumnWidth(1, Twips(2200));
    });
    run.step(13, [&] {
        setOptionValue(Option3, m_settings.readBool(keys::kOption3), &Form1::Option3_Click);
    });
    run.step(13, [&] {
        setOptionValue(Option4, m_settings.readBool(keys::kOption4), &Form1::Option3_Click);
    });
    // Frame5 follows whichever save option is left selected, including the built default when
    // neither stored value is true.
    run.step(14, [&] { Frame5->setEnabled(Option3->isChecked()); });
    // The tools come from the system's packages: say at once which are missing.
    run.step(15, [&] {
        const QString missing = MissingToolsMessage();
        if (!missing.isEmpty())
            m_dialogs.message(missing, MessageButtons::Ok, MessageIcon::Exclamation);
    });
    run.step(16, [&] {
        // Prepared only when pdftotext is installed; a missing tool was already reported in step
        // 15.
        if (!InstalledToolPath(Tool::Pdftotext).isEmpty()) PrepareTool(Tool::Pdftotext);
    });
    // Check1's stored state is a number that setCheckValue maps back to a check state.
    run.step(17, [&] { setCheckValue(m_settings.readInt16(keys::kCheck1)); });
    run.step(18, [&] {
        // The blocker keeps Check2_Click from writing back the value that was just read.
        const QSignalBlocker quiet(Check2);
        Check2->setChecked(StoredCleanUp(m_settings));
    });
    run.step(19, [&] {
        const QSignalBlocker quiet(Check3);
        Check3->setChecked(StoredOcr(m_settings));
    });
    run.step(20, [&] {
        const QSignalBlocker quiet(Check4);
        Check4->setChecked(StoredBool(m_settings, keys::kVoicePerLanguage));
    });
    run.step(21, [&] {
        const QSignalBlocker quiet(Check5);
        Check5->setChecked(StoredBool(m_settings, keys::kSplitChapters));
    });
    return true;
}

// Bounds are inclusive; for example, a range of 0 to 100 accepts both 0 and 100.
void Form1::setSliderValue(QSlider* slider, int value) {
    if (value < slider->minimum() || value > slider->maximum())
        throw AppError(QStringLiteral("Invalid property value"));
    slider->setValue(value);
}

// Selecting an option raises its click; an option that is selected already
// raises it too, as a user's click on it would store the pair again.
void Form1::setOptionValue(QRadioButton* option, bool value, void (Form1::*click)()) {
    // With `value` false nothing is stored and no click runs.
    if (!value) {
        // The selected option of a group stays selected until another is.
        option->setChecked(false);
        return;
    }
    if (option->isChecked())
        (this->*click)();
    else
        option->setChecked(true);
}

// The reverse of Check1_Click's mapping: 0 unchecked, 1 checked, 2 partly checked; any other
// number throws.
void Form1::setCheckValue(int value) {
    switch (value) {
        case 0:
            Check1->setCheckState(Qt::Unchecked);
            break;
        case 1:
            Check1->setCheckState(Qt::Checked);
            break;
        case 2:
            Check1->setCheckState(Qt::PartiallyChecked);
            break;
        default:
            throw AppError(QStringLiteral("Invalid property value"));
    }
}

void Form1::ApplySkin() {
    // The skin counts only if the file exists and its name does not start with a dot.
    const QString skin = AppDataFolder() + QStringLiteral("/x/o.cjs");
    if (!IsExistingFile(skin) || GetFileName(skin).startsWith(u'.')) return;
    // There is no skin engine here: the skin's share is the face colour.
    ApplyFaceColour(this);
}

void Form1::VisitHomePageAtRandom() {
    // For r in [0, 1), drawn runs from 1 to 100. For example, r = 0.0612 gives floor(6.12) + 1 =
    // 7, which opens the page, so one draw in a hundred does.
    const double r = m_random ? m_random() : timerSeededRandom();
    const int drawn = int(std::floor(r * 100)) + 1;
    // Nobody asked for the page: a desktop without a browser is no news.
    if (drawn == 7) m_dialogs.launchUrl(QUrl(kHomePage));
}

// ---- Output and conversion options ----

void Form1::Option1_Click() {
    // Both members of the pair are stored, since either may be the one turned on. The marks are
    // refreshed because the joined mode gives no per-file MP3.
    m_settings.writeBool(keys::kOption1, Option1->isChecked());
    m_settings.writeBool(keys::kOption2, Option2->isChecked());
    markReplacements();
}

void Form1::Option3_Click() {
    m_settings.writeBool(keys::kOption3, Option3->isChecked());
    m_settings.writeBool(keys::kOption4, Option4->isChecked());
    // The folder box and its browse button are usable only when saving to a chosen folder.
    Frame5->setEnabled(Option3->isChecked());
    markReplacements();
}

void Form1::Check1_Click() {
    // Check1's state is stored as 0, 1 or 2, the numbers setCheckValue reads back.
    int value = 0;
    switch (Check1->checkState()) {
        case Qt::Unchecked:
            value = 0;
            break;
        case Qt::Checked:
            value = 1;
            break;
        case Qt::PartiallyChecked:
            value = 2;
            break;
    }
    m_settings.write(keys::kCheck1, value);
}

void Form1::Check2_Click() {
    m_settings.writeBool(keys::kCleanup, Check2->isChecked());
}

void Form1::Check3_Click() {
    m_settings.writeBool(keys::kOcr, Check3->isChecked());
}

void Form1::Check4_Click() {
    m_settings.writeBool(keys::kVoicePerLanguage, Check4->isChecked());
}

void Form1::Check5_Click() {
    m_settings.writeBool(keys::kSplitChapters, Check5->isChecked());
    markReplacements();
}

// Runs on every keystroke, storing the partial text and recomputing the marks for it.
void Form1::Text1_Change() {
    m_settings.write(keys::kOutputFolder, Text1->text());
    markReplacements();
}

void Form1::PushButton7_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton7_Click"));
    // start is where the dialog opens and chosen is the folder picked, empty when the dialog is
    // cancelled.
    QString start;
    QString chosen;
    // The dialog opens where the MP3s go now, else where it was used last.
    run.step(1, [&] {
        start = IsFolder(Text1->text()) ? Text1->text() : m_settings.read(keys::kLastFolderDot);
    });
    run.step(2, [&] { chosen = m_dialogs.browseForFolder(kFolderBrowserTitle, start); });
    // A cancelled dialog leaves both the stored last folder and Text1 unchanged.
    if (chosen.isEmpty()) return;
    run.step(4, [&] { m_settings.write(keys::kLastFolderDot, chosen); });
    // The separator is added only when missing, so "C:\out" and "C:\out\" both become "C:\out\".
    // setText then runs Text1_Change, which stores the folder.
    run.step(5,
             [&] { Text1->setText(chosen.endsWith(kSeparator) ? chosen : chosen + kSeparator); });
}

// ---- The rest of the window ----

void Form1::PushButton2_Click() {
    // A second click while a conversion runs does nothing.
    if (m_saveInProgress) return;
    // The steps in this click, and the result messages shown later in conversionEnded, report as
    // PushButton2_Click.
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton2_Click"));
    run.step(1, [&] {
        // Set first, so that markReplacements does nothing while the rows are marked and the job
        // is made.
        m_saveInProgress = true;
        // Marks each row with its number now, so a status sent for row N reaches that file even
        // after the list is reordered.
        m_list->markRowsForConversion();
        // The job is a child of this window; conversionEnded takes it out of m_job and deletes it
        // later.
        m_job = new ConversionJob(conversionRequest(), m_engine, &m_dialogs, this);
        connect(m_job, &ConversionJob::rowStatus, this,
                [this](int row, const FileStatus& status) { showFileStatus(row, status); });
        connect(m_job, &ConversionJob::progressValue, this,
                [this](double value) { m_bar->setValue(value); });
        connect(m_job, &ConversionJob::progressText, this,
                [this](const QString& text) { m_bar->setText(text); });
        connect(m_job, &ConversionJob::errorReport, this,
                [this](const QString& module, const QString& procedure, int line,
                       const QString& description) {
                    ErrorReport(m_dialogs, description, module, procedure, line);
                });
        connect(m_job, &ConversionJob::message, this,
                [this](const QString& text) { m_dialogs.message(text); });
        connect(m_job, &ConversionJob::finished, this,
                [this](const BatchResult& result) { conversionEnded(result); });
        m_job->start();
    });
    // Only a job that was never made clears the flag here; a job that exists but is not running
    // leaves m_saveInProgress as it is.
    if (!m_job || !m_job->isRunning()) {
        if (!m_job) m_saveInProgress = false;
        return;
    }
    // From here the batch is running: busy pointer, Stop enabled, elapsed clock started and title
    // refreshed every 500 ms.
    m_pointer.setBusy(true);
    PushButton12->setEnabled(true);
    m_batchClock.start();
    m_titleTimer->start();
}

void Form1::conversionEnded(const BatchResult& result) {
    // m_job is cleared before anything else, so Stop and the title refresh no longer see this job.
    // deleteLater is used because this runs inside one of the job's own signals.
    ConversionJob* job = std::exchange(m_job, nullptr);
    if (job) job->deleteLater();
    m_titleTimer->stop();
    ProgressBar1->setToolTip(QString());
    PushButton12->setEnabled(false);
    setWindowTitle(kProductName);
    if (m_pointer.isBusy()) m_pointer.setBusy(false);
    // A stop asked for this conversion must not stop the next one.
    if (StopSignal() == 0) ClearStopRequest();
    // m_closing is set only by closeEvent while a job was running.
    if (m_closing) {
        // The window was closed meanwhile: it closes now, asking nothing.
        m_saveInProgress = false;
        // m_job is null now, so this close goes through to Form_QueryUnload; conversionFinished is
        // not emitted on this path.
        close();
        return;
    }
    // Reports under the start button's name, since the result belongs to that click.
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton2_Click"));
    if (result.ran)
        run.step(6, [&] {
            const QString text = result.stopped ? StoppedMessage(result) : DoneMessage(result);
            batchEnded(text);
            // With no MP3 made there is nothing to open; otherwise the folder offered is the first
            // made MP3's.
            if (result.made.isEmpty()) {
                m_dialogs.message(text);
                return;
            }
            if (m_dialogs.message(text, MessageButtons::OkOpenFolder) == MessageAnswer::OpenFolder)
                m_dialogs.openUrl(UrlOfPath(GetFolderPart(result.made.first())));
        });
    m_saveInProgress = false;
    // Emitted only after m_saveInProgress is cleared, so whoever receives it can start another
    // batch.
    emit conversionFinished(result);
}

void Form1::PushButton12_Click() {
    // Stop is disabled at once, so only one stop is sent per batch.
    if (!m_saveInProgress || !m_job) return;
    PushButton12->setEnabled(false);
    m_job->stop();
}

void Form1::showBatchTitle() {
    if (!m_saveInProgress) return;
    // Elapsed time in seconds, turned back into milliseconds for DurationText; for example, 61500
    // ms gives 61.5, then 61500 again.
    const double elapsed = m_batchClock.elapsed() / 1000.0;
    setWindowTitle(BatchTitle(m_bar->value(), m_job ? m_job->secondsLeft() : std::nullopt));
    ProgressBar1->setToolTip(QStringLiteral("%1 so far").arg(DurationText(qint64(elapsed * 1000))));
}

// row is the mark given at the start, and rowMarked returns 0 when that row has been removed
// since. The MP3 is kept only for a finished file.
void Form1::showFileStatus(int row, const FileStatus& status) {
    // The list may have changed meanwhile: the row goes by its mark.
    if (const int shown = m_list->rowMarked(row))
        m_list->setStatus(shown, FileStatusText(status),
                          status.state == FileStatus::State::Done ? status.output : QString());
}

void Form1::batchEnded(const QString& summary) {
    // The desktop notice appears only when the user is looking elsewhere.
    if (isActiveWindow()) return;
    // The first line says how it ended; the rest would be too long for a notice.
    NotifyDesktop(kProductName, summary.section(QStringLiteral("\r\n"), 0, 0));
}

// Does nothing while a batch runs, so the batch's statuses are not overwritten, and nothing before
// the list exists.
void Form1::markReplacements() {
    if (m_saveInProgress || !m_list) return;
    const SaveTarget target{saveToFolder(), saveBesideSource(), outputFolder()};
    const QString willReplace = FileStatusText({FileStatus::State::WillReplace});
    const bool joined = allPdfsMode();
    for (int row = 1; row <= m_list->count(); ++row) {
        const QString status = m_list->status(row);
        // A row the last batch told about keeps its news.
        if (!status.isEmpty() && status != willReplace) continue;
        // All PDFs joined into one MP3 give no MP3 per row, so such rows get no mark.
        QString mp3 = joined ? QString() : OutputMp3ForSource(m_list->text(row), target);
        // One MP3 per chapter goes into a folder; a PDF without chapters still makes its MP3.
        const QString folder = ChapterFolderFor(mp3);
        // A chapter split counts only when the option is on and the folder already exists. For
        // example, with the option on and no folder, the single MP3 is checked instead.
        const bool split = Check5->isChecked() && !mp3.isEmpty() && IsFolder(folder);
        if (split) mp3 = folder;
        // Marked when the chapter folder exists or the single MP3 is an existing file.
        const bool replaces = !mp3.isEmpty() && (split || IsExistingFile(mp3));
        // Either the mark together with what it would replace, or a cleared status and tool tip.
        m_list->setStatus(row, replaces ? willReplace : QString(), replaces ? mp3 : QString());
    }
}

void Form1::PushButton9_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton9_Click"));
    run.step(1, [&] {
        // Form2 is a child of this window, and this window stays hidden while Form2 is shown.
        auto* pauses = new Form2(m_settings, m_dialogs, this);
        // Over this window, which comes back where it was.
        pauses->move(frameGeometry().center() - pauses->rect().center());
        FitOnScreen(*pauses);
        hide();
        pauses->show();
    });
}

void Form1::PushButton11_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton11_Click"));
    run.step(1, [&] { m_dialogs.message(MultitaskingMessage()); });
}

// ---- Shutdown ----

void Form1::Form_QueryUnload() {
    // Runs only on a close that goes through, see closeEvent.
    StepRunner run(m_dialogs, kModule, QStringLiteral("Form_QueryUnload"));
    // Only this process's copy: another running copy of the program keeps its own.
    run.step(1, [&] { RemoveToolCopy(Tool::Pdftotext); });
}

void Form1::keyPressEvent(QKeyEvent* event) {
    // Handles Escape the same way as the shortcut: it clicks Stop only while Stop is enabled, and
    // passes any other key on.
    if (event->key() == Qt::Key_Escape && PushButton12->isEnabled()) {
        PushButton12->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Form1::closeEvent(QCloseEvent* event) {
    // Stored before the check, so the place is saved even on a close that is deferred.
    storeWindowPlace();
    if (m_job && m_job->isRunning()) {
        // Nothing is asked: the conversion ends (its children end, its
        // working files and unfinished MP3s go) and then the window closes.
        m_closing = true;
        event->ignore();
        // The settings are saved to storage before the window hides and the job is stopped.
        m_settings.sync();
        hide();
        // When the job ends, conversionEnded sees m_closing and closes the window again.
        m_job->stop();
        return;
    }
    // Reached when no job is running, including the second close that conversionEnded makes.
    Form_QueryUnload();
    event->accept();
}

}  // namespace lectorix
