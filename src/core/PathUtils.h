#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>

namespace lectorix {

inline constexpr QChar kSeparator = u'/';

bool PathExists(const QString& path);
bool IsFolder(const QString& path);
// Lets pending events run once, then deletes the file; every failure is ignored.
void RemoveFile(const QString& path);
QString GetFileName(const QString& path);
QString GetFolderPart(const QString& path);
QString RemoveExtension(const QString& name);
// There are no short names here: the path itself when it exists, else "".
QString GetShortPath(const QString& path);
// Writes the text and a line end (UTF-8) into a new file (CreateWorkingFile).
// Throws AppError when the file cannot be written.
void WriteTextFile(const QString& text, const QString& path);
// Opens `file` on a new file at `path` for writing. Whatever had the name
// goes first (a symbolic link is removed, its target never written), then the
// name is created exclusively, mode 0600. Throws AppError naming the file and
// the system's reason. The file is opened on a descriptor, so file.fileName()
// is empty.
void CreateWorkingFile(QFile& file, const QString& path,
                       QIODevice::OpenMode extra = QIODevice::NotOpen);
// Creates the file exclusively and never through a link (the name must be
// free) and returns its descriptor, close-on-exec, open for writing. Throws
// AppError naming the file and the system's reason.
int CreateExclusive(const QString& path, int mode);
// Writes every byte to the descriptor. Throws AppError naming the file and
// the system's reason (a full disk says so).
void WriteAll(int fd, const char* data, qint64 size, const QString& path);
// Writes the file at `path` anew through a side file, `path` + `suffix`:
// whatever had the side file's name (a planted link) goes first, `write`
// fills the new side file through its descriptor, and the side file takes
// the name `path` once it is whole. An AppError from `write` or the system
// leaves no side file and `path` as it was, and passes on; a failed close or
// rename says why as WriteFailureReason does.
void ReplaceFileWith(const QString& path, const QString& suffix,
                     const std::function<void(int fd)>& write);
// Writes the bytes unless something already exists at the path; with
// `executable` the file gets the owner's run bit. Throws AppError on failure.
void WriteBytesIfMissing(const QByteArray& bytes, const QString& path, bool executable = false);
// Returns after that many seconds, serving the event loop meanwhile.
void Pause(double seconds);
// Waits, serving the event loop, until something exists at the path or about
// `seconds` have passed, checking every 0.01 s after a first pause of that
// length: a file a tool has just written may show a moment late. Whether it exists.
bool WaitForFile(const QString& path, double seconds = 1.0);
// Seconds from `start` to `now`, both seconds since midnight, across midnight.
double ElapsedSinceMidnightClock(double start, double now);
// Copies when the source is a file and the destination's folder exists;
// otherwise does nothing.
void CopyFileChecked(const QString& source, const QString& destination);
// The copy is a new file (CreateWorkingFile), whole or absent: a failed
// write throws AppError with the system's reason and leaves no copy. A
// source that cannot be read leaves no copy and no error.
void CopyFileOverwrite(const QString& source, const QString& destination);
bool IsExistingFile(const QString& path);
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
