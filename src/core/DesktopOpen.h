#pragma once

#include "core/ProcessRunner.h"

#include <QList>

class QUrl;

namespace lectorix {

// The desktop's own programs that open an address with the program the user
// chose for its kind, in the order they are tried: `gio open`, then
// `xdg-open`. The address goes as a URL (file:///... for a file or a folder),
// which never reads as an option. Empty for an address that is neither a
// local file nor a web page (http, https).
QList<Command> DesktopOpenCommands(const QUrl& url);

// Runs those programs in turn until one takes the address, and says whether
// one did: it ended with 0, or it still runs after a short wait (an opener
// that runs the program itself instead of handing the address over), and is
// then left to run. The wait holds up the caller, a few milliseconds where an
// opener hands over at once.
bool OpenWithDesktopCommands(const QUrl& url);

}  // namespace lectorix
