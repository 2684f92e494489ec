/*
 * Runs the "Start Converting" click from its guard to its end message and builds the texts a batch
 * shows. StartConverting sets the host's save-in-progress flag, checks the plan, looks up the
 * voice, claims the work folder and readies the encoder copy. It then runs a Batch in the chosen
 * mode, and endBatch resets the bar and the pointer and shows the end message. A failure before
 * the run goes through refuse, which clears the busy pointer and the flag so that another click
 * can start a batch. AbortBatchNow is the way out for a program that must end while a batch is
 * running.
 */
#include "pipeline/BatchDriver.h"

#include "core/AppInfo.h"
#include "core/BusyPointer.h"
#include "core/Dialogs.h"
#include "core/ErrorReport.h"
#include "core/PathUtils.h"
#include "core/ProcessRunner.h"
#include "core/ProgressBar.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "pipeline/Batch.h"
#include "pipeline/BatchHost.h"
#include "pipeline/OutputFile.h"
#include "speech/SaveToWav.h"
#include "speech/VoiceCatalogue.h"

#include <QFileInfo>
#include <QUrl>
#include <cmath>
#include <optional>

namespace lectorix {

namespace {

const QString kPleaseWait =
    QStringLiteral(".. please wait patiently.. Please do not click on anything..");

}  // namespace

PauseCounts StoredPauseCounts(const SettingsStore& s) {
    // Held to the sliders' range: a stored 20000000 would build a chunk of millions of commas.
    return {s.readBounded(keys::kPeriod), s.readBounded(keys::kComma), s.readBounded(keys::kSpace),
            s.readBounded(keys::kNumber)};
}

// The host's default reads the stored choice each time it is asked, so a change stored during a
// batch is seen at the next call.
bool BatchHost::cleanUpPages() {
    return StoredCleanUp(settings());
}

bool StoredCleanUp(const SettingsStore& s) {
    return StoredBool(s, keys::kCleanup);
}

bool BatchHost::readScannedPages() {
    return StoredOcr(settings());
}

bool StoredOcr(const SettingsStore& s) {
    return StoredBool(s, keys::kOcr);
}

// Rounds to the nearest second before splitting. 3599499 ms gives (3599499+500)/1000 = 3599, shown
// as "59:59"; 3599500 ms gives 3600, shown as "1:00:00". Negative input counts as 0 and gives
// "0:00".
QString DurationText(qint64 milliseconds) {
    const qint64 s = (std::max<qint64>(0, milliseconds) + 500) / 1000;
    if (s < 3600) return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QChar(u'0'))
        .arg(s % 60, 2, 10, QChar(u'0'));
}

// The Working share is clamped and then truncated, so 0.999 shows "working 99 %" and 1.2 shows
// "working 100 %". WillReplace, and any value outside the enum, falls through to "(will replace)".
QString FileStatusText(const FileStatus& status) {
    switch (status.state) {
        case FileStatus::State::Waiting:
            return QStringLiteral("waiting");
        case FileStatus::State::Working:
            return QStringLiteral("working %1 %")
                .arg(int(std::clamp(status.share, 0.0, 1.0) * 100));
        case FileStatus::State::Done:
            return status.detail.isEmpty() ? QStringLiteral("done")
                                           : QStringLiteral("done (%1)").arg(status.detail);
        case FileStatus::State::Failed:
            return QStringLiteral("failed: ") + status.detail;
        case FileStatus::State::Stopped:
            return QStringLiteral("stopped");
        case FileStatus::State::WillReplace:
            break;
    }
    return QStringLiteral("(will replace)");
}

PauseCounts BatchHost::pauseCounts() {
    return StoredPauseCounts(settings());
}

QString ProgressTextA(const QString& source) {
    return QStringLiteral("Processing: ") + GetFileName(source);
}

// The tick follows the wait text with no space. File 2 of 5 at tick 7 reads "Processing file 2 of
// 5.. please wait patiently.. Please do not click on anything..7".
QString ProgressTextB(int file, int count, int tick) {
    return QStringLiteral("Processing file ") + QString::number(file) + QStringLiteral(" of ") +
           QString::number(count) + kPleaseWait + QString::number(tick);
}

