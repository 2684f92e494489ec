#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace lectorix {

// Paths: what a path names and how it is written. Nothing here changes a file.

inline constexpr QChar kSeparator = u'/';

// The bytes the system calls take for the path, and back. A name is bytes:
// those that are not UTF-8 (a Latin-1 name copied from an old disk) are kept
// each as a lone surrogate U+DC80..U+DCFF, so that every name survives the
// round trip exactly (Qt's own decoding would turn them into U+FFFD). Every
// path that comes from the system (arguments, listings, the working folder)
// is read with PathFromNative, and goes back with NativePath.
QByteArray NativePath(const QString& path);
QString PathFromNative(const QByteArray& native);
// Whether the path holds bytes that are not UTF-8 (kept by PathFromNative):
// Qt's file classes and a child's arguments would then name another file.
bool HasUndecodableBytes(const QString& path);
// The path as it is shown: each byte that is not UTF-8 as U+FFFD.
QString DisplayPath(const QString& path);
// The path made absolute against the current folder (read as bytes), with
// "." and ".." and doubled separators taken out; never resolves links.
QString AbsolutePath(const QString& path);
// The path with every link and "." or ".." resolved, as realpath(3) does; ""
// when some part of it does not exist.
QString CanonicalPath(const QString& path);
// A local file's URL ("file:///...") and back, its name's bytes kept in the
// percent escapes (a file manager's drop names a file that is not UTF-8 so).
QUrl UrlOfPath(const QString& path);
QString PathOfUrl(const QUrl& url);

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
