#include "launcher_entry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

const QString kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
// The docks do not look at the path; it only has to be a valid one of our own.
const QString kPath = QStringLiteral("/org/example/quarvel_tables/LauncherEntry");

} // namespace

LauncherEntry::LauncherEntry(const QString &desktopFileName)
    : m_appUri(desktopFileName.isEmpty() ? QString()
                                         : QStringLiteral("application://") + desktopFileName +
                                               QStringLiteral(".desktop")) {
}

void LauncherEntry::showProgress(double share) {
    update({{QStringLiteral("progress"), share}, {QStringLiteral("progress-visible"), true}});
}

void LauncherEntry::hideProgress() {
    update({{QStringLiteral("progress-visible"), false}});
}

void LauncherEntry::hideProgressWithin(std::chrono::milliseconds limit) {
    hideProgress();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (m_appUri.isEmpty() || !bus.isConnected())
        return;
    // The bus handles a connection's messages in the order sent: once it answers a ping sent
    // after the signal, it has passed the signal on to the docks.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    bus.call(ping, QDBus::Block, static_cast<int>(limit.count()));
}

void LauncherEntry::update(const QVariantMap &properties) {
    if (m_appUri.isEmpty())
        return;
    // Qt's shared session bus connection, which its accessibility bridge has mostly opened at
    // start-up already; sending queues the signal and returns.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Update"));
    signal << m_appUri << properties;
    bus.send(signal);
}
