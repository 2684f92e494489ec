#pragma once

#include <QString>
#include <utility>

namespace lectorix {

// The reason a stopped step gives, where a reason is shown.
inline const QString kStoppedReason = QStringLiteral("stopped");

// How one step of the work ended: done, failed with a reason for the user,
// or stopped by a stop request. Every stage of a conversion ends in one.
class Outcome {
public:
    enum class State { Done, Failed, Stopped };

    static Outcome done() { return Outcome(State::Done, {}); }
    static Outcome failed(QString reason) { return Outcome(State::Failed, std::move(reason)); }
    static Outcome stopped() { return Outcome(State::Stopped, kStoppedReason); }

    State state() const { return m_state; }
    bool ok() const { return m_state == State::Done; }
    bool isFailed() const { return m_state == State::Failed; }
    bool isStopped() const { return m_state == State::Stopped; }
    // "" when done, "stopped" when stopped, else the failure's reason.
    const QString& reason() const { return m_reason; }

    bool operator==(const Outcome&) const = default;

private:
    Outcome(State state, QString reason) : m_state(state), m_reason(std::move(reason)) {}

    State m_state;
    QString m_reason;
};

}  // namespace lectorix
