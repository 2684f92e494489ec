#include "core/AppInfo.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace lectorix {

namespace {
QString& title() {
    static QString t = kProductName;
    return t;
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
    return QStringLiteral(LECTORIX_DATADIR);
}

QString HelperProgram(const QString& name) {
    const QString own = QCoreApplication::applicationDirPath() + u'/' + name;
    if (QFileInfo(own).isExecutable()) return own;
    return QStringLiteral(LECTORIX_LIBEXECDIR) + u'/' + name;
}

}  // namespace lectorix
