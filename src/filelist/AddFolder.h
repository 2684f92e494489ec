#pragma once

#include <QString>
#include <QStringList>

namespace lectorix {

class BusyPointer;
class Dialogs;
class FileRows;
class SettingsStore;

inline const QString kFolderPromptTitle = QStringLiteral("Please select folder:");
inline const QString kExtensionPrompt =
    QStringLiteral("Enter file extension to load:") + QStringLiteral("\r\r") +
    QStringLiteral("(* for all files, txt for all txt files, doc for all doc files, etc.)");
// Paths and names this long are beyond the walk.
inline constexpr qsizetype kMaxPathLength = 260;

// Windows-style name matching: "*" any run, "?" one character, case-insensitive;
// a trailing ".*" also matches names without a dot ("*.*" matches every name).
bool MatchesFilePattern(const QString& name, const QString& pattern);
// Appends every walkable descendant of the listed folders (each ending with
// "/"), level by level, each folder's children by upper-cased name. Folders
// that cannot be listed are dropped from the list; symbolic links to folders
// are never followed. Errors go to the report when dialogs are given.
void GetSubDirectories2016(QStringList& folders, Dialogs* dialogs);
// The names of the existing files in the folder that match the pattern, hidden
// files included, in the order a Windows file system lists them: by
// upper-cased name.
QStringList GetFilesInFolder(const QString& folder, const QString& pattern);
// Walks the tree under the folder and appends its matching files, shared by
// the folder button and the drop.
void AppendFilesOfTree(FileRows& rows, const QString& folder, const QString& pattern,
                       Dialogs* dialogs);
// "Add All PDF File(s) In Folder": asks for the extension and the folder and
// adds the tree's files under the busy pointer. The caller runs the check
// afterwards in every case, cancelled or not.
void AddAllFilesInFolder(FileRows& rows, BusyPointer& pointer, Dialogs& dialogs,
                         SettingsStore& settings);

}  // namespace lectorix
