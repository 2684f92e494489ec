#pragma once

#include <QStringList>

namespace lectorix {

class Dialogs;
class FileRows;

// Appends the dropped paths in drop order: a folder becomes every file of its
// tree, anything else is listed as it is. Errors are reported, never fatal.
// The caller runs the readability check afterwards.
void DropPaths(FileRows& rows, const QStringList& paths, Dialogs& dialogs);

}  // namespace lectorix
