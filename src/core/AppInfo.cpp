#include "core/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lectorix {

namespace {
QString& title() {
    static QString t = kProductName;
    return t;
}

// The installed folder as seen from the executable's folder, so that an
// installation moved as a whole (another prefix, a package unpacked into a
// scratch root) still finds its own parts; else where it was installed.
QString installedFolder(const QString& fromBinary, const QString& absolute, const QString& probe) {
    const QString relative =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' + fromBinary);
    if (QFileInfo::exists(relative + u'/' + probe)) return relative;
    return absolute;
}

}  // namespace

QString ApplicationTitleFor(const QString& productName) {
    QString t = productName;
    qsizetype space = -1;
    do {
        space = t.lastIndexOf(' ');
        if (space >= 0) t = t.left(space);
    } while (space >= 0 && t.size() > 40);
    return t;
}

QString ApplicationTitle() {
    return title();
}

void SetApplicationTitle() {
    title() = ApplicationTitleFor(kProductName);
}

QString AppDataFolder() {
    const QString own = QCoreApplication::applicationDirPath();
    if (QFileInfo(own + QStringLiteral("/HAND-M.CUR")).exists()) return own;
    return installedFolder(QStringLiteral(LECTORIX_BIN_TO_DATADIR),
                           QStringLiteral(LECTORIX_DATADIR), QStringLiteral("HAND-M.CUR"));
}

QString HelperProgram(const QString& name) {
    const QString own = QCoreApplication::applicationDirPath() + u'/' + name;
    if (QFileInfo(own).isExecutable()) return own;
    return installedFolder(QStringLiteral(LECTORIX_BIN_TO_LIBEXECDIR),
                           QStringLiteral(LECTORIX_LIBEXECDIR), name) +
           u'/' + name;
}

}  // namespace lectorix
