#include "app/ui/Form1.h"

#include "core/AppInfo.h"
#include "core/Settings.h"
#include "app/ui/Appearance.h"
#include "filelist/Samples.h"
#include "core/AppError.h"
#include "pipeline/BatchDriver.h"
#include "core/ErrorReport.h"
#include "core/PathUtils.h"
#include "core/Tools.h"
#include "speech/VoiceList.h"
#include "app/ui/Form2.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QTime>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lectorix {

namespace {

const QString kModule = QStringLiteral("Form1");
const QString kCrLf = QStringLiteral("\r\n");

void place(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(Twips(left), Twips(top), Twips(width), Twips(height));
}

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

QLabel* label(QWidget* parent, const QString& caption, int left, int top, int width, int height,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = new QLabel(caption, parent);
    place(l, left, top, width, height);
    l->setAlignment(alignment);
    return l;
}

double timerSeededRandom() {
    QRandomGenerator generator(quint32(QTime::currentTime().msecsSinceStartOfDay()));
    return generator.generateDouble();
}

}  // namespace

// espeak-ng reads its voices from its data folder at every listing, so a
// package installed while the program runs shows after "Refresh List".
QString AddVoicesMessage() {
    return QStringLiteral(
               "This software uses the espeak-ng speech engine as its backbone. If you would "
               "like to add voices, you need to:") +
           kCrLf + kCrLf +
           QStringLiteral("1. Get them from your system's packages: on Debian, the voices of "
                          "espeak-ng come in the package espeak-ng-data.") +
           kCrLf +
           QStringLiteral("2. Install that package with your package manager, for example: sudo "
                          "apt install espeak-ng-data") +
           kCrLf + QStringLiteral("2. Click the 'Refresh List' button in this software.") + kCrLf +
           kCrLf + QStringLiteral("Would you like to see the voices available for download on the web?");
}

QString AddLanguagesMessage() {
    return QStringLiteral(
               "This software uses the espeak-ng speech engine as its backbone. If you would "
               "like to add languages, you need download and install them: on Debian, the "
               "languages of espeak-ng come in the package espeak-ng-data.") +
           kCrLf + kCrLf +
           QStringLiteral("Would you like to open the espeak-ng website with its list of "
                          "languages now?");
}

// Speaking and encoding run in child processes polled from the event loop:
// the window never freezes while it converts.
QString MultitaskingMessage() {
    return QStringLiteral("Most Linux software and most software on ") + kMakerSite +
           QStringLiteral(" allow you to multitask (do other things) while it is running.") +
           kCrLf + kCrLf +
           QStringLiteral(
               "This software does too. Its window stays usable while it converts: it shows the "
               "progress and answers your clicks, and you can use other programs meanwhile.") +
           kCrLf + kCrLf +
           QStringLiteral(
               "Converting keeps the computer's processors busy, so other programs may run more "
               "slowly until it is done. The volume and the speed can be changed again once it "
               "is done.");
}

QString BrowserFailedMessage(const QString& url) {
    return QStringLiteral("No web browser could be opened for the page. Please open this address "
                          "in your browser yourself:") +
           kCrLf + kCrLf + url;
}

QString TestSpeedFailedMessage(const QString& error) {
    const QString heading = QStringLiteral("The test phrase could not be spoken.");
    return error.isEmpty() ? heading : heading + QStringLiteral("\r\r") + error;
}

ComboVoiceList::ComboVoiceList(QComboBox* combo) : m_combo(combo) {}
void ComboVoiceList::clear() { m_combo->clear(); }
void ComboVoiceList::addItem(const QString& text, const QString& voiceId) {
    const int before = m_combo->currentIndex();
    m_combo->addItem(text, voiceId);
    if (before == -1)
        m_combo->setCurrentIndex(-1);
}
int ComboVoiceList::count() const { return m_combo->count(); }
void ComboVoiceList::setCurrentIndex(int index) { m_combo->setCurrentIndex(index); }
int ComboVoiceList::currentIndex() const { return m_combo->currentIndex(); }

QIcon ApplicationIcon() {
    const QString file = AppDataFolder() + QStringLiteral("/lectorix.png");
    if (IsExistingFile(file))
        return QIcon(file);
    return QIcon::fromTheme(QStringLiteral("lectorix"));
}

