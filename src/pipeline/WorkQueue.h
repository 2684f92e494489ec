#pragma once

#include "core/Outcome.h"
#include "core/ProcessRunner.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace lectorix {

// One unit of work that a child process does: speaking a piece of text,
// encoding it, rendering a scanned page, reading it, extracting a PDF's text.
// Each kind is a class of its own, with the fields it needs and its own
// judgement of how its child ended.
class Work {
public:
    virtual ~Work() = default;

    // What the work is, for a message: "the encoder", "reading page 3 (tesseract)".
    virtual QString what() const = 0;
    // Readies what the command needs (a stale output goes first) and gives
    // the command; a failure ends the work without starting a child.
    virtual Outcome prepare(Command& command) = 0;
    // Bytes for the child's standard input (a password); empty: none.
    virtual QByteArray input() const { return {}; }
    // A new private file that takes the child's standard output; "": none.
    virtual QString outputFile() const { return {}; }
    // A second program that reads the child's standard output (an encoder
    // taking the speech as it is made); asked after prepare().
    virtual std::optional<Command> pipedInto() const { return std::nullopt; }
    // What the child's end means: done only when it left what comes next
    // needs. Not asked when a stop ended the child.
    virtual Outcome check(const ProcessResult& run) = 0;
    // The same for a piped pair, the writer's end and the reader's.
    virtual Outcome checkPipe(const ProcessResult& first, const ProcessResult& second) {
        (void)first;
        return check(second);
    }
    // After a failure or a stop: removes what the child left half made.
    virtual void discard() {}
};

// Tells the error report of a procedure that failed around a child (its
// command could not be built): procedure name, description.
using ProblemReport = std::function<void(const QString& procedure, const QString& description)>;

// The number of children at work at once: `requested` when above 0, else
// LECTORIX_JOBS when set, else the cores.
int ParallelJobs(int requested = 0);

// The one queue of a conversion's child processes: at most `jobs` run at
// once, in the order they were added, on the calling thread's event loop, so
// a window stays live and nothing waits inside another wait. Work belongs to
// a group (a document), so that one document's work can be stopped alone.
class WorkQueue : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const Outcome&)>;

    explicit WorkQueue(int jobs, QObject* parent = nullptr);
    // Kills every child still running: none outlives its queue.
    ~WorkQueue() override;

    // How soon queued work begins: speech and pages in the order they came;
    // what others wait for (a PDF's text, a join that frees the working
    // space) before them.
    enum class Turn { InOrder, Soon };

    // Queues the work; `done` runs once, from the event loop, when it has
    // ended however it ended (never inside this call). `started` runs when its
    // child is about to start.
    void add(std::unique_ptr<Work> work, int group, Done done, std::function<void()> started = {},
             Turn turn = Turn::InOrder);
    // Ends the group's queued work at once and kills its running children;
    // their `done` runs with a stopped outcome.
    void stopGroup(int group);
    void stopAll();

    // Work queued or running.
    int pending() const { return int(m_queue.size()) + m_running; }
    int jobs() const { return m_jobs; }

signals:
    // A piece of work ended; `pending()` tells what is left.
    void changed();

private:
    struct Item;
    void pump();
    void launch(std::shared_ptr<Item> item);
    void finish(std::shared_ptr<Item> item, Outcome outcome);
    void finishLater(std::shared_ptr<Item> item, Outcome outcome);

    int m_jobs;
    QList<std::shared_ptr<Item>> m_queue;
    QList<std::shared_ptr<Item>> m_active;
    int m_running = 0;
};

}  // namespace lectorix
