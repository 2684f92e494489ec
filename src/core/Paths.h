#pragma once

#include <QByteArray>
#include <QString>

namespace lectorix {

// Paths: what a path names and how it is written. Nothing here changes a file.

inline constexpr QChar kSeparator = u'/';

// The name the system calls take for the path, and back.
QByteArray NativePath(const QString& path);
QString PathFromNative(const QByteArray& native);

bool PathExists(const QString& path);
bool IsFolder(const QString& path);
bool IsExistingFile(const QString& path);
QString GetFileName(const QString& path);
QString GetFolderPart(const QString& path);
QString RemoveExtension(const QString& name);
// There are no short names here: the path itself when it exists, else "".
QString GetShortPath(const QString& path);
// Collapses doubled separators; a leading pair (//host/share) stays a pair
// and a single leading separator stays single.
QString FixDoubleBackslashes(const QString& path);

// The file's attribute bits as the folder walk knows them: 1 read-only,
// 2 hidden (name starts with "."), 16 folder, 32 archive (regular file),
// 1024 reparse point (symbolic link). -1 when the path does not exist.
enum FileAttribute {
    kAttrReadOnly = 1,
    kAttrHidden = 2,
    kAttrSystem = 4,
    kAttrDirectory = 16,
    kAttrArchive = 32,
    kAttrReparsePoint = 1024,
};
int FileAttributes(const QString& path);

}  // namespace lectorix
