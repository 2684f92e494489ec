#pragma once

#include "core/Dialogs.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <functional>

namespace lectorix::test {

// Dialogs that answer from a script and remember every question.
class FakeDialogs : public Dialogs {
public:
    struct Message {
        QString text;
        MessageButtons buttons;
        MessageIcon icon;
        QString title;
    };
    struct Input {
        QString prompt;
        QString title;
        QString defaultAnswer;
        bool masked;
    };

    QList<Message> messages;
    QList<Input> inputs;
    QStringList browseStarts;
    QStringList openStarts;  // where each open-files dialog started
    QList<QUrl> openedUrls;

    QQueue<MessageAnswer> answers;                       // for Yes/No questions; default Yes
    MessageAnswer openFolderAnswer = MessageAnswer::Ok;  // for OK / "Open Folder"
    QQueue<QString> inputAnswers;                        // default ""
    QQueue<QStringList> fileAnswers;                     // default: cancelled
    QQueue<QString> folderAnswers;                       // default: cancelled
    std::function<void(const Message&)> onMessage;       // runs inside the modal call
    bool browserOpens = true;                            // what launchUrl reports

    MessageAnswer message(const QString& text, MessageButtons buttons, MessageIcon icon,
                          const QString& title) override {
        messages.append({text, buttons, icon, title});
        if (onMessage) onMessage(messages.last());
        if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
        if (buttons == MessageButtons::OkOpenFolder) return openFolderAnswer;
        return answers.isEmpty() ? MessageAnswer::Yes : answers.dequeue();
    }
    QString input(const QString& prompt, const QString& title, const QString& defaultAnswer,
                  bool masked) override {
        inputs.append({prompt, title, defaultAnswer, masked});
        return inputAnswers.isEmpty() ? QString() : inputAnswers.dequeue();
    }
    QStringList openFiles(const QString&, const QString&, const QString& startFolder) override {
        openStarts.append(startFolder);
        return fileAnswers.isEmpty() ? QStringList() : fileAnswers.dequeue();
    }
    QString browseForFolder(const QString&, const QString& startFolder) override {
        browseStarts.append(startFolder);
        return folderAnswers.isEmpty() ? QString() : folderAnswers.dequeue();
    }
    // Dialogs::openUrl says so when this fails, as the program's dialogs do.
    bool launchUrl(const QUrl& url) override {
        openedUrls.append(url);
        return browserOpens;
    }

    QStringList texts() const {
        QStringList t;
        for (const auto& m : messages) t << m.text;
        return t;
    }
};

}  // namespace lectorix::test
