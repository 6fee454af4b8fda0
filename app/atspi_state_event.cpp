#include "atspi_state_event.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

void sendBusyChanged(QObject *object, bool busy) {
    // The bridge's own names: its connection to the accessibility bus, and the path under
    // which it serves each accessible object.
    QDBusConnection bus(QStringLiteral("a11y"));
    if (!bus.isConnected())
        return;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
    if (!accessible)
        return;
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/") +
                         QString::number(QAccessible::uniqueId(accessible));
    QDBusMessage event = QDBusMessage::createSignal(
        path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    event << QStringLiteral("busy") << (busy ? 1 : 0) << 0 << QVariant::fromValue(QDBusVariant(0))
          << QVariantMap();
    bus.send(event);
}
