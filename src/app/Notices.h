#pragma once

#include <QString>

namespace lectorix {

// Debian's page of the package that holds espeak-ng's voices, and espeak-ng's
// own list of the languages it speaks.
inline const QString kVoicesPage = QStringLiteral("https://packages.debian.org/espeak-ng-data");
inline const QString kLanguagesPage =
    QStringLiteral("https://github.com/espeak-ng/espeak-ng/blob/master/docs/languages.md");

inline const QString kSliderRefusedMessage =
    QStringLiteral("You can not adjust because file is being saved now.");

// The texts of the "Add Voices", "Add Lang" and "?" notices.
QString AddVoicesMessage();
QString AddLanguagesMessage();
QString MultitaskingMessage();
// The message shown when a test phrase could not be spoken.
QString TestSpeedFailedMessage(const QString& error);

}  // namespace lectorix
