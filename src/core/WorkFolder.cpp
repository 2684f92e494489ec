#include "core/WorkFolder.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "core/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace lectorix {

namespace {
// Set while this process's batch works in a private folder.
QString& privateOverride() {
    static QString folder;
    return folder;
}

bool isDotName(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

std::vector<std::string> entryNames(int dir) {
    std::vector<std::string> names;
    const int listing = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return names;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return names;
    }
    // The copy shares its position with `dir`, which an earlier listing left at the end.
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d))
        if (!isDotName(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
}

constexpr int kMaxDepth = 16;

// Removes every entry of the folder open at `dir`, never following a link.
// Returns 0, or the error of the first entry that would not go.
int emptyFolderAt(int dir, int depth = 0) {
    if (depth > kMaxDepth) return ELOOP;
    int failure = 0;
    auto fail = [&failure](int error) {
        if (error != ENOENT && failure == 0) failure = error;
    };
    for (const std::string& name : entryNames(dir)) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            fail(errno);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(dir, name.c_str(), 0) != 0) fail(errno);
            continue;
        }
        // A folder of ours that we may not enter or change gets our rights back first.
        if (st.st_uid == ::getuid() && (st.st_mode & 0700) != 0700)
            ::fchmodat(dir, name.c_str(), 0700, 0);
        const int sub =
            ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            fail(errno);
            continue;
        }
        const int inner = emptyFolderAt(sub, depth + 1);
        ::close(sub);
        if (inner != 0)
            fail(inner);
        else if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0)
            fail(errno);
    }
    return failure;
}

// Removes the folder and everything in it, never following a link.
void removeFolder(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    emptyFolderAt(fd);
    ::close(fd);
    ::rmdir(native.constData());
}

// Whether anything below the folder belongs to another user, or is a folder
// others can write to. Only our own subfolders are looked into.
bool holdsForeignEntries(int dir, int depth = 0) {
    if (depth > kMaxDepth) return false;
    for (const std::string& name : entryNames(dir)) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone meanwhile: another of our processes tidied it
        if (st.st_uid != ::getuid()) return true;
        if (!S_ISDIR(st.st_mode)) continue;
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return true;
        const int sub =
            ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        const bool foreign = holdsForeignEntries(sub, depth + 1);
        ::close(sub);
        if (foreign) return true;
    }
    return false;
}

void emptyOrRefuse(int dir, const QString& folder) {
    if (const int error = emptyFolderAt(dir))
        throw AppError(UntrustedWorkFolderMessage(folder, SystemErrorText(error)));
}

// Looks at every entry, once per claim or tool folder: anything of another
// user in the folder, and the folder is emptied.
void checkEntries(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw AppError(QStringLiteral("Cannot use the work folder %1: %2")
                           .arg(folder, SystemErrorText(errno)));
    try {
        if (holdsForeignEntries(fd)) emptyOrRefuse(fd, folder);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

QString sharedWorkFolder() {
    QString base = qEnvironmentVariable("TEMP");
    if (base.isEmpty()) base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty()) base = QStringLiteral("/tmp");
    while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
    const QString folder = base + QStringLiteral("/lectorix-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(folder);

    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw AppError(QStringLiteral("Cannot create the work folder %1: %2")
                           .arg(folder, SystemErrorText(errno)));
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        throw AppError(QStringLiteral("Cannot use the work folder %1: %2")
                           .arg(folder, SystemErrorText(errno)));
    if (S_ISLNK(st.st_mode))
        throw AppError(
            QStringLiteral("The work folder %1 is a symbolic link; remove it and try again.")
                .arg(folder));
    if (!S_ISDIR(st.st_mode))
        throw AppError(
            QStringLiteral("The work folder %1 is not a folder; remove it and try again.")
                .arg(folder));
    if (st.st_uid != ::getuid())
        throw AppError(QStringLiteral("The work folder %1 belongs to another user.").arg(folder));
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // Anyone may have put anything here. Closed first, so that nothing
        // new comes in while it is emptied.
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) throw AppError(UntrustedWorkFolderMessage(folder, SystemErrorText(errno)));
        struct stat held {};
        if (::fstat(fd, &held) != 0 || held.st_uid != ::getuid() || ::fchmod(fd, 0700) != 0) {
            const int error = errno;
            ::close(fd);
            throw AppError(UntrustedWorkFolderMessage(folder, SystemErrorText(error)));
        }
        try {
            emptyOrRefuse(fd, folder);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    } else if ((st.st_mode & 077) != 0) {
        ::chmod(native.constData(), 0700);
    }
    return folder;
}

// The folder of this process's tool copies, held by a lock on the folder
// itself. A process that ends normally takes it along; one that is killed
// leaves it to the next claimant, which finds the lock free.
struct OwnToolFolder {
    QString shared;
    QString path;
    int lock = -1;
    pid_t owner = 0;  // a forked child has a copy of all this, but not the folder

    bool mine() const { return lock >= 0 && owner == ::getpid(); }

    bool stillThere() const {
        struct stat byName {};
        struct stat held {};
        return lock >= 0 && ::lstat(QFile::encodeName(path).constData(), &byName) == 0 &&
               ::fstat(lock, &held) == 0 && byName.st_dev == held.st_dev &&
               byName.st_ino == held.st_ino;
    }
    // Closing a forked child's copy of the descriptor leaves the parent's lock.
    void forget() {
        if (lock >= 0) ::close(lock);
        lock = -1;
        path.clear();
        shared.clear();
    }
    void remove() {
        if (mine() && stillThere()) removeFolder(path);
        forget();
    }
    ~OwnToolFolder() { remove(); }
};

OwnToolFolder& ownToolFolder() {
    static OwnToolFolder own;
    return own;
}

// Folders whose owner is gone: nobody holds them any more. `minimumAge`
// spares ones made a moment ago that may not be held yet.
void removeUnheld(const QString& shared, const QString& pattern, int minimumAge) {
    const QFileInfoList found =
        QDir(shared).entryInfoList({pattern}, QDir::Dirs | QDir::NoSymLinks);
    for (const QFileInfo& entry : found) {
        if (minimumAge > 0 &&
            entry.lastModified().secsTo(QDateTime::currentDateTime()) < minimumAge)
            continue;
        const int fd = ::open(QFile::encodeName(entry.absoluteFilePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) removeFolder(entry.absoluteFilePath());
        ::close(fd);
    }
}
}  // namespace

QString UntrustedWorkFolderMessage(const QString& folder, const QString& reason) {
    return QStringLiteral(
               "The work folder %1 held files of another user or was open to other "
               "users, and it cannot be emptied (%2). Please remove it and try again.")
        .arg(folder, reason);
}

QString WorkFolder() {
    if (!privateOverride().isEmpty()) return privateOverride();
    return sharedWorkFolder();
}

namespace {
// Private folders of batches that were killed, and tool folders of programs
// that ended. A run folder is locked only after it is made, so one made a
// moment ago stays; a tool folder is checked by its maker after locking.
void removeLeftovers(const QString& shared) {
    removeUnheld(shared, QStringLiteral("run-*"), 60);
    removeUnheld(shared, QStringLiteral("tools-*"), 0);
}
}  // namespace

QString ToolFolder() {
    const QString shared = sharedWorkFolder();
    OwnToolFolder& own = ownToolFolder();
    if (own.mine() && own.shared == shared && own.stillThere()) return own.path;
    // TEMP names another place now, or the folder was emptied under us.
    if (own.shared != shared)
        own.remove();
    else
        own.forget();

    checkEntries(shared);
    removeUnheld(shared, QStringLiteral("tools-*"), 0);
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray pattern = QFile::encodeName(shared + QStringLiteral("/tools-XXXXXX"));
        if (!::mkdtemp(pattern.data()))
            throw AppError(QStringLiteral("Cannot create a folder for the tools in %1: %2")
                               .arg(shared, SystemErrorText(errno)));
        own.shared = shared;
        own.path = QFile::decodeName(pattern);
        own.owner = ::getpid();
        own.lock = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Another process's clean-up may have taken it between the making and
        // the lock: then it is gone, or its lock is busy, and a new one is made.
        if (own.lock >= 0 && ::flock(own.lock, LOCK_EX | LOCK_NB) == 0 && own.stillThere())
            return own.path;
        own.forget();
    }
    throw AppError(QStringLiteral("Cannot create a folder for the tools in %1.").arg(shared));
}

