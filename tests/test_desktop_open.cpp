// Opening folders, files and web pages with the desktop's own openers
// (`gio open`, then `xdg-open`), and the message when none takes them.
#include "core/DesktopOpen.h"
#include "core/Dialogs.h"
#include "support/FakeDialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace lectorix::test {
namespace {

TEST(DesktopOpenCommands, GiveTheAddressAsOneUrlArgument) {
    // Paths that a shell or an option parser would take apart.
    for (const QString& path :
         {QStringLiteral("/home/u/My Audio"), QStringLiteral("/tmp/-rf"),
          QStringLiteral("/tmp/it's $(rm -rf ~) `x` \"q\" #1 ?a=b"), QStringLiteral("/")}) {
        const QUrl url = QUrl::fromLocalFile(path);
        const QList<Command> commands = DesktopOpenCommands(url);
        ASSERT_EQ(commands.size(), 2) << path.toStdString();
        const QString address = url.toString(QUrl::FullyEncoded);
        EXPECT_TRUE(address.startsWith(QStringLiteral("file:///"))) << address.toStdString();
        EXPECT_EQ(QUrl(address).toLocalFile(), path);
        EXPECT_EQ(commands[0].program, QStringLiteral("gio"));
        EXPECT_EQ(commands[0].arguments, (QStringList{QStringLiteral("open"), address}));
        EXPECT_EQ(commands[1].program, QStringLiteral("xdg-open"));
        EXPECT_EQ(commands[1].arguments, QStringList{address});
    }
    const QUrl page(QStringLiteral("https://packages.debian.org/espeak-ng-data"));
    // value(1) gives a default Command when fewer than two exist, so a short list fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(DesktopOpenCommands(page).value(1).arguments, QStringList{page.toString()});
    // Nothing else is handed to the desktop.
    for (const char* refused : {"", "relative/file.pdf", "ftp://example.org/a", "javascript:x()",
                                "mailto:a@example.org", "https://", "-x"})
        EXPECT_TRUE(DesktopOpenCommands(QUrl(QString::fromUtf8(refused))).isEmpty()) << refused;
}

// Each test gets a fresh openers folder, which becomes the only PATH entry, and a record file that
// the fake openers append to.
class OpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        bin = NewFolder(QStringLiteral("openers"));
        // The record sits in its own folder, so removing it between cases leaves the scripts in
        // bin alone.
        record = NewFolder(QStringLiteral("opened")) + QStringLiteral("/record");
    }

    // An opener on the (otherwise empty) path that notes its arguments and
    // then does `then`.
    void opener(const QString& name, const QByteArray& then) {
        WriteScript(bin + u'/' + name, "printf '%s|' " + name.toUtf8() + " \"$@\" >> " +
                                           ShellQuoted(record) + "\necho >> " +
                                           ShellQuoted(record) + "\n" + then + "\n");
    }

    QStringList calls() const {
        // SkipEmptyParts drops the empty piece after the last newline, leaving one entry per
        // opener call in call order.
        return QString::fromUtf8(ReadFile(record)).split(u'\n', Qt::SkipEmptyParts);
    }

    QString bin;
    QString record;
};

TEST_F(OpenerTest, EachOpenerIsTriedInTurnUntilOneTakesTheAddress) {
    const QString folder = NewFolder(QStringLiteral("to open"));
    const QUrl url = QUrl::fromLocalFile(folder);
    const QString address = url.toString(QUrl::FullyEncoded);
    const QString byGio = QStringLiteral("gio|open|") + address + u'|';
    const QString byXdg = QStringLiteral("xdg-open|") + address + u'|';
    // Each case sets which openers exist and how they end. The address counts as opened only when
    // one of them exits 0, and xdg-open is called only after gio fails or is absent.
    const struct {
        const char* name;
        const char* gio;  // nullptr: not installed
        const char* xdgOpen;
        bool opened;
        QStringList calls;
    } cases[] = {
        {"gio takes it", "exit 0", "exit 0", true, {byGio}},
        {"gio fails, xdg-open takes it", "exit 2", "exit 0", true, {byGio, byXdg}},
        {"only xdg-open", nullptr, "exit 0", true, {byXdg}},
        {"both fail", "exit 2", "exit 4", false, {byGio, byXdg}},
        {"gio killed", "kill -9 $$", nullptr, false, {byGio}},
        {"none installed", nullptr, nullptr, false, {}},
    };
    // The scripts and the record are removed first, so each case sees only its own openers and its
    // own calls.
    for (const auto& c : cases) {
        QFile::remove(bin + QStringLiteral("/gio"));
        QFile::remove(bin + QStringLiteral("/xdg-open"));
        QFile::remove(record);
        if (c.gio) opener(QStringLiteral("gio"), c.gio);
        if (c.xdgOpen) opener(QStringLiteral("xdg-open"), c.xdgOpen);
        // With PATH holding only bin, an opener left out of a case cannot be found anywhere else.
        const EnvOverride path("PATH", QFile::encodeName(bin));
        EXPECT_EQ(OpenWithDesktopCommands(url), c.opened) << c.name;
        EXPECT_EQ(calls(), c.calls) << c.name;
    }
}

