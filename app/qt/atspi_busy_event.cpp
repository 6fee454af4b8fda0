#include "atspi_busy_event.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QVariantMap>

namespace {

const QString kEventInterface = QStringLiteral("org.a11y.atspi.Event.Object");
const QString kStateChanged = QStringLiteral("StateChanged");

// The bridge's own connection to the accessibility bus.
QDBusConnection bridgeBus() {
    return QDBusConnection(QStringLiteral("a11y"));
}

// The path under which the bridge serves `object`; empty when it has no accessible.
QString bridgePath(QObject &object) {
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&object);
    if (!accessible)
        return {};
    return QStringLiteral("/org/a11y/atspi/accessible/") +
           QString::number(QAccessible::uniqueId(accessible));
}

} // namespace

AtSpiBusyEvent::AtSpiBusyEvent(QObject &object, QObject *parent)
    : QObject(parent)
    , m_object(object) {
}

void AtSpiBusyEvent::busyChanged(bool busy) {
    QDBusConnection bus = bridgeBus();
    if (!bus.isConnected())
        return;
    // The bus echoes the bridge's events, and ours, to a watch on our own name.
    if (!m_watching)
        m_watching = bus.connect(bus.baseService(), QString(), kEventInterface, kStateChanged, this,
                                 SLOT(stateChangedSeen(QDBusMessage)));
    if (!m_watching)
        return;
    m_unsettled.push_back({busy, false});
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    auto *answered = new QDBusPendingCallWatcher(bus.asyncCall(ping), this);
    connect(answered, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                settleOldest();
            });
}

void AtSpiBusyEvent::stateChangedSeen(const QDBusMessage &event) {
    const QVariantList arguments = event.arguments();
    if (arguments.isEmpty() || arguments.front().toString() != QLatin1String("busy") ||
        event.path() != bridgePath(m_object))
        return;
    // Everything from our name comes back in the order sent: first the echoes of our own
    // events, then whatever the bridge sent for the oldest change not yet settled.
    if (m_ownUnseen > 0) {
        --m_ownUnseen;
        return;
    }
    if (!m_unsettled.empty())
        m_unsettled.front().sentByBridge = true;
}

void AtSpiBusyEvent::settleOldest() {
    if (m_unsettled.empty())
        return;
    const Change change = m_unsettled.front();
    m_unsettled.pop_front();
    if (!change.sentByBridge)
        send(change.busy);
}

void AtSpiBusyEvent::send(bool busy) {
    QDBusConnection bus = bridgeBus();
    const QString path = bridgePath(m_object);
    if (!bus.isConnected() || path.isEmpty())
        return;
    QDBusMessage event = QDBusMessage::createSignal(path, kEventInterface, kStateChanged);
    event << QStringLiteral("busy") << (busy ? 1 : 0) << 0 << QVariant::fromValue(QDBusVariant(0))
          << QVariantMap();
    if (bus.send(event))
        ++m_ownUnseen;
}
