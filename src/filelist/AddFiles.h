#pragma once

// src/filelist: the list of files to convert: adding by dialog, folder walk,
// drop, readability check, samples.

#include <QString>
#include <QStringList>

namespace lectorix {

class Dialogs;
class FileRows;

inline const QString kAddFilesTitle =
    QStringLiteral("Add File(s) - Use Ctrl & Shift to select multiple files");
inline const QString kAddFilesFilter = QStringLiteral("PDF Files (*.pdf)");
// The characters the open dialog can return for one selection.
inline constexpr qsizetype kSelectionLimit = 30000;
inline const QString kTooManyFilesMessage =
    QStringLiteral("You've selected too many files to add.") + QStringLiteral("\r\r") +
    QStringLiteral("Please try adding via the \"Add All\" button.");

// The selection as the open dialog returns it: one full path, or the folder
// followed by each file name, separated by NUL characters. Only its length
// counts: it decides whether a selection is too large.
QString SelectionText(const QStringList& paths);

// Shows the open dialog, starting in `folder`, and appends the chosen paths;
// `folder` then names the folder they came from. Returns false only after
// the too-many-files message; the caller then skips the check.
bool AddFilesByDialog(FileRows& rows, Dialogs& dialogs, QString& folder);

}  // namespace lectorix
