/*
 * Gives Dialogs its default way of opening an address: openUrl tries launchUrl and, if that fails,
 * shows a message naming the address or path so that the user can open it by hand. The base
 * launchUrl starts nothing, so without an override every openUrl ends in that message and returns
 * false.
 */
#include "core/Dialogs.h"

#include <QFileInfo>

namespace lectorix {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

}  // namespace

bool Dialogs::openUrl(const QUrl& url) {
    if (launchUrl(url)) return true;
    message(OpenFailedMessage(url), MessageButtons::Ok, MessageIcon::Exclamation);
    return false;
}

bool Dialogs::launchUrl(const QUrl& url) {
    (void)url;
    return false;
}

QString OpenFailedMessage(const QUrl& url) {
    if (!url.isLocalFile()) return BrowserFailedMessage(url.toString());
    const QString path = url.toLocalFile();
    const QString heading =
        QFileInfo(path).isDir()
            ? QStringLiteral(
                  "No file manager could be opened for the folder. Please open it "
                  "yourself:")
            : QStringLiteral("No program could be opened for the file. Please open it yourself:");
    return heading + kCrLf + kCrLf + path;
}

QString BrowserFailedMessage(const QString& url) {
    return QStringLiteral(
               "No web browser could be opened for the page. Please open this address "
               "in your browser yourself:") +
           kCrLf + kCrLf + url;
}

}  // namespace lectorix
