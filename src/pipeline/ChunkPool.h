#pragma once

#include "core/ProcessRunner.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QProcess;

namespace lectorix {

// Why a finished step left nothing to go on with, "" when it did.
using StepCheck = std::function<QString(const ProcessResult&)>;

// One chunk of a text: spoken into its WAV, which is then encoded into its
// MP3, by the two commands its maker built.
struct ChunkWork {
    QString text;
    QString wav;
    QString mp3;
    bool finalMp3 = false;  // the MP3 is the conversion's (temporary) result, not a chunk MP3
    Command speak;          // writes `wav` from `text`
    Command encode;         // writes `mp3` from `wav`
    // Other two-step work shares the pool's cores the same way (a scanned
    // page rendered into `wav`, then read into `mp3`): with `ownChecks` its
    // own checks judge its steps in place of the pool's hooks, and the pool
    // shows no phase for it.
    bool ownChecks = false;
    StepCheck firstCheck = {};
    StepCheck secondCheck = {};
};

// How a chunk ended: its MP3 written, or why not.
struct ChunkOutcome {
    bool ok = false;
    bool stopped = false;  // a stop request ended it
    QString reason;        // why no MP3 was written, for the user
};

// The number of chunks (and PDFs) worked on at once: `requested` when above
// 0, else LECTORIX_JOBS when set, else the cores.
int ParallelJobs(int requested = 0);

// Runs chunks' commands as child processes, several chunks at once, on the
// calling thread: everything is driven by the event loop, so a window stays
// live and no two processes ever share a working file. The commands are the
// ones a one-at-a-time run would use, so the MP3s come out byte for byte the
// same. The pool keeps the working files tidy; what a command's end means is
// its maker's to say.
class ChunkPool : public QObject {
    Q_OBJECT
public:
    // Why a finished step left nothing to go on with, "" when it did.
    using Check = std::function<QString(const ChunkWork&, const ProcessResult&)>;
    struct Hooks {
        Check spoken;   // the speaking ended (not stopped); checks the WAV
        Check encoded;  // the encoding ended (not stopped); checks the MP3
        // A chunk begins speaking or encoding.
        std::function<void()> onPhase;
    };

    ChunkPool(int jobs, Hooks hooks);
    ~ChunkPool() override;

    // Queues a chunk; `done` runs once it has ended, however it ended.
    void add(const ChunkWork& work, std::function<void(const ChunkOutcome&)> done);
    // Chunks queued or running.
    int pending() const { return int(m_queue.size()) + m_running; }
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
    void launch(const Command& command, std::function<void(const ProcessResult&)> then);

    int m_jobs;
    Hooks m_hooks;
    QList<std::shared_ptr<Job>> m_queue;
    QList<QProcess*> m_processes;
    int m_running = 0;
    bool m_stopping = false;
};

}  // namespace lectorix
