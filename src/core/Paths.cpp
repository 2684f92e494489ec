#include "core/Paths.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace lectorix {

namespace {

QString collapsePairs(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        out += s[i];
        if (s[i] == kSeparator && i + 1 < s.size() && s[i + 1] == kSeparator) ++i;
    }
    return out;
}

}  // namespace

QByteArray NativePath(const QString& path) {
    return QFile::encodeName(path);
}

QString PathFromNative(const QByteArray& native) {
    return QFile::decodeName(native);
}

bool PathExists(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(NativePath(path).constData(), &st) == 0;
}

bool IsFolder(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(NativePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsExistingFile(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(NativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString GetFileName(const QString& path) {
    return path.mid(path.lastIndexOf(kSeparator) + 1);
}

QString GetFolderPart(const QString& path) {
    const qsizetype a = path.lastIndexOf(kSeparator);
    return a >= 0 ? path.left(a + 1) : QString();
}

QString RemoveExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 1 ? name.left(dot) : name;
}

QString GetShortPath(const QString& path) {
    return PathExists(path) ? path : QString();
}

QString FixDoubleBackslashes(const QString& path) {
    if (path.isEmpty() || path[0] != kSeparator) return collapsePairs(path);
    qsizetype run = 0;
    while (run < path.size() && path[run] == kSeparator) ++run;
    const QString lead = run >= 2 ? QStringLiteral("//") : QStringLiteral("/");
    return lead + collapsePairs(path.mid(run));
}

int FileAttributes(const QString& path) {
    struct stat lst {};
    if (path.isEmpty() || ::lstat(NativePath(path).constData(), &lst) != 0) return -1;
    int attrs = 0;
    struct stat st = lst;
    if (S_ISLNK(lst.st_mode)) {
        attrs |= kAttrReparsePoint;
        if (::stat(NativePath(path).constData(), &st) != 0) return attrs;
    }
    if (S_ISDIR(st.st_mode))
        attrs |= kAttrDirectory;
    else if (S_ISREG(st.st_mode))
        attrs |= kAttrArchive;
    QString name = path;
    while (name.size() > 1 && name.endsWith(kSeparator)) name.chop(1);
    if (GetFileName(name).startsWith(u'.')) attrs |= kAttrHidden;
    if (::access(NativePath(path).constData(), W_OK) != 0) attrs |= kAttrReadOnly;
    return attrs;
}

}  // namespace lectorix
