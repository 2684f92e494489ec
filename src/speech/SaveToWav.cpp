/*
 * Builds the command lines of the speech helper program and reads how its runs ended. commandFor
 * is the one builder behind SpeakCommandFor, SaveToWAVCommand, TestSpeedCommand and SaveToWAV; the
 * last three first turn the voice's list position into an id through the catalogue. SaveToWAV then
 * runs the helper with RunProcess and waits for it. It lets SpeakOutcomeOf map the ending to a
 * SpeakStatus, show the voice message or the error report, and pick the error text.
 */
#include "speech/SaveToWav.h"

#include "core/AppInfo.h"
#include "core/Dialogs.h"
#include "core/ErrorReport.h"
#include "core/ProcessRunner.h"
#include "speech/Synthesiser.h"
#include "speech/VoiceCatalogue.h"

namespace lectorix {

namespace {

const QString kModule = QStringLiteral("Speak");
const QString kProcedure = QStringLiteral("SaveToWAV");

// Numbered steps of one call, for the error report.
enum Step { kStepHelper = 1, kStepVoice = 2 };

// The voice id for the list position; "" leaves the choice to the engine.
QString voiceIdFor(int voiceIndex, VoiceCatalogue& catalogue) {
    // -1 returns before the catalogue is asked, so no enumeration happens.
    if (voiceIndex == -1) return {};
    const QList<VoiceInfo> voices = catalogue.voices();
    // A position outside the fresh list also gives the engine's default voice, e.g. position 5
    // when only 3 voices remain.
    if (voiceIndex < 0 || voiceIndex >= voices.size()) return {};
    return voices[voiceIndex].id;
}

SpeakCommand commandFor(const QString& source, const QString& wavPath, const QString& voiceId,
                        const VoiceSettings& settings, const QString& marksPath = {},
                        const SpeechJoin& join = {}) {
    SpeakCommand command{HelperProgram(kSpeakHelperName), {}};
    QStringList& a = command.arguments;
    if (!voiceId.isEmpty()) a << QStringLiteral("--voice") << voiceId;
    a << QStringLiteral("--volume") << QString::number(settings.volume);
    a << QStringLiteral("--rate") << QString::number(settings.rate);
    // An empty wavPath speaks the phrase aloud with --say; the marks and join options only go with
    // a written output.
    if (wavPath.isEmpty())
        a << QStringLiteral("--say") << source;
    else {
        if (wavPath == kStandardStream)
            a << QStringLiteral("--raw");
        else
            a << QStringLiteral("--wav") << wavPath;
        if (!marksPath.isEmpty()) a << QStringLiteral("--marks") << marksPath;
        if (join.continues) a << QStringLiteral("--continues");
        if (join.continued) a << QStringLiteral("--continued");
        if (join.encoderFrame > 0)
            a << QStringLiteral("--encoder-frame") << QString::number(join.encoderFrame);
        // By the usual convention `--` ends the options, so a source beginning with "-" is not
        // taken as an option.
        a << QStringLiteral("--") << source;
    }
    return command;
}

}  // namespace

SpeakCommand SpeakCommandFor(const QString& source, const QString& wavPath, const QString& voiceId,
                             const VoiceSettings& settings, const QString& marksPath,
                             const SpeechJoin& join) {
    return commandFor(source, wavPath, voiceId, settings, marksPath, join);
}

SpeakCommand SaveToWAVCommand(const QString& source, const QString& wavPath,
                              const VoiceSettings& settings, VoiceCatalogue& catalogue) {
    return commandFor(source, wavPath, voiceIdFor(settings.voiceIndex, catalogue), settings);
}

QString VoiceUnavailableMessage() {
    return kClassNotRegistered + QStringLiteral("\r\r") + kTryAnotherVoice;
}

SpeakStatus SpeakStatusFromExitCode(int exitCode) {
    // Only 0 and kSpeakExitVoiceUnavailable have their own status; every other code, usage and
    // reader gone among them, is Failed.
    switch (exitCode) {
        case kSpeakExitOk:
            return SpeakStatus::Ok;
        case kSpeakExitVoiceUnavailable:
            return SpeakStatus::VoiceUnavailable;
        default:
            return SpeakStatus::Failed;
    }
}

SpeakOutcome SpeakOutcomeOf(const ProcessResult& run, const QString& program, Dialogs& dialogs) {
    SpeakOutcome outcome{SpeakStatus::Failed, {}};
    // A helper that never ran has no exit code: the status stays Failed, and the error report is
    // shown instead of the voice message.
    if (run.end == ProcessResult::End::NotStarted) {
        // The helper is our own voice object: not having one is an ordinary error.
        outcome.error =
            QStringLiteral("Cannot start the speech helper %1: %2").arg(program, run.lastLine());
        ErrorReport(dialogs, outcome.error, kModule, kProcedure, kStepHelper);
        return outcome;
    }
    // Any ending other than an exit counts as kSpeakExitFailed, and so as Failed.
    const int exitCode = run.end == ProcessResult::End::Exited ? run.code : kSpeakExitFailed;
    outcome.status = SpeakStatusFromExitCode(exitCode);
    if (outcome.status == SpeakStatus::Ok) return outcome;
    outcome.error = run.lastLine();
    // Without a last line, the error says how the run ended: an exit with code 1 gives "The speech
    // helper ended with code 1.", and any other ending gives run.reason's text.
    if (outcome.error.isEmpty())
        outcome.error = run.end == ProcessResult::End::Exited
                            ? QStringLiteral("The speech helper ended with code %1.").arg(run.code)
                            : run.reason(QStringLiteral("The speech helper"));
    // Only a voice that cannot load is shown here; other failures go back silently in
    // outcome.error.
    if (outcome.status == SpeakStatus::VoiceUnavailable)
        dialogs.message(VoiceUnavailableMessage(), MessageButtons::Ok, MessageIcon::None, {});
    return outcome;
}

SpeakCommand TestSpeedCommand(const QString& phrase, const VoiceSettings& settings,
                              VoiceCatalogue& catalogue, Dialogs& dialogs) {
    StepRunner steps(dialogs, kModule, kProcedure);
    // A failed voice choice is reported and the default voice speaks instead.
    QString voiceId;
    // If the step fails, voiceId stays empty, which commandFor leaves out, so the engine chooses.
    steps.step(kStepVoice, [&] { voiceId = voiceIdFor(settings.voiceIndex, catalogue); });
    return commandFor(phrase, QString(), voiceId, settings);
}

SpeakOutcome SaveToWAV(const QString& source, const QString& wavPath, const VoiceSettings& settings,
                       VoiceCatalogue& catalogue, Dialogs& dialogs) {
    StepRunner steps(dialogs, kModule, kProcedure);
    // A failed voice choice is reported and the default voice speaks instead.
    QString voiceId;
    steps.step(kStepVoice, [&] { voiceId = voiceIdFor(settings.voiceIndex, catalogue); });
    // With no marks path or join, the helper speaks the whole source into wavPath in one run.
    const SpeakCommand command = commandFor(source, wavPath, voiceId, settings);
    return SpeakOutcomeOf(RunProcess(command.program, command.arguments), command.program, dialogs);
}

}  // namespace lectorix
