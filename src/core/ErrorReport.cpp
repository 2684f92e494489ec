/*
 * Builds the error report text from a description and a location made of prefix, module, procedure
 * and line. It shows the text in an exclamation box with the fixed report title.
 */
#include "core/ErrorReport.h"

#include "core/AppInfo.h"

namespace lectorix {

QString ErrorReportText(const QString& description, const QString& module, const QString& procedure,
                        int line, const QString& prefix) {
    return description + QStringLiteral("\r\n") + QStringLiteral("in ") + prefix + '.' + module +
           '.' + procedure + ' ' + QStringLiteral("at line ") + QString::number(line) +
           QStringLiteral("\r\r") + QStringLiteral("Please email screenshot of this message to ") +
           kSupportEmail;
}

void ErrorReport(Dialogs& dialogs, const QString& description, const QString& module,
                 const QString& procedure, int line, const QString& prefix) {
    dialogs.message(ErrorReportText(description, module, procedure, line, prefix),
                    MessageButtons::Ok, MessageIcon::Exclamation, kErrorReportTitle);
}

}  // namespace lectorix
