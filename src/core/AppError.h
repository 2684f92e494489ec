#pragma once

#include <QString>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace lectorix {

// A failure whose description is shown to the user by the error report.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& description)
        : std::runtime_error(description.toStdString()), m_description(description) {}

    const QString& description() const { return m_description; }

private:
    QString m_description;
};

// The system's own text for an error number ("No space left on device").
inline QString SystemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A full disk or a full quota.
inline bool IsNoSpaceError(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// The reason for a failed write as the user is told it: "no space left on the
// device" for a full disk or quota, else the system's text.
inline QString WriteFailureReason(int error) {
    if (IsNoSpaceError(error)) return QStringLiteral("no space left on the device");
    return SystemErrorText(error);
}

}  // namespace lectorix
