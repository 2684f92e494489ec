/*
 * Keeps the message-box title in a function-local static, which starts as the product name until
 * SetApplicationTitle replaces it with ApplicationTitleFor's shortened form.
 */
#include "app/AppInfo.h"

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
        if (space >= 0)
            t = t.left(space);
    } while (space >= 0 && t.size() > 40);
    return t;
}

QString ApplicationTitle() { return title(); }

void SetApplicationTitle() { title() = ApplicationTitleFor(kProductName); }

}  // namespace lectorix
