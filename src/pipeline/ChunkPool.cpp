#include "pipeline/ChunkPool.h"

#include "core/AppError.h"
#include "core/PathUtils.h"
#include "core/ProcessRunner.h"
#include "pipeline/Mp3Encoder.h"
#include "speech/WavHeader.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

namespace lectorix {

namespace {
constexpr qsizetype kErrorTail = 4096;
const QString kSpeechEngine = QStringLiteral("the speech engine");
const QString kEncoder = QStringLiteral("the encoder");
}  // namespace

struct ChunkPool::Job {
    ChunkWork work;
    std::function<void(const ChunkOutcome&)> done;
    bool ended = false;
};

int ParallelJobs() {
    bool ok = false;
    const int fromEnv = qEnvironmentVariableIntValue("LECTORIX_JOBS", &ok);
    if (ok && fromEnv > 0)
        return fromEnv;
    return std::max(1, QThread::idealThreadCount());
}

ChunkPool::ChunkPool(int jobs, Hooks hooks) : m_jobs(std::max(1, jobs)), m_hooks(std::move(hooks)) {}

ChunkPool::~ChunkPool() {
    // Never leave a child behind, whatever ended the batch.
    for (QProcess* p : std::as_const(m_processes)) {
        p->disconnect(this);
        p->kill();
        p->waitForFinished(2000);
    }
}

void ChunkPool::add(const ChunkWork& work, std::function<void(const ChunkOutcome&)> done) {
    m_queue.append(std::make_shared<Job>(Job{work, std::move(done), false}));
    pump();
}

int ChunkPool::takeVoiceFailures() { return std::exchange(m_voiceFailures, 0); }

void ChunkPool::pump() {
    while (!m_stopping && m_running < m_jobs && !m_queue.isEmpty()) {
        ++m_running;
        startSpeaking(m_queue.takeFirst());
    }
}

void ChunkPool::stopAll() {
    m_stopping = true;
    const auto queued = std::exchange(m_queue, {});
    for (const auto& job : queued) {
        ++m_running;
        finish(job, ChunkOutcome{false, true, QStringLiteral("stopped")});
    }
    for (QProcess* p : std::as_const(m_processes))
        p->kill();
}

void ChunkPool::launch(std::shared_ptr<Job> job, const QString& program, const QStringList& args,
                       std::function<void(const ProcessResult&)> then) {
    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(args);
    // The speech and encoder processes fill every core; a lower priority
    // keeps the window that started them responsive.
    ConfigureChild(*process, true);
    m_processes << process;
    auto tail = std::make_shared<QString>();
    connect(process, &QProcess::readyReadStandardError, this, [process, tail] {
        *tail += QString::fromLocal8Bit(process->readAllStandardError());
        if (tail->size() > kErrorTail)
            *tail = tail->right(kErrorTail);
    });
    auto end = [this, process, tail, then, job](ProcessResult result) {
        if (job->ended)
            return;
        job->ended = true;
        m_processes.removeAll(process);
        process->deleteLater();
        *tail += QString::fromLocal8Bit(process->readAllStandardError());
        result.errorTail = tail->right(kErrorTail);
        if (m_stopping)
            result.end = ProcessResult::End::Stopped;
        then(result);
    };
    connect(process, &QProcess::finished, this, [end](int code, QProcess::ExitStatus status) {
        ProcessResult r;
        r.end = status == QProcess::NormalExit ? ProcessResult::End::Exited : ProcessResult::End::Signaled;
        r.code = code;
        end(r);
    });
    connect(process, &QProcess::errorOccurred, this, [end, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        ProcessResult r;
        r.errorTail = StartErrorText(*process);
        end(r);
    });
    job->ended = false;
    process->start();
}

void ChunkPool::startSpeaking(std::shared_ptr<Job> job) {
    // A leftover of an earlier run must never be taken for this chunk's audio.
    RemoveFile(job->work.wav);
    if (!job->work.finalMp3)
        RemoveFile(job->work.mp3);
    SpeakCommand command;
    try {
        command = m_hooks.speakCommand(job->work);
    } catch (const AppError& e) {
        if (m_hooks.onError)
            m_hooks.onError(QStringLiteral("SaveToWAV"), e.description());
        finish(job, ChunkOutcome{false, false, e.description()});
        return;
    }
    if (m_hooks.onPhase)
        m_hooks.onPhase();
    launch(job, command.program, command.arguments, [this, job](const ProcessResult& r) {
        // The chunk's text has been spoken: no copy of the book stays longer than needed.
        RemoveFile(job->work.text);
        if (r.end == ProcessResult::End::Stopped) {
            RemoveFile(job->work.wav);
            finish(job, ChunkOutcome{false, true, QStringLiteral("stopped")});
            return;
        }
        if (r.end == ProcessResult::End::Exited &&
            SpeakStatusFromExitCode(r.code) == SpeakStatus::VoiceUnavailable)
            ++m_voiceFailures;
        QString reason;
        if (!r.ok())
            reason = r.reason(kSpeechEngine);
        else if (!QFileInfo(job->work.wav).isFile() || QFileInfo(job->work.wav).size() == 0)
            reason = QStringLiteral("the speech engine wrote no audio");
        else if (!WavFileIsWhole(job->work.wav))
            reason = QStringLiteral("the speech engine wrote an incomplete WAV file");
        if (!reason.isEmpty()) {
            RemoveFile(job->work.wav);
            finish(job, ChunkOutcome{false, false, reason});
            return;
        }
        startEncoding(job);
    });
}

void ChunkPool::startEncoding(std::shared_ptr<Job> job) {
    if (m_hooks.onPhase)
        m_hooks.onPhase();
    EncodeCommand command;
    try {
        command = WAVToMP3Command(job->work.wav, job->work.mp3);
    } catch (const AppError& e) {
        // Thrown out of this event handler it would end the program.
        if (m_hooks.onError)
            m_hooks.onError(QStringLiteral("WAVToMP3"), e.description());
        RemoveFile(job->work.wav);
        finish(job, ChunkOutcome{false, false, e.description()});
        return;
    }
    launch(job, command.program, command.arguments, [this, job](const ProcessResult& r) {
        RemoveFile(job->work.wav);
        ChunkOutcome outcome;
        if (r.end == ProcessResult::End::Stopped) {
            outcome = {false, true, QStringLiteral("stopped")};
        } else if (!r.ok()) {
            outcome.reason = r.reason(kEncoder);
        } else if (QFileInfo(job->work.mp3).size() <= 0) {
            outcome.reason = QStringLiteral("the encoder wrote no MP3");
        } else {
            outcome.ok = true;
        }
        if (!outcome.ok && !job->work.finalMp3)
            RemoveFile(job->work.mp3);
        finish(job, outcome);
    });
}

void ChunkPool::finish(std::shared_ptr<Job> job, ChunkOutcome outcome) {
    --m_running;
    if (job->done)
        job->done(outcome);
    pump();
    emit changed();
}

void ChunkPool::waitUntil(const std::function<bool()>& until, const std::function<void()>& onPoll) {
    while (!until()) {
        if (StopRequested() && !m_stopping)
            stopAll();
        if (until())
            break;
        QEventLoop loop;
        QTimer tick;
        tick.setSingleShot(true);
        connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &ChunkPool::changed, &loop, &QEventLoop::quit);
        tick.start(100);
        loop.exec();
        if (onPoll)
            onPoll();
    }
}

}  // namespace lectorix
