#pragma once

#include "core/Dialogs.h"

class QWidget;

namespace lectorix {

// Message text as a Qt message box shows it: CR LF and lone CR become line breaks.
QString MessageBoxText(const QString& text);

// The folder the folder browser opens at: the start folder when it exists,
// else "" (the dialog's own default).
QString FolderBrowserStart(const QString& startFolder);
// A folder the user chose, as callers expect it: "/" keeps its separator,
// any other folder comes without a trailing one; "" stays "" (cancel).
QString FolderBrowserResult(const QString& chosen);

// The program's dialogs, shown with Qt over the active window.
class QtDialogs : public Dialogs {
public:
    MessageAnswer message(const QString& text, MessageButtons buttons, MessageIcon icon,
                          const QString& title) override;
    QString input(const QString& prompt, const QString& title, const QString& defaultAnswer,
                  bool masked) override;
    // A box over the window that does not hold up the program: the
    // conversion goes on while it is open.
    void inputLater(const QString& prompt, const QString& title, bool masked,
                    std::function<void(const QString&)> answer) override;
    QStringList openFiles(const QString& title, const QString& filter,
                          const QString& startFolder = {}) override;
    QString browseForFolder(const QString& title, const QString& startFolder) override;
    // The desktop services of Qt's platform, else the desktop's own openers
    // (DesktopOpenCommands): a desktop without xdg-open may still have gio.
    bool launchUrl(const QUrl& url) override;

private:
    static QWidget* owner();
};

}  // namespace lectorix
