/*
 * Drives the main window Form1 under GoogleTest and Qt Test, against a fake dialog layer, a fake
 * voice catalogue and a settings store in a new folder. The fake dialog layer records messages,
 * opened URLs and browse starts, and replays queued answers. The fixture builds windows from these
 * fakes, or over the real speech engine for whole conversions, and most tests call Form_Load
 * before anything else. Tests either call the window's event-named handlers and controls directly
 * or send real Qt events, then compare widgets, stored settings and the recorded dialogs with what
 * is expected. Long conversions run through the real pipeline and are awaited until conversion()
 * turns false. Fake tools put first on PATH stall a conversion at a marked point, and polling
 * timers step in while the conversion processes events.
 */
#include "app/Notices.h"
#include "app/ui/DesktopNotice.h"
#include "app/ui/Form1.h"
#include "core/AppInfo.h"
#include "core/ProcessRunner.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "filelist/ReadabilityCheck.h"
#include "pipeline/BatchRequest.h"
#include "pipeline/BatchResult.h"
#include "pipeline/ConversionJob.h"
#include "speech/VoiceCatalogue.h"
#include "speech/VoiceList.h"
#include "support/FakeDialogs.h"
#include "support/FakeVoiceCatalogue.h"
#include "support/PdfFixtures.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <functional>
#include <memory>

namespace lectorix::test {
namespace {

// Shared fixture: one settings store, one fake dialog set and one fake engine per test, and at
// most one window held in `form`, which each makeForm, realForm or loadedForm call replaces.
class Form1Test : public ::testing::Test {
protected:
    // Called by GoogleTest before each test and again by hand inside a loop further down, so every
    // case gets a new settings folder and a reset voice list.
    void SetUp() override {
        // Tests close windows and then keep waiting on the event loop; with this off, closing the
        // last window does not make the application quit under them.
        QApplication::setQuitOnLastWindowClosed(false);
        // Each call makes a new folder, so no value from an earlier test or case is stored and the
        // first-start defaults apply.
        iniPath = NewFolder(QStringLiteral("settings")) + QStringLiteral("/Brandvik.ini");
        settings = std::make_unique<SettingsStore>(iniPath);
        // The three voices the tests rely on: "Voice A", "Voice B" and "Voice C", with the ids
        // "a", "b" and "c".
        engine.voiceList = ThreeVoices();
    }

    // A window as the program makes it; never visits the home page and
    // records the exit instead of ending the test program.
    Form1& makeForm(double random = 0.5) {
        // The lambda is the window's random draw; 0.5 is outside the home-page window tested
        // below, so ordinary tests never record an opened URL at start. The new window is built
        // before the assignment destroys the previous one.
        form = std::make_unique<Form1>(*settings, dialogs, engine, [random] { return random; });
        return *form;
    }

    // A window over the real speech engine, not yet loaded.
    Form1& realForm() {
        // Created once per fixture and kept, so several realForm calls in one test share the same
        // engine.
        if (!realEngine) realEngine = CreateVoiceCatalogue();
        form = std::make_unique<Form1>(*settings, dialogs, *realEngine, [] { return 0.5; });
        return *form;
    }

    Form1& loadedForm() {
        Form1& f = makeForm();
        // EXPECT rather than ASSERT: a failed load is reported but the window is still returned to
        // the test.
        EXPECT_TRUE(f.Form_Load());
        return f;
    }

    QString stored(const QString& key) const {
        // "<absent>" tells a key never written apart from a key written as an empty string, which
        // the start-up tests store on purpose.
        return settings->read(key, QStringLiteral("<absent>"));
    }

    void fillRows(const QStringList& texts) {
        // Appends straight to the row model, with none of the adding routes' readability check or
        // messages.
        for (const QString& t : texts) form->rows().append(t);
    }

    // "Start Converting", and the conversion to its end and its message.
    static void convert(Form1& f) {
        // The click starts the batch; the wait processes events until the window reports no
        // conversion, with a limit of 600000 ms, ten minutes.
        f.PushButton2->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.conversion(); }, 600000));
    }
    // The readability check after an addition, to its end and its messages.
    static void afterCheck(Form1& f) {
        // Processes events until the check is over, for at most 60000 ms; the check's messages are
        // recorded by then.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.isCheckingList(); }, 60000));
    }

    QStringList rowTexts() const {
        QStringList t;
        // Rows are numbered from 1 to count(); row 0 and rows past the end are errors, as
        // RowsOutsideTheListAreAnError expects.
        for (int i = 1; i <= form->rows().count(); ++i) t << form->rows().text(i);
        return t;
    }

    // The texts of the row's menu, with whether each can be chosen ("Remove
    // (off)" when not); empty for no menu.
    static QStringList menuTexts(Form1& f, int row, bool markOff = false) {
        QStringList texts;
        // The caller owns the menu; a null pointer means the row has no menu at all, as for row 0
        // or a row past the end.
        const std::unique_ptr<QMenu> menu = f.ListView1_RowMenu(row);
        if (!menu) return texts;
        // With markOff set, a disabled action shows as, for example, "Remove (off)", so a test can
        // compare the enabled state along with the texts.
        for (QAction* a : menu->actions())
            texts << a->text() +
                         (markOff && !a->isEnabled() ? QStringLiteral(" (off)") : QString());
        return texts;
    }

    // Chooses the entry of the row's menu, as a click on it would.
    static void triggerMenu(Form1& f, int row, const QString& text) {
        const std::unique_ptr<QMenu> menu = f.ListView1_RowMenu(row);
        ASSERT_TRUE(menu);
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                // trigger() runs the action's handler without the menu ever being shown; only the
                // first action with that text is chosen.
                a->trigger();
                return;
            }
        // ADD_FAILURE instead of an assertion, so the test goes on and later expectations still
        // report.
        ADD_FAILURE() << "no " << text.toStdString() << " in the menu of row " << row;
    }

    QString iniPath;
    std::unique_ptr<SettingsStore> settings;
    // Records every message (text, title, buttons, icon), opened URL and browse start, and hands
    // out queued answers to questions, file, folder and input dialogs.
    FakeDialogs dialogs;
    // Its voice list can be replaced between loads, and `failing` makes it offer no voices.
    FakeVoiceCatalogue engine;
    std::shared_ptr<VoiceCatalogue> realEngine;
    // The window the fixture built last; a new build replaces and destroys the previous one.
    std::unique_ptr<Form1> form;
};

// ---- Start-up ----

TEST_F(Form1Test, FirstStartUsesEveryDefault) {
    Form1& f = loadedForm();

    // Each expectation here is a value the window takes when nothing is stored.
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Lectorix"));
    EXPECT_EQ(f.Slider1->value(), 70);
    EXPECT_EQ(f.Slider2->value(), -3);
    EXPECT_EQ(f.lblVolume->text(), QStringLiteral("Volume Level = 70"));
    EXPECT_EQ(f.lblSpeed->text(), QStringLiteral("Speech Rate = -3"));
    // The desktop folder where there is one, else the home folder.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    EXPECT_FALSE(desktop.isEmpty());
    // The box ends with a slash, whichever of the two folders is used.
    const QString folder = QFileInfo(desktop).isDir() ? desktop + u'/' : QDir::homePath() + u'/';
    EXPECT_EQ(f.Text1->text(), folder);
    EXPECT_TRUE(f.Option1->isChecked());
    EXPECT_FALSE(f.Option2->isChecked());
    EXPECT_TRUE(f.Option3->isChecked());
    EXPECT_FALSE(f.Option4->isChecked());
    EXPECT_TRUE(f.Frame5->isEnabled());
    EXPECT_EQ(f.Check1->checkState(), Qt::Unchecked);
    EXPECT_EQ(f.ListView1->headerItem()->text(0), QStringLiteral("PDF File(s)"));
    EXPECT_EQ(f.ListView1->headerItem()->text(1), QStringLiteral("Status"));
    // The design width of the first column, given in twips and turned into pixels by Twips.
    EXPECT_EQ(f.ListView1->columnWidth(0), Twips(5400));
    // One entry for each of the fake engine's three voices, the first chosen.
    EXPECT_EQ(f.Combo1->count(), 3);
    EXPECT_EQ(f.Combo1->currentIndex(), 0);
    // The restored values were stored again by the controls' change handling.
    EXPECT_EQ(stored(keys::kVolumeLevel), QStringLiteral("70"));
    EXPECT_EQ(stored(keys::kSpeechRate), QStringLiteral("-3"));
    EXPECT_EQ(stored(keys::kOutputFolder), folder);
    // The extraction tool waits in the work folder; nothing was said.
    EXPECT_TRUE(QFileInfo(WorkToolPath(Tool::Pdftotext)).isExecutable());
    // On failure, the recorded texts joined by '|' show what was said instead.
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_TRUE(dialogs.openedUrls.isEmpty());
}

TEST_F(Form1Test, StartPutsStoredValuesBack) {
    // All values are written before the window exists, so Form_Load reads them back.
    settings->write(keys::kVolumeLevel, QStringLiteral("55"));
    settings->write(keys::kSpeechRate, QStringLiteral("4"));
    // An empty string, not a missing key: the folder box is expected to stay empty instead of
    // falling back to the desktop.
    settings->write(keys::kOutputFolder, QString());
    settings->writeBool(keys::kOption1, false);
    settings->writeBool(keys::kOption2, true);
    settings->writeBool(keys::kOption3, false);
    settings->writeBool(keys::kOption4, true);
    // The check box and voice are stored as digits, while the option buttons are stored as "True"
    // and "False", as the later checks show.
    settings->write(keys::kCheck1, QStringLiteral("1"));
    settings->write(keys::kCombo1, QStringLiteral("1"));

    Form1& f = loadedForm();

    EXPECT_EQ(f.Slider1->value(), 55);
    EXPECT_EQ(f.Slider2->value(), 4);
    EXPECT_EQ(f.lblVolume->text(), QStringLiteral("Volume Level = 55"));
    EXPECT_EQ(f.lblSpeed->text(), QStringLiteral("Speech Rate = 4"));
    // An emptied folder box stays empty: the Desktop default is not used again.
    EXPECT_EQ(f.Text1->text(), QString());
    EXPECT_TRUE(f.Option2->isChecked());
    EXPECT_TRUE(f.Option4->isChecked());
    // Option4 being on disables Frame5, the group that holds the output-folder controls.
    EXPECT_FALSE(f.Frame5->isEnabled());
    EXPECT_EQ(f.Check1->checkState(), Qt::Checked);
    EXPECT_EQ(f.Combo1->currentText(), QStringLiteral("Voice B"));

    // The mode accessors follow the buttons: Option2 gives the all-PDFs mode, Option4 saving
    // beside the source, Check1 asking for a password.
    EXPECT_FALSE(f.eachPdfMode());
    EXPECT_TRUE(f.allPdfsMode());
    EXPECT_FALSE(f.saveToFolder());
    EXPECT_TRUE(f.saveBesideSource());
    EXPECT_TRUE(f.askPassword());
    // The voice settings gather the voice box's index and both sliders' values.
    const VoiceSettings voice = f.voiceSettings();
    EXPECT_EQ(voice.voiceIndex, 1);
    EXPECT_EQ(voice.volume, 55);
    EXPECT_EQ(voice.rate, 4);
    EXPECT_EQ(stored(keys::kOption1), QStringLiteral("False"));
    EXPECT_EQ(stored(keys::kOption2), QStringLiteral("True"));
}

TEST_F(Form1Test, StoredValuesThatDoNotConvertAreReportedAndStartGoesOn) {
    // Three values that do not convert, yet two messages are expected; the test pins the first
    // one's heading, title and icon and only that the second names another handler line.
    settings->write(keys::kVolumeLevel, QStringLiteral("abc"));
    settings->write(keys::kOption3, QStringLiteral("maybe"));
    settings->write(keys::kCheck1, QStringLiteral("7"));

    Form1& f = loadedForm();

    EXPECT_EQ(f.Slider1->value(), 0);  // "abc" reads as 0
    EXPECT_EQ(f.lblVolume->text(), QStringLiteral("Volume Level = 0"));
    // "maybe" leaves Option3 as the form was built, and Check1 stays unchecked after "7".
    EXPECT_TRUE(f.Option3->isChecked());  // the design-time choice stays
    EXPECT_EQ(f.Check1->checkState(), Qt::Unchecked);
    ASSERT_EQ(dialogs.messages.size(), 2) << dialogs.texts().join(u'|').toStdString();
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(
        QStringLiteral("Type mismatch\r\nin Vocalith2021/08/31.Form1.Form_Load at line 13\r\r")));
    EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("Application Error"));
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Exclamation);
    EXPECT_TRUE(dialogs.messages[1].text.contains(QStringLiteral("Form_Load at line 17")));
}

TEST_F(Form1Test, StartRemovesALeftoverWavAndReplacesAToolAlreadyThere) {
    // A WAV left in the application's data folder from an earlier run.
    const QString leftover = AppDataFolder() + QStringLiteral("/output.wav");
    WriteFile(leftover, "RIFF");
    // A copy already there is never trusted: the installed tool is written afresh.
    const QString tool = WorkToolPath(Tool::Pdftotext);
    // Content that differs from the installed tool, so the comparison below shows the copy was
    // rewritten.
    WriteFile(tool, "an older build");
    loadedForm();
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_EQ(ReadFile(tool), ReadFile(InstalledToolPath(Tool::Pdftotext)));
    EXPECT_TRUE(QFileInfo(tool).isExecutable());
    // The window is never closed here, so the test removes the copy itself.
    QFile::remove(tool);
}

TEST_F(Form1Test, StartEndsWhenThereAreNoVoices) {
    // With the engine failing, Form_Load returns false and the only message is the no-voices one.
    engine.failing = true;
    Form1& f = makeForm();
    EXPECT_FALSE(f.Form_Load());
    EXPECT_EQ(dialogs.texts(), QStringList{kNoVoicesMessage});
}

