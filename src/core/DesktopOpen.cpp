#include "core/DesktopOpen.h"

#include <QProcess>
#include <QUrl>
#include <memory>
#include <optional>

namespace lectorix {

namespace {

// How long an opener may take to hand the address over; one that runs longer
// is taken to show it itself.
constexpr int kHandOverMs = 3000;

bool tookAddress(const Command& command) {
    // Outlives this call when the opener keeps running, and goes when it ends.
    auto* process = new QProcess;
    auto ended = std::make_shared<std::optional<ProcessResult>>();
    ChildOptions options;
    // The program it opens is the user's: it stays when Lectorix ends.
    options.endsWithParent = false;
    StartChild(*process, command, options, process,
               [ended](const ProcessResult& r) { *ended = r; });
    process->waitForFinished(kHandOverMs);
    if (process->state() != QProcess::NotRunning) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    delete process;
    return ended->has_value() && (*ended)->ok();
}

}  // namespace

QList<Command> DesktopOpenCommands(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const bool web = (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
    if (!url.isValid() || !(url.isLocalFile() || web)) return {};
    const QString address = url.toString(QUrl::FullyEncoded);
    return {{QStringLiteral("gio"), {QStringLiteral("open"), address}},
            {QStringLiteral("xdg-open"), {address}}};
}

bool OpenWithDesktopCommands(const QUrl& url) {
    for (const Command& command : DesktopOpenCommands(url))
        if (tookAddress(command)) return true;
    return false;
}

}  // namespace lectorix