QString ProgressTextC(int file, int count, int tick) {
    return QStringLiteral("Processing file ") + QString::number(file) + QStringLiteral(" of ") +
           QString::number(count) +
           QStringLiteral(
               ".. please wait patiently.. conversion is slow.. please do not click on "
               "anything.. ") +
           QString::number(tick);
}

QString ProgressTextD(int tick) {
    return QStringLiteral("Processing files.") + kPleaseWait + QString::number(tick);
}

// Lines end in CR LF. Each section is added after a blank line, and only when it has entries, so a
// clean run gives just "Done.".
QString DoneMessage(const BatchResult& result) {
    const QString crlf = QStringLiteral("\r\n");
    QString text = kDoneMessage;
    if (!result.failures.isEmpty()) {
        text += crlf + crlf + kNoMp3Heading;
        for (const BatchFailure& f : result.failures)
            text += crlf + f.source + QStringLiteral(": ") + f.reason;
    }
    if (!result.renamed.isEmpty()) {
        text += crlf + crlf + kRenamedHeading;
        for (const BatchRename& r : result.renamed)
            text += crlf + r.source + QStringLiteral(" -> ") + r.mp3;
    }
    for (const QString& note : result.notes) text += crlf + crlf + note;
    return text;
}

// Assumes the rest goes at the pace so far and rounds up to whole minutes. At 25 % after 120 s,
// 120*75/25 = 360 s remain, which shows "about 6 min left". Anything at or under a minute shows
// "about 1 min left".
QString BatchTitle(double percent, double elapsedSeconds) {
    const int shown = int(std::clamp(percent, 0.0, 100.0));
    QString title = kProductName + QStringLiteral(" - %1 %").arg(shown);
    // Too early to tell: the first seconds go to starting, not to speaking.
    if (percent < 1 || elapsedSeconds < 5) return title;
    const double left = elapsedSeconds * (100.0 - percent) / percent;
    const int minutes = int(std::ceil(left / 60.0));
    return title + (minutes <= 1 ? QStringLiteral(" - about 1 min left")
                                 : QStringLiteral(" - about %1 min left").arg(minutes));
}

// Unlike the done message, this one names the MP3s made and lists no renamed files or notes.
QString StoppedMessage(const BatchResult& result) {
    const QString crlf = QStringLiteral("\r\n");
    QString text = kStoppedMessage;
    if (!result.made.isEmpty()) {
        text += crlf + crlf + kMadeHeading;
        for (const QString& mp3 : result.made) text += crlf + mp3;
    }
    if (!result.failures.isEmpty()) {
        text += crlf + crlf + kNoMp3Heading;
        for (const BatchFailure& f : result.failures)
            text += crlf + f.source + QStringLiteral(": ") + f.reason;
    }
    return text;
}

// The children are killed first, so that none is still running when the outputs and working files
// are removed.
void AbortBatchNow() {
    KillAllChildren();
    RemovePendingOutputs();
    ClearRunningBatchFiles();
    RemoveToolCopy(Tool::Lame);
}