// An opener that shows the folder itself, in the foreground, has taken it:
// the next one is not tried, and it is left to run.
TEST_F(OpenerTest, AnOpenerThatKeepsRunningHasTakenTheAddress) {
    const QString pid = record + QStringLiteral(".pid");
    // The script writes its pid and then execs sleep, so that same pid stays a live process for
    // five seconds after OpenWithDesktopCommands has returned.
    opener(QStringLiteral("gio"), "echo $$ > " + ShellQuoted(pid) + "\nexec /bin/sleep 5");
    opener(QStringLiteral("xdg-open"), "exit 0");
    const EnvOverride path("PATH", QFile::encodeName(bin));
    EXPECT_TRUE(OpenWithDesktopCommands(QUrl::fromLocalFile(bin)));
    // A single recorded call shows that xdg-open was not tried while gio was still running.
    EXPECT_EQ(calls().size(), 1);
    EXPECT_TRUE(calls().value(0).startsWith(QStringLiteral("gio|")));

    // Once the opener ends, what watched it goes too.
    const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(ReadFile(pid).trimmed());
    QElapsedTimer waited;
    waited.start();
    // The loop polls /proc for up to 30 s and processes events meanwhile, so whatever watches the
    // opener can see it exit.
    while (QFileInfo::exists(proc) && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(QFileInfo::exists(proc));
    waited.restart();
    while (waited.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A failed openUrl for a folder, a file or a web page shows one Exclamation message with an Ok
// button, with the path or address after a blank line. A successful openUrl shows none, and
// launchUrl shows none either.
TEST(OpenFailed, TheMessageNamesWhatToOpenByHand) {
    const QString folder = NewFolder(QStringLiteral("unopened"));
    const QString file = folder + QStringLiteral("/book one.mp3");
    WriteFile(file, "an MP3");
    const struct {
        QUrl url;
        QString text;
    } cases[] = {
        {QUrl::fromLocalFile(folder),
         QStringLiteral("No file manager could be opened for the folder. Please open it "
                        "yourself:\r\n\r\n") +
             folder},
        {QUrl::fromLocalFile(file),
         QStringLiteral("No program could be opened for the file. Please open it "
                        "yourself:\r\n\r\n") +
             file},
        {QUrl(QStringLiteral("https://www.lectorix.org/")),
         BrowserFailedMessage(QStringLiteral("https://www.lectorix.org/"))},
    };
    for (const auto& c : cases) {
        FakeDialogs dialogs;
        dialogs.browserOpens = false;
        EXPECT_FALSE(static_cast<Dialogs&>(dialogs).openUrl(c.url));
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, c.text);
        EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Exclamation);
        EXPECT_EQ(dialogs.messages[0].buttons, MessageButtons::Ok);
        // Opened, it says nothing; asked quietly, it says nothing either.
        dialogs.browserOpens = true;
        EXPECT_TRUE(static_cast<Dialogs&>(dialogs).openUrl(c.url));
        dialogs.browserOpens = false;
        EXPECT_FALSE(dialogs.launchUrl(c.url));
        // The count is still one, because neither the successful openUrl nor the quiet launchUrl
        // added a message.
        EXPECT_EQ(dialogs.messages.size(), 1);
    }
    // The browser text ends the same way as the folder and file texts: the address after CR LF CR
    // LF.
    EXPECT_TRUE(BrowserFailedMessage(QStringLiteral("https://a.example/"))
                    .endsWith(QStringLiteral("\r\n\r\nhttps://a.example/")));
}

}  // namespace
}  // namespace lectorix::test
