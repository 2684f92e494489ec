#include "app/AppInfo.h"
#include "app/Cli.h"
#include "speech/SpeechEngine.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(lectorix::kProductName);
    lectorix::SetApplicationTitle();
    const auto engine = lectorix::CreateSpeechEngine();
    return lectorix::RunCli(app.arguments().mid(1), *engine, stdout, stderr);
}
