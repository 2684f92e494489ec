#pragma once

#include "core/ProcessRunner.h"
#include "speech/SaveToWav.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QProcess;

namespace lectorix {

// One chunk of a text: spoken into its WAV, which is then encoded into its MP3.
struct ChunkWork {
    QString text;
    QString wav;
    QString mp3;
    bool finalMp3 = false;  // the MP3 is the conversion's (temporary) result, not a chunk MP3
};

// How a chunk ended: its MP3 written, or why not.
struct ChunkOutcome {
    bool ok = false;
    bool stopped = false;  // a stop request ended it
    QString reason;        // why no MP3 was written, for the user
};

// The number of chunks worked on at once: LECTORIX_JOBS when set, else the cores.
int ParallelJobs();

// Speaks and encodes chunks as child processes, several at once, on the
// calling thread: everything is driven by the event loop, so a window stays
// live and no two processes ever share a working file. The commands are the
// ones a one-at-a-time run would use, so the MP3s come out byte for byte the same.
class ChunkPool : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The speaking command, built when the chunk starts (the voice,
        // volume and rate are read then). May throw AppError.
        std::function<SpeakCommand(const ChunkWork&)> speakCommand;
        // A chunk begins speaking or encoding.
        std::function<void()> onPhase;
        // A step around the processes of a procedure ("SaveToWAV", "WAVToMP3")
        // failed; the caller reports it.
        std::function<void(const QString& procedure, const QString& description)> onError;
    };

    ChunkPool(int jobs, Hooks hooks);
    ~ChunkPool() override;

    // Queues a chunk; `done` runs once it has ended, however it ended.
    void add(const ChunkWork& work, std::function<void(const ChunkOutcome&)> done);
    // Chunks queued or running.
    int pending() const { return int(m_queue.size()) + m_running; }
    // Chunks whose voice could not be loaded since the last call.
    int takeVoiceFailures();
    // Ends the queued chunks at once and kills the running children; each
    // chunk's `done` then runs with `stopped` set.
    void stopAll();

    // Serves the event loop until `until` holds; `onPoll` runs about every
    // 100 ms. A stop request stops every chunk.
    void waitUntil(const std::function<bool()>& until, const std::function<void()>& onPoll);

signals:
    void changed();

private:
    struct Job;
    void pump();
    void startSpeaking(std::shared_ptr<Job> job);
    void startEncoding(std::shared_ptr<Job> job);
    void finish(std::shared_ptr<Job> job, ChunkOutcome outcome);
    void launch(std::shared_ptr<Job> job, const QString& program, const QStringList& args,
                std::function<void(const ProcessResult&)> then);

    int m_jobs;
    Hooks m_hooks;
    QList<std::shared_ptr<Job>> m_queue;
    QList<QProcess*> m_processes;
    int m_running = 0;
    int m_voiceFailures = 0;
    bool m_stopping = false;
};

}  // namespace lectorix
