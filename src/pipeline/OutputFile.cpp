#include "pipeline/OutputFile.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/ProcessRunner.h"
#include "core/WorkFolder.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lectorix {

namespace {

// How much of the final name the temporary name keeps: with ".", ".part-"
// and six letters it stays within any file system's 255 bytes.
constexpr qsizetype kKeptNameBytes = 200;
// A temporary file younger than this may not be held yet by its maker.
constexpr time_t kLeftoverAgeSeconds = 60;

mode_t currentUmask() {
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

// ".<name>.part-": the final name cut after whole characters to
// kKeptNameBytes, and each byte that is not UTF-8 as "_", so that any name
// the file system takes has a temporary name it takes too, which other
// programs can be given.
QString temporaryPrefix(const QString& finalName) {
    QString kept;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < finalName.size(); ++i) {
        QString piece = finalName.mid(i, 1);
        if (finalName[i].isHighSurrogate() && i + 1 < finalName.size())
            piece = finalName.mid(i++, 2);
        if (HasUndecodableBytes(piece) || (piece.size() == 1 && piece[0].isSurrogate()))
            piece = QStringLiteral("_");
        bytes += piece.toUtf8().size();
        if (bytes > kKeptNameBytes) break;
        kept += piece;
    }
    return u'.' + kept + QStringLiteral(".part-");
}

// Temporary files of this output that a killed run left: nobody holds them.
// One made a moment ago may not be held yet, so only older ones go.
void removeLeftovers(const QString& folder, const QString& prefix) {
    const QByteArray where = NativePath(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QByteArray start = NativePath(prefix);
    const int dir = ::open(where.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = dir >= 0 ? ::fdopendir(dir) : nullptr;
    if (!listing) {
        if (dir >= 0) ::close(dir);
        return;
    }
    while (const dirent* e = ::readdir(listing)) {
        if (std::strncmp(e->d_name, start.constData(), size_t(start.size())) != 0) continue;
        const int fd = ::openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            ::time(nullptr) - st.st_mtime >= kLeftoverAgeSeconds &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dir, e->d_name, 0);
        if (fd >= 0) ::close(fd);
    }
    ::closedir(listing);
}

// A way into the folder that other programs can be given: the folder itself
// when its name is UTF-8 (Qt and the children's arguments take it as it
// is); else a link to it in this process's own folder, `link`. Throws
// AppError when the link cannot be made.
QString reachableFolder(const QString& folder, QString& link) {
    if (!HasUndecodableBytes(folder)) return folder;
    static int made = 0;
    const QByteArray target = NativePath(AbsolutePath(folder));
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        link = ToolFolder() + QStringLiteral("/folder-%1").arg(++made);
        if (::symlink(target.constData(), NativePath(link).constData()) == 0) return link + u'/';
        error = errno;
    }
    link.clear();
    throw AppError(QStringLiteral("cannot write in the folder %1: %2")
                       .arg(DisplayPath(folder), WriteFailureReason(error)));
}

}  // namespace

PendingOutput::PendingOutput(const QString& finalPath) : m_final(finalPath) {
    const QString folder = GetFolderPart(finalPath);
    const QString prefix = temporaryPrefix(GetFileName(finalPath));
    removeLeftovers(folder, prefix);
    QByteArray pattern = NativePath(folder + prefix + QStringLiteral("XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw AppError(QStringLiteral("cannot write in the folder %1: %2")
                           .arg(DisplayPath(folder), WriteFailureReason(error)));
    }
    // The finished file gets the permissions any new file of the user gets.
    ::fchmod(fd, 0666 & ~currentUmask());
    ::flock(fd, LOCK_EX | LOCK_NB);
    m_hold = fd;
    m_real = PathFromNative(pattern);
    m_open = true;
    try {
        m_temp = reachableFolder(folder, m_link) + GetFileName(m_real);
    } catch (const AppError&) {
        discard();
        throw;
    }
}

PendingOutput::~PendingOutput() {
    discard();
}

void PendingOutput::discard() {
    if (!m_open) return;
    m_open = false;
    ::unlink(NativePath(m_real).constData());
    release();
}

void PendingOutput::release() {
    if (m_hold >= 0) ::close(std::exchange(m_hold, -1));
    if (!m_link.isEmpty()) RemoveFromToolFolder(GetFileName(std::exchange(m_link, {})));
}

Outcome PendingOutput::commit() {
    if (!m_open) return Outcome::failed(QStringLiteral("the output was already given up"));
    const QByteArray temp = NativePath(m_real);
    // The writer's data must be on disk before the old file is gone.
    const int fd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        const bool synced = ::fsync(fd) == 0;
        const int error = errno;
        ::close(fd);
        if (!synced && error != EINVAL && error != EROFS) {
            discard();
            return Outcome::failed(WriteFailureReason(error));
        }
    }
    if (::rename(temp.constData(), NativePath(m_final).constData()) != 0) {
        const int error = errno;
        discard();
        return Outcome::failed(QStringLiteral("cannot save %1: %2")
                                   .arg(DisplayPath(m_final), WriteFailureReason(error)));
    }
    m_open = false;
    release();
    return Outcome::done();
}

QString NumberedName(const QString& wanted, const std::function<bool(const QString&)>& taken) {
    if (!taken(wanted)) return wanted;
    const QString folder = GetFolderPart(wanted);
    const QString name = GetFileName(wanted);
    const QString base = RemoveExtension(name);
    const QString extension = name.mid(base.size());
    for (int n = 2;; ++n) {
        const QString candidate = folder + base + QStringLiteral(" (%1)").arg(n) + extension;
        if (!taken(candidate)) return candidate;
    }
}

}  // namespace lectorix
