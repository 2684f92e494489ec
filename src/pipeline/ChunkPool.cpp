#include "pipeline/ChunkPool.h"

#include "pipeline/AppError.h"
#include "pipeline/PathUtils.h"
#include "speech/Encoding.h"

#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <unistd.h>

namespace lectorix {

struct ChunkPool::Job {
    ChunkWork work;
    std::function<void(bool)> done;
};

int ParallelJobs() {
    bool ok = false;
    const int fromEnv = qEnvironmentVariableIntValue("LECTORIX_JOBS", &ok);
    if (ok && fromEnv > 0)
        return fromEnv;
    return std::max(1, QThread::idealThreadCount());
}

ChunkPool::ChunkPool(int jobs, Hooks hooks) : m_jobs(std::max(1, jobs)), m_hooks(std::move(hooks)) {}

ChunkPool::~ChunkPool() = default;

void ChunkPool::add(const ChunkWork& work, std::function<void(bool)> done) {
    m_queue.append(std::make_shared<Job>(Job{work, std::move(done)}));
    pump();
}

int ChunkPool::takeVoiceFailures() { return std::exchange(m_voiceFailures, 0); }

void ChunkPool::pump() {
    while (m_running < m_jobs && !m_queue.isEmpty()) {
        ++m_running;
        startSpeaking(m_queue.takeFirst());
    }
}

QProcess* ChunkPool::launch(const QString& program,
                            const QStringList& args, std::function<void(int)> then) {
    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(args);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The speech and encoder processes fill every core; a lower priority
    // keeps the window that started them responsive.
    process->setChildProcessModifier([] { [[maybe_unused]] const int ignored = ::nice(10); });
    auto ended = std::make_shared<bool>(false);
    connect(process, &QProcess::finished, this, [=](int code, QProcess::ExitStatus status) {
        if (std::exchange(*ended, true))
            return;
        process->deleteLater();
        then(status == QProcess::NormalExit ? code : 255);
    });
    connect(process, &QProcess::errorOccurred, this, [=](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || std::exchange(*ended, true))
            return;
        process->deleteLater();
        then(-1);
    });
    process->start();
    return process;
}

void ChunkPool::startSpeaking(std::shared_ptr<Job> job) {
    RemoveFile(job->work.wav);
    SpeakCommand command;
    try {
        command = m_hooks.speakCommand(job->work);
    } catch (const AppError& e) {
        if (m_hooks.onError)
            m_hooks.onError(QStringLiteral("SaveToWAV"), e.description());
        finish(job, false);
        return;
    }
    if (m_hooks.onPhase)
        m_hooks.onPhase();
    launch(command.program, command.arguments, [this, job](int code) {
        if (SpeakStatusFromExitCode(code) == SpeakStatus::VoiceUnavailable)
            ++m_voiceFailures;
        if (!PathExists(job->work.wav)) {
            finish(job, false);
            return;
        }
        startEncoding(job);
    });
}

void ChunkPool::startEncoding(std::shared_ptr<Job> job) {
    if (m_hooks.onPhase)
        m_hooks.onPhase();
    // A stale chunk MP3 must not pass for this one when the encoder fails.
    if (!job->work.finalMp3)
        RemoveFile(job->work.mp3);
    EncodeCommand command;
    try {
        command = WAVToMP3Command(job->work.wav, job->work.mp3);
    } catch (const AppError& e) {
        // Thrown out of this event handler it would end the program.
        if (m_hooks.onError)
            m_hooks.onError(QStringLiteral("WAVToMP3"), e.description());
        RemoveFile(job->work.wav);
        finish(job, false);
        return;
    }
    launch(command.program, command.arguments, [this, job](int code) {
        RemoveFile(job->work.wav);
        finish(job, code == 0 && PathExists(job->work.mp3));
    });
}

void ChunkPool::finish(std::shared_ptr<Job> job, bool ok) {
    --m_running;
    if (job->done)
        job->done(ok);
    pump();
    emit changed();
}

void ChunkPool::waitUntil(const std::function<bool()>& until, const std::function<void()>& onPoll) {
    while (!until()) {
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
