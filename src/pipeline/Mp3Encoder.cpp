#include "pipeline/Mp3Encoder.h"

#include "core/ErrorReport.h"
#include "core/FileOps.h"
#include "core/Tools.h"

#include <QFileInfo>

namespace lectorix {

namespace {
const QString kModule = QStringLiteral("Speak");
const QString kProcedure = QStringLiteral("WAVToMP3");
enum Step { kStepCommand = 3, kStepRun = 4 };
}  // namespace

Command WAVToMP3Command(const QString& wav, const QString& mp3) {
    // A relative path (an output folder typed as "-audio") must not read as an option.
    auto notAnOption = [](const QString& path) {
        return path.startsWith(u'-') ? QStringLiteral("./") + path : path;
    };
    return {WorkToolPath(Tool::Lame), {QStringLiteral("-h"), notAnOption(wav), notAnOption(mp3)}};
}

QString EncodedMp3Problem(const ProcessResult& run, const QString& mp3) {
    if (!run.ok()) return run.reason(QStringLiteral("the encoder"));
    if (QFileInfo(mp3).size() <= 0) return QStringLiteral("the encoder wrote no MP3");
    return {};
}

EncodeWork::EncodeWork(QString wav, QString mp3, bool keepOnFailure, ProblemReport report)
    : m_wav(std::move(wav)),
      m_mp3(std::move(mp3)),
      m_keep(keepOnFailure),
      m_report(std::move(report)) {}

Outcome EncodeWork::prepare(Command& command) {
    // A leftover of an earlier run must never be taken for this one's audio.
    if (!m_keep) RemoveFile(m_mp3);
    try {
        command = WAVToMP3Command(m_wav, m_mp3);
    } catch (const AppError& e) {
        if (m_report) m_report(kProcedure, e.description());
        return Outcome::failed(e.description());
    }
    return Outcome::done();
}

Outcome EncodeWork::check(const ProcessResult& run) {
    RemoveFile(m_wav);
    const QString why = EncodedMp3Problem(run, m_mp3);
    return why.isEmpty() ? Outcome::done() : Outcome::failed(why);
}

void EncodeWork::discard() {
    RemoveFile(m_wav);
    if (!m_keep) RemoveFile(m_mp3);
}

int WAVToMP3(const QString& wav, const QString& mp3, const RunOptions& run, Dialogs& dialogs) {
    StepRunner steps(dialogs, kModule, kProcedure);
    Command command;
    int exitCode = -1;
    if (!steps.step(kStepCommand, [&] { command = WAVToMP3Command(wav, mp3); })) return exitCode;
    steps.step(kStepRun, [&] { exitCode = RunAndWait(command.program, command.arguments, run); });
    return exitCode;
}

}  // namespace lectorix