TEST_F(Form1Test, MissingToolsAreNamedWithTheirPackagesAndStartGoesOn) {
    // PATH points at an empty folder just for Form_Load and is restored before any assertion, so
    // an ASSERT that returns early cannot leave the rest of the program without a PATH.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", NewFolder(QStringLiteral("emptypath")).toUtf8());
    Form1& f = makeForm();
    const bool loaded = f.Form_Load();
    qputenv("PATH", path);

    EXPECT_TRUE(loaded);
    ASSERT_EQ(dialogs.messages.size(), 1);
    const QString text = dialogs.messages[0].text;
    // One message with one line per missing tool, the text extractor before the encoder, joined by
    // CRLF.
    EXPECT_EQ(text, MissingToolMessage(Tool::Pdftotext) + QStringLiteral("\r\n") +
                        MissingToolMessage(Tool::Lame));
    EXPECT_TRUE(text.contains(QStringLiteral("poppler-utils")));
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Exclamation);
}

TEST_F(Form1Test, HomePageOpensOnOneDrawInAHundred) {
    struct Draw {
        double r;
        bool opens;
    };
    // The draws that open are 0.06 and 0.0699, while 0.05, 0.07, 0.0 and 0.999 do not; this
    // matches a window of [0.06, 0.07), one hundredth of the range.
    for (const Draw d : {Draw{0.06, true}, Draw{0.0699, true}, Draw{0.05, false}, Draw{0.07, false},
                         Draw{0.0, false}, Draw{0.999, false}}) {
        FakeDialogs fresh;
        // A new window and dialog set per draw, not loaded, so only this visit can open a URL.
        Form1 f(*settings, fresh, engine, [d] { return d.r; });
        f.VisitHomePageAtRandom();
        EXPECT_EQ(fresh.openedUrls.size(), d.opens ? 1 : 0) << d.r;
        if (d.opens) {
            EXPECT_EQ(fresh.openedUrls[0], QUrl(kHomePage));
        }
    }
    // Nobody asked for it: without a browser nothing is said.
    FakeDialogs noBrowser;
    // The opening is still attempted and recorded; the failure just brings no message.
    noBrowser.browserOpens = false;
    Form1 f(*settings, noBrowser, engine, [] { return 0.06; });
    f.VisitHomePageAtRandom();
    EXPECT_EQ(noBrowser.openedUrls.size(), 1);
    EXPECT_TRUE(noBrowser.messages.isEmpty());
}

// ---- Options ----

TEST_F(Form1Test, OptionClicksStoreTheirPairs) {
    Form1& f = loadedForm();

    // Each click on an option button stores both keys of its pair, one "True" and one "False".
    f.Option2->click();
    EXPECT_EQ(stored(keys::kOption1), QStringLiteral("False"));
    EXPECT_EQ(stored(keys::kOption2), QStringLiteral("True"));
    f.Option1->click();
    EXPECT_EQ(stored(keys::kOption1), QStringLiteral("True"));
    EXPECT_EQ(stored(keys::kOption2), QStringLiteral("False"));

    // Choosing Option4 also disables the folder frame, the folder box and its browse button;
    // Option3 enables them again.
    f.Option4->click();
    EXPECT_EQ(stored(keys::kOption3), QStringLiteral("False"));
    EXPECT_EQ(stored(keys::kOption4), QStringLiteral("True"));
    EXPECT_FALSE(f.Frame5->isEnabled());
    EXPECT_FALSE(f.Text1->isEnabled());
    EXPECT_FALSE(f.PushButton7->isEnabled());
    f.Option3->click();
    EXPECT_EQ(stored(keys::kOption3), QStringLiteral("True"));
    EXPECT_EQ(stored(keys::kOption4), QStringLiteral("False"));
    EXPECT_TRUE(f.Frame5->isEnabled());

    // Check1 is stored as "1" and "0", not as "True" and "False".
    f.Check1->click();
    EXPECT_EQ(stored(keys::kCheck1), QStringLiteral("1"));
    f.Check1->click();
    EXPECT_EQ(stored(keys::kCheck1), QStringLiteral("0"));

    // A change made in code is stored at once, with no wait for editing to finish.
    f.Text1->setText(QStringLiteral("/srv/audio"));
    EXPECT_EQ(stored(keys::kOutputFolder), QStringLiteral("/srv/audio"));
}

