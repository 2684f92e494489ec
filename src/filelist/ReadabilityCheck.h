#pragma once

#include <QString>

namespace lectorix {

class BusyPointer;
class Dialogs;
class FileRows;
class ProgressBar;

// Text files shorter than this mean the PDF gave no usable text.
inline constexpr qint32 kReadableTextBytes = 10;

// The file's size in bytes (low 32 bits), or -1 when it cannot be opened as a file.
qint32 FileSize(const QString& path);

// Runs pdftotext over every row and names, in one message, the files that gave
// fewer than kReadableTextBytes of text. The list itself is left unchanged.
void CheckByCodeNotPreviewTextbox(FileRows& rows, BusyPointer& pointer, ProgressBar& bar,
                                  Dialogs& dialogs);

// The message for the unreadable list (each path followed by CR LF).
QString UnreadableMessage(const QString& unreadableList);

}  // namespace lectorix
