/*
 * Implements the file primitives on raw POSIX descriptors. Names are opened with O_NOFOLLOW and
 * created with O_EXCL, so a link standing at a name is never written through, and the writing
 * helpers remove a file they could not finish. Errors come back in two ways: the int helpers
 * return or set the errno value, while the throwing helpers wrap it in an AppError worded by
 * writeError or WriteFailureReason. The usual order is to clear the name, create it exclusively,
 * write every byte through WriteAllBytes, then close, checking the close as well.
 */
#include "core/FileOps.h"

#include "core/AppError.h"
#include "core/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <thread>
#include <utility>

namespace lectorix {

namespace {

// Files above 8 MiB have their last close done on a detached thread in RemoveFile.
constexpr off_t kLargeFileBytes = 8 * 1024 * 1024;
constexpr qint64 kBlock = 64 * 1024;

AppError writeError(const QString& path, int error) {
    return AppError(QStringLiteral("Cannot write %1: %2").arg(path, SystemErrorText(error)));
}

// Whatever had the name goes first: an earlier run's file, a planted link.
void clearName(const QString& path) {
    // ENOENT counts as success, since a name that was never there is already clear.
    if (::unlink(NativePath(path).constData()) != 0 && errno != ENOENT)
        throw writeError(path, errno);
}

}  // namespace

// Declared ahead of writeNewFile, which uses it before its definition further down.
int CreateExclusive(const QString& path, int mode);

namespace {

// A new file at a free name, whole or removed again.
void writeNewFile(const QString& path, const QByteArray& bytes, int mode) {
    const int fd = CreateExclusive(path, mode);
    try {
        WriteAll(fd, bytes.constData(), bytes.size(), path);
    } catch (const AppError&) {
        ::close(fd);
        ::unlink(NativePath(path).constData());
        // The file is closed and unlinked before the rethrow, so no partial file stays under the
        // name.
        throw;
    }
    // A failed close can still lose written data, so it counts as a failed write and the file is
    // removed.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(NativePath(path).constData());
        throw writeError(path, error);
    }
}

}  // namespace

void RemoveFile(const QString& path) {
    if (path.isEmpty()) return;
    const QByteArray name = NativePath(path);
    // Freeing the blocks of a large file takes long enough to stall a window.
    // The name goes at once; the blocks are freed when the last descriptor
    // closes, on another thread.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    const bool large =
        fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kLargeFileBytes;
    ::unlink(name.constData());
    // With no descriptor (a missing file, a link, no permission), the unlink above is all that
    // happens.
    if (fd < 0) return;
    // The open descriptor keeps the file's data alive past the unlink, so its last close is what
    // frees the blocks.
    if (large)
        std::thread([fd] { ::close(fd); }).detach();
    else
        ::close(fd);
}

int CreatePrivateFile(const QString& path, int* error, int mode) {
    const QByteArray name = NativePath(path);
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        if (error) *error = errno;
        return -1;
    }
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode_t(mode));
    if (fd < 0 && error) *error = errno;
    return fd;
}

int WriteAllBytes(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size_t(size));
        // A signal interrupted the write before any byte went, so the same bytes are tried again.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return errno;
        // A write that makes no progress would loop for ever, so it is reported as ENOSPC.
        if (wrote == 0) return ENOSPC;
        data += wrote;
        size -= wrote;
    }
    return 0;
}

