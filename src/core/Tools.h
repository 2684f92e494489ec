#pragma once

#include <QByteArray>
#include <QString>

namespace lectorix {

// The outside programs the pipeline runs. pdftotext and lame are copied into
// the work folder first (unless programs cannot run there); qpdf, needed only
// to open password-protected PDFs, and pdftoppm and tesseract, needed only to
// read scanned pages, run from where they are installed.
enum class Tool { Pdftotext, Lame, Qpdf, Pdftoppm, Tesseract };

QString ToolName(Tool tool);
// The Debian package that provides the tool.
QString ToolPackage(Tool tool);
// The installed program on PATH, or "" when it is missing.
QString InstalledToolPath(Tool tool);
// A clear message for a missing tool, naming the package to install.
QString MissingToolMessage(Tool tool);
// One message naming each tool of a conversion (pdftotext, lame) that is not
// installed, a line each; "" when all are there.
QString MissingToolsMessage();
// The bytes of the installed tool. Throws AppError with MissingToolMessage.
QByteArray ToolBytes(Tool tool);
// This process's copy of the tool: ToolFolder() + "/" + the tool's name. Where
// the tool folder's file system does not allow running programs (mounted
// noexec), the installed tool instead, when there is one.
QString WorkToolPath(Tool tool);
// Writes a fresh copy of the installed tool to WorkToolPath() and returns
// that path. The bytes go into a new file of a passing name, which then takes
// the tool's name in one step: nobody runs a half-written copy, and whatever
// had the name (a damaged copy, a planted file, a link) is replaced, never
// followed or trusted. Call it right before the tool is to run. Where no
// copy could run (WorkToolPath), nothing is written and the installed tool's
// path comes back. Throws AppError when the tool is not installed or the copy
// cannot be written.
QString PrepareTool(Tool tool);
// Removes this process's copy of the tool, and its tool folder once empty.
// Copies of other processes are never touched.
void RemoveToolCopy(Tool tool);

}  // namespace lectorix
