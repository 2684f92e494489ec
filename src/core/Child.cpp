#include "core/Child.h"

#include <QProcess>

namespace lectorix {

Child::Child(QObject* parent) : QObject(parent) {}

Child::~Child() {
    if (!m_process) return;
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

void Child::start(const Command& command, const ChildOptions& options) {
    if (m_process) m_process->deleteLater();
    m_process = new QProcess(this);
    QProcess* process = m_process;
    StartChild(*process, command, options, this, [this, process](const ProcessResult& result) {
        if (m_process == process) {
            m_process = nullptr;
            process->deleteLater();
        }
        emit ended(result);
    });
}

void Child::kill() {
    if (m_process && m_process->state() != QProcess::NotRunning) m_process->kill();
}

bool Child::isRunning() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

}  // namespace lectorix
