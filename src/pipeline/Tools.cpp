#include "pipeline/Tools.h"

#include "pipeline/AppError.h"
#include "pipeline/PathUtils.h"
#include "pipeline/WorkFolder.h"

#include <QFile>
#include <QStandardPaths>

namespace lectorix {

QString ToolName(Tool tool) {
    return tool == Tool::Pdftotext ? workfile::kPdftotext : workfile::kLame;
}

QString ToolPackage(Tool tool) {
    return tool == Tool::Pdftotext ? QStringLiteral("poppler-utils") : QStringLiteral("lame");
}

QString InstalledToolPath(Tool tool) {
    return QStandardPaths::findExecutable(ToolName(tool));
}

QString MissingToolMessage(Tool tool) {
    return QStringLiteral("The program \"%1\" is not installed. Please install the Debian package "
                          "%2 (sudo apt-get install %2).")
        .arg(ToolName(tool), ToolPackage(tool));
}

QByteArray ToolBytes(Tool tool) {
    const QString path = InstalledToolPath(tool);
    if (path.isEmpty())
        throw AppError(MissingToolMessage(tool));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    return f.readAll();
}

QString WorkToolPath(Tool tool) { return WorkFile(ToolName(tool)); }

void WriteToolIfMissing(Tool tool) {
    const QString target = WorkToolPath(tool);
    if (!PathExists(target))
        WriteBytesIfMissing(ToolBytes(tool), target, true);
}

}  // namespace lectorix
