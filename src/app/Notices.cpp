#include "app/Notices.h"

#include "core/AppInfo.h"

namespace lectorix {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

}  // namespace

// espeak-ng reads its voices from its data folder at every listing, so a
// package installed while the program runs shows after "Refresh List".
// flite's voices are built into its library: there are no more to add.
QString AddVoicesMessage() {
    return QStringLiteral(
               "This software uses the espeak-ng and flite speech engines as its backbone. If "
               "you would like to add voices, you need to:") +
           kCrLf + kCrLf +
           QStringLiteral(
               "1. Get them from your system's packages: on Debian, the voices of "
               "espeak-ng come in the package espeak-ng-data (flite's four English voices "
               "come with this software).") +
           kCrLf +
           QStringLiteral(
               "2. Install that package with your package manager, for example: sudo "
               "apt install espeak-ng-data") +
           kCrLf + QStringLiteral("2. Click the 'Refresh List' button in this software.") + kCrLf +
           kCrLf +
           QStringLiteral("Would you like to see the voices available for download on the web?");
}

QString AddLanguagesMessage() {
    return QStringLiteral(
               "This software uses the espeak-ng and flite speech engines as its backbone. If "
               "you would like to add languages, you need download and install them: flite "
               "speaks English only, and on Debian the languages of espeak-ng come in the "
               "package espeak-ng-data.") +
           kCrLf + kCrLf +
           QStringLiteral(
               "Would you like to open the espeak-ng website with its list of "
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

QString TestSpeedFailedMessage(const QString& error) {
    const QString heading = QStringLiteral("The test phrase could not be spoken.");
    return error.isEmpty() ? heading : heading + QStringLiteral("\r\r") + error;
}

}  // namespace lectorix
