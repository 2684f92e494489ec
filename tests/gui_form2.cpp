/*
 * Drives the pause-options window through Qt's test tools, with a settings store in a fresh
 * sandbox folder and a FakeDialogs that records every message box. Each test calls open() first,
 * which builds the form over a shown main window and then hides that window, as the program does.
 * The tests check that the four sliders show and store their pauses at once, that the help buttons
 * post their texts, and that every way of closing brings the main window back where it was. They
 * also cover cursors, accessible names and colours. form is a QPointer, so a test can see when the
 * window has deleted itself; TearDown deletes any form still left.
 */
#include "app/ui/Appearance.h"
#include "app/ui/Form2.h"
#include "core/AppInfo.h"
#include "core/Settings.h"
#include "support/FakeDialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using namespace lectorix;
using namespace lectorix::test;

namespace {

class Form2Test : public testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own numbered folder, so the store starts empty; the first-opening
        // test relies on no stored pauses.
        settings = std::make_unique<SettingsStore>(NewFolder(QStringLiteral("ini")) +
                                                   QStringLiteral("/s.ini"));
        mainWindow = std::make_unique<QWidget>();
        mainWindow->show();
    }
    void TearDown() override {
        // After the window has deleted itself the QPointer reads null, and deleting null does
        // nothing, so this is needed only when a test leaves the form open.
        delete form;
        // Flushes deletions queued with deleteLater before the fixture's main window and settings
        // are destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Opens the window the way the main window does.
    Form2* open() {
        // Showing the form after hiding the main window mirrors the program;
        // FirstOpeningShowsNoPauses checks that the main window is then hidden.
        form = new Form2(*settings, dialogs, mainWindow.get());
        mainWindow->hide();
        form->show();
        return form;
    }
    // Deferred deletes come first, then pending events, so that form.isNull() and
    // mainWindow->isVisible() reflect a close made just before.
    void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<QWidget> mainWindow;
    FakeDialogs dialogs;
    QPointer<Form2> form;
};

// One slider row: the settings key that slider writes and the label text that comes before its
// number.
struct PauseCase {
    int slider;  // 1 to 4
    const char* key;
    const char* label;
};

// Index slider - 1 picks the widget, in the same Period, Comma, Space, Number order as kCases.
std::array<QSlider*, 4> slidersOf(Form2* f) {
    return {f->Slider1, f->Slider2, f->Slider3, f->Slider4};
}
std::array<QLabel*, 4> labelsOf(Form2* f) {
    return {f->lblPeriod, f->lblComma, f->lblSpace, f->lblNumber};
}

// Slider numbers 1 to 4 match the order of slidersOf and labelsOf.
const std::array<PauseCase, 4> kCases{{{1, "Period", "Pause After Period = "},
                                       {2, "Comma", "Pause After Comma = "},
                                       {3, "Space", "Pause After Space = "},
                                       {4, "Number", "Pause After Number = "}}};

TEST_F(Form2Test, FirstOpeningShowsNoPauses) {
    Form2* f = open();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Pause Between Options"));
    EXPECT_FALSE(mainWindow->isVisible());
    for (const PauseCase& c : kCases) {
        QSlider* slider = slidersOf(f)[size_t(c.slider - 1)];
        EXPECT_EQ(slider->value(), 0);
        EXPECT_EQ(slider->minimum(), 0);
        EXPECT_EQ(slider->maximum(), 3);
        EXPECT_EQ(slider->singleStep(), 1);
        EXPECT_EQ(slider->pageStep(), 1);
        // The label is the prefix followed by the value, for example "Pause After Period = 0".
        EXPECT_EQ(labelsOf(f)[size_t(c.slider - 1)]->text(), QString::fromLatin1(c.label) + u'0');
    }
    EXPECT_EQ(f->Frame1->title(), QStringLiteral("Pause After Period Option"));
    EXPECT_EQ(f->Frame4->title(), QStringLiteral("Pause After Number Option"));
    EXPECT_EQ(f->PushButton1->text(), QStringLiteral("Close"));
}

