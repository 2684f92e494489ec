/*
 * Tests the Qt implementation of the Dialogs interface: its pure text helpers and its modal
 * message, input and opener boxes. Each modal test queues WhenModalOpens before the blocking call.
 * The inspector then runs inside the dialog's own event loop, records what the box shows and
 * closes it, and the test checks the returned answer. The opener tests narrow PATH and the browser
 * variables so that no program can open anything, then restore them.
 */
#include "app/ui/QtDialogs.h"
#include "core/AppInfo.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <functional>

namespace lectorix::test {
namespace {

// Runs `inspect` on the modal dialog once it is open.
void WhenModalOpens(std::function<void(QWidget*)> inspect) {
    // A zero-delay timer fires on the next event-loop turn, which can come from inside the modal's
    // exec loop. If no modal is up yet, the lambda queues itself again, so it polls once per turn
    // until a dialog appears.
    QTimer::singleShot(0, [inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            WhenModalOpens(inspect);
            return;
        }
        inspect(modal);
    });
}

TEST(QtDialogsTest, MessageTextShowsCarriageReturnsAsLineBreaks) {
    // "\r\n" becomes one "\n" and each lone "\r" becomes one "\n", so "\r\r" gives the two breaks
    // between b and c.
    EXPECT_EQ(MessageBoxText(QStringLiteral("a\r\nb\r\rc")), QStringLiteral("a\nb\n\nc"));
    EXPECT_EQ(MessageBoxText(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(QtDialogsTest, FolderBrowserKeepsTheRootsSeparatorOnly) {
    // The root keeps its lone separator, other paths lose a trailing one, and an empty path stays
    // empty.
    EXPECT_EQ(FolderBrowserResult(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(FolderBrowserResult(QStringLiteral("/srv/audio/")), QStringLiteral("/srv/audio"));
    EXPECT_EQ(FolderBrowserResult(QStringLiteral("/srv/audio")), QStringLiteral("/srv/audio"));
    EXPECT_EQ(FolderBrowserResult(QString()), QString());
    // A start folder is passed through only if it exists; the missing "/gone" path and an empty
    // one both give an empty string.
    const QString existing = NewFolder(QStringLiteral("start"));
    EXPECT_EQ(FolderBrowserStart(existing), existing);
    EXPECT_EQ(FolderBrowserStart(existing + QStringLiteral("/gone")), QString());
    EXPECT_EQ(FolderBrowserStart(QString()), QString());
}

TEST(QtDialogsTest, MessageBoxShowsTitleIconAndAnswers) {
    SetApplicationTitle();
    QtDialogs qt;
    Dialogs& dialogs = qt;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Queued before message() because message() blocks until the box is closed.
    WhenModalOpens([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::No)->click();
    });
    // The "\r\r" becomes "\n\n" in the box, Exclamation is shown as Qt's Warning icon, and with no
    // title given the application title from SetApplicationTitle is used.
    const MessageAnswer answer = dialogs.message(QStringLiteral("Open it?\r\rReally?"),
                                                 MessageButtons::YesNo, MessageIcon::Exclamation);
    EXPECT_EQ(answer, MessageAnswer::No);
    EXPECT_EQ(title, ApplicationTitle());
    EXPECT_EQ(text, QStringLiteral("Open it?\n\nReally?"));
    EXPECT_EQ(icon, QMessageBox::Warning);

    WhenModalOpens([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        icon = box->icon();
        // Markup in a path is shown as it is.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        box->button(QMessageBox::Ok)->click();
    });
    // An explicit title replaces the application title, and MessageIcon::None gives no icon.
    EXPECT_EQ(dialogs.message(QStringLiteral("<b>x</b>"), MessageButtons::Ok, MessageIcon::None,
                              QStringLiteral("Application Error")),
              MessageAnswer::Ok);
    EXPECT_EQ(title, QStringLiteral("Application Error"));
    EXPECT_EQ(icon, QMessageBox::NoIcon);
}

TEST(QtDialogsTest, InputIsMaskedWhenAskedAndCancelGivesNothing) {
    QtDialogs qt;
    Dialogs& dialogs = qt;
    QLineEdit::EchoMode mode = QLineEdit::Normal;
    WhenModalOpens([&](QWidget* w) {
        auto* input = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(input, nullptr);
        mode = input->textEchoMode();
        // The typed value is what input() returns on accept; passing true asks for Password echo
        // mode.
        input->setTextValue(QStringLiteral("s3cret"));
        input->accept();
    });
    EXPECT_EQ(dialogs.input(QStringLiteral("Password:"), QStringLiteral("Input Password"),
                            QString(), true),
              QStringLiteral("s3cret"));
    EXPECT_EQ(mode, QLineEdit::Password);

    WhenModalOpens([&](QWidget* w) {
        auto* input = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(input, nullptr);
        mode = input->textEchoMode();
        // Rejecting gives an empty string even though "pdf" was offered as the default text.
        input->reject();
    });
    EXPECT_EQ(dialogs.input(QStringLiteral("Extension:"), QString(), QStringLiteral("pdf"), false),
              QString());
    EXPECT_EQ(mode, QLineEdit::Normal);
}

TEST(QtDialogsTest, OpeningAPageWithoutAnyBrowserReportsFailure) {
    // No program on the path and none named: nothing can show the page, and
    // a message gives its address.
    const QByteArray path = qgetenv("PATH");
    // isNull tells an unset variable from an empty one, so only variables that were set are put
    // back.
    const QByteArray browser = qgetenv("BROWSER");
    const QByteArray defaultBrowser = qgetenv("DEFAULT_BROWSER");
    // PATH names a new, empty folder, so no browser can be found on it.
    qputenv("PATH", NewFolder(QStringLiteral("no browser")).toLocal8Bit());
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    QtDialogs qt;
    Dialogs& dialogs = qt;
    QString text;
    WhenModalOpens([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    const bool opened = dialogs.openUrl(QUrl(QStringLiteral("https://example.invalid/")));
    // The environment is restored right after the call, before any check runs.
    qputenv("PATH", path);
    if (!browser.isNull()) qputenv("BROWSER", browser);
    if (!defaultBrowser.isNull()) qputenv("DEFAULT_BROWSER", defaultBrowser);
    EXPECT_FALSE(opened);
    EXPECT_EQ(text,
              MessageBoxText(BrowserFailedMessage(QStringLiteral("https://example.invalid/"))));
}

// Where Qt's desktop services open nothing (no xdg-open, or a platform
// without them), gio opens the folder; with no opener at all a message names
// the folder.
TEST(QtDialogsTest, AFolderOpensWithGioOrIsNamedInAMessage) {
    const QString folder = NewFolder(QStringLiteral("my audio"));
    const QString bin = NewFolder(QStringLiteral("desktop without xdg-open"));
    // The record file sits beside the folder rather than inside it.
    const QString record = folder + QStringLiteral("/../gio was asked");
    QtDialogs qt;
    Dialogs& dialogs = qt;
    {
        // PATH holds only an empty folder, so neither xdg-open nor gio can be found.
        const EnvOverride path("PATH", QFile::encodeName(bin));
        QString text;
        WhenModalOpens([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        EXPECT_FALSE(dialogs.openUrl(QUrl::fromLocalFile(folder)));
        EXPECT_EQ(text, MessageBoxText(OpenFailedMessage(QUrl::fromLocalFile(folder))));
        // The message ends with a line break followed by the folder path.
        EXPECT_TRUE(text.endsWith(u'\n' + folder)) << text.toStdString();
    }
    {
        const EnvOverride path("PATH", QFile::encodeName(bin));
        // The fake gio writes each of its arguments followed by '|' into the record file, so
        // "open|<url>|" shows it was run as "gio open <url>".
        const FakeToolOnPath gio(QStringLiteral("gio"), QStringLiteral("printf '%s|' \"$@\" > ") +
                                                            QString::fromUtf8(ShellQuoted(record)));
        EXPECT_TRUE(dialogs.openUrl(QUrl::fromLocalFile(folder)));
        EXPECT_EQ(QString::fromUtf8(ReadFile(record)),
                  QStringLiteral("open|") +
                      QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded) + u'|');
        // When gio succeeds, no message box is left open.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

}  // namespace
}  // namespace lectorix::test
