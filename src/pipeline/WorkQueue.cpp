#include "pipeline/WorkQueue.h"

#include "core/Child.h"

#include <QThread>

namespace lectorix {

struct WorkQueue::Item {
    std::unique_ptr<Work> work;
    int group = 0;
    Done done;
    std::function<void()> started;
    Child* child = nullptr;  // while its child runs
    bool stopped = false;    // a stop asked for its end
    bool soon = false;       // queued before the work in order
    bool ended = false;
};

int ParallelJobs(int requested) {
    if (requested > 0) return requested;
    bool ok = false;
    const int fromEnv = qEnvironmentVariableIntValue("LECTORIX_JOBS", &ok);
    if (ok && fromEnv > 0) return fromEnv;
    return std::max(1, QThread::idealThreadCount());
}

WorkQueue::WorkQueue(int jobs, QObject* parent) : QObject(parent), m_jobs(std::max(1, jobs)) {}

WorkQueue::~WorkQueue() {
    for (const auto& item : std::as_const(m_active)) {
        if (!item->child) continue;
        item->child->disconnect(this);
        // Its destructor kills the child and waits for its end.
        delete item->child;
        item->child = nullptr;
        item->work->discard();
    }
}

void WorkQueue::add(std::unique_ptr<Work> work, int group, Done done, std::function<void()> started,
                    Turn turn) {
    auto item = std::make_shared<Item>();
    item->work = std::move(work);
    item->group = group;
    item->done = std::move(done);
    item->started = std::move(started);
    if (turn == Turn::Soon) {
        // After the other work that is due soon, before everything in order.
        qsizetype at = 0;
        while (at < m_queue.size() && m_queue[at]->soon) ++at;
        item->soon = true;
        m_queue.insert(at, item);
    } else {
        m_queue.append(item);
    }
    // Started from the event loop, so that `done` never runs inside add().
    QMetaObject::invokeMethod(
        this, [this] { pump(); }, Qt::QueuedConnection);
}

void WorkQueue::pump() {
    while (m_running < m_jobs && !m_queue.isEmpty()) {
        ++m_running;
        launch(m_queue.takeFirst());
    }
}

void WorkQueue::launch(std::shared_ptr<Item> item) {
    m_active.append(item);
    Command command;
    const Outcome ready = item->work->prepare(command);
    if (!ready.ok()) {
        item->work->discard();
        finishLater(item, ready);
        return;
    }
    if (item->started) item->started();
    auto* child = new Child(this);
    item->child = child;
    ChildOptions options;
    // The children fill every core; a lower priority keeps the window that
    // started them responsive.
    options.lowerPriority = true;
    options.input = item->work->input();
    options.outputFile = item->work->outputFile();
    auto ended = [this, item, child](const std::function<Outcome()>& check) {
        child->deleteLater();
        item->child = nullptr;
        const Outcome outcome = item->stopped ? Outcome::stopped() : check();
        if (!outcome.ok()) item->work->discard();
        finish(item, outcome);
    };
    if (const std::optional<Command> reader = item->work->pipedInto()) {
        connect(child, &Child::pipeEnded, this,
                [item, ended](const ProcessResult& first, const ProcessResult& second) {
                    ended([&] { return item->work->checkPipe(first, second); });
                });
        child->startPiped(command, *reader, options);
        return;
    }
    connect(child, &Child::ended, this, [item, ended](const ProcessResult& run) {
        ended([&] { return item->work->check(run); });
    });
    child->start(command, options);
}

void WorkQueue::finishLater(std::shared_ptr<Item> item, Outcome outcome) {
    QMetaObject::invokeMethod(
        this, [this, item, outcome] { finish(item, outcome); }, Qt::QueuedConnection);
}

void WorkQueue::finish(std::shared_ptr<Item> item, Outcome outcome) {
    if (item->ended) return;
    item->ended = true;
    m_active.removeAll(item);
    --m_running;
    const Done done = std::move(item->done);
    if (done) done(outcome);
    pump();
    emit changed();
}

void WorkQueue::stopGroup(int group) {
    for (qsizetype i = 0; i < m_queue.size();) {
        if (m_queue[i]->group != group) {
            ++i;
            continue;
        }
        auto item = m_queue.takeAt(i);
        // Counted as running until its end is told, as started work is.
        ++m_running;
        m_active.append(item);
        item->stopped = true;
        // What it would have worked on (a page's image) goes too.
        item->work->discard();
        finishLater(item, Outcome::stopped());
    }
    for (const auto& item : std::as_const(m_active))
        if (item->group == group && item->child) {
            item->stopped = true;
            item->child->kill();
        }
}

void WorkQueue::stopAll() {
    QList<int> groups;
    for (const auto& item : std::as_const(m_queue))
        if (!groups.contains(item->group)) groups << item->group;
    for (const auto& item : std::as_const(m_active))
        if (!groups.contains(item->group)) groups << item->group;
    for (int group : groups) stopGroup(group);
}

}  // namespace lectorix
