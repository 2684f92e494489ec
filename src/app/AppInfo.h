#pragma once

#include <QString>

namespace lectorix {

inline const QString kProductName = QStringLiteral("Lectorix");
inline const QString kSupportEmail = QStringLiteral("support@lectorix.org");
inline const QString kMakerSite = QStringLiteral("www.lectorix.org");
inline const QString kHomePage = QStringLiteral("https://www.lectorix.org/");

// The product name cut before its last space, once and then while it is
// longer than 40 characters; a name without a space stays whole.
QString ApplicationTitleFor(const QString& productName);

// The title of message and input boxes that have none of their own.
QString ApplicationTitle();
void SetApplicationTitle();

}  // namespace lectorix