TEST_F(Form1Test, FolderButtonFillsTheBoxAndRemembersTheFolder) {
    struct Case {
        QString chosen;
        QString box;
        QString remembered;
    };
    const QString folder = NewFolder(QStringLiteral("audio"));
    // The root folder stays "/" everywhere; any other folder gets a trailing slash in the box and
    // in the stored output folder, but is remembered without it.
    for (const Case& c : {Case{QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/")},
                          Case{folder, folder + QStringLiteral("/"), folder}}) {
        // Each case builds a new window over the same settings store, so the last folder is
        // written again afterwards.
        Form1& f = loadedForm();
        settings->write(keys::kLastFolderDot, QStringLiteral("/previous"));
        // With no folder of that name in the box, the last one browsed to.
        f.Text1->setText(QStringLiteral("/no such folder/"));
        // The fake folder dialog returns this answer to the next browse.
        dialogs.folderAnswers.enqueue(c.chosen);
        f.PushButton7->click();
        EXPECT_EQ(dialogs.browseStarts.last(), QStringLiteral("/previous"));
        EXPECT_EQ(f.Text1->text(), c.box);
        EXPECT_EQ(stored(keys::kOutputFolder), c.box);
        EXPECT_EQ(stored(keys::kLastFolderDot), c.remembered);
        // The next browse starts at the output folder now in the box.
        f.PushButton7->click();
        EXPECT_EQ(dialogs.browseStarts.last(), c.box);
    }
}

TEST_F(Form1Test, CancelledFolderButtonChangesNothing) {
    Form1& f = loadedForm();
    const QString before = f.Text1->text();
    // No answer queued: the fake dialog returns nothing, as a cancelled browse would.
    f.PushButton7->click();
    // It opened at the output folder (which a first start finds), else nowhere stored.
    EXPECT_EQ(dialogs.browseStarts, QStringList{QFileInfo(before).isDir() ? before : QString()});
    EXPECT_EQ(f.Text1->text(), before);
    EXPECT_EQ(stored(keys::kLastFolderDot), QStringLiteral("<absent>"));
}

// ---- Speech controls ----

TEST_F(Form1Test, SlidersShowAndStoreTheirValues) {
    Form1& f = loadedForm();
    // setValue runs the same change handling as a move by the user, so the label and the stored
    // value follow at once.
    f.Slider1->setValue(55);
    EXPECT_EQ(f.lblVolume->text(), QStringLiteral("Volume Level = 55"));
    EXPECT_EQ(stored(keys::kVolumeLevel), QStringLiteral("55"));
    f.Slider2->setValue(-10);
    EXPECT_EQ(f.lblSpeed->text(), QStringLiteral("Speech Rate = -10"));
    EXPECT_EQ(stored(keys::kSpeechRate), QStringLiteral("-10"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Form1Test, SlidersRefuseChangesDuringAConversion) {
    struct Case {
        // A pointer to a member, so one loop covers both sliders.
        QSlider* Form1::*slider;
        QString key;
        QString storedValue;  // empty: nothing stored
        int movedTo;
        int expectedBack;
    };
    const Case cases[] = {
        {&Form1::Slider1, keys::kVolumeLevel, QStringLiteral("70"), 40, 70},
        {&Form1::Slider2, keys::kSpeechRate, QStringLiteral("-3"), 5, -3},
        // Nothing stored: the refusal's own defaults, 100 and 0.
        {&Form1::Slider1, keys::kVolumeLevel, QString(), 40, 100},
        {&Form1::Slider2, keys::kSpeechRate, QString(), 5, 0},
    };
    for (const Case& c : cases) {
        // A new settings folder and store for each case, so a value stored by the previous case
        // cannot answer for this one.
        SetUp();
        dialogs = FakeDialogs();
        // Not loaded: the slider starts from the form's own value, and only the stored value
        // written next decides where the refusal puts it back.
        Form1& f = makeForm();
        if (!c.storedValue.isEmpty()) settings->write(c.key, c.storedValue);
        // Makes the window act as if a conversion were running.
        f.setSaveInProgress(true);
        (f.*c.slider)->setValue(c.movedTo);
        EXPECT_EQ((f.*c.slider)->value(), c.expectedBack) << c.key.toStdString();
        // Putting the value back is a change too, refused once more.
        EXPECT_EQ(dialogs.texts(), QStringList(2, kSliderRefusedMessage));
        // The refusal writes nothing: the stored value, or its absence, stays as it was.
        EXPECT_EQ(stored(c.key),
                  c.storedValue.isEmpty() ? QStringLiteral("<absent>") : c.storedValue);
    }
}

// A press on a slider's track during a conversion: the refusal's message box
// takes the button's release, so the slider must not go on paging by itself
// (each page would be refused with another message, without end).
TEST_F(Form1Test, RefusedPressOnTheTrackDoesNotKeepPaging) {
    // What the slider does on its own, and where its track is: not public.
    struct SliderPeek : QSlider {
        using QAbstractSlider::repeatAction;
        using QSlider::initStyleOption;
    };
    Form1& f = loadedForm();
    // Shown and exposed, so the style works with real geometry when it places the groove.
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    QStyleOptionSlider option;
    (f.Slider1->*&SliderPeek::initStyleOption)(&option);
    // The groove's rectangle in the slider's own coordinates, taken from the style as it paints.
    const QRect track = f.Slider1->style()->subControlRect(QStyle::CC_Slider, &option,
                                                           QStyle::SC_SliderGroove, f.Slider1);
    f.setSaveInProgress(true);

    // Two pixels into the groove's left end, away from the handle at 70, so the press asks for a
    // page step and not a drag.
    QTest::mousePress(f.Slider1, Qt::LeftButton, {}, QPoint(track.left() + 2, track.center().y()));
    // Two refusals: one for the page step and one for putting the value back.
    EXPECT_EQ(dialogs.texts(), QStringList(2, kSliderRefusedMessage));
    EXPECT_EQ(f.Slider1->value(), 70);
    // Delivers anything posted by the press before the repeat state is read.
    QCoreApplication::sendPostedEvents();
    // SliderNoAction: no repeat is pending, so no further page steps and no further messages
    // follow.
    EXPECT_EQ((f.Slider1->*&SliderPeek::repeatAction)(), QAbstractSlider::SliderNoAction);
    // The release closes the press, so the slider is left with no button held.
    QTest::mouseRelease(f.Slider1, Qt::LeftButton, {}, track.center());
}

TEST_F(Form1Test, TestSpeedDoesNothingDuringAConversion) {
    Form1& f = loadedForm();
    // During a conversion the speech test is ignored, with no message and no change to the busy
    // state.
    f.setSaveInProgress(true);
    f.PushButton14->click();
    EXPECT_TRUE(f.saveInProgress());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Form1Test, TestSpeedEndsIdleWhateverTheSpeakerDoes) {
    Form1& f = loadedForm();
    // -1 selects no entry, which the test treats as the engine's default voice.
    f.Combo1->setCurrentIndex(-1);  // the engine's default voice
    f.PushButton14->click();
    // The phrase is spoken while the window goes on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.saveInProgress(); }, 30000));
    // Once the speaking is over, the pointer is back to the default and not left busy.
    EXPECT_EQ(f.pointer().mousePointer(), WindowPointer::Pointer::Default);
    // Without a sound device the user learns why nothing was heard.
    for (const auto& m : dialogs.messages)
        EXPECT_TRUE(m.text.startsWith(QStringLiteral("The test phrase could not be spoken.")))
            << m.text.toStdString();
}

TEST_F(Form1Test, VoiceAndLanguageNoticesOpenTheirPagesOnYes) {
    struct Case {
        // A pointer to a member, so both notice buttons share one loop.
        QPushButton* Form1::*button;
        QString text;
        QString page;
    };
    const Case cases[] = {{&Form1::PushButton6, AddVoicesMessage(), kVoicesPage},
                          {&Form1::PushButton10, AddLanguagesMessage(), kLanguagesPage}};
    for (const Case& c : cases) {
        FakeDialogs fresh;
        // A new window and dialog set per button, so two messages and at most one URL belong to
        // that button.
        Form1 f(*settings, fresh, engine);
        // No leaves without opening anything; Yes after the second click opens the page.
        fresh.answers.enqueue(MessageAnswer::No);
        (f.*c.button)->click();
        EXPECT_TRUE(fresh.openedUrls.isEmpty());
        fresh.answers.enqueue(MessageAnswer::Yes);
        (f.*c.button)->click();
        ASSERT_EQ(fresh.openedUrls.size(), 1);
        EXPECT_EQ(fresh.openedUrls[0].toString(QUrl::FullyEncoded), c.page);
        // One question per click, plain: Yes/No buttons, no icon, no title.
        ASSERT_EQ(fresh.messages.size(), 2);
        EXPECT_EQ(fresh.messages[0].text, c.text);
        EXPECT_EQ(fresh.messages[0].buttons, MessageButtons::YesNo);
        EXPECT_EQ(fresh.messages[0].icon, MessageIcon::None);
        EXPECT_TRUE(fresh.messages[0].title.isEmpty());
        // Pages on the web, readable by anyone: the engine's own and Debian's.
        EXPECT_EQ(fresh.openedUrls[0].scheme(), QStringLiteral("https"));
    }
    // The steps as the engine and Debian have them; the question as it was.
    EXPECT_EQ(AddVoicesMessage(),
              QStringLiteral(
                  "This software uses the espeak-ng and flite speech engines as its backbone. If "
                  "you would like to add voices, you need to:\r\n\r\n1. Get them from your "
                  "system's packages: on Debian, the voices of espeak-ng come in the package "
                  "espeak-ng-data (flite's four English voices come with this software).\r\n2. "
                  "Install that package with your package manager, for "
                  "example: sudo apt install espeak-ng-data\r\n2. Click the 'Refresh List' "
                  "button in this software.\r\n\r\nWould you like to see the voices available "
                  "for download on the web?"));
    EXPECT_TRUE(AddLanguagesMessage().contains(QStringLiteral("espeak-ng-data.\r\n\r\nWould")));
    // Both engines are named wherever the voices are spoken of.
    for (const QString& text :
         {AddVoicesMessage(), AddLanguagesMessage(), RefreshDoneMessage(), kNoVoicesMessage})
        EXPECT_TRUE(text.contains(QStringLiteral("espeak-ng and flite speech engines")))
            << text.toStdString();
    // The voices page lies on the package site's host.
    EXPECT_EQ(QUrl(kVoicesPage).host(), QStringLiteral("packages.debian.org"));
    EXPECT_TRUE(kLanguagesPage.endsWith(
        QStringLiteral("espeak-ng/espeak-ng/blob/master/docs/languages.md")));
}

TEST_F(Form1Test, WithoutABrowserThePageIsNamedInAMessage) {
    const struct {
        QPushButton* Form1::*button;
        QString page;
    } cases[] = {{&Form1::PushButton6, kVoicesPage}, {&Form1::PushButton10, kLanguagesPage}};
    for (const auto& c : cases) {
        FakeDialogs fresh;
        // With the browser failing, the question is followed by a second message naming the page.
        fresh.browserOpens = false;
        Form1 f(*settings, fresh, engine);
        (f.*c.button)->click();
        ASSERT_EQ(fresh.messages.size(), 2);
        const auto& failed = fresh.messages[1];
        // The failure text ends with a blank line and then the page's address.
        EXPECT_EQ(failed.text, BrowserFailedMessage(c.page));
        EXPECT_TRUE(failed.text.endsWith(QStringLiteral("\r\n\r\n") + c.page));
        EXPECT_TRUE(failed.text.startsWith(QStringLiteral("No web browser could be opened")));
        EXPECT_EQ(failed.buttons, MessageButtons::Ok);
        EXPECT_EQ(failed.icon, MessageIcon::Exclamation);
    }
}

// Every text a user reads in this window or its voice messages speaks of this
// system, not of the one the program was first written for.
TEST_F(Form1Test, NoTextNamesAnotherSystemsSpeechOrSettings) {
    Form1& f = loadedForm();
    QStringList texts{AddVoicesMessage(),    AddLanguagesMessage(),
                      MultitaskingMessage(), RefreshDoneMessage(),
                      kNoVoicesMessage,      BrowserFailedMessage(kVoicesPage),
                      f.windowTitle()};
    // Every child widget's tool tip and visible caption join the texts to check.
    for (QWidget* w : f.findChildren<QWidget*>()) {
        texts << w->toolTip();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) texts << g->title();
    }
    for (const QString& t : texts)
        for (const char* word : {"Microsoft", "Windows", "Control Panel"})
            EXPECT_FALSE(t.contains(QString::fromUtf8(word))) << word << " in: " << t.toStdString();
}

TEST_F(Form1Test, RefreshListRefillsAndConfirms) {
    Form1& f = loadedForm();
    // The fake now offers two voices; the refresh must read the list again rather than keep the
    // old entries.
    engine.voiceList.removeLast();
    f.PushButton8->click();
    EXPECT_EQ(f.Combo1->count(), 2);
    EXPECT_EQ(dialogs.texts(), QStringList{RefreshDoneMessage()});
}

TEST_F(Form1Test, ChoosingAVoiceStoresIt) {
    Form1& f = loadedForm();
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's pick, so the
    // test emits it by hand as a pick would.
    f.Combo1->setCurrentIndex(2);
    emit f.Combo1->activated(2);
    EXPECT_EQ(stored(keys::kCombo1), QStringLiteral("2"));
    // The position and the voice's id are stored side by side; the id is what finds the voice
    // again in another order.
    EXPECT_EQ(stored(keys::kVoiceId), QStringLiteral("c"));
    EXPECT_EQ(f.voiceSettings().voiceIndex, 2);
}

// Another desktop language, or an engine update, puts the voices in another
// order: the chosen voice is still the one that speaks.
TEST_F(Form1Test, TheChosenVoiceSurvivesANewVoiceOrder) {
    {
        Form1& f = loadedForm();
        f.Combo1->setCurrentIndex(1);
        emit f.Combo1->activated(1);
        ASSERT_EQ(f.Combo1->currentText(), QStringLiteral("Voice B"));
    }
    form.reset();
    // The new order is C, A, B: "Voice B" moves from index 1 to index 2.
    engine.voiceList = {ThreeVoices()[2], ThreeVoices()[0], ThreeVoices()[1]};  // C, A, B

    Form1& again = loadedForm();
    EXPECT_EQ(again.Combo1->currentText(), QStringLiteral("Voice B"));
    // The id "b" wins over the stored position 1; the position is stored again as 2.
    EXPECT_EQ(again.voiceSettings().voiceIndex, 2);
    EXPECT_EQ(stored(keys::kCombo1), QStringLiteral("2"));
    EXPECT_EQ(stored(keys::kVoiceId), QStringLiteral("b"));

    // "Refresh List" after the voice was removed falls back on the position.
    engine.voiceList = {ThreeVoices()[2], ThreeVoices()[0]};  // C, A
    again.PushButton8->click();
    EXPECT_EQ(again.Combo1->currentIndex(), -1);  // position 2 is gone too
    engine.voiceList = ThreeVoices();
    // With all three voices back, "Voice B" is found again by its id and lands at position 1.
    again.PushButton8->click();
    EXPECT_EQ(again.Combo1->currentText(), QStringLiteral("Voice B"));
    EXPECT_EQ(stored(keys::kCombo1), QStringLiteral("1"));
    EXPECT_EQ(again.Combo1->currentData().toString(), QStringLiteral("b"));
    // One confirmation per refresh, two in all.
    EXPECT_EQ(dialogs.texts(), (QStringList{RefreshDoneMessage(), RefreshDoneMessage()}));
}

TEST_F(Form1Test, SavedVoiceOutOfRangeSelectsNothing) {
    // Index 5 with three voices: the box is left with no entry chosen.
    settings->write(keys::kCombo1, QStringLiteral("5"));
    Form1& f = loadedForm();
    EXPECT_EQ(f.Combo1->count(), 3);
    EXPECT_EQ(f.Combo1->currentIndex(), -1);
    EXPECT_EQ(f.voiceSettings().voiceIndex, -1);
}

// ---- Notice, appearance, progress bar ----

TEST_F(Form1Test, MultitaskingNoticeHasThreeParagraphs) {
    Form1& f = loadedForm();
    f.PushButton11->click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    const auto& m = dialogs.messages[0];
    EXPECT_EQ(m.buttons, MessageButtons::Ok);
    EXPECT_EQ(m.icon, MessageIcon::None);
    // Paragraphs are separated by one blank line written as two CRLF pairs.
    const QStringList paragraphs = m.text.split(QStringLiteral("\r\n\r\n"));
    ASSERT_EQ(paragraphs.size(), 3);
    EXPECT_EQ(paragraphs[0],
              QStringLiteral("Most Linux software and most software on ") + kMakerSite +
                  QStringLiteral(" allow you to multitask (do other things) while it is running."));
    // No paragraph is empty, and the text does not end with a line break.
    EXPECT_FALSE(m.text.contains(QStringLiteral("\r\n\r\n\r\n")));
    EXPECT_FALSE(m.text.endsWith(u'\n'));
    // The window stays usable while it converts, and says so.
    EXPECT_TRUE(
        paragraphs[1].startsWith(QStringLiteral("This software does too. Its window stays "
                                                "usable while it converts")));
    EXPECT_TRUE(paragraphs[2].endsWith(QStringLiteral("can be changed again once it is done.")));
}

TEST_F(Form1Test, HoverShowsTheHandOverButtonsAndTheArrowOverFrames) {
    Form1& f = loadedForm();
    // Sends a synthetic move with no button held, as the pointer passing over the widget would,
    // and lets the window pick the pointer shape.
    auto move = [](QWidget* w, QPoint pos) {
        QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    };
    move(f.PushButton1, QPoint(5, 5));
    EXPECT_EQ(f.pointer().mousePointer(), WindowPointer::Pointer::Custom);
    EXPECT_EQ(f.cursor().shape(), Qt::BitmapCursor);  // our own hand
    move(f.Frame3, QPoint(3, 40));                    // beside the option buttons
    EXPECT_EQ(f.pointer().mousePointer(), WindowPointer::Pointer::Default);
    move(f.PushButton7, QPoint(5, 5));
    EXPECT_EQ(f.pointer().mousePointer(), WindowPointer::Pointer::Custom);
    // The window's background: the page that holds the controls.
    move(f.findChild<QScrollArea*>()->widget(), QPoint(2, 2));
    EXPECT_EQ(f.pointer().mousePointer(), WindowPointer::Pointer::Default);

    // While busy, the hourglass shows over buttons and frames alike; clearing the busy state
    // brings back the default.
    f.pointer().setBusy(true);
    move(f.PushButton2, QPoint(5, 5));
    move(f.Frame1, QPoint(3, 40));
    EXPECT_EQ(f.pointer().mousePointer(), WindowPointer::Pointer::Hourglass);
    EXPECT_EQ(f.cursor().shape(), Qt::WaitCursor);
    f.pointer().setBusy(false);
    EXPECT_EQ(f.pointer().mousePointer(), WindowPointer::Pointer::Default);
}

TEST_F(Form1Test, ProgressBarKeepsTheRealValueAndShowsTextAsItIs) {
    Form1& f = loadedForm();
    EXPECT_EQ(f.progressBar().text(), kIdleProgressText);
    // 100/3 is kept exactly by the wrapper, while the widget shows 33.
    f.progressBar().setValue(100.0 / 3);
    EXPECT_DOUBLE_EQ(f.progressBar().value(), 100.0 / 3);
    EXPECT_EQ(f.ProgressBar1->value(), 33);
    // 150 is kept as given; the widget is held to its maximum of 100.
    f.progressBar().setValue(150);
    EXPECT_DOUBLE_EQ(f.progressBar().value(), 150);
    EXPECT_EQ(f.ProgressBar1->value(), 100);
    // A "%p", which QProgressBar's format would replace with the percentage, still reads as typed.
    f.progressBar().setText(QStringLiteral("Processing: 50%p.pdf"));
    EXPECT_EQ(f.ProgressBar1->text(), QStringLiteral("Processing: 50%p.pdf"));
}

TEST(AnnouncementPacer, TellsAtMostOneTextASecondAndTheLatestAtTheEnd) {
    // Times are in milliseconds; a text is told at most once per 1000 ms.
    AnnouncementPacer pacer;
    // The first text at once.
    EXPECT_EQ(pacer.offer(QStringLiteral("a"), 5000), QStringLiteral("a"));
    EXPECT_FALSE(pacer.dueAt());
    // Within the second: they wait, the latest wins, due when the second is over.
    EXPECT_FALSE(pacer.offer(QStringLiteral("b"), 5050));
    EXPECT_FALSE(pacer.offer(QStringLiteral("c"), 5900));
    EXPECT_EQ(pacer.dueAt(), 6000);
    EXPECT_FALSE(pacer.due(5999));
    // At 6000 "c" is handed out and the pending slot empties, so 6001 has nothing.
    EXPECT_EQ(pacer.due(6000), QStringLiteral("c"));
    EXPECT_FALSE(pacer.due(6001));
    // Back to the text told before it was due: nothing to tell.
    EXPECT_FALSE(pacer.offer(QStringLiteral("d"), 6100));
    EXPECT_FALSE(pacer.offer(QStringLiteral("c"), 6200));
    EXPECT_FALSE(pacer.dueAt());
    EXPECT_FALSE(pacer.due(9000));
    // A second after the last one told: at once again.
    EXPECT_EQ(pacer.offer(QStringLiteral("e"), 7000), QStringLiteral("e"));
    EXPECT_FALSE(pacer.offer(QStringLiteral("e"), 9000));  // the same text again
}

// A counter that changes the bar's text many times a second reaches a
// screen reader at most once a second, and its last text in the end.
TEST_F(Form1Test, TheBarsDescriptionChangesAtMostOnceASecond) {
    Form1& f = loadedForm();
    // What a screen reader sees of the bar.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(f.ProgressBar1);
    ASSERT_NE(bar, nullptr);
    QElapsedTimer clock;
    clock.start();
    QStringList told;  // the description after each change of the text
    // Fifty changes as fast as the loop runs; only the distinct descriptions seen after each
    // change are kept.
    for (int i = 1; i <= 50; ++i) {
        f.progressBar().setText(QStringLiteral("Waiting... %1").arg(i));
        const QString now = bar->text(QAccessible::Description);
        if (told.isEmpty() || told.last() != now) told << now;
    }
    // The time the fifty changes took, which sets how many tellings are allowed.
    const qint64 quick = clock.elapsed();
    EXPECT_EQ(f.ProgressBar1->text(), QStringLiteral("Waiting... 50"));
    EXPECT_EQ(told.first(), QStringLiteral("Waiting... 1"));
    // More only where the machine took a second or more over the fifty.
    EXPECT_LE(told.size(), 1 + quick / 1000) << told.join(u'|').toStdString();
    // The latest text, held back by the pacer, is expected to arrive within the ten-second wait.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return bar->text(QAccessible::Description) == QStringLiteral("Waiting... 50"); },
        10000));
}

// ---- File list ----

TEST_F(Form1Test, ListShowsItsHint) {
    Form1& f = loadedForm();
    EXPECT_EQ(f.ListView1->toolTip(), kListToolTip);
}

