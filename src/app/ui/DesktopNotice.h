#pragma once

#include <QString>

namespace lectorix {

// Shows a notice through the desktop's notification service (freedesktop
// notifications over the session bus). False, and nothing shown, when there
// is no bus or no service on it.
bool NotifyDesktop(const QString& title, const QString& body);

}  // namespace lectorix
