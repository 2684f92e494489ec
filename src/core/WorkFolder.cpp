#include "core/WorkFolder.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "core/Paths.h"

#include <QFile>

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
    const QByteArray native = NativePath(folder);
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
    const int fd =
        ::open(NativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// Where the shared work folder is, or would be.
QString sharedWorkFolderPath() {
    QString base = PathFromNative(qgetenv("TEMP"));
    if (base.isEmpty()) base = PathFromNative(qgetenv("TMPDIR"));
    if (base.isEmpty()) base = QStringLiteral("/tmp");
    while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
    return base + QStringLiteral("/lectorix-") + QString::number(::getuid());
}

QString sharedWorkFolder() {
    const QString folder = sharedWorkFolderPath();
    const QByteArray native = NativePath(folder);
    // Every working file is named after it, and the tools are given those names.
    if (HasUndecodableBytes(folder))
        throw AppError(QStringLiteral("The work folder %1 has a name that is not UTF-8; set TEMP "
                                      "to another folder and try again.")
                           .arg(DisplayPath(folder)));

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

// The folder at `path` is what `fd` holds open: the name was not taken away
// (and made anew) between the making and the lock.
bool namesHeldFolder(const QString& path, int fd) {
    struct stat byName {};
    struct stat held {};
    return ::lstat(NativePath(path).constData(), &byName) == 0 && ::fstat(fd, &held) == 0 &&
           byName.st_dev == held.st_dev && byName.st_ino == held.st_ino;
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

    bool stillThere() const { return lock >= 0 && namesHeldFolder(path, lock); }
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

// Makes a new folder "<prefix>XXXXXX" in the shared work folder and holds it
// (flock on its descriptor, which is returned with the path) while this
// process lives. A clean-up of another process may take the folder between
// its making and the lock: then the lock is busy or the name names something
// else, and a new folder is made. -1 when none could be had.
int makeHeldFolder(const QString& shared, const QString& prefix, QString& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray pattern = NativePath(shared + u'/' + prefix + QStringLiteral("XXXXXX"));
        if (!::mkdtemp(pattern.data())) return -1;
        path = PathFromNative(pattern);
        const int fd = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && namesHeldFolder(path, fd)) return fd;
        if (fd >= 0) ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// Folders "<prefix>*" whose owner is gone: nobody holds them any more.
void removeUnheld(int shared, const char* prefix) {
    for (const std::string& name : entryNames(shared)) {
        if (name.rfind(prefix, 0) != 0) continue;
        const int fd =
            ::openat(shared, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && emptyFolderAt(fd) == 0)
            ::unlinkat(shared, name.c_str(), AT_REMOVEDIR);
        ::close(fd);
    }
}

bool isJobFolderName(const std::string& name) {
    return name.size() > 3 && name.rfind("job", 0) == 0 &&
           name.find_first_not_of("0123456789", 3) == std::string::npos;
}

// What a batch that held the shared work folder itself left there: its
// working files and the folders of its jobs. Only for the holder of the
// batch lock.
void removeBatchLeftovers(int shared) {
    for (const std::string& name : entryNames(shared)) {
        struct stat st {};
        if (::fstatat(shared, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            if (IsWorkingFileName(QString::fromStdString(name)))
                ::unlinkat(shared, name.c_str(), 0);
            continue;
        }
        if (!isJobFolderName(name)) continue;
        const int sub =
            ::openat(shared, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        if (emptyFolderAt(sub) == 0) ::unlinkat(shared, name.c_str(), AT_REMOVEDIR);
        ::close(sub);
    }
}

// What runs that are gone left: with the batch lock held, the shared work
// folder's own working files and job folders; in any case the run folders of
// batches and the tool folders of programs that nobody holds any more.
void removeLeftovers(const QString& shared, bool batchLockHeld) {
    const int fd =
        ::open(NativePath(shared).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (batchLockHeld) removeBatchLeftovers(fd);
    removeUnheld(fd, "run-");
    removeUnheld(fd, "tools-");
    ::close(fd);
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
    removeLeftovers(shared, false);
    QString path;
    const int lock = makeHeldFolder(shared, QStringLiteral("tools-"), path);
    if (lock < 0)
        throw AppError(QStringLiteral("Cannot create a folder for the tools in %1: %2")
                           .arg(shared, SystemErrorText(errno)));
    own.shared = shared;
    own.path = path;
    own.owner = ::getpid();
    own.lock = lock;
    return own.path;
}

void RemoveFromToolFolder(const QString& name) {
    OwnToolFolder& own = ownToolFolder();
    if (!own.mine() || !own.stillThere()) {
        own.forget();
        return;
    }
    RemoveFile(own.path + u'/' + name);
    // Only an empty folder goes; the lock goes with it.
    if (::rmdir(NativePath(own.path).constData()) == 0) own.forget();
}

WorkFolderClaim::WorkFolderClaim() {
    const QString shared = sharedWorkFolder();
    m_shared = shared;
    checkEntries(shared);
    const QByteArray lockName = NativePath(shared + u'/' + workfile::kBatchLock);
    // Close-on-exec: a tool started by the batch must not keep the hold after us.
    m_lock = ::open(lockName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lock >= 0 && ::flock(m_lock, LOCK_EX | LOCK_NB) == 0) {
        removeLeftovers(shared, true);
        return;
    }
    if (m_lock >= 0) ::close(m_lock);
    removeLeftovers(shared, false);
    // Held while in use, so that a later batch can tell it from a leftover.
    m_lock = makeHeldFolder(shared, QStringLiteral("run-"), m_private);
    if (m_lock < 0)
        throw AppError(QStringLiteral("Cannot create a private work folder in %1: %2")
                           .arg(shared, SystemErrorText(errno)));
    privateOverride() = m_private;
}

WorkFolderClaim::~WorkFolderClaim() {
    if (!m_private.isEmpty()) {
        privateOverride().clear();
        removeFolder(m_private);
    } else if (m_lock >= 0) {
        // The jobs' folders go with the batch that made them.
        removeLeftovers(m_shared, true);
    }
    if (m_lock >= 0) ::close(m_lock);
}

void RemoveLeftoversOfEndedRuns() {
    const QString shared = sharedWorkFolderPath();
    struct stat st {};
    if (::lstat(NativePath(shared).constData(), &st) != 0) return;
    try {
        // Trusted as a batch would trust it, or left alone.
        sharedWorkFolder();
        checkEntries(shared);
    } catch (const AppError&) {
        return;
    }
    const int lock = ::open(NativePath(shared + u'/' + workfile::kBatchLock).constData(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    removeLeftovers(shared, lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0);
    if (lock >= 0) ::close(lock);
}

bool IsWorkingFileName(const QString& name) {
    return name.startsWith(QStringLiteral("output")) || name == workfile::kJoinScript ||
           name == workfile::kSpaceProbe || name == workfile::kOcrModels;
}

void ClearWorkingFiles(const QString& folder) {
    const int fd =
        ::open(NativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    for (const std::string& name : entryNames(fd)) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
            IsWorkingFileName(PathFromNative(QByteArray::fromStdString(name))))
            ::unlinkat(fd, name.c_str(), 0);
    }
    ::close(fd);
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
    const QByteArray native = NativePath(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw AppError(QStringLiteral("Cannot create the work folder %1: %2")
                           .arg(folder, SystemErrorText(errno)));
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw AppError(QStringLiteral("Cannot use the work folder %1.").arg(folder));
    return folder;
}

}  // namespace lectorix
