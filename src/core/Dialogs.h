#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace lectorix {

enum class MessageIcon { None, Exclamation, Information };
// OkOpenFolder: OK and "Open Folder" (answered OpenFolder).
enum class MessageButtons { Ok, YesNo, OkOpenFolder };
enum class MessageAnswer { Ok, Yes, No, OpenFolder };
inline const QString kOpenFolderButton = QStringLiteral("Open Folder");

// Every modal question the program asks, and the desktop's "open this" call.
// The program uses Qt dialogs; tests script the answers.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // An empty title stands for the application title.
    virtual MessageAnswer message(const QString& text, MessageButtons buttons = MessageButtons::Ok,
                                  MessageIcon icon = MessageIcon::None,
                                  const QString& title = {}) = 0;

    // The typed answer; "" when cancelled.
    virtual QString input(const QString& prompt, const QString& title, const QString& defaultAnswer,
                          bool masked = false) = 0;
    // Asks as input() does, without waiting for the answer where it can: a
    // conversion goes on meanwhile. `answer` runs once, now or later.
    virtual void inputLater(const QString& prompt, const QString& title, bool masked,
                            std::function<void(const QString&)> answer) {
        answer(input(prompt, title, QString(), masked));
    }

    // Full paths of the chosen files in the dialog's order; empty when
    // cancelled. The dialog opens in `startFolder` where it exists.
    virtual QStringList openFiles(const QString& title, const QString& filter,
                                  const QString& startFolder = {}) = 0;

    // The chosen folder (a root keeps its separator, any other folder has none);
    // "" when cancelled.
    virtual QString browseForFolder(const QString& title, const QString& startFolder) = 0;

    // Opens a web page, a folder or a file with the desktop's program for it.
    // When none could be started (no browser, no desktop), a message gives the
    // address or path to open by hand, and the result is false.
    virtual bool openUrl(const QUrl& url);

    // Starts the desktop's program for the address, and says nothing: false
    // when none could be started. The default starts none.
    virtual bool launchUrl(const QUrl& url);
};

// The message shown when nothing could open the address: a web page, a folder
// or a file, named in full so that the user can open it by hand.
QString OpenFailedMessage(const QUrl& url);
// The same for a web page given as its address.
QString BrowserFailedMessage(const QString& url);

}  // namespace lectorix