TextProgressBar::TextProgressBar(QWidget* parent) : QProgressBar(parent), m_text(kIdleProgressText) {
    setRange(0, 100);
    QProgressBar::setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
}

void TextProgressBar::setBarText(const QString& text) {
    m_text = text;
    update();
}

Form1::Form1(SettingsStore& settings, Dialogs& dialogs, SpeechEngine& engine, RandomSource random,
             QWidget* parent)
    : QWidget(parent), m_settings(settings), m_dialogs(dialogs), m_engine(engine),
      m_random(std::move(random)), m_exit([] {
          std::fflush(nullptr);
          std::_Exit(0);
      }) {
    build();
    connectHandlers();
    watchHover();
    m_dragCursor = LoadCursorFile(AppDataFolder() + QStringLiteral("/drag.ico"), Qt::ArrowCursor);
}

Form1::~Form1() = default;

void Form1::build() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(Twips(15960), Twips(7875));

    // Left column: the file list, its buttons and the password option.
    ListView1 = new QTreeWidget(this);
    place(ListView1, 120, 120, 7800, 5850);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setDragEnabled(false);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->header()->setStretchLastSection(false);
    ListView1->setHeaderLabels({QString()});
    ListView1->setToolTip(kListToolTip);
    ListView1->setAcceptDrops(true);
    ListView1->viewport()->setAcceptDrops(true);
    ListView1->viewport()->setMouseTracking(true);

    PushButton1 = button(this, QStringLiteral("Add PDF File(s)"), 120, 6090, 3840, 405);
    PushButton4 = button(this, QStringLiteral("Add All PDF File(s) In Folder"), 4080, 6090, 3840, 405);
    PushButton3 = button(this, QStringLiteral("Clear List"), 120, 6585, 3840, 405);
    PushButton5 = button(this, QStringLiteral("Load Sample/Example Files"), 4080, 6585, 3840, 405);

    Frame8 = frame(this, QStringLiteral("Password Option"), 120, 7040, 7800, 735);
    Check1 = new QCheckBox(
        QStringLiteral("Prompt for password because PDF files are password protected"), Frame8);
    place(Check1, 240, 300, 6015, 255);

    // Right column: options, speech controls and the conversion.
    Frame3 = frame(this, QStringLiteral("Conversion Options"), 8040, 45, 7800, 1070);
    Option1 = new QRadioButton(QStringLiteral("Convert each PDF to one MP3 file"), Frame3);
    place(Option1, 240, 300, 4815, 255);
    Option2 = new QRadioButton(QStringLiteral("Convert all PDFs to one MP3 file"), Frame3);
    place(Option2, 240, 650, 5655, 255);
    Option1->setChecked(true);

    Frame7 = frame(this, QStringLiteral("Save Option"), 8040, 1160, 7800, 1815);
    Option3 = new QRadioButton(QStringLiteral("Save results to this folder:"), Frame7);
    place(Option3, 240, 300, 3615, 255);
    Frame5 = frame(Frame7, QString(), 480, 510, 6840, 810);
    Text1 = new QLineEdit(Frame5);
    place(Text1, 240, 300, 5670, 345);
    PushButton7 = button(Frame5, QStringLiteral("..."), 6000, 300, 600, 345);
    Option4 = new QRadioButton(QStringLiteral("Save results in folder of original file"), Frame7);
    place(Option4, 240, 1410, 3615, 255);
    Option3->setChecked(true);

    Frame1 = frame(this, QStringLiteral("Volume Control"), 8040, 3030, 7800, 1110);
    Slider1 = new QSlider(Qt::Horizontal, Frame1);
    place(Slider1, 120, 315, 7575, 315);
    Slider1->setRange(0, 100);
    Slider1->setSingleStep(1);
    Slider1->setPageStep(5);
    Slider1->setTickPosition(QSlider::TicksBelow);
    Slider1->setTickInterval(5);
    Label2 = label(Frame1, QStringLiteral("Min."), 150, 720, 375, 195);
    lblVolume = label(Frame1, QString(), 705, 720, 6315, 195, Qt::AlignCenter);
    Label3 = label(Frame1, QStringLiteral("Max."), 7200, 720, 405, 225, Qt::AlignRight | Qt::AlignVCenter);

    Frame4 = frame(this, QStringLiteral("Speed of Speech"), 8040, 4200, 7800, 1080);
    Slider2 = new QSlider(Qt::Horizontal, Frame4);
    place(Slider2, 120, 270, 5955, 315);
    Slider2->setRange(-10, 10);
    Slider2->setSingleStep(1);
    Slider2->setPageStep(5);
    Slider2->setTickPosition(QSlider::TicksBelow);
    Slider2->setTickInterval(1);
    PushButton14 = button(Frame4, QStringLiteral("Test Speed"), 6120, 270, 1440, 345);
    Label6 = label(Frame4, QStringLiteral("Slow"), 225, 720, 615, 255);
    lblSpeed = label(Frame4, QString(), 900, 720, 4515, 195, Qt::AlignCenter);
    Label5 = label(Frame4, QStringLiteral("Fast"), 5640, 720, 480, 225, Qt::AlignRight | Qt::AlignVCenter);
    // A slider's change is its value after the user lets go, not every step
    // of the drag: each change is stored and may be refused with a message.
    Slider1->setTracking(false);
    Slider2->setTracking(false);

    PushButton9 = button(this, QStringLiteral("Pause Between Options"), 8040, 5400, 7800, 405);

    Frame2 = frame(this, QStringLiteral("Voice Used"), 8040, 5880, 7800, 810);
    Combo1 = new QComboBox(Frame2);
    place(Combo1, 240, 300, 3000, 345);
    PushButton8 = button(Frame2, QStringLiteral("Refresh List"), 3360, 300, 1440, 345);
    PushButton6 = button(Frame2, QStringLiteral("Add Voices"), 4920, 300, 1320, 345);
    PushButton10 = button(Frame2, QStringLiteral("Add Lang"), 6360, 300, 1200, 345);

    PushButton2 = button(this, QStringLiteral("Start Converting"), 8040, 6810, 7800, 405);
    ProgressBar1 = new TextProgressBar(this);
    place(ProgressBar1, 8040, 7330, 7320, 405);
    PushButton11 = button(this, QStringLiteral("?"), 15480, 7330, 360, 405);
}