namespace {

// Why a batch does not start, said once rather than for every file.
struct Refusal {
    QString why;
    bool asErrorReport = false;  // else a plain message
};

// Why a batch cannot start at all, said once rather than for every chunk.
QString speechSetupProblem(VoiceCatalogue& engine) {
    // Returns "" when the helper can be run and the engine lists at least one voice. An AppError
    // from the engine becomes its description with an install hint added.
    const QString helper = HelperProgram(kSpeakHelperName);
    if (!QFileInfo(helper).isExecutable())
        return QStringLiteral(
                   "The speech helper %1 is missing or cannot be run. Please reinstall Lectorix.")
            .arg(helper);
    QList<VoiceInfo> voices;
    try {
        voices = engine.voices();
    } catch (const AppError& e) {
        return e.description() +
               QStringLiteral(" Please install the Debian package espeak-ng-data.");
    }
    if (voices.isEmpty())
        return QStringLiteral(
            "The speech engine has no voices. Please install the Debian package espeak-ng-data.");
    return {};
}

// The checks that need nothing written yet.
std::optional<Refusal> checkPlan(const BatchPlan& plan, VoiceCatalogue& engine) {
    // The checks run from cheapest to dearest, and the first one that fails is the one reported.
    // The folder is checked only when the MP3s do not go beside their PDFs. Only a speech setup
    // problem is shown as an error report; the others are plain messages.
    if (plan.sources.isEmpty()) return Refusal{kNoFilesMessage};
    // Without both tools nothing could be made, whatever the folder: say
    // which package is missing rather than fail on every file.
    if (const QString missing = MissingToolsMessage(); !missing.isEmpty()) return Refusal{missing};
    if (!plan.target.besideSource && !IsFolder(plan.target.folder))
        return Refusal{kNoFolderMessage};
    if (const QString problem = speechSetupProblem(engine); !problem.isEmpty())
        return Refusal{problem, true};
    return std::nullopt;
}

// The result keeps ran false, and its refusal carries the reason.
BatchResult refuse(BatchHost& host, const Refusal& refusal) {
    BatchResult result;
    result.refusal = refusal.why;
    if (refusal.asErrorReport)
        ErrorReport(host.dialogs(), refusal.why, QStringLiteral("Form1"),
                    QStringLiteral("PushButton2_Click"), 4);
    else
        host.dialogs().message(refusal.why);
    if (host.pointer().isBusy()) host.pointer().setBusy(false);
    host.setSaveInProgress(false);
    return result;
}

// The mode flags are read before the plan is moved into the Batch. When neither flag is set, no
// mode runs and the Batch's result is returned as it stands.
BatchResult runBatch(BatchHost& host, BatchPlan plan) {
    const bool each = plan.eachPdf;
    const bool all = plan.allPdfs;
    Batch batch(host, std::move(plan));
    if (each)
        batch.eachPdfMode();
    else if (all)
        batch.allPdfsMode();
    return batch.result();
}

// The encoder's copy goes, the bar and the pointer are reset, and "Done."
// tells the end unless a stop request ended the batch.
void endBatch(BatchHost& host, const BatchResult& result) {
    // The whole end runs as one step, so a failure in it goes to an error report under these
    // names. The folder offered for opening is that of the first MP3 made.
    StepRunner steps(host.dialogs(), QStringLiteral("Form1"), QStringLiteral("PushButton2_Click"));
    steps.step(6, [&] {
        RemoveToolCopy(Tool::Lame);
        host.pointer().setBusy(false);
        host.progressBar().setValue(0);
        host.progressBar().setText(kIdleProgressText);
        // A stop by a signal ends the program; a stop from the window says
        // what was made and what was not.
        if (result.stopped && StopSignal() != 0) return;
        const QString text = result.stopped ? StoppedMessage(result) : DoneMessage(result);
        host.batchEnded(text);
        if (result.made.isEmpty()) {
            host.dialogs().message(text);
            return;
        }
        if (host.dialogs().message(text, MessageButtons::OkOpenFolder) == MessageAnswer::OpenFolder)
            host.dialogs().openUrl(QUrl::fromLocalFile(GetFolderPart(result.made.first())));
    });
}

}  // namespace

BatchResult StartConverting(BatchHost& host, VoiceCatalogue& engine) {
    // A click during a running batch returns a default result: ran is false and the refusal is
    // empty.
    if (host.saveInProgress()) return {};
    host.setSaveInProgress(true);

    // The voice id and language stay empty until the checks pass.
    BatchPlan plan{RequestFrom(host), {}, {}};
    if (const auto refusal = checkPlan(plan, engine)) return refuse(host, *refusal);
    try {
        plan.voiceId = VoiceIdForIndex(plan.voice.voiceIndex, engine);
        plan.voiceLanguage = VoiceLanguageForIndex(plan.voice.voiceIndex, engine);
    } catch (const AppError& e) {
        return refuse(host, {e.description(), true});
    }

    // The claim is held for the whole run. When readying the encoder fails, the claim is released
    // before refusing, and refuse clears the busy pointer that was just set.
    std::optional<WorkFolderClaim> claim;
    try {
        claim.emplace();
        host.pointer().setBusy(true);
        PrepareTool(Tool::Lame);
    } catch (const AppError& e) {
        claim.reset();
        return refuse(host, {e.description(), true});
    }

    const BatchResult result = runBatch(host, std::move(plan));
    endBatch(host, result);
    // The work folder is released only after the end message has been handled, and the save flag
    // is cleared last.
    claim.reset();
    host.setSaveInProgress(false);
    return result;
}

}  // namespace lectorix
