#pragma once

#include <QString>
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

}  // namespace lectorix