TEST_F(Form1Test, DragReorderExchangesTextsWithEachRowPassed) {
    struct Case {
        QStringList rows;
        int dragged;
        QList<int> passed;
        QStringList expected;
    };
    const QString a = QStringLiteral("/a.pdf"), b = QStringLiteral("/b.pdf"),
                  c = QStringLiteral("/c.pdf"), d = QStringLiteral("/d.pdf");
    // Each case gives the starting rows, the row pressed, the rows passed in order and the rows
    // expected at the end.
    const Case cases[] = {
        // One row at a time: the first row ends up last.
        {{a, b, c}, 1, {2, 3}, {b, c, a}},
        // A jump exchanges the two rows and leaves the ones between alone.
        {{a, b, c, d}, 1, {3}, {c, b, a, d}},
        // Back up again.
        {{a, b, c}, 3, {2, 1}, {c, a, b}},
        // No row under the cursor changes nothing.
        {{a, b}, 1, {0}, {a, b}},
    };
    for (const Case& k : cases) {
        Form1& f = loadedForm();
        fillRows(k.rows);
        // Press, pick the dragged row, pass rows, release: the same order of handlers a real drag
        // produces.
        f.ListView1_MouseDown();
        f.ListView1_ItemClick(k.dragged);
        // 330 is a screen height that causes no scrolling; the scrolling test below shows where
        // the limits lie. For {a, b, c} dragged from 1: passing 2 gives b, a, c with a now at row
        // 2, and passing 3 then gives b, c, a.
        for (int row : k.passed) f.ListView1_MouseMove(row, 330);
        f.ListView1_MouseUp();
        EXPECT_EQ(rowTexts(), k.expected) << k.rows.join(u' ').toStdString();
        EXPECT_FALSE(f.rows().isDragging());
    }
}

TEST_F(Form1Test, MovingWithoutAPressedButtonReordersNothing) {
    Form1& f = loadedForm();
    fillRows({QStringLiteral("/a.pdf"), QStringLiteral("/b.pdf")});
    // A row is clicked and released without any press having come first.
    f.ListView1_ItemClick(1);
    f.ListView1_MouseUp();
    // The move comes after the release, so the rows stay as they were.
    f.ListView1_MouseMove(2, 330);
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("/a.pdf"), QStringLiteral("/b.pdf")}));
    // The dragged row is remembered after the release: a later press on an
    // empty part of the list and a move over a row carries it again.
    f.ListView1_MouseDown();
    f.ListView1_MouseMove(2, 330);
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("/b.pdf"), QStringLiteral("/a.pdf")}));
    EXPECT_EQ(f.rows().draggedRow(), 2);
}

TEST_F(Form1Test, DragReorderScrollsByTheCursorsScreenHeight) {
    Form1& f = loadedForm();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    QStringList rows;
    // Eighty rows numbered with two digits, more than the list shows at once, so there is
    // something to scroll.
    for (int i = 1; i <= 80; ++i)
        rows << QStringLiteral("/book%1.pdf").arg(i, 2, 10, QLatin1Char('0'));
    fillRows(rows);
    // Lays out the items now so the scroll range exists before it is read.
    f.ListView1->doItemsLayout();
    QScrollBar* bar = f.ListView1->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    // One complete drag from one row over another at a given screen height.
    auto drag = [&](int from, int to, int screenY) {
        f.ListView1_MouseDown();
        f.ListView1_ItemClick(from);
        f.ListView1_MouseMove(to, screenY);
        f.ListView1_MouseUp();
    };
    // Whether a row, numbered from 1, lies wholly inside the visible part of the list.
    auto visible = [&](int row) {
        const QRect r = f.ListView1->visualItemRect(f.ListView1->topLevelItem(row - 1));
        return f.ListView1->viewport()->rect().contains(r);
    };

    // High on the screen: the row above comes into view.
    bar->setValue(bar->maximum());
    // At 304 the list scrolls up, at 364 it does not, and at 365 it scrolls down; the screen
    // heights are passed in explicitly, so they do not depend on where the window sits.
    drag(40, 2, 304);
    EXPECT_TRUE(visible(1));
    // Into row 1 there is no row above: nothing scrolls.
    bar->setValue(bar->maximum());
    drag(40, 1, 304);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Between the two heights nothing scrolls.
    bar->setValue(bar->maximum());
    drag(40, 2, 364);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Low on the screen: the row below comes into view, unless it is the last row.
    bar->setValue(0);
    drag(2, 60, 365);
    // Dragged over row 60 low on the screen, the list scrolls so that row 61 shows.
    EXPECT_TRUE(visible(61));
    bar->setValue(0);
    // Over row 80, the last row, there is no row below, so the list stays at the top.
    drag(2, 80, 365);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(Form1Test, PressingARowStartsTheDragAndReleasingEndsIt) {
    Form1& f = loadedForm();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    fillRows({QStringLiteral("/a.pdf"), QStringLiteral("/b.pdf")});
    const QRect second = f.ListView1->visualItemRect(f.ListView1->topLevelItem(1));
    // A real press on the second row's centre, delivered to the viewport as the mouse would
    // deliver it.
    QTest::mousePress(f.ListView1->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_TRUE(f.rows().isDragging());
    EXPECT_EQ(f.rows().draggedRow(), 2);
    // The press also makes the pressed row current.
    EXPECT_EQ(f.ListView1->currentItem(), f.ListView1->topLevelItem(1));
    EXPECT_NE(f.ListView1->viewport()->cursor().shape(), Qt::ArrowCursor);  // drag.ico
    // The release ends the drag, and the drag cursor goes with it.
    QTest::mouseRelease(f.ListView1->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_FALSE(f.rows().isDragging());
}

TEST_F(Form1Test, DoubleClickRemovesTheSelectedRowUnlessBusy) {
    Form1& f = loadedForm();
    const QString same = QStringLiteral("/same.pdf");
    fillRows({QStringLiteral("/first.pdf"), same, QStringLiteral("/other.pdf")});

    // Nothing selected: nothing removed.
    f.ListView1->setCurrentItem(nullptr);
    f.ListView1->clearSelection();
    f.ListView1_DblClick();
    EXPECT_EQ(f.rows().count(), 3);

    f.ListView1->setCurrentItem(f.ListView1->topLevelItem(1));
    // Busy, as during the readability check: the double-click removes nothing.
    f.pointer().setBusy(true);
    f.ListView1_DblClick();
    EXPECT_EQ(f.rows().count(), 3);

    f.pointer().setBusy(false);
    // Idle again, the selected row, the second one, is removed.
    f.ListView1_DblClick();
    EXPECT_EQ(rowTexts(),
              (QStringList{QStringLiteral("/first.pdf"), QStringLiteral("/other.pdf")}));

    f.rows().clear();
    f.ListView1_DblClick();  // an empty list: nothing happens
    EXPECT_EQ(f.rows().count(), 0);
}

// Only the samples skip a path already listed; the dialog, the folder and
// a drop list it once more.
TEST_F(Form1Test, TheSameFileIsListedAgainByEveryRouteButTheSamples) {
    const QString folder = NewFolder(QStringLiteral("twice"));
    const QString pdf = folder + QStringLiteral("/book.pdf");
    MakePdf(pdf, {{QStringLiteral("Words to read.")}});
    // The three routes that list the same file a second time.
    const struct {
        const char* route;
        std::function<void(Form1&, FakeDialogs&)> add;
    } routes[] = {
        {"dialog",
         [&](Form1& f, FakeDialogs& d) {
             d.fileAnswers.enqueue({pdf});
             f.PushButton1->click();
         }},
        {"folder",
         [&](Form1& f, FakeDialogs& d) {
             // The folder route first asks which kind of file to list, answered "pdf", and then
             // asks for the folder.
             d.inputAnswers.enqueue(QStringLiteral("pdf"));
             d.folderAnswers.enqueue(folder);
             f.PushButton4->click();
         }},
        {"drop",
         [&](Form1& f, FakeDialogs&) {
             QMimeData data;
             data.setUrls({QUrl::fromLocalFile(pdf)});
             // The drop handler is called directly with the file's URL.
             f.ListView1_OLEDragDrop(&data);
         }},
    };
    for (const auto& r : routes) {
        FakeDialogs fresh;
        // A new dialog set per route, so its queued answers and messages belong to that route
        // alone.
        Form1 f(*settings, fresh, engine, [] { return 0.5; });
        ASSERT_TRUE(f.Form_Load());
        r.add(f, fresh);
        // The check is waited out between the two additions, so the second one is not made while
        // the first is still being checked.
        afterCheck(f);
        r.add(f, fresh);
        afterCheck(f);
        ASSERT_EQ(f.rows().count(), 2) << r.route;
        EXPECT_EQ(f.rows().text(1), pdf) << r.route;
        EXPECT_EQ(f.rows().text(2), pdf) << r.route;
        // A double-click on one of the two removes only that one.
        f.ListView1->setCurrentItem(f.ListView1->topLevelItem(1));
        f.ListView1_DblClick();
        EXPECT_EQ(f.rows().count(), 1) << r.route;
        EXPECT_TRUE(fresh.messages.isEmpty()) << fresh.texts().join(u'|').toStdString();
    }

    Form1& f = loadedForm();
    // Two No answers, one for each click on the samples button, which asks a question each time.
    dialogs.answers << MessageAnswer::No << MessageAnswer::No;
    f.PushButton5->click();
    afterCheck(f);
    const QStringList once = rowTexts();
    ASSERT_FALSE(once.isEmpty());
    f.PushButton5->click();
    afterCheck(f);
    // The second click lists nothing new, since every sample is already in the list.
    EXPECT_EQ(rowTexts(), once);
}

TEST_F(Form1Test, TheRowMenuOffersWhatTheRowHas) {
    Form1& f = loadedForm();
    const QString out = NewFolder(QStringLiteral("menu out"));
    const QString mp3 = out + QStringLiteral("/done.mp3");
    WriteFile(mp3, "an MP3");
    fillRows(
        {QStringLiteral("/done.pdf"), QStringLiteral("/gone.pdf"), QStringLiteral("/new.pdf")});
    // The third argument is the MP3 path; the row's menu offers the folder and Play only while
    // that file exists.
    f.rows().setStatus(1, QStringLiteral("done (0:01)"), mp3);
    // A done row whose MP3 path points to no file.
    f.rows().setStatus(2, QStringLiteral("done (0:01)"),
                       out + QStringLiteral("/deleted since.mp3"));
    const QStringList withMp3{kOpenFolderButton, QStringLiteral("Play"), QStringLiteral("Remove")};
    const QStringList without{QStringLiteral("Remove")};
    EXPECT_EQ(menuTexts(f, 1), withMp3);
    EXPECT_EQ(menuTexts(f, 2), without);  // its MP3 is gone
    EXPECT_EQ(menuTexts(f, 3), without);
    // Row 0 and row 4 lie outside the three rows and have no menu.
    EXPECT_TRUE(menuTexts(f, 0).isEmpty());
    EXPECT_TRUE(menuTexts(f, 4).isEmpty());

    // While the hourglass shows, Remove is off and removes nothing.
    f.pointer().setBusy(true);
    EXPECT_EQ(menuTexts(f, 3, true), QStringList{QStringLiteral("Remove (off)")});
    // The disabled action is still triggered in code, and the row stays.
    triggerMenu(f, 3, QStringLiteral("Remove"));
    EXPECT_EQ(f.rows().count(), 3);
    // Open Folder and Play still work then.
    triggerMenu(f, 1, QStringLiteral("Play"));
    // Play opens the MP3's own URL.
    ASSERT_EQ(dialogs.openedUrls.size(), 1);
    EXPECT_EQ(dialogs.openedUrls[0], QUrl::fromLocalFile(mp3));
    f.pointer().setBusy(false);
    // Remove works on row 2, which has no MP3.
    triggerMenu(f, 2, QStringLiteral("Remove"));
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("/done.pdf"), QStringLiteral("/new.pdf")}));

    // Where nothing opens them, a message names the folder and the MP3.
    dialogs.browserOpens = false;
    triggerMenu(f, 1, kOpenFolderButton);
    triggerMenu(f, 1, QStringLiteral("Play"));
    // The failure messages name the folder's URL first, then the MP3's.
    EXPECT_EQ(dialogs.texts(), (QStringList{OpenFailedMessage(QUrl::fromLocalFile(out)),
                                            OpenFailedMessage(QUrl::fromLocalFile(mp3))}));
}

// The menu opens by the right mouse button and by the menu key, on the row
// it is for; the press that opened it starts no drag.
TEST_F(Form1Test, TheRowMenuOpensByMouseAndByKeyboard) {
    Form1& f = loadedForm();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const QString mp3 = NewFolder(QStringLiteral("menu keys")) + QStringLiteral("/b.mp3");
    WriteFile(mp3, "an MP3");
    fillRows({QStringLiteral("/a.pdf"), QStringLiteral("/b.pdf"), QStringLiteral("/c.pdf")});
    // Only the second row has an MP3, so only its menu offers the folder and Play.
    f.rows().setStatus(2, QStringLiteral("done (0:01)"), mp3);
    QStringList shown;
    // Chooses `entry` in the menu once it shows, and notes what it offered.
    std::function<void(const QString&)> choose = [&](const QString& entry) {
        QTimer::singleShot(0, &f, [&shown, &choose, entry] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                choose(entry);
                return;
            }
            // Every entry the menu offered is noted before one is chosen.
            for (QAction* a : menu->actions()) shown << a->text();
            for (QAction* a : menu->actions())
                if (a->text() == entry) {
                    // The menu is closed before the action runs, so the popup is gone when the
                    // handler does its work.
                    menu->close();
                    a->trigger();
                    return;
                }
            // With no entry of that name, the menu is just closed.
            menu->close();
        });
    };

    const QRect second = f.ListView1->visualItemRect(f.ListView1->topLevelItem(1));
    // The right-button press comes first, as on a real click; it must select the row but start no
    // drag.
    QTest::mousePress(f.ListView1->viewport(), Qt::RightButton, {}, second.center());
    choose(QStringLiteral("Play"));
    // The context-menu event, with the same position, goes to the viewport as a right click's
    // would.
    QContextMenuEvent byMouse(QContextMenuEvent::Mouse, second.center(),
                              f.ListView1->viewport()->mapToGlobal(second.center()));
    QCoreApplication::sendEvent(f.ListView1->viewport(), &byMouse);
    // It is open, and the window goes on meanwhile (a batch would too).
    EXPECT_NE(qobject_cast<QMenu*>(QApplication::activePopupWidget()), nullptr);
    // The zero timer fires while the wait processes events and chooses Play.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.openedUrls.isEmpty(); }, 10000));
    EXPECT_EQ(shown,
              (QStringList{kOpenFolderButton, QStringLiteral("Play"), QStringLiteral("Remove")}));
    ASSERT_EQ(dialogs.openedUrls.size(), 1);
    EXPECT_EQ(dialogs.openedUrls[0], QUrl::fromLocalFile(mp3));
    EXPECT_FALSE(f.rows().isDragging());
    EXPECT_EQ(f.rows().selectedRow(), 2);

    shown.clear();
    f.ListView1->setCurrentItem(f.ListView1->topLevelItem(2));
    choose(QStringLiteral("Remove"));
    // A keyboard context-menu event carries no useful position; it goes to the list itself, and
    // the menu is for the current row, the third.
    QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QCoreApplication::sendEvent(f.ListView1, &byKey);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.rows().count() == 2; }, 10000));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Remove")});
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("/a.pdf"), QStringLiteral("/b.pdf")}));
}

