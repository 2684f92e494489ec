/*
 * Builds the pause-settings window from a table of four options, each a framed slider with a value
 * label and a "?" help button, plus a Close button. Each slider change is written to the settings
 * store at once and echoed in its label by sliderChanged. activate reads the stored values back
 * into the sliders on first show and on each window activation. Closing puts the main window back
 * at the geometry taken at construction and shows it. An event filter on the window, its frames
 * and its buttons sets a hand cursor over buttons and an arrow elsewhere, unless a wait cursor is
 * set.
 */
#include "app/ui/Form2.h"

#include "app/ui/Appearance.h"
#include "core/ErrorReport.h"
#include "core/Settings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEnterEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace lectorix {

namespace {

const QString kForm2 = QStringLiteral("Form2");

// One row of the pause table: the texts for the frame, value label and help box, and the setting
// key that gives the slider its range and stored value.
struct PauseOption {
    const char* frameCaption;
    const SettingKey* key;
    const char* labelPrefix;
    const char* help;
    const char* sliderName;  // for screen readers, which do not read the frame's caption
    const char* helpName;
};

// The order matters: entry i becomes Frame i+1, Slider i+1 and PushButton i+2, and helpText(frame)
// reads entry frame-1, so helpText(2) gives the comma text.
constexpr std::array<PauseOption, 4> kPauseOptions{{
    {"Pause After Period Option", &keys::kPeriod,
     "Pause After Period = ", "This will pause after period, question mark, or exclamation point.",
     "Pause after periods", "About the pause after periods"},
    {"Pause After Comma Option", &keys::kComma, "Pause After Comma = ",
     "This will pause after comma.", "Pause after commas", "About the pause after commas"},
    {"Pause After Space Option", &keys::kSpace,
     "Pause After Space = ", "This will pause after each space between words.",
     "Pause between words", "About the pause between words"},
    {"Pause After Number Option", &keys::kNumber, "Pause After Number = ",
     "This will pause after number.", "Pause after digits", "About the pause after digits"},
}};

constexpr int kHelpButtonWidth = 32;
constexpr int kSliderMinimumWidth = 300;

}  // namespace

