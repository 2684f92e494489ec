/*
 * Maps each Tool to its program name and Debian package, looks it up on PATH, and copies its bytes
 * into the work folder once. Qpdf leaves its switches by break, so the return after each switch
 * names it. ToolBytes throws AppError when the program is missing or cannot be read.
 */
#include "pipeline/Tools.h"

#include "pipeline/AppError.h"
#include "pipeline/PathUtils.h"
#include "pipeline/WorkFolder.h"

#include <QFile>
#include <QStandardPaths>

namespace lectorix {

QString ToolName(Tool tool) {
    switch (tool) {
    case Tool::Pdftotext:
        return workfile::kPdftotext;
    case Tool::Lame:
        return workfile::kLame;
    case Tool::Qpdf:
        break;
    }
    return QStringLiteral("qpdf");
}

QString ToolPackage(Tool tool) {
    switch (tool) {
    case Tool::Pdftotext:
        return QStringLiteral("poppler-utils");
    case Tool::Lame:
        return QStringLiteral("lame");
    case Tool::Qpdf:
        break;
    }
    return QStringLiteral("qpdf");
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
    // An empty path means findExecutable found nothing on PATH, so the message names the package
    // to install.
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
    // The installed program is read only when no copy is there yet, so an existing copy is never
    // read again or replaced.
    if (!PathExists(target))
        WriteBytesIfMissing(ToolBytes(tool), target, true);
}

}  // namespace lectorix
