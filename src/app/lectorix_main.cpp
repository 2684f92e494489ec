#include "app/WindowCommandLine.h"
#include "app/ui/Appearance.h"
#include "app/ui/Form1.h"
#include "app/ui/QtDialogs.h"
#include "core/AppInfo.h"
#include "core/Paths.h"
#include "core/ProcessRunner.h"
#include "core/Settings.h"
#include "core/WorkFolder.h"
#include "speech/VoiceCatalogue.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>

#include <signal.h>

namespace {

void onStopSignal(int signal) {
    lectorix::RequestStop(signal);
}

// A kill, Ctrl-C in the terminal or the end of the session close the window
// as its close button does: a conversion ends cleanly first.
void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char* argv[]) {
    // The help and the version need no display, so they are answered before
    // Qt looks for one.
    // Each argument as its bytes: a file's name need not be UTF-8.
    const auto arguments = [&argc, &argv] {
        QStringList decoded;
        for (int i = 1; i < argc; ++i) decoded << lectorix::PathFromNative(argv[i]);
        return decoded;
    };
    const QStringList raw = arguments();
    const lectorix::WindowCommandLine early = lectorix::ParseWindowCommandLine(raw);
    if (early.help || early.version) {
        const QString text = early.help ? lectorix::WindowUsage()
                                        : QStringLiteral("lectorix " LECTORIX_VERSION "\n");
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // Qt takes its own options (-platform, -style, ...) out of argv.
    QApplication app(argc, argv);
    const lectorix::WindowCommandLine line = lectorix::ParseWindowCommandLine(arguments());
    if (!line.error.isEmpty()) {
        std::fputs(
            ("lectorix: " + line.error + "\nTry 'lectorix --help'.\n").toLocal8Bit().constData(),
            stderr);
        return 2;
    }
    // No display name: the desktop would add it to every window's and
    // message's title.
    QApplication::setApplicationName(lectorix::kProductName);
    QApplication::setApplicationVersion(QStringLiteral(LECTORIX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.lectorix.Lectorix"));
    QApplication::setWindowIcon(lectorix::ApplicationIcon());

    catchStopSignals();
    // A run that was killed left its working files: nothing of a document stays.
    lectorix::RemoveLeftoversOfEndedRuns();
    lectorix::SettingsStore settings;
    lectorix::QtDialogs dialogs;
    const auto engine = lectorix::CreateVoiceCatalogue();
    lectorix::Form1 form(settings, dialogs, *engine);
    if (!form.Form_Load()) return 0;
    form.show();
    // The files come in once the window is up, so the check's message stands over it.
    if (!line.files.isEmpty())
        QTimer::singleShot(0, &form, [&form, &line] { form.OpenFiles(line.files); });
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &form, [&form] {
        if (lectorix::StopSignal() == 0) return;
        // Every window goes, the pause window too; the main one last, once
        // its conversion has ended.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &form) w->close();
        form.close();
    });
    stopWatch.start(100);
    const int code = app.exec();
    return lectorix::StopSignal() != 0 ? 128 + lectorix::StopSignal() : code;
}
