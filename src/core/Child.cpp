/*
 * Wraps child processes so that their end arrives as a signal instead of a wait. start runs one
 * command; startPiped runs two, with the writer's output feeding the reader. Both go through
 * StartChild, whose end callback clears the matching member pointer and schedules the process for
 * deletion before emitting. kill, isRunning and the destructor act on m_process and m_second. A
 * new start replaces m_process and leaves the old one to deleteLater.
 */
#include "core/Child.h"

#include <QProcess>

#include <memory>
#include <optional>

namespace lectorix {

Child::Child(QObject* parent) : QObject(parent) {}

Child::~Child() {
    for (QProcess* p : {m_process, m_second}) {
        if (!p) continue;
        // Disconnected first, so that the kill below sends no end signal into an object being
        // destroyed.
        p->disconnect(this);
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
}

void Child::start(const Command& command, const ChildOptions& options) {
    if (m_process) m_process->deleteLater();
    m_process = new QProcess(this);
    QProcess* process = m_process;
    StartChild(*process, command, options, this, [this, process](const ProcessResult& result) {
        // Cleared only if this call's process is still current; a later start may already have
        // replaced m_process.
        if (m_process == process) {
            m_process = nullptr;
            process->deleteLater();
        }
        emit ended(result);
    });
}

void Child::startPiped(const Command& first, const Command& second, const ChildOptions& options) {
    auto* writer = new QProcess(this);
    auto* reader = new QProcess(this);
    m_process = writer;
    m_second = reader;
    // Set before either starts: the reader's input is the writer's output.
    writer->setStandardOutputProcess(reader);
    struct Ends {
        std::optional<ProcessResult> first;
        std::optional<ProcessResult> second;
        bool firstFailedFirst = false;
    };
    // Shared by both end callbacks. Whichever of them runs second finds both results set and emits
    // once.
    auto ends = std::make_shared<Ends>();
    auto maybeEnd = [this, ends, writer, reader] {
        if (!ends->first || !ends->second) return;
        // The one that failed first is the cause; the other's failure follows it.
        if (!ends->first->ok() && !ends->second->ok()) {
            if (ends->firstFailedFirst)
                ends->second->afterPartner = true;
            else
                ends->first->afterPartner = true;
        }
        if (m_process == writer) m_process = nullptr;
        if (m_second == reader) m_second = nullptr;
        writer->deleteLater();
        reader->deleteLater();
        emit pipeEnded(*ends->first, *ends->second);
    };
    ChildOptions readerOptions;
    readerOptions.lowerPriority = options.lowerPriority;
    readerOptions.pipedInput = true;
    readerOptions.outputFile = options.outputFile;
    StartChild(*reader, second, readerOptions, this,
               [ends, maybeEnd, writer](const ProcessResult& r) {
                   ends->second = r;
                   // A reader that is gone leaves its writer nobody to write to.
                   if (!r.ok() && writer->state() != QProcess::NotRunning) writer->kill();
                   maybeEnd();
               });
    ChildOptions writerOptions = options;
    // The writer's output goes into the pipe, so only the reader may get the output file.
    writerOptions.outputFile.clear();
    writerOptions.pipedOutput = true;
    StartChild(*writer, first, writerOptions, this,
               [ends, maybeEnd, reader](const ProcessResult& r) {
                   ends->first = r;
                   // For example, if the writer fails while the reader has no result yet, this is
                   // true. The reader is then killed and fails, and maybeEnd marks the reader's
                   // result afterPartner.
                   ends->firstFailedFirst = !r.ok() && (!ends->second || ends->second->ok());
                   // What a failed writer gave must never pass for the whole.
                   if (!r.ok() && reader->state() != QProcess::NotRunning) reader->kill();
                   maybeEnd();
               });
}

void Child::kill() {
    for (QProcess* p : {m_process, m_second})
        if (p && p->state() != QProcess::NotRunning) p->kill();
}

bool Child::isRunning() const {
    for (QProcess* p : {m_process, m_second})
        if (p && p->state() != QProcess::NotRunning) return true;
    return false;
}

}  // namespace lectorix