// setValue alone must write the store; nothing is closed before the read.
TEST_F(Form2Test, EachChangeIsStoredAtOnce) {
    Form2* f = open();
    int value = 1;
    for (const PauseCase& c : kCases) {
        slidersOf(f)[size_t(c.slider - 1)]->setValue(value);
        EXPECT_EQ(settings->read(QString::fromLatin1(c.key), QStringLiteral("unset")),
                  QString::number(value));
        EXPECT_EQ(labelsOf(f)[size_t(c.slider - 1)]->text(),
                  QString::fromLatin1(c.label) + QString::number(value));
        // The values cycle 1, 2, 3, 1 (3 % 3 + 1 = 1), so Period, Comma, Space and Number get 1,
        // 2, 3 and 1.
        value = value % 3 + 1;
    }
    // The keyboard moves one step at a time.
    f->Slider3->setFocus();
    // Slider3 already holds 3 from the loop, which is its maximum, so Right leaves it at 3 and the
    // store still reads "3".
    QTest::keyClick(f->Slider3, Qt::Key_Right);
    EXPECT_EQ(settings->read(keys::kSpace, QString()), QStringLiteral("3"));
    EXPECT_EQ(f->lblSpace->text(), QStringLiteral("Pause After Space = 3"));
}

// The stored int 3 and the string "2" both show as numbers, while the non-numeric "abc" leaves its
// slider at 0.
TEST_F(Form2Test, OpeningAndActivatingShowTheStoredValues) {
    settings->write(keys::kPeriod, 3);
    settings->write(keys::kNumber, QStringLiteral("2"));
    settings->write(keys::kComma, QStringLiteral("abc"));
    Form2* f = open();
    EXPECT_EQ(f->Slider1->value(), 3);
    EXPECT_EQ(f->lblPeriod->text(), QStringLiteral("Pause After Period = 3"));
    EXPECT_EQ(f->Slider2->value(), 0);
    EXPECT_EQ(f->Slider4->value(), 2);

    // Written after the form opened, so only the WindowActivate event below can bring it into
    // Slider3.
    settings->write(keys::kSpace, 1);
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(f, &activate);
    EXPECT_EQ(f->Slider3->value(), 1);
    EXPECT_EQ(f->lblSpace->text(), QStringLiteral("Pause After Space = 1"));
}

