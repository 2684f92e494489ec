/*
 * Resolves the per-user work folder under the temporary base and refuses it unless it is a real
 * directory owned by this user, narrowing its mode to 0700. WorkFolderClaim takes an exclusive
 * flock on batch.lock. If another process already holds that lock, the claim makes a private
 * run-XXXXXX folder inside, locks that folder too, and points WorkFolder() at it until the claim
 * is destroyed. Whoever gets batch.lock removes unlocked run-* folders older than a minute. The
 * file also builds the names of numbered chunk files and per-slot job folders.
 */
#include "pipeline/WorkFolder.h"

#include "pipeline/AppError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lectorix {

namespace {
// Set while this process's batch works in a private folder.
QString& privateOverride() {
    static QString folder;
    return folder;
}

QString sharedWorkFolder() {
    QString base = qEnvironmentVariable("TEMP");
    if (base.isEmpty())
        base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty())
        base = QStringLiteral("/tmp");
    // Trailing slashes are trimmed but a lone "/" is kept, so "/tmp/" gives "/tmp/lectorix-1000"
    // for uid 1000.
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    const QString folder = base + QStringLiteral("/lectorix-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(folder);

    // EEXIST is accepted so a folder from an earlier run is reused; the checks below decide
    // whether it may be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw AppError(QStringLiteral("Cannot create the work folder %1: %2")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    // lstat rather than stat, so a symbolic link is reported as a link and not as the folder it
    // points to.
    if (::lstat(native.constData(), &st) != 0)
        throw AppError(QStringLiteral("Cannot use the work folder %1: %2")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    if (S_ISLNK(st.st_mode))
        throw AppError(QStringLiteral("The work folder %1 is a symbolic link; remove it and try again.")
                           .arg(folder));
    if (!S_ISDIR(st.st_mode))
        throw AppError(QStringLiteral("The work folder %1 is not a folder; remove it and try again.")
                           .arg(folder));
    if (st.st_uid != ::getuid())
        throw AppError(QStringLiteral("The work folder %1 belongs to another user.").arg(folder));
    // Group and other bits are dropped, so 0755 becomes 0700.
    if ((st.st_mode & 077) != 0)
        ::chmod(native.constData(), 0700);
    return folder;
}
}  // namespace

QString WorkFolder() {
    if (!privateOverride().isEmpty())
        return privateOverride();
    return sharedWorkFolder();
}

namespace {
// Private folders of batches that were killed: nobody holds them any more.
// One made a moment ago may not be held yet, so only older ones go.
void removeLeftovers(const QString& shared) {
    const QFileInfoList runs =
        QDir(shared).entryInfoList({QStringLiteral("run-*")}, QDir::Dirs | QDir::NoSymLinks);
    for (const QFileInfo& run : runs) {
        if (run.lastModified().secsTo(QDateTime::currentDateTime()) < 60)
            continue;
        // O_NOFOLLOW makes a symbolic link named run-* fail to open, and it is skipped.
        const int fd = ::open(QFile::encodeName(run.absoluteFilePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // With LOCK_NB, a folder still locked by a live batch fails at once and is kept; only an
        // unheld one is removed.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            QDir(run.absoluteFilePath()).removeRecursively();
        ::close(fd);
    }
}
}  // namespace

WorkFolderClaim::WorkFolderClaim() {
    const QString shared = sharedWorkFolder();
    const QByteArray lockName = QFile::encodeName(shared + u'/' + workfile::kBatchLock);
    // Close-on-exec: a tool started by the batch must not keep the hold after us.
    m_lock = ::open(lockName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // This process uses the shared folder itself, m_private stays empty, and leftovers are cleared
    // while the lock is held.
    if (m_lock >= 0 && ::flock(m_lock, LOCK_EX | LOCK_NB) == 0) {
        removeLeftovers(shared);
        return;
    }
    if (m_lock >= 0)
        ::close(m_lock);
    QByteArray pattern = QFile::encodeName(shared + QStringLiteral("/run-XXXXXX"));
    // mkdtemp replaces the XXXXXX in the buffer with a unique name and creates the folder with
    // mode 0700.
    if (!::mkdtemp(pattern.data()))
        throw AppError(QStringLiteral("Cannot create a private work folder in %1: %2")
                           .arg(shared, QString::fromLocal8Bit(std::strerror(errno))));
    // Held while in use, so that a later batch can tell it from a leftover.
    m_lock = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_lock >= 0)
        ::flock(m_lock, LOCK_EX | LOCK_NB);
    m_private = QFile::decodeName(pattern);
    // From here WorkFolder(), and every name built from it, resolves inside the private folder.
    privateOverride() = m_private;
}

WorkFolderClaim::~WorkFolderClaim() {
    if (!m_private.isEmpty()) {
        // The override is cleared before the removal, so later WorkFolder() calls name the shared
        // folder again.
        privateOverride().clear();
        QDir(m_private).removeRecursively();
    }
    // Closing the descriptor releases its flock.
    if (m_lock >= 0)
        ::close(m_lock);
}

QString WorkFile(const QString& name) { return WorkFolder() + u'/' + name; }

QString ChunkFileName(int number, const QString& extension) {
    // The width 3 is a minimum: 7 with ".mp3" gives "output007.mp3", and 1234 gives
    // "output1234.mp3".
    return QStringLiteral("output") + QStringLiteral("%1").arg(number, 3, 10, QChar(u'0')) + extension;
}

QString ChunkFile(int number, const QString& extension) {
    return WorkFile(ChunkFileName(number, extension));
}

QString ChunkFileIn(const QString& folder, int number, const QString& extension) {
    return folder + u'/' + ChunkFileName(number, extension);
}

QString JobFolder(int slot) {
    const QString base = WorkFolder();
    // Slot 0 and any negative slot share the work folder itself.
    if (slot <= 0)
        return base;
    const QString folder = base + QStringLiteral("/job") + QString::number(slot);
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw AppError(QStringLiteral("Cannot create the work folder %1: %2")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    // The same checks as for the work folder, with one message for all of them.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw AppError(QStringLiteral("Cannot use the work folder %1.").arg(folder));
    return folder;
}

}  // namespace lectorix
