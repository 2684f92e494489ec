#include "core/Tools.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/WorkFolder.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace lectorix {

QString ToolName(Tool tool) {
    switch (tool) {
        case Tool::Pdftotext:
            return workfile::kPdftotext;
        case Tool::Lame:
            return workfile::kLame;
        case Tool::Pdftoppm:
            return QStringLiteral("pdftoppm");
        case Tool::Tesseract:
            return QStringLiteral("tesseract");
        case Tool::Qpdf:
            break;
    }
    return QStringLiteral("qpdf");
}

QString ToolPackage(Tool tool) {
    switch (tool) {
        case Tool::Pdftotext:
        case Tool::Pdftoppm:
            return QStringLiteral("poppler-utils");
        case Tool::Tesseract:
            return QStringLiteral("tesseract-ocr");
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
    return QStringLiteral(
               "The program \"%1\" is not installed. Please install the Debian package "
               "%2 (sudo apt-get install %2).")
        .arg(ToolName(tool), ToolPackage(tool));
}

QString MissingToolsMessage() {
    QStringList missing;
    for (Tool tool : {Tool::Pdftotext, Tool::Lame})
        if (InstalledToolPath(tool).isEmpty()) missing << MissingToolMessage(tool);
    return missing.join(QStringLiteral("\r\n"));
}

QByteArray ToolBytes(Tool tool) {
    const QString path = InstalledToolPath(tool);
    if (path.isEmpty()) throw AppError(MissingToolMessage(tool));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    return f.readAll();
}

namespace {

// Whether programs may run from the folder: a file system mounted noexec (a
// common hardening of /tmp) refuses to start them. One that cannot be asked
// is taken to allow it; starting the tool then tells.
bool allowsRunning(const QString& folder) {
    struct statvfs st {};
    return ::statvfs(NativePath(folder).constData(), &st) != 0 || (st.f_flag & ST_NOEXEC) == 0;
}

}  // namespace

QString WorkToolPath(Tool tool) {
    const QString folder = ToolFolder();
    if (!allowsRunning(folder)) {
        const QString installed = InstalledToolPath(tool);
        if (!installed.isEmpty()) return installed;
    }
    return folder + u'/' + ToolName(tool);
}

QString PrepareTool(Tool tool) {
    const QString folder = ToolFolder();
    const QString target = folder + u'/' + ToolName(tool);
    const QByteArray targetName = NativePath(target);
    if (InstalledToolPath(tool).isEmpty()) {
        // An uninstalled tool is not run from an old copy either.
        ::unlink(targetName.constData());
        throw AppError(MissingToolMessage(tool));
    }
    // Where no copy could run, the tool runs where it is installed.
    if (!allowsRunning(folder)) return InstalledToolPath(tool);
    const QByteArray bytes = ToolBytes(tool);
    // The copy takes the tool's name only once it is whole and closed: nobody
    // runs a half-written copy ("text file busy" neither).
    ReplaceFileWith(
        target, QStringLiteral(".new"),
        [&](int fd) {
            WriteAll(fd, bytes.constData(), bytes.size(), target + QStringLiteral(".new"));
        },
        0700);
    return target;
}

void RemoveToolCopy(Tool tool) {
    RemoveFromToolFolder(ToolName(tool));
}

}  // namespace lectorix