void Form1::connectHandlers() {
    connect(Option1, &QRadioButton::toggled, this, [this](bool on) { if (on) Option1_Click(); });
    connect(Option2, &QRadioButton::toggled, this, [this](bool on) { if (on) Option1_Click(); });
    connect(Option3, &QRadioButton::toggled, this, [this](bool on) { if (on) Option3_Click(); });
    connect(Option4, &QRadioButton::toggled, this, [this](bool on) { if (on) Option3_Click(); });
    connect(Check1, &QCheckBox::stateChanged, this, [this] { Check1_Click(); });
    connect(Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    connect(PushButton7, &QPushButton::clicked, this, [this] { PushButton7_Click(); });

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
    connect(ListView1, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* pressed) {
        ListView1_ItemClick(ListView1->indexOfTopLevelItem(pressed) + 1);
    });
    ListView1->viewport()->installEventFilter(this);

    connect(PushButton2, &QPushButton::clicked, this, [this] { PushButton2_Click(); });
    connect(PushButton9, &QPushButton::clicked, this, [this] { PushButton9_Click(); });
    connect(PushButton11, &QPushButton::clicked, this, [this] { PushButton11_Click(); });
}

// The window and its frames show the arrow, the buttons the hand; other
// controls have no say (they do not track the mouse, so moves over them
// change nothing). "Test Speed" is left out on purpose: over it the pointer
// keeps whatever it showed last.
void Form1::watchHover() {
    const QList<QWidget*> watched{this,         Frame1,      Frame2,      Frame3,      Frame4,
                                  Frame5,       Frame7,      Frame8,      PushButton1, PushButton2,
                                  PushButton3,  PushButton4, PushButton5, PushButton6, PushButton7,
                                  PushButton8,  PushButton9, PushButton10, PushButton11};
    for (QWidget* w : watched) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView1->viewport())
        return listEvent(event);
    if (event->type() == QEvent::MouseMove) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget)
            hoverOver(widget, static_cast<QMouseEvent*>(event)->position().toPoint());
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::hoverOver(QWidget* widget, const QPoint& pos) {
    if (isBusy())
        return;
    if (qobject_cast<QPushButton*>(widget)) {
        setMousePointer(Pointer::Custom);
        return;
    }
    // A move that reached the window or a frame from one of its controls is
    // that control's move, not the frame's.
    if (widget->childAt(pos))
        return;
    setMousePointer(Pointer::Default);
}

