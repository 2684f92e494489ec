#include "app/ui/Appearance.h"
#include "app/ui/Form1.h"
#include "app/ui/QtDialogs.h"
#include "core/AppInfo.h"
#include "core/Settings.h"
#include "speech/VoiceCatalogue.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // No display name: the desktop would add it to every window's and
    // message's title.
    QApplication::setApplicationName(lectorix::kProductName);
    QApplication::setApplicationVersion(QStringLiteral(LECTORIX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("lectorix"));
    QApplication::setWindowIcon(lectorix::ApplicationIcon());

    lectorix::SettingsStore settings;
    lectorix::QtDialogs dialogs;
    const auto engine = lectorix::CreateVoiceCatalogue();
    lectorix::Form1 form(settings, dialogs, *engine);
    if (!form.Form_Load()) return 0;
    form.show();
    // Files and folders given to the program (a file manager's "Open With").
    form.addPaths(app.arguments().mid(1));
    return app.exec();
}