TEST_F(Form2Test, HelpButtonsExplainTheirFrame) {
    Form2* f = open();
    const std::array<QPushButton*, 4> buttons{f->PushButton2, f->PushButton3, f->PushButton4,
                                              f->PushButton5};
    for (QPushButton* b : buttons) {
        EXPECT_EQ(b->text(), QStringLiteral("?"));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The texts come in click order; FakeDialogs answers Ok to an Ok-only message without showing
    // anything.
    EXPECT_EQ(
        dialogs.texts(),
        QStringList(
            {QStringLiteral("This will pause after period, question mark, or exclamation point."),
             QStringLiteral("This will pause after comma."),
             QStringLiteral("This will pause after each space between words."),
             QStringLiteral("This will pause after number.")}));
    for (const auto& m : dialogs.messages) {
        EXPECT_EQ(m.buttons, MessageButtons::Ok);
        EXPECT_TRUE(m.title.isEmpty());
    }
}

TEST_F(Form2Test, CloseButtonBringsTheMainWindowBack) {
    Form2* f = open();
    // settle() is needed because the form is only deleted when deferred deletes run.
    QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    settle();
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_TRUE(form.isNull());
}

TEST_F(Form2Test, ClosingTheWindowAnyOtherWayDoesToo) {
    Form2* f = open();
    QCloseEvent event;
    // The close event alone must show the main window again, before any events are processed;
    // close() below then hides the form so that settle can delete it.
    QCoreApplication::sendEvent(f, &event);  // the title bar's close box
    EXPECT_TRUE(event.isAccepted());
    EXPECT_TRUE(mainWindow->isVisible());
    f->close();
    settle();
    EXPECT_TRUE(form.isNull());
}

// The desktop may place a window shown again wherever it likes: the main
// window comes back exactly where it was, with its size.
TEST_F(Form2Test, TheMainWindowComesBackWhereItWas) {
    // An arbitrary place and size, away from the origin.
    const QRect place(123, 145, 420, 310);
    mainWindow->setGeometry(place);
    for (const bool byEscape : {false, true}) {
        Form2* f = open();
        // Moved and resized after the form opens, so the check passes only if the form puts back
        // what it recorded when it opened. The loop runs once closing with close() and once with
        // Escape.
        mainWindow->setGeometry(QRect(0, 0, 200, 100));
        if (byEscape)
            QTest::keyClick(f, Qt::Key_Escape);
        else
            f->close();
        settle();
        EXPECT_TRUE(mainWindow->isVisible());
        EXPECT_EQ(mainWindow->geometry(), place) << byEscape;
    }
}

TEST_F(Form2Test, EscapeClosesItAndEnterPressesTheFocusedButton) {
    Form2* f = open();
    // PushButton4 is the third help button, so helpText(3) is the Space text; Return on a focused
    // button presses it.
    QTest::keyClick(f->PushButton4, Qt::Key_Return);
    EXPECT_EQ(dialogs.texts(), QStringList{Form2::helpText(3)});
    QTest::keyClick(f->PushButton2, Qt::Key_Enter);
    // value(1) is the second message, from PushButton2, the first help button.
    EXPECT_EQ(dialogs.texts().value(1), Form2::helpText(1));
    // Escape from a slider, which has no use for it, closes the window.
    QTest::keyClick(f->Slider2, Qt::Key_Right);
    // The Comma slider moves from 0 to 1 and stores "1" before Escape closes the window.
    EXPECT_EQ(f->Slider2->value(), 1);
    QTest::keyClick(f->Slider2, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_EQ(settings->read(keys::kComma, QStringLiteral("<absent>")), QStringLiteral("1"));

    f = open();
    // Return on the Close button closes just as a click does.
    QTest::keyClick(f->PushButton1, Qt::Key_Return);
    settle();
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(mainWindow->isVisible());
}

TEST_F(Form2Test, ButtonsAndSlidersAreNamedForScreenReaders) {
    Form2* f = open();
    // The accessible names differ from the "?" captions, which the loop below checks are kept.
    const QList<std::pair<QWidget*, const char*>> named{
        {f->PushButton2, "About the pause after periods"},
        {f->PushButton3, "About the pause after commas"},
        {f->PushButton4, "About the pause between words"},
        {f->PushButton5, "About the pause after digits"},
        {f->Slider1, "Pause after periods"},
        {f->Slider2, "Pause after commas"},
        {f->Slider3, "Pause between words"},
        {f->Slider4, "Pause after digits"},
        {f->PushButton1, "Close"},
    };
    for (const auto& [widget, name] : named) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(face, nullptr) << name;
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(name));
    }
    // The buttons keep their captions.
    for (QPushButton* help : {f->PushButton2, f->PushButton3, f->PushButton4, f->PushButton5})
        EXPECT_EQ(help->text(), QStringLiteral("?"));
}

TEST_F(Form2Test, HandOverButtonsArrowOverFramesUnlessBusy) {
    Form2* f = open();
    // Sends a synthetic move to the child; the cursor under test is always the form's own.
    auto hover = [](QWidget* w) {
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    };
    hover(f->PushButton2);
    const QCursor hand = HandCursor();
    EXPECT_EQ(f->cursor().shape(), hand.shape());
    // If the hand were the arrow, the arrow checks below would pass without any change.
    EXPECT_NE(f->cursor().shape(), Qt::ArrowCursor);
    hover(f->Frame2);
    EXPECT_EQ(f->cursor().shape(), Qt::ArrowCursor);
    hover(f->PushButton1);
    EXPECT_EQ(f->cursor().shape(), hand.shape());
    hover(f);
    EXPECT_EQ(f->cursor().shape(), Qt::ArrowCursor);

    // With a wait cursor set, hovering a button or a frame must leave it unchanged.
    f->setCursor(Qt::WaitCursor);
    hover(f->PushButton3);
    EXPECT_EQ(f->cursor().shape(), Qt::WaitCursor);
    hover(f->Frame3);
    EXPECT_EQ(f->cursor().shape(), Qt::WaitCursor);
}