void Form1::setMousePointer(Pointer pointer) {
    m_pointer = pointer;
    applyPointer();
}

void Form1::applyPointer() {
    switch (m_pointer) {
    case Pointer::Hourglass:
        setCursor(Qt::WaitCursor);
        break;
    case Pointer::Custom:
        setCursor(m_customCursor);
        break;
    case Pointer::Default:
        unsetCursor();
        break;
    }
}

void Form1::setBusy(bool busy) { setMousePointer(busy ? Pointer::Hourglass : Pointer::Default); }

void Form1::setValue(double value) {
    m_barValue = value;
    // The bar shows at most full; the driver's value may run past 100.
    const double shown = value >= 0 ? std::min(value, 100.0) : 0.0;
    ProgressBar1->setValue(int(std::lround(shown)));
}

QString Form1::text() const { return ProgressBar1->text(); }

void Form1::setText(const QString& text) { ProgressBar1->setBarText(text); }

void Form1::repaint() { QWidget::repaint(); }

bool Form1::eachPdfMode() const { return Option1->isChecked(); }
bool Form1::allPdfsMode() const { return Option2->isChecked(); }
bool Form1::saveToFolder() const { return Option3->isChecked(); }
bool Form1::saveBesideSource() const { return Option4->isChecked(); }
QString Form1::outputFolder() const { return Text1->text(); }
bool Form1::askPassword() const { return Check1->checkState() == Qt::Checked; }

VoiceSettings Form1::voiceSettings() const {
    return VoiceSettings{Combo1->currentIndex(), Slider1->value(), Slider2->value()};
}

// ---- Start-up ----

bool Form1::Form_Load() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("Form_Load"));
    run.step(1, [&] { ApplySkin(); });
    run.step(2, [&] {
        if (PathExists(AppDataFolder() + QStringLiteral("/HAND-M.CUR")))
            m_customCursor = HandCursor();
    });
    run.step(3, [&] { VisitHomePageAtRandom(); });
    run.step(4, [&] {
        if (m_settings.read(keys::kSnapshot, QString()).isEmpty())
            RecordSamples(m_settings, AppDataFolder());
    });
    run.step(5, [&] { RemoveFile(AppDataFolder() + QStringLiteral("/output.wav")); });
    run.step(6, [&] {
        setWindowTitle(kProductName);
        setWindowIcon(ApplicationIcon());
        SetApplicationTitle();
    });
    run.step(6, [&] {
        if (const QString problem = m_settings.readProblem(); !problem.isEmpty())
            m_dialogs.message(problem, MessageButtons::Ok, MessageIcon::Exclamation);
    });
    bool voices = false;
    run.step(7, [&] {
        ComboVoiceList list(Combo1);
        voices = FillVoiceList(list, false, m_engine, m_settings, m_dialogs);
    });
    if (!voices)
        return false;
    run.step(8, [&] {
        setSliderValue(Slider1, m_settings.readNumber(keys::kVolumeLevel, defaults::kVolumeLevel));
    });
    run.step(8, [&] {
        setSliderValue(Slider2, m_settings.readNumber(keys::kSpeechRate, defaults::kSpeechRate));
    });
    run.step(9, [&] { lblVolume->setText(kVolumeCaption + QString::number(Slider1->value())); });
    run.step(9, [&] { lblSpeed->setText(kSpeedCaption + QString::number(Slider2->value())); });
    run.step(10, [&] {
        Text1->setText(m_settings.read(keys::kOutputFolder, DefaultOutputFolder()));
    });
    run.step(11, [&] {
        setOptionValue(Option1, m_settings.readBool(keys::kOption1, defaults::kOption1),
                       &Form1::Option1_Click);
    });
    run.step(11, [&] {
        setOptionValue(Option2, m_settings.readBool(keys::kOption2, defaults::kOption2),
                       &Form1::Option1_Click);
    });
    run.step(12, [&] {
        ListView1->setHeaderLabels({kListColumnHeader});
        ListView1->setColumnWidth(0, Twips(7000));
    });
    run.step(13, [&] {
        setOptionValue(Option3, m_settings.readBool(keys::kOption3, defaults::kOption3),
                       &Form1::Option3_Click);
    });
    run.step(13, [&] {
        setOptionValue(Option4, m_settings.readBool(keys::kOption4, defaults::kOption4),
                       &Form1::Option3_Click);
    });
    run.step(14, [&] { Frame5->setEnabled(Option3->isChecked()); });
    // The tools come from the system's packages: say at once which are missing.
    run.step(15, [&] {
        const QString missing = MissingToolsMessage();
        if (!missing.isEmpty())
            m_dialogs.message(missing, MessageButtons::Ok, MessageIcon::Exclamation);
    });
    run.step(16, [&] {
        if (!InstalledToolPath(Tool::Pdftotext).isEmpty())
            PrepareTool(Tool::Pdftotext);
    });
    run.step(17, [&] { setCheckValue(m_settings.readInt16(keys::kCheck1, defaults::kCheck1)); });
    return true;
}