int CreateExclusive(const QString& path, int mode) {
    const int fd = ::open(NativePath(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd < 0) throw writeError(path, errno);
    return fd;
}

void CreateWorkingFile(QFile& file, const QString& path, QIODevice::OpenMode extra) {
    clearName(path);
    // QFile takes the descriptor with AutoCloseHandle and closes it from then on; only a failed
    // open leaves it to be closed here.
    const int fd = CreateExclusive(path, 0600);
    if (!file.open(fd, QIODevice::WriteOnly | extra, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    }
}

void WriteAll(int fd, const char* data, qint64 size, const QString& path) {
    if (const int error = WriteAllBytes(fd, data, size)) throw writeError(path, error);
}

void WriteWhole(const QString& path, const QByteArray& bytes) {
    clearName(path);
    writeNewFile(path, bytes, 0600);
}

void WriteTextFile(const QString& text, const QString& path) {
    // For example, "abc" is written as the four bytes a, b, c and a newline.
    WriteWhole(path, text.toUtf8() + '\n');
}

void ReplaceFileWith(const QString& path, const QString& suffix,
                     const std::function<void(int fd)>& write, int mode) {
    const QString side = path + suffix;
    const QByteArray sideName = NativePath(side);
    ::unlink(sideName.constData());
    int fd = CreateExclusive(side, mode);
    try {
        write(fd);
        // std::exchange sets fd to -1 before close runs, so the catch never closes the descriptor
        // a second time, even when close fails.
        if (::close(std::exchange(fd, -1)) != 0) throw AppError(WriteFailureReason(errno));
        // rename replaces path in one step, so the name holds either the old file or the whole new
        // one.
        if (::rename(sideName.constData(), NativePath(path).constData()) != 0)
            throw AppError(WriteFailureReason(errno));
    } catch (const AppError&) {
        if (fd >= 0) ::close(fd);
        ::unlink(sideName.constData());
        throw;
    }
}

void WriteBytesIfMissing(const QByteArray& bytes, const QString& path, bool executable) {
    // Any existing entry, file or not, leaves the path untouched.
    if (PathExists(path)) return;
    writeNewFile(path, bytes, executable ? 0700 : 0600);
}

int OpenRegularFile(const QString& path, int* error) {
    int why = 0;
    const int fd = ::open(NativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0)
        why = errno;
    else if (::fstat(fd, &st) != 0)
        why = errno;
    else if (!S_ISREG(st.st_mode))
        why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (why != 0) {
        if (fd >= 0) ::close(fd);
        if (error) *error = why;
        return -1;
    }
    // Reads of a regular file never block; the flag only kept the open safe.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

CopyFailure CopyWhole(const QString& source, const QString& target) {
    int error = 0;
    const int in = OpenRegularFile(source, &error);
    if (in < 0) return {CopyFailure::Side::Source, error};
    const QByteArray targetName = NativePath(target);
    const int out = CreatePrivateFile(target, &error);
    if (out < 0) {
        ::close(in);
        return {CopyFailure::Side::Target, error};
    }
    CopyFailure failure;
    char buffer[kBlock];
    // The loop ends at end of file (a read of 0) or at the first failure on either side.
    while (!failure) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = {CopyFailure::Side::Source, errno};
            break;
        }
        if (got == 0) break;
        if (const int why = WriteAllBytes(out, buffer, got))
            failure = {CopyFailure::Side::Target, why};
    }
    // A close error counts only when nothing failed before, so the first cause is the one kept.
    if (::close(out) != 0 && !failure) failure = {CopyFailure::Side::Target, errno};
    ::close(in);
    // Any failure removes the partial target, so the copy is whole or absent.
    if (failure) ::unlink(targetName.constData());
    return failure;
}

void CopyFileChecked(const QString& source, const QString& destination) {
    // Blank paths are skipped, as are a missing source and a destination folder that does not
    // exist.
    if (source.trimmed().isEmpty() || destination.trimmed().isEmpty()) return;
    const QString src = FixDoubleBackslashes(source);
    const QString dst = FixDoubleBackslashes(destination);
    if (IsExistingFile(src) && IsFolder(GetFolderPart(dst))) CopyFileOverwrite(src, dst);
}

void CopyFileOverwrite(const QString& source, const QString& destination) {
    const CopyFailure failure = CopyWhole(source, destination);
    // A source that cannot be read leaves no copy, as one never read.
    if (failure.side == CopyFailure::Side::Source) {
        ::unlink(NativePath(destination).constData());
        return;
    }
    // Only a target-side failure reaches here; it is thrown with the target's name and the
    // system's text.
    if (failure) throw writeError(destination, failure.error);
}

}  // namespace lectorix
