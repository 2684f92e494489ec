#include "app/Cli.h"
#include "core/AppInfo.h"
#include "core/Paths.h"
#include "core/ProcessRunner.h"
#include "core/WorkFolder.h"
#include "speech/VoiceCatalogue.h"

#include <QCoreApplication>
#include <cstdio>

#include <signal.h>

namespace {

void onStopSignal(int signal) {
    lectorix::RequestStop(signal);
}

// Ctrl-C, a kill or a closed terminal stop the batch where it is: the children
// are ended and the working files and unfinished MP3s removed before the exit.
void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a password prompt waiting on the terminal gives up at once.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // A closed standard output shows as a write error, handled like any other.
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char* argv[]) {
    catchStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(lectorix::kProductName);
    lectorix::SetApplicationTitle();
    // A run that was killed left its working files: nothing of a document stays.
    lectorix::RemoveLeftoversOfEndedRuns();
    const auto engine = lectorix::CreateVoiceCatalogue();
    // Each argument as its bytes: a file's name need not be UTF-8.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << lectorix::PathFromNative(argv[i]);
    const int code = lectorix::RunCli(arguments, *engine, stdout, stderr);
    if (lectorix::StopSignal() != 0) return 128 + lectorix::StopSignal();
    return code;
}
