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

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <stdio.h>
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

namespace {

// The hidden name of a pending folder: its name, cut to leave room for the
// ending within the longest name a file system takes.
QString pendingPrefix(const QString& finalPath) {
    QString name = GetFileName(finalPath);
    while (name.toUtf8().size() > 200)
        name.chop(name.size() > 1 && name.back().isLowSurrogate() ? 2 : 1);
    return u'.' + name + QStringLiteral(".part-");
}

// Folders of this output that a killed run left: nobody holds them.
void removeLeftoverFolders(const QString& folder, const QString& prefix) {
    const QFileInfoList found =
        QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
            .entryInfoList({prefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : found) {
        if (f.isSymLink() || f.lastModified().secsTo(QDateTime::currentDateTime()) < 60) continue;
        const QByteArray name = QFile::encodeName(f.absoluteFilePath());
        const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) QDir(f.absoluteFilePath()).removeRecursively();
        ::close(fd);
    }
}

// Whether the folder holds MP3 files alone: what a pending folder may replace.
bool holdsMp3sAlone(const QString& folder) {
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                             QDir::System | QDir::NoDotAndDotDot);
    return std::all_of(entries.begin(), entries.end(), [](const QFileInfo& e) {
        return e.isFile() && !e.isSymLink() &&
               e.fileName().endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive);
    });
}

// Writes what the folder's files hold to the disk.
int syncFolder(const QString& folder) {
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : files) {
        const int fd = ::open(QFile::encodeName(f.absoluteFilePath()).constData(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        const bool synced = ::fsync(fd) == 0;
        const int error = errno;
        ::close(fd);
        if (!synced && error != EINVAL && error != EROFS) return error;
    }
    return 0;
}

}  // namespace

PendingFolder::PendingFolder(const QString& finalPath) : m_final(finalPath) {
    const QString folder = GetFolderPart(finalPath);
    const QString prefix = pendingPrefix(finalPath);
    removeLeftoverFolders(folder, prefix);
    QByteArray pattern = QFile::encodeName(folder + prefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        const int error = errno;
        throw AppError(QStringLiteral("cannot write in the folder %1: %2")
                           .arg(folder, WriteFailureReason(error)));
    }
    m_temp = QFile::decodeName(pattern);
    m_open = true;
    const int fd = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // The finished folder gets the permissions any new folder of the user gets.
        ::fchmod(fd, 0777 & ~currentUmask());
        ::flock(fd, LOCK_EX | LOCK_NB);
        m_hold = fd;
    }
}

PendingFolder::~PendingFolder() {
    discard();
}

void PendingFolder::discard() {
    if (!m_open) return;
    m_open = false;
    QDir(m_temp).removeRecursively();
    release();
}

void PendingFolder::release() {
    if (m_hold >= 0) ::close(std::exchange(m_hold, -1));
}

QString PendingFolder::createFile(const QString& name) {
    const QString path = m_temp + u'/' + name;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        throw AppError(QStringLiteral("cannot write %1: %2").arg(path, WriteFailureReason(error)));
    }
    ::fchmod(fd, 0666 & ~currentUmask());
    ::close(fd);
    return path;
}

Outcome PendingFolder::commit() {
    if (!m_open) return Outcome::failed(QStringLiteral("the output was already given up"));
    auto fail = [this](const QString& why) {
        discard();
        return Outcome::failed(QStringLiteral("cannot save %1: %2").arg(m_final, why));
    };
    if (const int error = syncFolder(m_temp)) return fail(WriteFailureReason(error));
    const QByteArray temp = QFile::encodeName(m_temp);
    const QByteArray target = QFile::encodeName(m_final);
    // Nothing there: the folder takes the name in one step.
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0) {
        m_open = false;
        release();
        return Outcome::done();
    }
    int error = errno;
    if (error != EEXIST && error != EINVAL && error != ENOSYS)
        return fail(WriteFailureReason(error));
    const QFileInfo there(m_final);
    if (!there.isSymLink() && there.exists()) {
        if (!there.isDir()) return fail(QStringLiteral("a file of that name is in the way"));
        if (!holdsMp3sAlone(m_final))
            return fail(
                QStringLiteral("the folder holds other files than MP3s, and stays as it was"));
    }
    // The finished folder and the old one change places in one step; the old
    // one then goes. Where the file system cannot swap, the old one steps
    // aside first.
    if (there.exists() || there.isSymLink()) {
        if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(),
                        RENAME_EXCHANGE) != 0) {
            error = errno;
            if (error != EINVAL && error != ENOSYS) return fail(WriteFailureReason(error));
            const QByteArray aside = temp + "-old";
            if (::rename(target.constData(), aside.constData()) != 0)
                return fail(WriteFailureReason(errno));
            if (::rename(temp.constData(), target.constData()) != 0) {
                error = errno;
                ::rename(aside.constData(), target.constData());
                return fail(WriteFailureReason(error));
            }
            m_temp = QFile::decodeName(aside);
        }
        // What now stands at the temporary name is the old folder, or the link.
        if (QFileInfo(m_temp).isSymLink())
            ::unlink(QFile::encodeName(m_temp).constData());
        else
            QDir(m_temp).removeRecursively();
    } else if (::rename(temp.constData(), target.constData()) != 0) {
        return fail(WriteFailureReason(errno));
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
