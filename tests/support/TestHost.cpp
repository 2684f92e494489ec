/*
 * Runs a conversion job or a readability check to its end inside a nested QEventLoop, so that a
 * test can call either as if it were synchronous. RunConversion connects each of the job's signals
 * to the host's recording bar, fake dialogs and status and stage lists. It then lets onJob attach
 * more watchers, starts the job, and waits for finished or for a nine-minute timer. Last, it shows
 * the closing message the window would show.
 */
#include "support/TestHost.h"

#include "core/ErrorReport.h"
#include "filelist/ReadabilityCheck.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

namespace lectorix::test {

BatchResult RunConversion(TestHost& host, VoiceCatalogue& engine) {
    Dialogs& dialogs = host.fakeDialogs;
    // The job reports through the host's fake dialogs, so any question it asks is answered by
    // whatever the test set up on them.
    ConversionJob job(host.request, engine, &host.fakeDialogs);
    QObject::connect(&job, &ConversionJob::progressValue, [&](double v) { host.bar.setValue(v); });
    QObject::connect(&job, &ConversionJob::progressText,
                     [&](const QString& t) { host.bar.setText(t); });
    QObject::connect(
        &job, &ConversionJob::errorReport,
        [&](const QString& module, const QString& procedure, int line, const QString& description) {
            ErrorReport(host.fakeDialogs, description, module, procedure, line);
        });
    QObject::connect(&job, &ConversionJob::message,
                     [&](const QString& text) { dialogs.message(text); });
    QObject::connect(&job, &ConversionJob::rowStatus, [&](int row, const FileStatus& status) {
        host.statuses.append({row, status});
    });
    QObject::connect(&job, &ConversionJob::stageStarted, [&](int row, Stage stage) {
        host.stages.append({row, stage});
    });
    BatchResult result;
    // Set by the finished handler, so that a job that ends inside start() skips the loop; a quit()
    // sent before exec() does not stop a later exec().
    bool ended = false;
    QEventLoop loop;
    QObject::connect(&job, &ConversionJob::finished, [&](const BatchResult& r) {
        result = r;
        ended = true;
        loop.quit();
    });
    // Called before start() so that handlers added here see every signal, the first progress value
    // included.
    if (host.onJob) host.onJob(job);
    job.start();
    // Far beyond any conversion of a test: a job that never ends fails its test.
    QTimer::singleShot(540000, &loop, [&] { loop.quit(); });
    if (!ended) loop.exec();
    if (!ended) ADD_FAILURE() << "the conversion did not end";
    // A result that never ran gets no closing message at all; one that ran offers to open the
    // folder only when at least one file was made.
    if (result.ran) {
        const QString text = result.stopped ? StoppedMessage(result) : DoneMessage(result);
        dialogs.message(text,
                        result.made.isEmpty() ? MessageButtons::Ok : MessageButtons::OkOpenFolder);
    }
    return result;
}

void RunReadabilityCheck(FileRows& rows, BusyPointer& pointer, ProgressBar& bar, Dialogs& dialogs,
                         bool scansReadByOcr) {
    ReadabilityCheck check(rows, pointer, bar, dialogs, scansReadByOcr);
    QEventLoop loop;
    QObject::connect(&check, &ReadabilityCheck::finished, &loop, &QEventLoop::quit);
    check.start();
    // A check that ended inside start() has already sent finished, so waiting on the loop then
    // would never return.
    if (check.isRunning()) loop.exec();
}

}  // namespace lectorix::test
