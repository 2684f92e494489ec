#pragma once

#include <QByteArray>
#include <QString>

namespace lectorix {

// The outside programs the pipeline runs. pdftotext and lame are copied into
// the work folder first; qpdf, needed only to open password-protected PDFs,
// runs from where it is installed.
enum class Tool { Pdftotext, Lame, Qpdf };

QString ToolName(Tool tool);
// The Debian package that provides the tool.
QString ToolPackage(Tool tool);
// The installed program on PATH, or "" when it is missing.
QString InstalledToolPath(Tool tool);
// A clear message for a missing tool, naming the package to install.
QString MissingToolMessage(Tool tool);
// The bytes of the installed tool. Throws AppError with MissingToolMessage.
QByteArray ToolBytes(Tool tool);
// WorkFolder() + "/" + the tool's name.
QString WorkToolPath(Tool tool);
// Writes the tool into the work folder unless it is there already.
void WriteToolIfMissing(Tool tool);

}  // namespace lectorix
