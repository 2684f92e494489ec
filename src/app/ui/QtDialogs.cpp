/*
 * Puts the program's message, input, file and folder boxes on Qt's dialogs, each over owner(): an
 * open modal box if there is one, else the active window. Message and input text passes through
 * MessageBoxText, and an empty title falls back to the application title. The free helpers turn
 * line breaks and the folder browser's start and result into the forms the dialogs and callers
 * use.
 */
#include "app/ui/QtDialogs.h"

#include "core/AppInfo.h"
#include "core/DesktopOpen.h"
#include "core/FileOps.h"
#include "core/Paths.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace lectorix {

namespace {

QString titleOrDefault(const QString& title) {
    return title.isEmpty() ? ApplicationTitle() : title;
}

}  // namespace

QString MessageBoxText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // CR LF goes first; the other way round "\r\n" would become two line breaks, while this way
    // "a\r\nb\rc" becomes "a\nb\nc".
    shown.replace(u'\r', u'\n');
    return shown;
}

QString FolderBrowserStart(const QString& startFolder) {
    return IsFolder(startFolder) ? startFolder : QString();
}

QString FolderBrowserResult(const QString& chosen) {
    if (chosen.isEmpty()) return {};
    // cleanPath keeps "/" whole and strips the separator from any other folder.
    return QDir::cleanPath(chosen);
}

QWidget* QtDialogs::owner() {
    // A box opened from inside another modal box takes that box as its owner, so it stacks above
    // it.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

MessageAnswer QtDialogs::message(const QString& text, MessageButtons buttons, MessageIcon icon,
                                 const QString& title) {
    QMessageBox box(owner());
    box.setWindowTitle(titleOrDefault(title));
    // Paths and file names are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(MessageBoxText(text));
    switch (icon) {
        case MessageIcon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    QAbstractButton* openFolder = nullptr;
    if (buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter answers Yes, while Escape or closing the box answers No.
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        if (buttons == MessageButtons::OkOpenFolder)
            openFolder = box.addButton(kOpenFolderButton, QMessageBox::ActionRole);
    }
    const int answer = box.exec();
    // The clicked button is checked first because exec does not give a standard button code for an
    // added button.
    if (openFolder && box.clickedButton() == openFolder) return MessageAnswer::OpenFolder;
    // For an OK box, any ending, closing it included, counts as Ok.
    if (buttons != MessageButtons::YesNo) return MessageAnswer::Ok;
    return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

QString QtDialogs::input(const QString& prompt, const QString& title, const QString& defaultAnswer,
                         bool masked) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(owner(), titleOrDefault(title), MessageBoxText(prompt),
                              masked ? QLineEdit::Password : QLineEdit::Normal, defaultAnswer, &ok);
    // Cancel gives "", the same as an empty entry.
    return ok ? answer : QString();
}

void QtDialogs::inputLater(const QString& prompt, const QString& title, bool masked,
                           std::function<void(const QString&)> answer) {
    auto* box = new QInputDialog(owner());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(titleOrDefault(title));
    box->setLabelText(MessageBoxText(prompt));
    box->setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    // open() returns at once; the answer arrives later through the finished signal.
    box->setWindowModality(Qt::WindowModal);
    // Called once, however the box ends: OK gives the text, anything else "".
    auto told = std::make_shared<bool>(false);
    QObject::connect(box, &QDialog::finished, box, [box, answer, told](int result) {
        // std::exchange sets the flag and gives its old value, so a second finished signal is
        // dropped.
        if (std::exchange(*told, true)) return;
        answer(result == QDialog::Accepted ? box->textValue() : QString());
    });
    box->open();
}

QStringList QtDialogs::openFiles(const QString& title, const QString& filter,
                                 const QString& startFolder) {
    return QFileDialog::getOpenFileNames(owner(), title, FolderBrowserStart(startFolder), filter);
}

QString QtDialogs::browseForFolder(const QString& title, const QString& startFolder) {
    const QString chosen = QFileDialog::getExistingDirectory(
        owner(), title, FolderBrowserStart(startFolder), QFileDialog::ShowDirsOnly);
    return FolderBrowserResult(chosen);
}

bool QtDialogs::launchUrl(const QUrl& url) {
    // The desktop commands are tried only when Qt's opener fails; the result is true if either
    // opened the URL.
    return QDesktopServices::openUrl(url) || OpenWithDesktopCommands(url);
}

}  // namespace lectorix