void RemoveFromToolFolder(const QString& name) {
    OwnToolFolder& own = ownToolFolder();
    if (!own.mine() || !own.stillThere()) {
        own.forget();
        return;
    }
    RemoveFile(own.path + u'/' + name);
    // Only an empty folder goes; the lock goes with it.
    if (::rmdir(QFile::encodeName(own.path).constData()) == 0) own.forget();
}

WorkFolderClaim::WorkFolderClaim() {
    const QString shared = sharedWorkFolder();
    checkEntries(shared);
    const QByteArray lockName = QFile::encodeName(shared + u'/' + workfile::kBatchLock);
    // Close-on-exec: a tool started by the batch must not keep the hold after us.
    m_lock = ::open(lockName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lock >= 0 && ::flock(m_lock, LOCK_EX | LOCK_NB) == 0) {
        removeLeftovers(shared);
        return;
    }
    if (m_lock >= 0) ::close(m_lock);
    QByteArray pattern = QFile::encodeName(shared + QStringLiteral("/run-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        throw AppError(QStringLiteral("Cannot create a private work folder in %1: %2")
                           .arg(shared, SystemErrorText(errno)));
    // Held while in use, so that a later batch can tell it from a leftover.
    m_lock = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_lock >= 0) ::flock(m_lock, LOCK_EX | LOCK_NB);
    m_private = QFile::decodeName(pattern);
    privateOverride() = m_private;
}

WorkFolderClaim::~WorkFolderClaim() {
    if (!m_private.isEmpty()) {
        privateOverride().clear();
        removeFolder(m_private);
    }
    if (m_lock >= 0) ::close(m_lock);
}

QString WorkFile(const QString& name) {
    return WorkFolder() + u'/' + name;
}

QString ChunkFileName(int number, const QString& extension) {
    return QStringLiteral("output") + QStringLiteral("%1").arg(number, 3, 10, QChar(u'0')) +
           extension;
}

QString ChunkFile(int number, const QString& extension) {
    return WorkFile(ChunkFileName(number, extension));
}

QString ChunkFileIn(const QString& folder, int number, const QString& extension) {
    return folder + u'/' + ChunkFileName(number, extension);
}

QString JobFolder(int slot) {
    const QString base = WorkFolder();
    if (slot <= 0) return base;
    const QString folder = base + QStringLiteral("/job") + QString::number(slot);
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw AppError(QStringLiteral("Cannot create the work folder %1: %2")
                           .arg(folder, SystemErrorText(errno)));
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw AppError(QStringLiteral("Cannot use the work folder %1.").arg(folder));
    return folder;
}

}  // namespace lectorix
