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
    // Kills the child if it runs; `ended` follows with how it ended.
    void kill();
    bool isRunning() const;

signals:
    void ended(const lectorix::ProcessResult& result);

private:
    QProcess* m_process = nullptr;
};

}  // namespace lectorix
