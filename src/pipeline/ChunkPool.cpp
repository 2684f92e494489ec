/*
 * Runs chunk jobs, each speaking a text and then encoding the speech, as child processes with at
 * most m_jobs running at once. add queues a job, and pump starts jobs while there is room. A job's
 * speak result leads either to its encoding or straight to finish. finish calls the job's
 * callback, starts what is queued and emits changed. stopAll ends every queued job as stopped and
 * kills the running children, whose results then count as stopped. waitUntil runs a local event
 * loop, woken by changed or every 100 ms, until the caller's condition holds, and turns a stop
 * request into stopAll.
 */
#include "pipeline/ChunkPool.h"

#include "core/PathUtils.h"
#include "core/ProcessRunner.h"

#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

namespace lectorix {

namespace {

const QString kStopped = QStringLiteral("stopped");

// What the step's maker says of its end; without a check, any failure counts.
QString checked(const ChunkPool::Check& check, const StepCheck& own, const ChunkWork& work,
                const Command& command, const ProcessResult& result) {
    // Work with ownChecks uses only its own check and other work only the pool's hook; without the
    // chosen check, result.ok() decides.
    if (work.ownChecks && own) return own(result);
    if (!work.ownChecks && check) return check(work, result);
    return result.ok() ? QString() : result.reason(command.program);
}

}  // namespace

struct ChunkPool::Job {
    ChunkWork work;
    std::function<void(const ChunkOutcome&)> done;
};

int ParallelJobs(int requested) {
    // An explicit count first, then LECTORIX_JOBS if it is a positive integer, then the cores, at
    // least 1.
    if (requested > 0) return requested;
    bool ok = false;
    const int fromEnv = qEnvironmentVariableIntValue("LECTORIX_JOBS", &ok);
    if (ok && fromEnv > 0) return fromEnv;
    return std::max(1, QThread::idealThreadCount());
}

ChunkPool::ChunkPool(int jobs, Hooks hooks)
    : m_jobs(std::max(1, jobs)), m_hooks(std::move(hooks)) {}

ChunkPool::~ChunkPool() {
    // Never leave a child behind, whatever ended the batch.
    for (QProcess* p : std::as_const(m_processes)) {
        // Disconnected first so a dying child's end does not reach a pool being destroyed; each
        // kill waits up to 2 s.
        p->disconnect(this);
        p->kill();
        p->waitForFinished(2000);
    }
}

void ChunkPool::add(const ChunkWork& work, std::function<void(const ChunkOutcome&)> done) {
    m_queue.append(std::make_shared<Job>(Job{work, std::move(done)}));
    pump();
}

void ChunkPool::pump() {
    // Once m_stopping is set, nothing more is started.
    while (!m_stopping && m_running < m_jobs && !m_queue.isEmpty()) {
        ++m_running;
        startSpeaking(m_queue.takeFirst());
    }
}

void ChunkPool::stopAll() {
    m_stopping = true;
    const auto queued = std::exchange(m_queue, {});
    for (const auto& job : queued) {
        // finish decrements m_running, so a job that never started is counted in first to keep the
        // count even.
        ++m_running;
        finish(job, ChunkOutcome{false, true, kStopped});
    }
    // The killed children still report through launch's callback, and it marks them stopped.
    for (QProcess* p : std::as_const(m_processes)) p->kill();
}

void ChunkPool::launch(const Command& command, std::function<void(const ProcessResult&)> then) {
    auto* process = new QProcess(this);
    m_processes << process;
    ChildOptions options;
    // The speech and encoder processes fill every core; a lower priority
    // keeps the window that started them responsive.
    options.lowerPriority = true;
    StartChild(*process, command, options, this, [this, process, then](ProcessResult result) {
        // Out of the list so neither stopAll nor the destructor kills it again; deleteLater, as
        // this runs from its own signal.
        m_processes.removeAll(process);
        process->deleteLater();
        // After stopAll any end, even a clean exit, counts as stopped, so no spoken chunk goes on
        // to be encoded.
        if (m_stopping) result.end = ProcessResult::End::Stopped;
        then(result);
    });
}

void ChunkPool::startSpeaking(std::shared_ptr<Job> job) {
    // A leftover of an earlier run must never be taken for this chunk's audio.
    RemoveFile(job->work.wav);
    // Only a chunk MP3 that is not the final one is removed, here and on failure.
    if (!job->work.finalMp3) RemoveFile(job->work.mp3);
    // onPhase fires at the start of each phase, and only for work checked by the pool's hooks.
    if (m_hooks.onPhase && !job->work.ownChecks) m_hooks.onPhase();
    launch(job->work.speak, [this, job](const ProcessResult& r) {
        // The chunk's text has been spoken: no copy of the book stays longer than needed.
        RemoveFile(job->work.text);
        const bool stopped = r.end == ProcessResult::End::Stopped;
        const QString reason =
            stopped ? kStopped
                    : checked(m_hooks.spoken, job->work.firstCheck, job->work, job->work.speak, r);
        if (!reason.isEmpty()) {
            // A failed or stopped chunk leaves no WAV behind.
            RemoveFile(job->work.wav);
            finish(job, ChunkOutcome{false, stopped, reason});
            return;
        }
        startEncoding(job);
    });
}

void ChunkPool::startEncoding(std::shared_ptr<Job> job) {
    if (m_hooks.onPhase && !job->work.ownChecks) m_hooks.onPhase();
    launch(job->work.encode, [this, job](const ProcessResult& r) {
        // The WAV is gone once encoding ends, whatever its result.
        RemoveFile(job->work.wav);
        const bool stopped = r.end == ProcessResult::End::Stopped;
        const QString reason = stopped ? kStopped
                                       : checked(m_hooks.encoded, job->work.secondCheck, job->work,
                                                 job->work.encode, r);
        if (!reason.isEmpty() && !job->work.finalMp3) RemoveFile(job->work.mp3);
        finish(job, ChunkOutcome{reason.isEmpty(), stopped, reason});
    });
}

void ChunkPool::finish(std::shared_ptr<Job> job, ChunkOutcome outcome) {
    // The slot is freed before the callback, so work added from it can start at once.
    --m_running;
    if (job->done) job->done(outcome);
    pump();
    emit changed();
}

void ChunkPool::waitUntil(const std::function<bool()>& until, const std::function<void()>& onPoll) {
    while (!until()) {
        // A stop request is taken up once, on the first turn that sees it.
        if (StopRequested() && !m_stopping) stopAll();
        // stopAll finishes queued jobs at once, so the condition may hold already.
        if (until()) break;
        QEventLoop loop;
        QTimer tick;
        tick.setSingleShot(true);
        connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &ChunkPool::changed, &loop, &QEventLoop::quit);
        tick.start(100);
        // Wakes on changed or after 100 ms, so a stop request waits at most that long; onPoll runs
        // after each wake.
        loop.exec();
        if (onPoll) onPoll();
    }
}

}  // namespace lectorix