TEST_F(Form1Test, ClearListEmptiesTheListQuietly) {
    Form1& f = loadedForm();
    f.PushButton3->click();
    EXPECT_EQ(f.rows().count(), 0);
    fillRows({QStringLiteral("/a.pdf"), QStringLiteral("/b.pdf")});
    // Clicking row 2 sets the dragged row, so the next check shows that Clear List resets it to 0.
    f.ListView1_ItemClick(2);
    f.PushButton3->click();
    EXPECT_EQ(f.rows().count(), 0);
    EXPECT_EQ(f.rows().draggedRow(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Form1Test, RowsOutsideTheListAreAnError) {
    Form1& f = loadedForm();
    fillRows({QStringLiteral("/a.pdf")});
    // Reading or removing outside rows 1 to count() throws AppError rather than returning
    // something.
    EXPECT_THROW(f.rows().text(2), AppError);
    EXPECT_THROW(f.rows().text(0), AppError);
    EXPECT_THROW(f.rows().remove(2), AppError);
}

TEST_F(Form1Test, OnlyLocalFilesCanBeDropped) {
    Form1& f = loadedForm();
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    // Plain text and web URLs are refused while dragging over the list, and dropping a web URL
    // adds nothing.
    EXPECT_FALSE(f.ListView1_OLEDragOver(&text));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/a.pdf"))});
    EXPECT_FALSE(f.ListView1_OLEDragOver(&web));
    f.ListView1_OLEDragDrop(&web);
    EXPECT_EQ(f.rows().count(), 0);
    QMimeData files;
    // A local file's URL is accepted while dragging over the list, whether or not the file exists.
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.pdf"))});
    EXPECT_TRUE(f.ListView1_OLEDragOver(&files));
}

TEST_F(Form1Test, DroppedFilesAreListedAndChecked) {
    Form1& f = loadedForm();
    const QString folder = NewFolder(QStringLiteral("drop"));
    const QString pdf = folder + QStringLiteral("/book one.pdf");
    const QString notes = folder + QStringLiteral("/notes.txt");
    MakePdf(pdf, {{QStringLiteral("A readable page of text for the check.")}});
    // A text file with no PDF content, listed like the PDF but named by the check.
    WriteFile(notes, "plain text, not a PDF\n");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(notes)});
    f.ListView1_OLEDragDrop(&data);
    afterCheck(f);
    EXPECT_EQ(rowTexts(), (QStringList{pdf, notes}));
    // The check names the file without text, and only that one.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains(notes));
    EXPECT_FALSE(dialogs.messages[0].text.contains(pdf));
    EXPECT_EQ(f.pointer().mousePointer(), WindowPointer::Pointer::Default);
}

TEST_F(Form1Test, FilesNamedAtStartAreListedLikeDroppedOnesAndChecked) {
    Form1& f = loadedForm();
    const QString folder = NewFolder(QStringLiteral("open with"));
    const QString pdf = folder + QStringLiteral("/chosen book.pdf");
    const QString tree = NewFolder(QStringLiteral("open with tree"));
    const QString inTree = tree + QStringLiteral("/inside.pdf");
    const QString missing = folder + QStringLiteral("/gone.pdf");
    for (const QString& p : {pdf, inTree})
        MakePdf(p, {{QStringLiteral("A readable page of text for the check.")}});
    // A PDF, a folder and a path that does not exist: the folder is replaced by the PDFs inside
    // it, and the missing path is still listed and then named by the check.
    f.OpenFiles({pdf, tree, missing});
    afterCheck(f);
    EXPECT_EQ(rowTexts(), (QStringList{pdf, inTree, missing}));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains(missing));
    EXPECT_FALSE(dialogs.messages[0].text.contains(pdf));
    // An empty list adds nothing and brings no further message.
    f.OpenFiles({});
    EXPECT_EQ(dialogs.messages.size(), 1);
}

TEST_F(Form1Test, ADropOfferingAMoveIsTakenAsACopy) {
    Form1& f = loadedForm();
    const QString pdf = NewFolder(QStringLiteral("move")) + QStringLiteral("/keep me.pdf");
    MakePdf(pdf, {{QStringLiteral("A readable page of text for the check.")}});
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(pdf)});
    QWidget* target = f.ListView1->viewport();
    const QPointF at(10, 10);

    // The source offers both actions and proposes a move.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    enter.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // The proposal is changed to a copy, so the source keeps its file.
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);

    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    // The drop is finished before the list grows and the check runs.
    EXPECT_EQ(f.rows().count(), 0);
    // The rows arrive later, once events are processed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.rows().count() == 1; }, 10000));
    EXPECT_EQ(rowTexts(), QStringList{pdf});

    // A source that only offers a move is refused.
    QDropEvent moveOnly(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &moveOnly);
    // With only a move offered there is no copy to take, and the event stays refused.
    EXPECT_FALSE(moveOnly.isAccepted());
    QCoreApplication::processEvents();
    EXPECT_EQ(f.rows().count(), 1);
}

// A file without text is unreadable with OCR off; with OCR on (the first
// start's choice) it is named as one that OCR will read.
TEST_F(Form1Test, AddedFilesAreChecked) {
    for (bool ocr : {false, true}) {
        Form1& f = loadedForm();
        // Check3 turns OCR on and off; it is clicked only when its state differs from the case.
        if (f.Check3->isChecked() != ocr) f.Check3->click();
        const QString folder = NewFolder(QStringLiteral("add"));
        const QString empty = folder + QStringLiteral("/scan.pdf");
        MakeScannedPdf(empty, 1);
        // Clears earlier messages, so only the check's message for this file is counted.
        dialogs.messages.clear();
        dialogs.fileAnswers.enqueue({empty});
        f.PushButton1->click();
        afterCheck(f);
        EXPECT_EQ(rowTexts(), QStringList{empty});
        ASSERT_EQ(dialogs.messages.size(), 1);
        // Each path in these messages is followed by CRLF, one line per file.
        EXPECT_EQ(dialogs.messages[0].text,
                  ocr ? ReadByOcrMessage(empty + QStringLiteral("\r\n"))
                      : UnreadableMessage(empty + QStringLiteral("\r\n")));
    }
}

// ---- Shutdown ----

TEST_F(Form1Test, ClosingRemovesTheExtractionTool) {
    Form1& f = loadedForm();
    f.show();
    // Form_Load put the tool copy in the work folder, and closing takes it away again.
    ASSERT_TRUE(QFileInfo::exists(WorkToolPath(Tool::Pdftotext)));
    f.close();
    EXPECT_FALSE(QFileInfo::exists(WorkToolPath(Tool::Pdftotext)));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Form1Test, ClosingDuringACheckOrAFolderWalkClosesAtOnce) {
    Form1& f = loadedForm();
    f.show();
    f.pointer().setBusy(true);  // the readability check or a folder walk
    f.close();
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(QFileInfo::exists(WorkToolPath(Tool::Pdftotext)));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// ---- Pause settings window ----

TEST_F(Form1Test, PauseButtonSwapsTheWindows) {
    Form1& f = loadedForm();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // A position the desktop would not choose by itself, so keeping it shows that it was
    // remembered.
    f.move(f.pos() + QPoint(7, 9));
    const QRect place = f.geometry();
    f.PushButton9->click();
    EXPECT_FALSE(f.isVisible());
    QWidget* pauses = nullptr;
    // The pause window is found among the top-level windows by its title.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &f && w->isVisible() &&
            w->windowTitle() == QStringLiteral("Pause Between Options"))
            pauses = w;
    ASSERT_NE(pauses, nullptr);
    // Where the desktop would put it back, were it not told.
    f.move(place.topLeft() + QPoint(60, 40));
    pauses->close();
    EXPECT_TRUE(f.isVisible());
    // On failure the message prints both positions and the size.
    EXPECT_EQ(f.geometry(), place) << place.x() << "," << place.y() << " " << f.x() << "," << f.y()
                                   << " " << f.width() << "x" << f.height();
}

// ---- A whole conversion ----

TEST_F(Form1Test, StartConvertingMakesTheMp3AndTheWindowStaysResponsive) {
    Form1& f = realForm();
    ASSERT_TRUE(f.Form_Load());
    f.show();
    const QString in = NewFolder(QStringLiteral("books"));
    const QString out = NewFolder(QStringLiteral("audio"));
    const QString pdf = in + QStringLiteral("/short story.pdf");
    MakePdf(pdf, {{QStringLiteral("Once upon a time there was a short story."),
                   QStringLiteral("It ended quickly.")}});
    f.rows().append(pdf);
    f.Text1->setText(out);
    // The volume before the batch, which the refused move must not change.
    const int volume = f.Slider1->value();

    // Handled inside the conversion's yields: the slider is refused, the
    // notice shows, and the second click on "Start Converting" does nothing.
    bool busyMeanwhile = false;
    // The zero timer fires in the first event processing the conversion does, so these clicks
    // happen while it is running.
    QTimer::singleShot(0, &f, [&] {
        busyMeanwhile = f.saveInProgress() && f.pointer().isBusy();
        f.Slider1->setValue(volume / 2);
        f.PushButton11->click();
        f.PushButton2->click();
    });
    convert(f);

    EXPECT_TRUE(busyMeanwhile);
    // The refused move and its refused put-back, then the notice, then the end message; the second
    // Start click adds nothing.
    EXPECT_EQ(dialogs.texts(), (QStringList{kSliderRefusedMessage, kSliderRefusedMessage,
                                            MultitaskingMessage(), kDoneMessage}));
    EXPECT_EQ(f.Slider1->value(), volume);
    const WavInfo mp3 = DecodeMp3(out + QStringLiteral("/short story.mp3"));
    EXPECT_TRUE(mp3.valid);
    // The MP3 has a sample rate of 22050 and lasts over a second.
    EXPECT_EQ(mp3.sampleRate, 22050);
    EXPECT_GT(mp3.seconds(), 1.0);
    EXPECT_FALSE(f.saveInProgress());
    EXPECT_EQ(f.pointer().mousePointer(), WindowPointer::Pointer::Default);
    // After the batch the bar shows its idle text again, at 0.
    EXPECT_EQ(f.progressBar().text(), kIdleProgressText);
    EXPECT_EQ(f.progressBar().value(), 0);
}

TEST_F(Form1Test, ClearListAndOptionChangesDuringABatchLeaveItWhole) {
    Form1& f = realForm();
    ASSERT_TRUE(f.Form_Load());
    f.show();
    const QString in = NewFolder(QStringLiteral("books"));
    const QString out = NewFolder(QStringLiteral("audio"));
    QStringList pdfs;
    for (const char* name : {"one.pdf", "two.pdf", "three.pdf"}) {
        pdfs << in + u'/' + QString::fromUtf8(name);
        MakePdf(pdfs.last(), {{QStringLiteral("A few words of %1.").arg(QString::fromUtf8(name))}});
        f.rows().append(pdfs.last());
    }
    f.Text1->setText(out);
    // Right after the start: the list is cleared, the mode and the folder change.
    QTimer::singleShot(0, &f, [&] {
        f.PushButton3->click();
        f.Option2->click();
        f.Text1->setText(in);
    });
    convert(f);

    // The list was cleared and the mode and folder changed, yet all three MP3s are in the first
    // folder, so the batch kept what it was given at its start.
    EXPECT_EQ(f.rows().count(), 0);
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_EQ(dialogs.texts().last(), kDoneMessage);
    for (const char* name : {"one", "two", "three"})
        EXPECT_TRUE(DecodeMp3(out + u'/' + QString::fromUtf8(name) + QStringLiteral(".mp3")).valid)
            << name;
    // No text reports an application error caused by the changes.
    for (const QString& text : dialogs.texts())
        EXPECT_FALSE(text.contains(QStringLiteral("Application Error"))) << text.toStdString();
    EXPECT_FALSE(f.saveInProgress());
}

