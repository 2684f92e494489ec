#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>

namespace lectorix {

// Safe file operations: every file of a document is created new and
// private (0600), never through a link that stood at its name, and is
// written whole or not at all. Each operation exists once, here.

// Deletes the file; every failure is ignored. A large file's blocks are
// freed on another thread, so that the caller never stalls on them.
void RemoveFile(const QString& path);

// Creates a new file for writing, private to the user (`mode`), never through
// a link: whatever had the name goes first (an earlier run's file, a planted
// link). The descriptor, close-on-exec, or -1 with `error` set.
int CreatePrivateFile(const QString& path, int* error, int mode = 0600);
// Creates the file exclusively and never through a link (the name must be
// free) and returns its descriptor, close-on-exec, open for writing. Throws
// AppError naming the file and the system's reason.
int CreateExclusive(const QString& path, int mode);
// Writes every byte to the descriptor: 0, or the system's error (a write that
// makes no progress counts as a full disk).
int WriteAllBytes(int fd, const char* data, qint64 size);
// Opens `file` on a new file at `path` for writing. Whatever had the name
// goes first (a symbolic link is removed, its target never written), then the
// name is created exclusively, mode 0600. Throws AppError naming the file and
// the system's reason. The file is opened on a descriptor, so file.fileName()
// is empty.
void CreateWorkingFile(QFile& file, const QString& path,
                       QIODevice::OpenMode extra = QIODevice::NotOpen);
// Writes every byte to the descriptor. Throws AppError naming the file and
// the system's reason (a full disk says so).
void WriteAll(int fd, const char* data, qint64 size, const QString& path);
// Writes the bytes into a new private file at `path` (whatever had the name
// goes first): whole, or no file and an AppError with the reason.
void WriteWhole(const QString& path, const QByteArray& bytes);
// Writes the text and a line end (UTF-8) as WriteWhole does.
void WriteTextFile(const QString& text, const QString& path);
// Writes the file at `path` anew through a side file, `path` + `suffix`:
// whatever had the side file's name (a planted link) goes first, `write`
// fills the new side file through its descriptor, and the side file takes
// the name `path` once it is whole. An AppError from `write` or the system
// leaves no side file and `path` as it was, and passes on; a failed close or
// rename says why as WriteFailureReason does.
void ReplaceFileWith(const QString& path, const QString& suffix,
                     const std::function<void(int fd)>& write, int mode = 0600);
// Writes the bytes unless something already exists at the path; with
// `executable` the file gets the owner's run bit. Throws AppError on failure.
void WriteBytesIfMissing(const QByteArray& bytes, const QString& path, bool executable = false);

// Opens an existing regular file for reading without ever blocking (a named
// pipe or a device would hang a plain open or read for ever). Returns the
// descriptor, close-on-exec, or -1 with `error` set: the system's error, or
// EISDIR for a folder and EINVAL for anything else that is no regular file.
int OpenRegularFile(const QString& path, int* error);

// Why a copy failed, told apart so that callers can name each case.
struct CopyFailure {
    enum class Side { None, Source, Target };
    Side side = Side::None;
    int error = 0;  // the system's error; EINVAL for a source that is no regular file
    explicit operator bool() const { return side != Side::None; }
};
// Copies a regular file into a new private file (CreateWorkingFile). The copy
// is whole or absent.
CopyFailure CopyWhole(const QString& source, const QString& target);
// Copies when the source is a file and the destination's folder exists;
// otherwise does nothing.
void CopyFileChecked(const QString& source, const QString& destination);
// CopyWhole that ignores a source it cannot read (no copy, no error) and
// throws AppError with the system's reason when the copy cannot be written.
void CopyFileOverwrite(const QString& source, const QString& destination);

}  // namespace lectorix
