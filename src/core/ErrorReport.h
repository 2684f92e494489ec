#pragma once

#include "core/AppError.h"
#include "core/Dialogs.h"

#include <QString>
#include <exception>
#include <utility>

namespace lectorix {

inline const QString kErrorLocationPrefix = QStringLiteral("Vocalith2021/08/31");
inline const QString kFolderScanLocationPrefix = QStringLiteral("TavrienTitle2021/08/31");
inline const QString kErrorReportTitle = QStringLiteral("Application Error");

QString ErrorReportText(const QString& description, const QString& module, const QString& procedure,
                        int line, const QString& prefix = kErrorLocationPrefix);

void ErrorReport(Dialogs& dialogs, const QString& description, const QString& module,
                 const QString& procedure, int line, const QString& prefix = kErrorLocationPrefix);

// A procedure as numbered steps: a step that throws is reported with its
// number as the line, and the procedure goes on with its next step.
class StepRunner {
public:
    StepRunner(Dialogs& dialogs, QString module, QString procedure,
               QString prefix = kErrorLocationPrefix)
        : m_dialogs(dialogs),
          m_module(std::move(module)),
          m_procedure(std::move(procedure)),
          m_prefix(std::move(prefix)) {}

    // Returns true when the step ran without an error.
    template <class F>
    bool step(int line, F&& f) {
        m_line = line;
        try {
            std::forward<F>(f)();
            return true;
        } catch (const AppError& e) {
            report(e.description());
        } catch (const std::exception& e) {
            report(QString::fromUtf8(e.what()));
        }
        return false;
    }

    int failures() const { return m_failures; }
    int lastLine() const { return m_line; }

private:
    void report(const QString& description) {
        ++m_failures;
        ErrorReport(m_dialogs, description, m_module, m_procedure, m_line, m_prefix);
    }

    Dialogs& m_dialogs;
    QString m_module;
    QString m_procedure;
    QString m_prefix;
    int m_line = 0;
    int m_failures = 0;
};

}  // namespace lectorix