// The main window's geometry is taken here, once, so closing restores where it was when this
// window was built; with no main window m_mainPlace is an empty QRect, which closeEvent never
// applies.
Form2::Form2(SettingsStore& settings, Dialogs& dialogs, QWidget* mainWindow, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_settings(settings),
      m_dialogs(dialogs),
      m_mainWindow(mainWindow),
      m_mainPlace(mainWindow ? mainWindow->geometry() : QRect()),
      m_hand(Qt::ArrowCursor) {
    // Closing deletes this widget, so a pointer to it or to any of its controls must not be used
    // after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kForm2Caption);
    build();
    load();
}

QString Form2::helpText(int frame) {
    // std::array::at throws std::out_of_range for any frame outside 1 to 4.
    return QString::fromLatin1(kPauseOptions.at(frame - 1).help);
}

void Form2::build() {
    auto* layout = new QVBoxLayout(this);
    // The slider keys and the label texts are fixed; the names of the
    // controls follow the frame they sit in.
    const std::array<const char*, 4> noPauseNames{"Label2", "Label4", "Label6", "Label8"};
    const std::array<const char*, 4> threeNames{"Label3", "Label5", "Label1", "Label9"};
    const std::array<const char*, 4> valueNames{"lblPeriod", "lblComma", "lblSpace", "lblNumber"};
    // Each pass builds one frame, files it in m_pauses[i] and wires its slider and help button by
    // index.
    for (int i = 0; i < 4; ++i) {
        const PauseOption& option = kPauseOptions[size_t(i)];
        auto* frame = new QGroupBox(QString::fromLatin1(option.frameCaption), this);
        frame->setObjectName(QStringLiteral("Frame%1").arg(i + 1));
        auto* slider = new QSlider(Qt::Horizontal, frame);
        slider->setObjectName(QStringLiteral("Slider%1").arg(i + 1));
        // The key's minimum and maximum bound the slider; with a page step of 1, a click on the
        // track moves it one notch, as an arrow key does.
        slider->setRange(option.key->minimum, option.key->maximum);
        slider->setSingleStep(1);
        slider->setPageStep(1);
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setTickInterval(1);
        slider->setMinimumWidth(kSliderMinimumWidth);
        slider->setAccessibleName(QString::fromLatin1(option.sliderName));
        auto* help = new QPushButton(QStringLiteral("?"), frame);
        // The help buttons are named PushButton2 to PushButton5 because PushButton1 is the Close
        // button.
        help->setObjectName(QStringLiteral("PushButton%1").arg(i + 2));
        help->setFixedWidth(kHelpButtonWidth);
        help->setAccessibleName(QString::fromLatin1(option.helpName));
        auto* noPause = new QLabel(QStringLiteral("No pause"), frame);
        noPause->setObjectName(QString::fromLatin1(noPauseNames[size_t(i)]));
        auto* value = new QLabel(frame);
        value->setObjectName(QString::fromLatin1(valueNames[size_t(i)]));
        value->setAlignment(Qt::AlignCenter);
        auto* three = new QLabel(QStringLiteral("3"), frame);
        three->setObjectName(QString::fromLatin1(threeNames[size_t(i)]));
        three->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

        auto* grid = new QGridLayout(frame);
        // Row 0 holds the slider across three columns and the help button in the fourth; row 1
        // holds "No pause", the value and "3", and the stretch on column 1 keeps the value centred
        // between the two end labels.
        grid->addWidget(slider, 0, 0, 1, 3);
        grid->addWidget(help, 0, 3);
        grid->addWidget(noPause, 1, 0);
        grid->addWidget(value, 1, 1);
        grid->addWidget(three, 1, 2);
        grid->setColumnStretch(1, 1);
        layout->addWidget(frame, 1);

        m_pauses[size_t(i)] = {frame, slider,     value,
                               help,  option.key, QString::fromLatin1(option.labelPrefix)};
        // i is captured by value, so each slider and help button reports its own row.
        connect(slider, &QSlider::valueChanged, this, [this, i] { sliderChanged(i); });
        connect(help, &QPushButton::clicked, this, [this, i] { showHelp(i); });
    }
    PushButton1 = new QPushButton(QStringLiteral("Close"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    layout->addWidget(PushButton1);
    // Enter presses the button that has the focus, as Space does.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(true);
    // Close goes through close(), so it restores the main window just as the title bar and Escape
    // do.
    connect(PushButton1, &QPushButton::clicked, this, [this] {
        StepRunner run(m_dialogs, kForm2, QStringLiteral("PushButton1_Click"));
        run.step(1, [&] { close(); });
    });

    // The public control pointers alias the widgets held in m_pauses; both name the same objects.
    Frame1 = m_pauses[0].frame;
    Frame2 = m_pauses[1].frame;
    Frame3 = m_pauses[2].frame;
    Frame4 = m_pauses[3].frame;
    Slider1 = m_pauses[0].slider;
    Slider2 = m_pauses[1].slider;
    Slider3 = m_pauses[2].slider;
    Slider4 = m_pauses[3].slider;
    lblPeriod = m_pauses[0].label;
    lblComma = m_pauses[1].label;
    lblSpace = m_pauses[2].label;
    lblNumber = m_pauses[3].label;
    PushButton2 = m_pauses[0].help;
    PushButton3 = m_pauses[1].help;
    PushButton4 = m_pauses[2].help;
    PushButton5 = m_pauses[3].help;
    // Must come after the pointers above are set, since watchHover reads Frame1 to Frame4 and
    // PushButton1.
    watchHover();
}

// The hover rule needs moves over the window, its frames and its buttons.
void Form2::watchHover() {
    QList<QWidget*> watched{this, Frame1, Frame2, Frame3, Frame4, PushButton1};
    for (const Pause& pause : m_pauses) watched << pause.help;
    for (QWidget* w : watched) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
}

void Form2::load() {
    StepRunner run(m_dialogs, kForm2, QStringLiteral("Form_Load"));
    run.step(1, [&] { ApplyFaceColour(this); });
    run.step(2, [&] { setWindowIcon(QApplication::windowIcon()); });
    // Until this step succeeds, m_hand stays the arrow cursor set in the constructor.
    run.step(3, [&] { m_hand = HandCursor(); });
}

void Form2::activate() {
    for (const Pause& pause : m_pauses) {
        // QSlider clamps to its range and emits valueChanged only when the value differs, which
        // runs sliderChanged and writes the value back; so a stored value past the range is shown
        // and stored again as the nearest end.
        pause.slider->setValue(m_settings.readNumber(*pause.key));
        // Set here as well because an unchanged value emits no signal and would leave the label
        // empty on first load.
        pause.label->setText(pause.labelPrefix + QString::number(pause.slider->value()));
    }
}

void Form2::sliderChanged(int index) {
    const Pause& pause = m_pauses[size_t(index)];
    const int value = pause.slider->value();
    pause.label->setText(pause.labelPrefix + QString::number(value));
    // Written on every step of the slider, with no way to take it back.
    m_settings.write(*pause.key, value);
}

void Form2::showHelp(int index) {
    // The procedure name follows the button's object name: index 0 reports as "PushButton2_Click".
    StepRunner run(m_dialogs, kForm2, QStringLiteral("PushButton%1_Click").arg(index + 2));
    run.step(1, [&] { m_dialogs.message(helpText(index + 1)); });
}

void Form2::hover(QWidget* over) {
    // While this window shows the wait cursor, the hover rule leaves it alone.
    if (cursor().shape() == Qt::WaitCursor) return;
    if (qobject_cast<QPushButton*>(over))
        setCursor(m_hand);
    else
        setCursor(Qt::ArrowCursor);
}

bool Form2::event(QEvent* event) {
    // The store is read again each time the window is activated, so the sliders match it whenever
    // the window is in use.
    if (event->type() == QEvent::WindowActivate) activate();
    return QWidget::event(event);
}

void Form2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first show loads the values even if the window is shown without being activated; later
    // shows rely on activation.
    if (!m_shown) {
        m_shown = true;
        activate();
    }
}

void Form2::closeEvent(QCloseEvent* event) {
    StepRunner run(m_dialogs, kForm2, QStringLiteral("Form_QueryUnload"));
    run.step(1, [&] {
        // QPointer turns null once the main window is destroyed, so a deleted main window is never
        // touched.
        if (!m_mainWindow) return;
        // A desktop places a window shown again as it likes, unless told where.
        // A maximised or full-screen window is shown as it was by its state.
        const bool placed =
            m_mainWindow->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
        // An empty m_mainPlace means there was no main window at construction, and then no
        // geometry is set.
        if (!placed && m_mainPlace.isValid()) m_mainWindow->setGeometry(m_mainPlace);
        m_mainWindow->show();
    });
    // Closing is never refused, even if restoring the main window failed.
    event->accept();
}

void Form2::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape closes; Escape with any modifier goes to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    QPointF global;
    // Only mouse moves and enters carry a position; every other event passes through untouched.
    if (event->type() == QEvent::MouseMove)
        global = static_cast<QMouseEvent*>(event)->globalPosition();
    else if (event->type() == QEvent::Enter)
        global = static_cast<QEnterEvent*>(event)->globalPosition();
    else
        return QWidget::eventFilter(watched, event);
    // A move a button ignores travels on to its frame: act only for the
    // widget that is really under the mouse.
    QWidget* under = childAt(mapFromGlobal(global).toPoint());
    // Empty space in the window gives no child, which stands for the window itself.
    if (!under) under = this;
    // childAt gives the deepest widget, so over a label or slider inside a frame no watched widget
    // matches and the cursor stays as it was.
    if (under == watched) hover(under);
    return QWidget::eventFilter(watched, event);
}

}  // namespace lectorix