// The window closed in the middle of a conversion asks nothing: the
// conversion ends (no child left, no working file, the old MP3 untouched)
// and the window then closes as an idle one does, which ends the program
// with status 0.
TEST_F(Form1Test, ClosingDuringABatchLeavesNothingRunningOrHalfMade) {
    // A local engine and a window of the test's own, not the fixture's.
    const auto realEngine = CreateVoiceCatalogue();
    Form1 f(*settings, dialogs, *realEngine, [] { return 0.5; });
    const QString in = NewFolder(QStringLiteral("books"));
    const QString out = NewFolder(QStringLiteral("audio"));
    // The fake encoder writes its process id into this file once it runs.
    const QString mark = NewFolder(QStringLiteral("mark")) + QStringLiteral("/pid");
    ASSERT_TRUE(f.Form_Load());
    f.show();
    const QString pdf = in + QStringLiteral("/Book.pdf");
    MakePdf(pdf, {{QStringLiteral("Words that never get their MP3.")}});
    WriteFile(out + QStringLiteral("/Book.mp3"), "the old MP3");
    f.rows().append(pdf);
    f.Text1->setText(out);
    // Put first on PATH as "lame": it records its process id and then sleeps for a minute, so the
    // batch stalls in the encoding step.
    FakeToolOnPath slowEncoder(QStringLiteral("lame"),
                               QStringLiteral("echo $$ > '%1'; exec sleep 60").arg(mark));
    QTimer poll;
    // Every 20 ms: once the id is written, the encoder is known to be running, and the window is
    // closed.
    QObject::connect(&poll, &QTimer::timeout, &f, [&] {
        if (QFileInfo(mark).size() > 0) {
            poll.stop();
            f.close();
        }
    });
    poll.start(20);
    f.PushButton2->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.conversion(); }, 60000));

    // Closed as an idle window closes: its tool copy is gone with it.
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(QFileInfo::exists(WorkToolPath(Tool::Pdftotext)));
    // No /proc entry for the stalled encoder's id: that process has ended.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/") +
                                   QString::fromLatin1(ReadFile(mark).trimmed())));
    // Only the MP3 from before remains, with its old content, and no partial file stays beside it.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Book.mp3")});
    EXPECT_EQ(ReadFile(out + QStringLiteral("/Book.mp3")), QByteArray("the old MP3"));
    // No working file whose name starts with "output" stays in the work folder.
    const QStringList left = QDir(WorkFolder()).entryList(QDir::Files);
    for (const QString& name : left)
        EXPECT_FALSE(name.startsWith(QStringLiteral("output"))) << name.toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join(u'|').toStdString();
}

// Stop or a closed window while the all-PDFs mode gathers its texts, or
// while scanned pages are read: no text, PDF copy or page image stays, nor a
// job folder.
TEST_F(Form1Test, AStopInEitherModeLeavesNothingOfTheDocuments) {
    const struct {
        const char* name;
        bool allPdfs;
        bool scans;
        bool close;
    } cases[] = {
        {"Stop while all PDFs are read", true, false, false},
        {"closing while all PDFs are read", true, false, true},
        {"Stop while scanned pages are read", false, true, false},
        {"closing while scanned pages are read, all PDFs into one", true, true, true},
    };
    const auto realEngine = CreateVoiceCatalogue();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.messages.clear();
        Form1 f(*settings, dialogs, *realEngine, [] { return 0.5; });
        ASSERT_TRUE(f.Form_Load());
        f.show();
        const QString in = NewFolder(QStringLiteral("books"));
        const QString out = NewFolder(QStringLiteral("audio"));
        const QString mark = NewFolder(QStringLiteral("mark")) + QStringLiteral("/pid");
        // Two documents per case: text PDFs, or image PDFs when the case reads scanned pages.
        for (int i = 1; i <= 2; ++i) {
            const QString pdf = in + QStringLiteral("/%1.pdf").arg(i);
            if (c.scans)
                MakeImagePdf(pdf, 4, 0x80);
            else
                MakePdf(pdf, {{QStringLiteral("The words of book %1.").arg(i)}});
            f.rows().append(pdf);
        }
        f.Text1->setText(out);
        (c.allPdfs ? f.Option2 : f.Option1)->click();
        // The second PDF's text, or the second page image, never comes.
        const QString waits =
            QStringLiteral(
                "if [ -e '%1.first' ]; then echo $$ > '%1'; exec sleep 60; fi\n"
                "touch '%1.first'\nexec %2 \"$@\"")
                .arg(mark, QStandardPaths::findExecutable(c.scans ? QStringLiteral("tesseract")
                                                                  : QStringLiteral("pdftotext")));
        // For the OCR reader, a query of its languages goes straight to the real program, so only
        // reading a page can use up the first run.
        const FakeToolOnPath slow(
            c.scans ? QStringLiteral("tesseract") : QStringLiteral("pdftotext"),
            c.scans ? QStringLiteral("case \"$1\" in --list-langs) exec %1 \"$@\";; esac\n%2")
                          .arg(QStandardPaths::findExecutable(QStringLiteral("tesseract")), waits)
                    : waits);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &f, [&] {
            // An empty or missing mark means the stalled call has not started yet.
            if (QFileInfo(mark).size() == 0) return;
            poll.stop();
            // Either the window is closed, or Escape stops the batch.
            if (c.close)
                f.close();
            else
                QTest::keyClick(&f, Qt::Key_Escape);
        });
        poll.start(20);
        f.PushButton2->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.conversion(); }, 120000));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/") +
                                       QString::fromLatin1(ReadFile(mark).trimmed())));
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{});
        QStringList left;
        // Looks through the whole work folder, hidden and system entries too, for anything named
        // "output…" or "job…".
        QDirIterator it(WorkFolder(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            if (name.startsWith(QStringLiteral("output")) || name.startsWith(QStringLiteral("job")))
                left << name;
        }
        EXPECT_EQ(left, QStringList{});
    }
}

// ---- Long work: Stop, status, progress, the end ----

// Whether a process still runs with the text in its command line.
bool processMentions(const QString& text) {
    // Reads the command line of each process in /proc, passing over the test program's own.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toLongLong() == QCoreApplication::applicationPid()) continue;
        // The text is encoded as file names are, to match the bytes of the command line.
        if (ReadFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(QFile::encodeName(text)))
            return true;
    }
    return false;
}

TEST_F(Form1Test, StopEndsTheBatchKeepsFinishedMp3sAndSaysWhatWasMade) {
    Form1& f = realForm();
    ASSERT_TRUE(f.Form_Load());
    f.show();
    // Set just for this batch and unset once it is over.
    qputenv("LECTORIX_JOBS", "1");
    const QString in = NewFolder(QStringLiteral("books"));
    const QString out = NewFolder(QStringLiteral("audio"));
    QStringList pdfs;
    for (const char* name : {"one", "two", "three"}) {
        pdfs << in + u'/' + QString::fromUtf8(name) + QStringLiteral(".pdf");
        QStringList lines;
        // Twelve lines per book, so the first book can finish while the others are still to come.
        for (int i = 0; i < 12; ++i)
            lines << QStringLiteral("Line %1 of the book called %2.")
                         .arg(i)
                         .arg(QString::fromUtf8(name));
        MakePdf(pdfs.last(), {lines});
        f.rows().append(pdfs.last());
    }
    f.Text1->setText(out);
    // Stop is disabled while nothing runs.
    EXPECT_FALSE(f.PushButton12->isEnabled());

    // Once the first file is done, Escape stops the rest.
    double highest = 0;
    bool stopLive = false;
    QString title, elapsed;
    QTimer poll;
    // Every 20 ms: records the highest progress, whether Stop was ever enabled, the last title
    // other than the plain one and the last tool tip of the bar.
    QObject::connect(&poll, &QTimer::timeout, &f, [&] {
        highest = std::max(highest, f.progressBar().value());
        stopLive = stopLive || f.PushButton12->isEnabled();
        if (f.windowTitle() != QStringLiteral("Lectorix")) title = f.windowTitle();
        if (!f.ProgressBar1->toolTip().isEmpty()) elapsed = f.ProgressBar1->toolTip();
        // Escape is pressed once the first row says done and an elapsed time has been seen.
        if (f.rows().status(1).startsWith(QStringLiteral("done")) && !elapsed.isEmpty()) {
            poll.stop();
            QTest::keyClick(&f, Qt::Key_Escape);
        }
    });
    poll.start(20);
    QElapsedTimer clock;
    convert(f);
    qunsetenv("LECTORIX_JOBS");

    EXPECT_TRUE(stopLive);
    // The title tells the share done, the bar's tip the time so far.
    EXPECT_TRUE(title.contains(QRegularExpression(QStringLiteral("^Lectorix - \\d+ %"))))
        << title.toStdString();
    EXPECT_TRUE(elapsed.contains(QRegularExpression(QStringLiteral("^\\d+:\\d\\d so far$"))))
        << elapsed.toStdString();
    EXPECT_FALSE(f.PushButton12->isEnabled());
    // The stop came before the batch could reach 100.
    EXPECT_LT(highest, 100.0);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    const auto& end = dialogs.messages.last();
    // The end message starts with the stopped text, then the heading of what was made and the
    // first MP3's path.
    EXPECT_TRUE(end.text.startsWith(kStoppedMessage + QStringLiteral("\r\n\r\n") + kMadeHeading +
                                    QStringLiteral("\r\n") + out + QStringLiteral("/one.mp3")))
        << end.text.toStdString();
    EXPECT_TRUE(end.text.contains(pdfs[1] + QStringLiteral(": stopped"))) << end.text.toStdString();
    // Something was made, so the end message also offers to open the folder.
    EXPECT_EQ(end.buttons, MessageButtons::OkOpenFolder);
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("one.mp3")});
    EXPECT_TRUE(DecodeMp3(out + QStringLiteral("/one.mp3")).valid);
    EXPECT_TRUE(
        f.rows().status(1).contains(QRegularExpression(QStringLiteral("^done \\(\\d+:\\d\\d\\)$"))))
        << f.rows().status(1).toStdString();
    EXPECT_EQ(f.rows().status(2), QStringLiteral("stopped"));
    EXPECT_EQ(f.rows().status(3), QStringLiteral("stopped"));
    // No process still mentions the work folder in its command line.
    EXPECT_FALSE(processMentions(WorkFolder()));
    for (const QString& name : QDir(WorkFolder()).entryList(QDir::Files))
        EXPECT_FALSE(name.startsWith(QStringLiteral("output"))) << name.toStdString();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Lectorix"));

    // The stop was for that batch only: the next one runs to its end.
    dialogs.messages.clear();
    // The second book alone, in a new batch, runs to its end.
    f.rows().clear();
    f.rows().append(pdfs[1]);
    convert(f);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.last().text, kDoneMessage);
}

// Stop before any MP3 was made, with a file that failed: "Stopped.", never "Done.".
TEST_F(Form1Test, StopBeforeAnyMp3SaysStopped) {
    Form1& f = realForm();
    ASSERT_TRUE(f.Form_Load());
    const QString in = NewFolder(QStringLiteral("books"));
    const QString out = NewFolder(QStringLiteral("audio"));
    const QString broken = in + QStringLiteral("/broken.pdf");
    // Content that is no PDF at all, so its row fails first.
    WriteFile(broken, "not a pdf at all");
    const QString book = in + QStringLiteral("/book.pdf");
    QList<QStringList> pages;
    // Twenty pages, so the second book is still working when Escape arrives.
    for (int p = 1; p <= 20; ++p)
        pages << QStringList{QStringLiteral("Page %1 of a book that is stopped.").arg(p)};
    MakePdf(book, pages);
    f.rows().append(broken);
    f.rows().append(book);
    f.Text1->setText(out);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &f, [&] {
        // Escape comes only once row 1 has failed and row 2 is working; a 5 ms poll catches that.
        if (f.rows().status(1).startsWith(QStringLiteral("failed")) &&
            f.rows().status(2).startsWith(QStringLiteral("working"))) {
            poll.stop();
            QTest::keyClick(&f, Qt::Key_Escape);
        }
    });
    poll.start(5);
    convert(f);

    ASSERT_FALSE(dialogs.messages.isEmpty());
    // With nothing made: the stopped text, the no-MP3 heading, then one line per file with its
    // outcome.
    EXPECT_EQ(dialogs.messages.last().text, kStoppedMessage + QStringLiteral("\r\n\r\n") +
                                                kNoMp3Heading + QStringLiteral("\r\n") + broken +
                                                QStringLiteral(": not a PDF file\r\n") + book +
                                                QStringLiteral(": stopped"));
    // Only OK: there is no folder with new MP3s to offer.
    EXPECT_EQ(dialogs.messages.last().buttons, MessageButtons::Ok);
    EXPECT_EQ(f.rows().status(2), QStringLiteral("stopped"));
    EXPECT_TRUE(
        QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Lectorix"));
}

