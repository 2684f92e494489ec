#pragma once

// src/core: what every layer uses: settings, errors, dialogs, host interfaces,
// child processes, paths, the work folder and the outside tools.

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

// The folder with the program's data files (cursors, icon, Samples): the
// executable's own folder when it holds them (a build tree), else the
// installed data folder (share/lectorix beside the executable's bin folder,
// else the one of the configured prefix).
QString AppDataFolder();

// The path of one of our helper programs: next to the executable in a build
// tree, else in the installed helper folder (found as the data folder is).
QString HelperProgram(const QString& name);

}  // namespace lectorix