// Without "HAND-M.CUR" the window has no custom cursor: buttons show the
// arrow. The data folder is the program's own folder when the file lies
// there, so the case runs in a copy of this program placed where it does not.
TEST_F(Form2Test, WithoutTheCursorFileButtonsShowTheArrow) {
    // Only a data folder holding the file makes the copy necessary; otherwise the test runs here
    // directly.
    if (QFile::exists(AppDataFolder() + QStringLiteral("/HAND-M.CUR"))) {
        // Set only in the copy, so a copy that still finds the file skips instead of starting
        // another copy.
        if (qEnvironmentVariableIsSet("LECTORIX_FORM2_COPY"))
            GTEST_SKIP() << "an installed data folder holds the cursor file";
        // The copy lies in a new sandbox folder that holds no cursor file, and runs only this one
        // test.
        const QString copy = NewFolder(QStringLiteral("bare")) + QStringLiteral("/gui_form2");
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        // Set before RunTool, so the child inherits it from this process's environment, and
        // removed again afterwards.
        qputenv("LECTORIX_FORM2_COPY", "1");
        QByteArray out;
        QByteArray err;
        const int rc = RunTool(copy,
                               {QStringLiteral("--gtest_filter=Form2Test."
                                               "WithoutTheCursorFileButtonsShowTheArrow")},
                               &out, &err);
        qunsetenv("LECTORIX_FORM2_COPY");
        EXPECT_EQ(rc, 0) << out.constData() << err.constData();
        // A skipped test also exits with 0, so the output must show that one test actually passed.
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test.")) << out.constData();
        return;
    }
    Form2* f = open();
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), f->PushButton2->mapToGlobal(QPointF(2, 2)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f->PushButton2, &move);
    EXPECT_EQ(f->cursor().shape(), Qt::ArrowCursor);
    // HandCursor() itself falls back to the arrow when the file is missing.
    EXPECT_EQ(HandCursor().shape(), Qt::ArrowCursor);
}

TEST_F(Form2Test, WindowFramesAndLabelsTakeTheButtonFaceColour) {
    Form2* f = open();
    // The window, its frames and its labels must all paint with the button-face colour;
    // autoFillBackground makes them fill it.
    const QColor face = f->palette().color(QPalette::Button);
    EXPECT_EQ(f->palette().color(QPalette::Window), face);
    EXPECT_TRUE(f->autoFillBackground());
    for (QWidget* w : std::initializer_list<QWidget*>{f->Frame1, f->lblPeriod, f->lblNumber}) {
        EXPECT_EQ(w->palette().color(QPalette::Window), face);
        EXPECT_TRUE(w->autoFillBackground());
    }
}

TEST(CursorFiles, HandCursorFileKeepsItsHotSpot) {
    const QCursor hand =
        LoadCursorFile(BinDir() + QStringLiteral("/HAND-M.CUR"), Qt::PointingHandCursor);
    // The file from the build folder loads as a bitmap cursor with hot spot (6, 0).
    EXPECT_EQ(hand.shape(), Qt::BitmapCursor);
    EXPECT_FALSE(hand.pixmap().isNull());
    EXPECT_EQ(hand.hotSpot(), QPoint(6, 0));

    const QString dir = NewFolder(QStringLiteral("cursors"));
    // A missing file or one that is not a cursor gives back the fallback shape that was passed in.
    EXPECT_EQ(LoadCursorFile(dir + QStringLiteral("/missing.cur"), Qt::PointingHandCursor).shape(),
              Qt::PointingHandCursor);
    WriteFile(dir + QStringLiteral("/broken.cur"), "not a cursor at all");
    EXPECT_EQ(LoadCursorFile(dir + QStringLiteral("/broken.cur"), Qt::ArrowCursor).shape(),
              Qt::ArrowCursor);
}

}  // namespace