TEST_F(Form1Test, EachRowShowsItsStatusAndADoneRowsMenuOpensItsFolderAndPlaysIt) {
    Form1& f = realForm();
    ASSERT_TRUE(f.Form_Load());
    // OCR off, so the empty PDF fails for want of text rather than being read by OCR.
    f.Check3->setChecked(false);
    const QString in = NewFolder(QStringLiteral("books"));
    const QString out = NewFolder(QStringLiteral("audio"));
    const QString good = in + QStringLiteral("/good.pdf");
    const QString empty = in + QStringLiteral("/empty.pdf");
    MakePdf(good, {{QStringLiteral("A few good words to speak.")}});
    MakeEmptyPdf(empty);
    f.rows().append(good);
    f.rows().append(empty);
    f.Text1->setText(out);
    QStringList seen;
    QTimer poll;
    // Every 5 ms, each status not seen before is noted.
    QObject::connect(&poll, &QTimer::timeout, &f, [&] {
        for (int row = 1; row <= f.rows().count(); ++row)
            if (!seen.contains(f.rows().status(row))) seen << f.rows().status(row);
    });
    poll.start(5);
    // The end message is answered with Open Folder.
    dialogs.openFolderAnswer = MessageAnswer::OpenFolder;
    convert(f);
    poll.stop();

    // Either "waiting" or "working 0 %" is enough, since the poll can miss a short state.
    EXPECT_TRUE(seen.contains(QStringLiteral("waiting")) ||
                seen.contains(QStringLiteral("working 0 %")))
        << seen.join(u'|').toStdString();
    EXPECT_TRUE(f.rows().status(1).startsWith(QStringLiteral("done (0:0")))
        << f.rows().status(1).toStdString();
    // The status column's tool tip holds the path of the row's MP3.
    EXPECT_EQ(f.ListView1->topLevelItem(0)->toolTip(1), out + QStringLiteral("/good.mp3"));
    EXPECT_EQ(f.rows().status(2),
              QStringLiteral("failed: no readable text (a scanned or empty PDF?)"));
    // "Open Folder" at the end opens where the MP3s are.
    ASSERT_EQ(dialogs.openedUrls.size(), 1);
    EXPECT_EQ(QDir::cleanPath(dialogs.openedUrls[0].toLocalFile()), out);

    // The done row's menu opens the MP3's folder and plays the MP3; the
    // failed row, which has none, can only be removed.
    EXPECT_EQ(menuTexts(f, 1),
              (QStringList{kOpenFolderButton, QStringLiteral("Play"), QStringLiteral("Remove")}));
    EXPECT_EQ(menuTexts(f, 2), QStringList{QStringLiteral("Remove")});
    triggerMenu(f, 1, kOpenFolderButton);
    triggerMenu(f, 1, QStringLiteral("Play"));
    // Three URLs: the folder at the end, then the folder and the MP3 from the menu.
    ASSERT_EQ(dialogs.openedUrls.size(), 3);
    EXPECT_EQ(QDir::cleanPath(dialogs.openedUrls[1].toLocalFile()), out);
    EXPECT_EQ(dialogs.openedUrls[2].toLocalFile(), out + QStringLiteral("/good.mp3"));
    EXPECT_EQ(f.rows().count(), 2);
    // A double-click removes the done row as any other.
    f.ListView1->setCurrentItem(f.ListView1->topLevelItem(0));
    f.ListView1_DblClick();
    ASSERT_EQ(f.rows().count(), 1);
    EXPECT_EQ(f.rows().text(1), empty);
    EXPECT_EQ(dialogs.openedUrls.size(), 3);
}

// Without a session bus or a notification service the notice is skipped
// quietly: no message, no wait.
TEST_F(Form1Test, TheEndNoticeIsSkippedWhereNoDesktopTakesIt) {
    Form1& f = loadedForm();
    // Never shown, so not the active window.
    EXPECT_FALSE(f.isActiveWindow());
    QElapsedTimer clock;
    clock.start();
    // Called directly with the end text, with no conversion behind it.
    f.batchEnded(kDoneMessage);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // Without a session bus address, sending the notice cannot succeed.
    EXPECT_FALSE(NotifyDesktop(QStringLiteral("Lectorix"), kDoneMessage) &&
                 qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
}

TEST_F(Form1Test, AScannedPdfSpeaksItsWordsFromTheWindow) {
    Form1& f = realForm();
    ASSERT_TRUE(f.Form_Load());
    // OCR is on after a first start.
    ASSERT_TRUE(f.Check3->isChecked());
    const QString in = NewFolder(QStringLiteral("scans"));
    const QString out = NewFolder(QStringLiteral("audio"));
    const QString scan = in + QStringLiteral("/letter.pdf");
    MakeScannedPdf(scan,
                   {{QStringLiteral("Dear reader, this letter was scanned on a copier."),
                     QStringLiteral("It still speaks every word it holds.")}},
                   {true});
    // The check expects a scan and names the file as one OCR will read.
    f.OpenFiles({scan});
    afterCheck(f);
    // Named as a scan that OCR will read, not as unreadable.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, ReadByOcrMessage(scan + QStringLiteral("\r\n")));
    f.Text1->setText(out);
    QStringList texts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &f, [&] {
        // Every 5 ms, each bar text not seen before is noted, so the OCR step's text is caught.
        if (!texts.contains(f.progressBar().text())) texts << f.progressBar().text();
    });
    poll.start(5);
    convert(f);
    poll.stop();
    EXPECT_TRUE(texts.contains(QStringLiteral("Reading page 1 of 1 with OCR")))
        << texts.join(u'|').toStdString();
    EXPECT_EQ(dialogs.messages.last().text, kDoneMessage);
    // Over three seconds of audio, so the scanned words were spoken.
    EXPECT_GT(DecodeMp3(out + QStringLiteral("/letter.mp3")).seconds(), 3.0);
    EXPECT_TRUE(f.rows().status(1).startsWith(QStringLiteral("done (")));
}

TEST_F(Form1Test, ControlsHaveAccessibleNames) {
    Form1& f = loadedForm();
    // Each control and the name a screen reader is expected to announce for it.
    const QList<std::pair<QWidget*, const char*>> named{
        {f.ListView1, "PDF files to convert"},
        {f.Text1, "Output folder"},
        {f.PushButton7, "Choose output folder"},
        {f.PushButton11, "About running other programs during a conversion"},
        {f.ProgressBar1, "Conversion progress"},
        {f.PushButton12, "Stop the conversion"},
        {f.Check4, "Read each PDF in its own language"},
        {f.Check5, "Make one MP3 per chapter"},
    };
    for (const auto& [widget, name] : named) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(face, nullptr) << name;
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(name));
    }
    EXPECT_EQ(f.PushButton12->text(), QStringLiteral("Stop"));
    // The voice box is announced as the voice choice, its voice as its value.
    QAccessibleInterface* voice = QAccessible::queryAccessibleInterface(f.Combo1);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->role(), QAccessible::ComboBox);
    EXPECT_EQ(voice->text(QAccessible::Name), QStringLiteral("Voice"));
    // The value is the chosen voice, the first one after a first start.
    EXPECT_EQ(voice->text(QAccessible::Value), QStringLiteral("Voice A"));
    EXPECT_FALSE(voice->text(QAccessible::Description).isEmpty());
    f.Combo1->setCurrentIndex(2);
    EXPECT_EQ(voice->text(QAccessible::Name), QStringLiteral("Voice"));
    EXPECT_EQ(voice->text(QAccessible::Value), QStringLiteral("Voice C"));
    // The box has one accessible child, its popup list.
    ASSERT_EQ(voice->childCount(), 1);
    EXPECT_EQ(voice->child(0)->object(), f.Combo1->view());
    EXPECT_EQ(voice->indexOfChild(voice->child(0)), 0);
    // Its action opens the list and closes it again.
    QAccessibleActionInterface* actions = voice->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    // The same action opens the list and then closes it again.
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(f.Combo1->view()->isVisible());
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_FALSE(f.Combo1->view()->isVisible());
    // The bar's text reaches a screen reader as its description.
    f.progressBar().setText(QStringLiteral("Processing: a.pdf"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.ProgressBar1)->text(QAccessible::Description),
              QStringLiteral("Processing: a.pdf"));
    // Enter presses the focused button.
    dialogs.messages.clear();
    // The key goes straight to the button, as it would to a focused button.
    QTest::keyClick(f.PushButton11, Qt::Key_Return);
    EXPECT_EQ(dialogs.texts(), QStringList{MultitaskingMessage()});
}

TEST_F(Form1Test, TheVoiceListOpensWideEnoughForItsLongestName) {
    const QString longest =
        QStringLiteral("Chinese (Mandarin, latin as English, spoken slowly and clearly) [cmn]");
    // A fourth voice whose name is far longer than the others.
    engine.voiceList = ThreeVoices() << VoiceInfo{QStringLiteral("d"), longest};
    Form1& f = loadedForm();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const int needed = f.Combo1->view()->fontMetrics().horizontalAdvance(longest);
    // The name is wider than the box, so the width check below means something.
    ASSERT_GT(needed, f.Combo1->width());
    // Also under a style whose list would open only as wide as the box.
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_TRUE(windows);
    // The style has SH_ComboBox_Popup off, the case where Qt would size the list to the box.
    ASSERT_FALSE(windows->styleHint(QStyle::SH_ComboBox_Popup));
    // The box borrows the style; `windows` keeps owning it, and the style is reset below before
    // `windows` destroys it at the end of the test.
    f.Combo1->setStyle(windows.get());
    f.Combo1->showPopup();
    EXPECT_TRUE(f.Combo1->view()->isVisible());
    // The list's visible part fits the whole longest name.
    EXPECT_GE(f.Combo1->view()->viewport()->width(), needed);
    f.Combo1->hidePopup();
    // A list refreshed with shorter names opens narrower again, still no
    // narrower than the box.
    engine.voiceList = ThreeVoices();
    dialogs.messages.clear();
    f.PushButton8->click();
    f.Combo1->showPopup();
    // After a refresh without the long name, the list is narrower than that name but never
    // narrower than the box.
    EXPECT_LT(f.Combo1->view()->width(), needed);
    EXPECT_GE(f.Combo1->view()->window()->width(), f.Combo1->width());
    f.Combo1->hidePopup();
    f.Combo1->setStyle(nullptr);
}

