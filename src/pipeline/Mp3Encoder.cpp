/*
 * Builds the lame command lines that encode the speech into MP3, and runs the WAV encoding as
 * numbered steps of the error report. The two Command functions only give a program and its
 * arguments. WAVToMP3 makes the command in one step, then runs it and waits in the next.
 * EncodedMp3Problem judges a finished run from its result and the file it left.
 */
#include "pipeline/Mp3Encoder.h"

#include "core/ErrorReport.h"
#include "core/FileOps.h"
#include "core/Tools.h"

#include <QFileInfo>

namespace lectorix {

namespace {
// The module, procedure and step numbers tell the error report where a failure happened.
const QString kModule = QStringLiteral("Speak");
const QString kProcedure = QStringLiteral("WAVToMP3");
enum Step { kStepCommand = 3, kStepRun = 4 };
}  // namespace

namespace {
// A relative path (an output folder typed as "-audio") must not read as an option.
QString notAnOption(const QString& path) {
    // Example: "-audio/a.mp3" becomes "./-audio/a.mp3"; other paths are passed unchanged.
    return path.startsWith(u'-') ? QStringLiteral("./") + path : path;
}
}  // namespace

Command WAVToMP3Command(const QString& wav, const QString& mp3) {
    return {WorkToolPath(Tool::Lame), {QStringLiteral("-h"), notAnOption(wav), notAnOption(mp3)}};
}

Command RawToMP3Command(const QString& mp3) {
    // The "-" before the MP3 is the input name that makes lame read standard input.
    return {WorkToolPath(Tool::Lame),
            {QStringLiteral("-h"), QStringLiteral("-r"), QStringLiteral("-s"),
             QStringLiteral("22.05"), QStringLiteral("--bitwidth"), QStringLiteral("16"),
             QStringLiteral("--signed"), QStringLiteral("--little-endian"), QStringLiteral("-m"),
             QStringLiteral("m"), QStringLiteral("-"), notAnOption(mp3)}};
}

QString EncodedMp3Problem(const ProcessResult& run, const QString& mp3) {
    if (!run.ok()) return run.reason(QStringLiteral("the encoder"));
    // A missing MP3 also has size 0, so an exit code of 0 with no file still counts as a failure.
    if (QFileInfo(mp3).size() <= 0) return QStringLiteral("the encoder wrote no MP3");
    return {};
}

int WAVToMP3(const QString& wav, const QString& mp3, const RunOptions& run, Dialogs& dialogs) {
    StepRunner steps(dialogs, kModule, kProcedure);
    Command command;
    int exitCode = -1;
    // If making the command fails, the encoder is never started and -1 is returned.
    if (!steps.step(kStepCommand, [&] { command = WAVToMP3Command(wav, mp3); })) return exitCode;
    steps.step(kStepRun, [&] { exitCode = RunAndWait(command.program, command.arguments, run); });
    return exitCode;
}

}  // namespace lectorix
