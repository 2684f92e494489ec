#include "pipeline/Mp3Encoder.h"

#include "core/ErrorReport.h"
#include "core/ProcessRunner.h"
#include "core/Tools.h"

namespace lectorix {

namespace {
const QString kModule = QStringLiteral("Speak");
const QString kProcedure = QStringLiteral("WAVToMP3");
enum Step { kStepCommand = 3, kStepRun = 4 };
}  // namespace

EncodeCommand WAVToMP3Command(const QString& wav, const QString& mp3) {
    // A relative path (an output folder typed as "-audio") must not read as an option.
    auto notAnOption = [](const QString& path) {
        return path.startsWith(u'-') ? QStringLiteral("./") + path : path;
    };
    return {WorkToolPath(Tool::Lame), {QStringLiteral("-h"), notAnOption(wav), notAnOption(mp3)}};
}

int WAVToMP3(const QString& wav, const QString& mp3, const RunOptions& run, Dialogs& dialogs) {
    StepRunner steps(dialogs, kModule, kProcedure);
    EncodeCommand command;
    int exitCode = -1;
    if (!steps.step(kStepCommand, [&] { command = WAVToMP3Command(wav, mp3); })) return exitCode;
    steps.step(kStepRun, [&] { exitCode = RunAndWait(command.program, command.arguments, run); });
    return exitCode;
}

}  // namespace lectorix
