/*
 * File and path helpers built on POSIX calls. Existence and type tests use stat, names are split
 * on kSeparator, and each output file is created exclusively with mode 0600, so whatever held the
 * name, even a link, is unlinked rather than written through. CreateExclusive underlies
 * CreateWorkingFile, which WriteTextFile and CopyFileOverwrite use. Bytes go through WriteAll,
 * which turns every system failure into an AppError naming the path. A failed write removes the
 * partial file before the error passes on. Pause and WaitForFile wait inside a local event loop,
 * timed by a seconds-since-midnight clock.
 */
#include "core/PathUtils.h"

#include "core/AppError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTime>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

namespace lectorix {

namespace {

// The path as bytes for the system calls below, in Qt's file-name encoding.
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Keeps the first of each pair of separators and skips the second: "a//b" gives "a/b", but "a///b"
// gives "a//b", since after one skip the third separator is looked at afresh.
QString collapsePairs(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        out += s[i];
        if (s[i] == kSeparator && i + 1 < s.size() && s[i + 1] == kSeparator) ++i;
    }
    return out;
}

// RemoveFile closes files above this size on a detached thread.
constexpr off_t kLargeFileBytes = 8 * 1024 * 1024;

AppError writeError(const QString& path, int error) {
    return AppError(QStringLiteral("Cannot write %1: %2").arg(path, SystemErrorText(error)));
}

// Starts again from 0 at midnight; ElapsedSinceMidnightClock absorbs the wrap.
double secondsSinceMidnight() {
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

}  // namespace

bool PathExists(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0;
}

bool IsFolder(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void RemoveFile(const QString& path) {
    // Events run even for an empty path, before the early return.
    QCoreApplication::processEvents();
    if (path.isEmpty()) return;
    const QByteArray name = native(path);
    // Freeing the blocks of a large file (a chunk's WAV runs to hundreds of
    // MB) takes long enough to stall a window. The name goes at once; the
    // blocks are freed when the last descriptor closes, on another thread.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_NOFOLLOW makes a link fail to open, so it is only unlinked. O_NONBLOCK keeps a FIFO from
    // blocking the open.
    struct stat st {};
    const bool large =
        fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kLargeFileBytes;
    ::unlink(name.constData());
    if (fd < 0) return;
    // The detached thread owns the descriptor and nothing joins it, so the close may finish after
    // RemoveFile returns.
    if (large)
        std::thread([fd] { ::close(fd); }).detach();
    else
        ::close(fd);
}

// With no separator lastIndexOf is -1, so the whole path is the name; a path ending in a separator
// gives "".
QString GetFileName(const QString& path) {
    return path.mid(path.lastIndexOf(kSeparator) + 1);
}

QString GetFolderPart(const QString& path) {
    const qsizetype a = path.lastIndexOf(kSeparator);
    // The folder keeps its trailing separator: "/a/b.pdf" gives "/a/", and "b.pdf" gives "".
    return a >= 0 ? path.left(a + 1) : QString();
}

QString RemoveExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 (".bashrc") is no extension; "a.tar.gz" loses only ".gz".
    return dot >= 1 ? name.left(dot) : name;
}

QString GetShortPath(const QString& path) {
    return PathExists(path) ? path : QString();
}

void WriteTextFile(const QString& text, const QString& path) {
    QFile f(path);
    CreateWorkingFile(f, path);
    const QByteArray bytes = text.toUtf8() + '\n';
    try {
        WriteAll(f.handle(), bytes.constData(), bytes.size(), path);
    } catch (const AppError&) {
        f.close();
        ::unlink(native(path).constData());
        throw;
    }
}

int CreateExclusive(const QString& path, int mode) {
    // O_EXCL with O_NOFOLLOW fails when anything holds the name, a dangling link included, so
    // callers clear the name first.
    const int fd = ::open(native(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd < 0) throw writeError(path, errno);
    return fd;
}

void CreateWorkingFile(QFile& file, const QString& path, QIODevice::OpenMode extra) {
    // ENOENT means the name was already free; any other unlink failure stops before anything is
    // created.
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT) throw writeError(path, errno);
    const int fd = CreateExclusive(path, 0600);
    // AutoCloseHandle hands the descriptor to file, whose close or destructor closes it; only a
    // failed open closes it here.
    if (!file.open(fd, QIODevice::WriteOnly | extra, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    }
}

void WriteAll(int fd, const char* data, qint64 size, const QString& path) {
    while (size > 0) {
        // A short write advances data and shrinks size, so the loop ends only when every byte is
        // out; EINTR retries the same bytes.
        const ssize_t wrote = ::write(fd, data, size_t(size));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            throw writeError(path, errno);
        }
        // A write that makes no progress would loop for ever; call it a full disk.
        if (wrote == 0) throw writeError(path, ENOSPC);
        data += wrote;
        size -= wrote;
    }
}

void ReplaceFileWith(const QString& path, const QString& suffix,
                     const std::function<void(int fd)>& write) {
    const QString side = path + suffix;
    const QByteArray sideName = native(side);
    ::unlink(sideName.constData());
    // If the unlink above failed, the name is still taken and this exclusive create throws.
    int fd = CreateExclusive(side, 0600);
    try {
        write(fd);
        // std::exchange marks fd closed before close runs, so the catch never closes it twice,
        // even when close fails.
        if (::close(std::exchange(fd, -1)) != 0) throw AppError(WriteFailureReason(errno));
        // rename replaces path in one step, so it names either the old file or the whole new one.
        if (::rename(sideName.constData(), native(path).constData()) != 0)
            throw AppError(WriteFailureReason(errno));
    } catch (const AppError&) {
        if (fd >= 0) ::close(fd);
        ::unlink(sideName.constData());
        throw;
    }
}

void WriteBytesIfMissing(const QByteArray& bytes, const QString& path, bool executable) {
    QCoreApplication::processEvents();
    if (PathExists(path)) return;
    QFile f(path);
    // NewOnly fails the open if something appeared at the path after the check above.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
    // flush pushes Qt's buffer out, so a full disk shows here; the partial file is then removed.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        const QString why = f.errorString();
        f.close();
        f.remove();
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, why));
    }
    // The mode becomes exactly owner read, write and run; group and others lose any bits.
    if (executable)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

