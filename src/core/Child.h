#pragma once

#include "core/ProcessRunner.h"

#include <QObject>

class QProcess;

namespace lectorix {

// One child process that ends on its own time: started through StartChild
// (the one way every child of the program starts), it tells its end by a
// signal, so that nothing waits for it. A child still running when its
// object goes is killed.
class Child : public QObject {
    Q_OBJECT
public:
    explicit Child(QObject* parent = nullptr);
    ~Child() override;

    // Starts the command; `ended` follows once, also when it cannot start.
    void start(const Command& command, const ChildOptions& options = {});
    // Starts `first` with its standard output piped into the standard input
    // of `second` (the options are the first's; the second's output is
    // discarded, or goes to `secondOutput`); `pipeEnded` follows once both
    // have ended. A child that ends badly ends the other: a reader that is
    // gone stops its writer, a writer that failed its reader.
    void startPiped(const Command& first, const Command& second, const ChildOptions& options = {});
    // Kills the child (both, when piped) if it runs; `ended` or `pipeEnded` follows.
    void kill();
    bool isRunning() const;

signals:
    void ended(const lectorix::ProcessResult& result);
    void pipeEnded(const lectorix::ProcessResult& first, const lectorix::ProcessResult& second);

private:
    QProcess* m_process = nullptr;
    QProcess* m_second = nullptr;
};

}  // namespace lectorix