TEST_F(Form1Test, DeleteAndAltArrowsEditTheListByKeyboard) {
    Form1& f = loadedForm();
    const QString a = QStringLiteral("/a.pdf"), b = QStringLiteral("/b.pdf"),
                  c = QStringLiteral("/c.pdf");
    fillRows({a, b, c});
    // Row 2, b, is current.
    f.ListView1->setCurrentItem(f.ListView1->topLevelItem(1));
    // Alt+Up moves b to the top; a second Alt+Up on the first row changes nothing.
    QTest::keyClick(f.ListView1, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(rowTexts(), (QStringList{b, a, c}));
    EXPECT_EQ(f.rows().selectedRow(), 1);
    QTest::keyClick(f.ListView1, Qt::Key_Up, Qt::AltModifier);  // already first
    EXPECT_EQ(rowTexts(), (QStringList{b, a, c}));
    // From b, a, c with b on top, the first Alt+Down gives a, b, c and the second a, c, b, with b
    // selected at row 3.
    QTest::keyClick(f.ListView1, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(f.ListView1, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(rowTexts(), (QStringList{a, c, b}));
    EXPECT_EQ(f.rows().selectedRow(), 3);
    // Delete follows the double-click's rule: nothing while busy.
    f.pointer().setBusy(true);
    // Delete, like the double-click, removes nothing while busy.
    QTest::keyClick(f.ListView1, Qt::Key_Delete);
    EXPECT_EQ(f.rows().count(), 3);
    f.pointer().setBusy(false);
    QTest::keyClick(f.ListView1, Qt::Key_Delete);
    EXPECT_EQ(rowTexts(), (QStringList{a, c}));
}

TEST_F(Form1Test, FilesGivenToTheProgramAreListedAndChecked) {
    Form1& f = loadedForm();
    // OCR off, so the blank PDF is named unreadable.
    f.Check3->setChecked(false);
    const QString in = NewFolder(QStringLiteral("given"));
    const QString one = in + QStringLiteral("/one.pdf");
    MakePdf(one, {{QStringLiteral("Words")}});
    QDir().mkpath(in + QStringLiteral("/more"));
    const QString two = in + QStringLiteral("/more/two.pdf");
    const QString blank = in + QStringLiteral("/more/blank.pdf");
    MakePdf(two, {{QStringLiteral("More words")}});
    MakeEmptyPdf(blank);
    // A file and a folder: the folder gives its two PDFs, in an order the test leaves open.
    f.OpenFiles({one, in + QStringLiteral("/more")});
    afterCheck(f);
    EXPECT_EQ(f.rows().count(), 3);
    EXPECT_EQ(f.rows().text(1), one);
    // rowOf gives a row number from 1, or 0 for a path not listed.
    EXPECT_TRUE(f.rows().rowOf(two) > 0 && f.rows().rowOf(blank) > 0);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, UnreadableMessage(blank + QStringLiteral("\r\n")));

    // The same file again is listed again, and nothing is selected for it.
    dialogs.messages.clear();
    f.ListView1->clearSelection();
    // Appending the same path adds a fourth row and selects nothing.
    f.rows().append(one);
    EXPECT_EQ(f.rows().count(), 4);
    EXPECT_EQ(f.rows().text(4), one);
    EXPECT_EQ(f.rows().selectedRow(), 0);
}

TEST_F(Form1Test, ARowWhoseMp3ExistsSaysItWillBeReplaced) {
    Form1& f = loadedForm();
    f.Check3->setChecked(false);
    const QString in = NewFolder(QStringLiteral("books"));
    const QString out = NewFolder(QStringLiteral("audio"));
    const QString other = NewFolder(QStringLiteral("elsewhere"));
    // An MP3 already there for "old", none for "new".
    WriteFile(out + QStringLiteral("/old.mp3"), "an MP3 of before");
    for (const char* name : {"old", "new"})
        MakePdf(in + u'/' + QString::fromUtf8(name) + QStringLiteral(".pdf"),
                {{QStringLiteral("Words")}});
    f.Text1->setText(out + u'/');
    f.OpenFiles({in + QStringLiteral("/old.pdf"), in + QStringLiteral("/new.pdf")});
    afterCheck(f);
    // The row whose MP3 exists says it will be replaced and shows that MP3's path as its tool tip.
    EXPECT_EQ(f.rows().status(1), QStringLiteral("(will replace)"));
    EXPECT_EQ(f.ListView1->topLevelItem(0)->toolTip(1), out + QStringLiteral("/old.mp3"));
    EXPECT_EQ(f.rows().status(2), QString());
    // Changing the folder updates the statuses at once: in the other folder nothing would be
    // replaced.
    f.Text1->setText(other + u'/');
    EXPECT_EQ(f.rows().status(1), QString());
    f.Text1->setText(out + u'/');
    EXPECT_EQ(f.rows().status(1), QStringLiteral("(will replace)"));
}

TEST_F(Form1Test, TheWindowFitsItsScreenGrowsAndKeepsItsPlace) {
    Form1& f = loadedForm();
    // The page inside the scroll area that holds the controls.
    QWidget* page = f.findChild<QScrollArea*>()->widget();
    const QRect room = f.screen()->availableGeometry();
    EXPECT_LE(f.width(), room.width());
    EXPECT_LE(f.height(), room.height());
    // Only on a screen that fits the design size is the window expected to open at exactly that
    // size.
    if (room.width() >= Form1::DesignSize().width() &&
        room.height() >= Form1::DesignSize().height()) {
        EXPECT_EQ(f.size(), Form1::DesignSize());
    }
    // However small the window, the page keeps every control at its size;
    // the scroll area reaches them.
    f.show();
    // Much smaller than the design: the page keeps its size and the scroll area shows part of it.
    f.resize(400, 300);
    QCoreApplication::processEvents();
    EXPECT_GE(page->width(), Form1::DesignSize().width());
    EXPECT_GE(page->height(), Form1::DesignSize().height());
    EXPECT_EQ(f.ListView1->width(), Twips(7800));

    // Larger, the list and the boxes grow, and the frames keep their order.
    f.resize(Form1::DesignSize() + QSize(300, 200));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.ListView1->width(), Twips(7800) + 200);
    EXPECT_EQ(f.ListView1->height(), Twips(6120) + 200);
    EXPECT_EQ(f.Text1->width(), Twips(5670) + 100);
    EXPECT_GT(f.Slider1->width(), Twips(7575));
    EXPECT_LT(f.ListView1->geometry().right(), f.Frame3->geometry().left());
    EXPECT_LT(f.Frame3->geometry().bottom(), f.Frame7->geometry().top());
    EXPECT_LT(f.ListView1->geometry().bottom(), f.PushButton1->geometry().top());
    EXPECT_LE(f.ProgressBar1->geometry().right(), f.PushButton11->geometry().left());
    EXPECT_LE(f.PushButton11->geometry().right(), page->width());

    // Size and place are stored at the close and come back at the next start.
    f.resize(Form1::DesignSize() + QSize(40, 30));
    // Closing stores the size and place.
    f.close();
    EXPECT_NE(stored(keys::kWindowGeometry), QStringLiteral("<absent>"));
    Form1& again = loadedForm();
    // The new window comes back at the stored size, held within the screen.
    EXPECT_EQ(again.size(), (Form1::DesignSize() + QSize(40, 30)).boundedTo(room.size()));

    // A stored size beyond the screen is held to it.
    QWidget huge;
    huge.setGeometry(room.x(), room.y(), room.width() * 3, room.height() * 3);
    settings->write(keys::kWindowGeometry, QString::fromLatin1(huge.saveGeometry().toBase64()));
    Form1& clamped = loadedForm();
    EXPECT_LE(clamped.width(), room.width());
    EXPECT_LE(clamped.height(), room.height());
}

// The check boxes of the conversion options: on at first, stored at once,
// and what the next batch takes.
TEST_F(Form1Test, TheCleanUpAndOcrOptionsAreOnAtFirstAndRemembered) {
    // The check box, its caption, its settings key and the batch request field it sets.
    struct Option {
        QCheckBox* Form1::*box;
        const char* caption;
        const char* key;
        bool BatchRequest::*taken;
    };
    for (const Option& o :
         {Option{&Form1::Check2, "Clean up page headers, footers and numbers", "Cleanup",
                 &BatchRequest::cleanUp},
          Option{&Form1::Check3, "Read scanned pages with OCR", "Ocr", &BatchRequest::ocr},
          Option{&Form1::Check4, "Read each PDF in its own language", "VoicePerLanguage",
                 &BatchRequest::voicePerLanguage}}) {
        SCOPED_TRACE(o.key);
        Form1& f = loadedForm();
        const QString key = QString::fromUtf8(o.key);
        EXPECT_EQ((f.*o.box)->text(), QString::fromUtf8(o.caption));
        EXPECT_EQ((f.*o.box)->parentWidget(), f.Frame3);
        EXPECT_TRUE((f.*o.box)->isChecked());
        // On at first without anything stored.
        EXPECT_EQ(stored(key), QStringLiteral("<absent>"));
        (f.*o.box)->click();
        // Turning it off stores "False" at once, and the next request leaves the option out.
        EXPECT_EQ(stored(key), QStringLiteral("False"));
        EXPECT_FALSE(f.conversionRequest().*o.taken);

        // A new window reads "False" back, and turning it on again reaches the request too.
        Form1& again = loadedForm();
        EXPECT_FALSE((again.*o.box)->isChecked());
        (again.*o.box)->click();
        EXPECT_EQ(stored(key), QStringLiteral("True"));
        EXPECT_TRUE(again.conversionRequest().*o.taken);
    }
}

// "Make one MP3 per chapter": off at first, stored at once, and what the
// next batch takes.
TEST_F(Form1Test, OneMp3PerChapterIsOffAtFirstAndRemembered) {
    Form1& f = loadedForm();
    EXPECT_EQ(f.Check5->text(), QStringLiteral("Make one MP3 per chapter"));
    EXPECT_EQ(f.Check5->parentWidget(), f.Frame3);
    EXPECT_FALSE(f.Check5->isChecked());
    EXPECT_FALSE(f.conversionRequest().splitChapters);
    // One click stores "True" and the request takes it.
    f.Check5->click();
    EXPECT_EQ(stored(keys::kSplitChapters), QStringLiteral("True"));
    EXPECT_TRUE(f.conversionRequest().splitChapters);
    Form1& again = loadedForm();
    EXPECT_TRUE(again.Check5->isChecked());
    again.Check5->click();
    EXPECT_EQ(stored(keys::kSplitChapters), QStringLiteral("False"));
}

// The voice the user picks is the one for its language from then on; the
// batch takes what was picked for each language.
TEST_F(Form1Test, APickedVoiceIsRememberedForItsLanguage) {
    // Each voice has an id, a name, an engine and a language tag.
    engine.voiceList = {
        {QStringLiteral("flite/rms"), QStringLiteral("English (America) - rms, male [flite]"),
         QStringLiteral("flite"), QStringLiteral("en-us")},
        {QStringLiteral("gmw/de"), QStringLiteral("German [de]"), QStringLiteral("espeak-ng"),
         QStringLiteral("de")},
        {QStringLiteral("roa/fr-BE"), QStringLiteral("French (Belgium) [fr-be]"),
         QStringLiteral("espeak-ng"), QStringLiteral("fr-be")}};
    Form1& f = loadedForm();
    EXPECT_EQ(stored(keys::kLanguageVoices), QStringLiteral("<absent>"));
    // Picks fr-be, then de, then en-us; each is stored under its language's first part, in the
    // order de, en, fr, as "de=gmw/de;en=flite/rms;fr=roa/fr-BE".
    for (int index : {2, 1, 0}) {
        f.Combo1->setCurrentIndex(index);
        emit f.Combo1->activated(index);
    }
    EXPECT_EQ(stored(keys::kLanguageVoices), QStringLiteral("de=gmw/de;en=flite/rms;fr=roa/fr-BE"));
    const QMap<QString, QString> remembered{{QStringLiteral("de"), QStringLiteral("gmw/de")},
                                            {QStringLiteral("en"), QStringLiteral("flite/rms")},
                                            {QStringLiteral("fr"), QStringLiteral("roa/fr-BE")}};
    EXPECT_EQ(f.conversionRequest().languageVoices, remembered);
    // Filling the list is no choice of the user's.
    settings->write(keys::kLanguageVoices, QString());
    f.PushButton8->click();
    EXPECT_EQ(stored(keys::kLanguageVoices), QString());
}

// A German PDF, the English voice chosen, and a book with an outline made
// into one MP3 per chapter, from the window: the status column and the end
// message name the German voice, the book's folder holds its parts.
TEST_F(Form1Test, TheWindowReadsEachPdfInItsLanguageAndSplitsChapters) {
    Form1& f = realForm();
    ASSERT_TRUE(f.Form_Load());
    // The voice is found by its id, whatever its position in the list.
    const int rms = f.Combo1->findData(QStringLiteral("flite/rms"));
    ASSERT_GE(rms, 0);
    f.Combo1->setCurrentIndex(rms);
    emit f.Combo1->activated(rms);
    // OCR off and chapters on for this batch.
    f.Check3->setChecked(false);
    f.Check5->setChecked(true);
    const QString in = NewFolder(QStringLiteral("languages"));
    const QString out = NewFolder(QStringLiteral("audio"));
    const QString german = in + QStringLiteral("/bericht.pdf");
    MakePdf(german,
            {{QStringLiteral("Die Bibliothek \u00f6ffnet am Samstag schon fr\u00fch am Morgen,"),
              QStringLiteral("und um neun Uhr ist der Lesesaal bereits voll. Studenten bringen"),
              QStringLiteral("ihre Rechner mit und setzen sich an die hohen Fenster, wo das"),
              QStringLiteral("Licht am besten ist, w\u00e4hrend \u00e4ltere Besucher die ruhige"),
              QStringLiteral("Ecke mit den Zeitungen vorziehen.")}});
    const QString book = in + QStringLiteral("/book.pdf");
    // The callback gives the book an outline of two entries, each pointing at one of its two
    // pages.
    MakeEditedPdf(book,
                  {{QStringLiteral("The first part of the book begins here.")},
                   {QStringLiteral("The second part of the book ends here.")}},
                  [](QPDF& pdf) {
                      const std::vector<Obj> pages = pdf.getAllPages();
                      Obj one = Item(pdf, QStringLiteral("Part One"));
                      one.replaceKey("/Dest", FitDest(pages[0]));
                      Obj two = Item(pdf, QStringLiteral("Part Two"));
                      two.replaceKey("/Dest", FitDest(pages[1]));
                      SetOutline(pdf, {one, two});
                  });
    f.rows().append(german);
    f.rows().append(book);
    f.Text1->setText(out);
    // The end message is answered OK, so nothing opens.
    dialogs.openFolderAnswer = MessageAnswer::Ok;
    convert(f);

    // The row's status and the end message give this reason for the German voice.
    const QString note = QStringLiteral("read by German [de] because the PDF is in German");
    EXPECT_TRUE(f.rows().status(1).contains(QRegularExpression(
        QStringLiteral("^done \\(\\d+:\\d\\d\\), ") + QRegularExpression::escape(note) + u'$')))
        << f.rows().status(1).toStdString();
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.messages.last().text.contains(kVoicesHeading + QStringLiteral("\r\n") +
                                                      german + QStringLiteral(": ") + note))
        << dialogs.messages.last().text.toStdString();
    EXPECT_TRUE(f.rows().status(2).startsWith(QStringLiteral("done (")))
        << f.rows().status(2).toStdString();
    // The parts go into a folder named after the PDF, numbered with two digits and named by the
    // outline.
    EXPECT_EQ(
        QDir(out + QStringLiteral("/book")).entryList(QDir::Files),
        (QStringList{QStringLiteral("01 - Part One.mp3"), QStringLiteral("02 - Part Two.mp3")}));
    // The row's MP3 is the first part: its menu opens the book's folder.
    EXPECT_EQ(f.ListView1->topLevelItem(1)->toolTip(1),
              out + QStringLiteral("/book/01 - Part One.mp3"));
}

// The options frame grew by the OCR row and the row of the language and
// chapter options; nothing overlaps, and every caption fits its box.
TEST_F(Form1Test, TheOptionRowsDoNotOverlap) {
    Form1& f = loadedForm();
    // Every option box fits inside Frame3 and is wide enough for its caption.
    EXPECT_LE(f.Check3->geometry().bottom(), f.Frame3->contentsRect().bottom());
    for (QCheckBox* box : {f.Check2, f.Check3, f.Check4, f.Check5}) {
        EXPECT_LE(box->sizeHint().width(), box->width()) << box->text().toStdString();
        EXPECT_LE(box->geometry().bottom(), f.Frame3->contentsRect().bottom());
    }
    EXPECT_LT(f.Check3->geometry().bottom(), f.Check4->geometry().top());
    // Check4 and Check5 share one row, side by side.
    EXPECT_EQ(f.Check4->geometry().top(), f.Check5->geometry().top());
    EXPECT_LT(f.Check4->geometry().right(), f.Check5->geometry().left());
    EXPECT_LE(f.Check5->geometry().right(), f.Frame3->contentsRect().right());
    EXPECT_LT(f.Frame3->geometry().bottom(), f.Frame7->geometry().top());
    EXPECT_LE(f.Option4->geometry().bottom(), f.Frame7->contentsRect().bottom());
    EXPECT_LT(f.Frame5->geometry().bottom(), f.Option4->geometry().top());
    // The frames follow each other from top to bottom without overlapping.
    EXPECT_LT(f.Frame7->geometry().bottom(), f.Frame1->geometry().top());
}

// Not a check: saves a picture of the window for the documentation when
// LECTORIX_SCREENSHOT names the file.
TEST_F(Form1Test, Screenshot) {
    const QString file = qEnvironmentVariable("LECTORIX_SCREENSHOT");
    // Without the variable the test is skipped and saves nothing.
    if (file.isEmpty()) GTEST_SKIP() << "set LECTORIX_SCREENSHOT to save a picture of the window";
    Form1& f = loadedForm();
    f.Text1->setText(QStringLiteral("/home/reader/Audiobooks/"));
    for (const char* name : {"/home/reader/Books/A Short History of Printing.pdf",
                             "/home/reader/Books/Field Notes on Birds.pdf",
                             "/home/reader/Books/Letters from the Coast.pdf"})
        f.rows().append(QString::fromUtf8(name));
    // A conversion under way, as its rows and bar tell it.
    f.rows().setStatus(1, FileStatusText({FileStatus::State::Done, 1, QStringLiteral("1:02:03")}));
    f.rows().setStatus(2, FileStatusText({FileStatus::State::Working, 0.42}));
    f.rows().setStatus(3, FileStatusText({FileStatus::State::Waiting}));
    f.progressBar().setValue(58);
    f.progressBar().setText(ProgressTextB(2, 3, 1));
    // Start is disabled and Stop enabled, as while a batch runs.
    f.PushButton2->setEnabled(false);
    f.PushButton12->setEnabled(true);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // The window's picture is saved to the file the variable names.
    ASSERT_TRUE(f.grab().save(file));
}

}  // namespace
}  // namespace lectorix::test
