#pragma once

#include <QString>

namespace lectorix {

class BusyPointer;
class Dialogs;
class FileRows;
class ProgressBar;

// The file's size in bytes (low 32 bits), or -1 when it cannot be opened as a file.
qint32 FileSize(const QString& path);

// Runs pdftotext over every row and names, in one message, the files whose
// text holds no letter or digit (HoldsReadableText), as extraction judges them.
// With `scansReadByOcr` (OCR is on and installed) they are named instead as
// files that will be read with OCR. pdftotext is written into the work folder
// when it is missing there; a tool that cannot start is named once instead.
// The list itself is left unchanged.
void CheckByCodeNotPreviewTextbox(FileRows& rows, BusyPointer& pointer, ProgressBar& bar,
                                  Dialogs& dialogs, bool scansReadByOcr = false);

// The message when the text extractor at `tool` cannot be started.
QString ToolCannotStartMessage(const QString& tool, const QString& error);

// The message for the unreadable list (each path followed by CR LF).
QString UnreadableMessage(const QString& unreadableList);
// The message for the files that OCR will read (each path followed by CR LF).
QString ReadByOcrMessage(const QString& scanList);

}  // namespace lectorix
