/*
 * Sends one Notify call to the freedesktop notification service on the session bus and reports
 * whether the service answered with a reply rather than an error.
 */
#include "app/ui/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace lectorix {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
}

bool NotifyDesktop(const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    // Asked first, so that no service is started just for this.
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kService);
    // An invalid reply means the bus could not be asked; either that or an unregistered service
    // gives false.
    if (!registered.isValid() || !registered.value()) return false;
    QDBusInterface notifications(kService, QStringLiteral("/org/freedesktop/Notifications"),
                                 kService, bus);
    // Arguments in the spec's order: app name, replaces-id 0 for a new notice, icon name, summary,
    // body, no actions, no hints, and -1 so the server chooses the timeout.
    const QDBusMessage reply = notifications.call(
        QStringLiteral("Notify"), QStringLiteral("Lectorix"), 0u, QStringLiteral("lectorix"), title,
        body, QStringList(), QVariantMap(), -1);
    // The call blocks until it gets an answer; an error reply or a timeout gives false.
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace lectorix