double ElapsedSinceMidnightClock(double start, double now) {
    // A start after now means midnight passed: start 86390 and now 5 give 5 + 86400 − 86390 = 15
    // seconds.
    return now >= start ? now - start : now + 86400.0 - start;
}

void Pause(double seconds) {
    const double start = secondsSinceMidnight();
    for (;;) {
        // The remainder is recomputed from the clock each round, so early wakeups or slow event
        // handling never stretch or cut the pause.
        const double remaining = seconds - ElapsedSinceMidnightClock(start, secondsSinceMidnight());
        if (remaining <= 0) return;
        // Sleep in the event loop rather than spin: the window stays live and
        // the core stays free.
        QEventLoop loop;
        // Each round sleeps between 1 and 50 ms: 0.3 s left gives 50 ms rounds, 0.004 s gives one
        // of 4 ms.
        QTimer::singleShot(std::max(1, std::min(50, int(remaining * 1000))), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

bool WaitForFile(const QString& path, double seconds) {
    constexpr double kStep = 0.01;
    // 1.0 s gives 100 pauses of 0.01 s; zero or negative seconds still give one.
    const int pauses = std::max(1, int(std::lround(seconds / kStep)));
    Pause(kStep);
    // The first pause is unchecked, so counting starts at 1 and stops early once the path appears.
    for (int paused = 1; paused < pauses && !PathExists(path); ++paused) Pause(kStep);
    return PathExists(path);
}

void CopyFileChecked(const QString& source, const QString& destination) {
    if (source.trimmed().isEmpty() || destination.trimmed().isEmpty()) return;
    const QString src = FixDoubleBackslashes(source);
    const QString dst = FixDoubleBackslashes(destination);
    // A destination without a separator has folder "", which IsFolder rejects, so nothing is
    // copied.
    if (IsExistingFile(src) && IsFolder(GetFolderPart(dst))) CopyFileOverwrite(src, dst);
}

void CopyFileOverwrite(const QString& source, const QString& destination) {
    const int in = ::open(native(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        ::unlink(native(destination).constData());
        return;
    }
    QFile out(destination);
    try {
        // Unbuffered keeps QFile from buffering; every byte goes through WriteAll on the raw
        // handle.
        CreateWorkingFile(out, destination, QIODevice::Unbuffered);
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(in, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // A source that fails half way leaves no copy, as one never read.
            if (got < 0) {
                out.close();
                ::unlink(native(destination).constData());
                break;
            }
            if (got == 0) break;
            WriteAll(out.handle(), buffer, got, destination);
        }
        out.close();
    } catch (const AppError&) {
        ::close(in);
        out.close();
        ::unlink(native(destination).constData());
        throw;
    }
    ::close(in);
}

bool IsExistingFile(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString FixDoubleBackslashes(const QString& path) {
    // "///srv//x" gives "//srv/x": any run of two or more leading separators becomes "//".
    if (path.isEmpty() || path[0] != kSeparator) return collapsePairs(path);
    qsizetype run = 0;
    while (run < path.size() && path[run] == kSeparator) ++run;
    const QString lead = run >= 2 ? QStringLiteral("//") : QStringLiteral("/");
    return lead + collapsePairs(path.mid(run));
}

int FileAttributes(const QString& path) {
    struct stat lst {};
    // lstat sees a link itself, so it is marked as one before being followed.
    if (path.isEmpty() || ::lstat(native(path).constData(), &lst) != 0) return -1;
    int attrs = 0;
    struct stat st = lst;
    if (S_ISLNK(lst.st_mode)) {
        attrs |= kAttrReparsePoint;
        // A link to nothing keeps only the reparse bit.
        if (::stat(native(path).constData(), &st) != 0) return attrs;
    }
    // Other kinds, such as devices or FIFOs, get neither bit.
    if (S_ISDIR(st.st_mode))
        attrs |= kAttrDirectory;
    else if (S_ISREG(st.st_mode))
        attrs |= kAttrArchive;
    QString name = path;
    while (name.size() > 1 && name.endsWith(kSeparator)) name.chop(1);
    if (GetFileName(name).startsWith(u'.')) attrs |= kAttrHidden;
    // access checks write permission for the process's real user, not the mode bits alone.
    if (::access(native(path).constData(), W_OK) != 0) attrs |= kAttrReadOnly;
    return attrs;
}

}  // namespace lectorix