void Form1::setSliderValue(QSlider* slider, int value) {
    if (value < slider->minimum() || value > slider->maximum())
        throw AppError(QStringLiteral("Invalid property value"));
    slider->setValue(value);
}

// Selecting an option raises its click; an option that is selected already
// raises it too, as a user's click on it would store the pair again.
void Form1::setOptionValue(QRadioButton* option, bool value, void (Form1::*click)()) {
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
    const QString skin = AppDataFolder() + QStringLiteral("/x/o.cjs");
    if (!IsExistingFile(skin) || GetFileName(skin).startsWith(u'.'))
        return;
    // There is no skin engine here: the skin's share is the face colour.
    ApplyFaceColour(this);
}

void Form1::VisitHomePageAtRandom() {
    const double r = m_random ? m_random() : timerSeededRandom();
    const int drawn = int(std::floor(r * 100)) + 1;
    if (drawn == 7)
        m_dialogs.openUrl(QUrl(kHomePage));
}

// ---- Output and conversion options ----

void Form1::Option1_Click() {
    m_settings.writeBool(keys::kOption1, Option1->isChecked());
    m_settings.writeBool(keys::kOption2, Option2->isChecked());
}

void Form1::Option3_Click() {
    m_settings.writeBool(keys::kOption3, Option3->isChecked());
    m_settings.writeBool(keys::kOption4, Option4->isChecked());
    Frame5->setEnabled(Option3->isChecked());
}

void Form1::Check1_Click() {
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

void Form1::Text1_Change() { m_settings.write(keys::kOutputFolder, Text1->text()); }

void Form1::PushButton7_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton7_Click"));
    QString start;
    QString chosen;
    run.step(1, [&] { start = m_settings.read(keys::kLastFolderDot, QString()); });
    run.step(2, [&] { chosen = m_dialogs.browseForFolder(kFolderBrowserTitle, start); });
    if (chosen.isEmpty())
        return;
    run.step(4, [&] { m_settings.write(keys::kLastFolderDot, chosen); });
    run.step(5, [&] { Text1->setText(chosen.endsWith(kSeparator) ? chosen : chosen + kSeparator); });
}

// ---- The rest of the window ----

void Form1::PushButton2_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton2_Click"));
    run.step(1, [&] { (void)StartConverting(*this, m_engine); });
}

void Form1::PushButton9_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton9_Click"));
    run.step(1, [&] {
        auto* pauses = new Form2(m_settings, m_dialogs, this);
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
    StepRunner run(m_dialogs, kModule, QStringLiteral("Form_QueryUnload"));
    // Only this process's copy: another running copy of the program keeps its own.
    run.step(1, [&] { RemoveToolCopy(Tool::Pdftotext); });
}

void Form1::closeEvent(QCloseEvent* event) {
    Form_QueryUnload();
    event->accept();
    // Work in progress runs inside this very call stack (its yields serve the
    // event loop), so the program ends here rather than return into it.
    if (m_saveInProgress || isBusy()) {
        m_settings.sync();
        // Nothing of the conversion may outlive the program: no child, no
        // working file, no half-written MP3.
        AbortBatchNow();
        m_exit();
    }
}

}  // namespace lectorix
