#include "pipeline/OutputFile.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/ProcessRunner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lectorix {

namespace {
mode_t currentUmask() {
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

// Temporary files of this output that a killed run left: nobody holds them.
// One made a moment ago may not be held yet, so only older ones go.
void removeLeftovers(const QString& folder, const QString& prefix) {
    const QFileInfoList found =
        QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
            .entryInfoList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& f : found) {
        if (f.isSymLink() || f.lastModified().secsTo(QDateTime::currentDateTime()) < 60) continue;
        const QByteArray name = QFile::encodeName(f.absoluteFilePath());
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(name.constData());
        ::close(fd);
    }
}
}  // namespace

PendingOutput::PendingOutput(const QString& finalPath) : m_final(finalPath) {
    const QString folder = GetFolderPart(finalPath);
    const QString prefix = u'.' + GetFileName(finalPath) + QStringLiteral(".part-");
    removeLeftovers(folder, prefix);
    QByteArray pattern = QFile::encodeName(folder + prefix + QStringLiteral("XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw AppError(QStringLiteral("cannot write in the folder %1: %2")
                           .arg(folder, WriteFailureReason(error)));
    }
    // The finished file gets the permissions any new file of the user gets.
    ::fchmod(fd, 0666 & ~currentUmask());
    ::flock(fd, LOCK_EX | LOCK_NB);
    m_hold = fd;
    m_temp = QFile::decodeName(pattern);
    m_open = true;
}

PendingOutput::~PendingOutput() {
    discard();
}

void PendingOutput::discard() {
    if (!m_open) return;
    m_open = false;
    ::unlink(QFile::encodeName(m_temp).constData());
    release();
}

void PendingOutput::release() {
    if (m_hold >= 0) ::close(std::exchange(m_hold, -1));
}

Outcome PendingOutput::commit() {
    if (!m_open) return Outcome::failed(QStringLiteral("the output was already given up"));
    const QByteArray temp = QFile::encodeName(m_temp);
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
    if (::rename(temp.constData(), QFile::encodeName(m_final).constData()) != 0) {
        const int error = errno;
        discard();
        return Outcome::failed(
            QStringLiteral("cannot save %1: %2").arg(m_final, WriteFailureReason(error)));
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
