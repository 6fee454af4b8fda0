#include "session_inhibitor.h"

#include "design_text.h"
#include "form_design.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QVariantMap>
#include <QWidget>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
// The portal's flags: 1 log-off, 4 suspend (2 would be switching the user, 8 idle).
constexpr uint kLogoutAndSuspend = 1 | 4;

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

const QString SessionInhibitor::reason = designText(FormDesign::passReason);

SessionInhibitor::SessionInhibitor(QWidget &window)
    : QObject(&window)
    , m_window(window) {
}

SessionInhibitor::~SessionInhibitor() {
    release();
}

void SessionInhibitor::inhibit() {
    if (m_wanted)
        return;
    m_wanted = true;
    ++m_pass;
    askPortal();
}

void SessionInhibitor::release() {
    m_wanted = false;
    closePortalRequest();
    // logind lifts the lock once no one holds its descriptor.
    m_logindLock = QDBusUnixFileDescriptor();
}

void SessionInhibitor::askPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        askLogind();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInhibit,
                                                       QStringLiteral("Inhibit"));
    call << windowIdentifier() << kLogoutAndSuspend
         << QVariantMap{{QStringLiteral("reason"), reason}};
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerTimeoutMs), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this,
        [this, pass = m_pass](QDBusPendingCallWatcher *answer) { portalAnswered(answer, pass); });
}

void SessionInhibitor::portalAnswered(QDBusPendingCallWatcher *call, unsigned pass) {
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
        // No portal on this session (or one without Inhibit): logind's, where there is one.
        if (m_wanted && pass == m_pass)
            askLogind();
        return;
    }
    const QString request = reply.value().path();
    if (!m_wanted || pass != m_pass) {
        // Its pass is over already.
        QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(kPortalService, request, kPortalRequest,
                                           QStringLiteral("Close")),
            answerTimeoutMs);
        return;
    }
    m_portalRequest = request;
}

void SessionInhibitor::closePortalRequest() {
    if (m_portalRequest.isEmpty())
        return;
    // Not waited for: the portal ends the inhibition when it handles the call.
    QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(kPortalService, m_portalRequest, kPortalRequest,
                                       QStringLiteral("Close")),
        answerTimeoutMs);
    m_portalRequest.clear();
}

void SessionInhibitor::askLogind() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown:sleep") << QGuiApplication::applicationDisplayName() << reason
         << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerTimeoutMs), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this,
        [this, pass = m_pass](QDBusPendingCallWatcher *answer) { logindAnswered(answer, pass); });
}

void SessionInhibitor::logindAnswered(QDBusPendingCallWatcher *call, unsigned pass) {
    call->deleteLater();
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
    // An answer for a pass that is over goes with the reply, which closes its descriptor.
    if (!reply.isError() && m_wanted && pass == m_pass)
        m_logindLock = reply.value();
}

QString SessionInhibitor::windowIdentifier() const {
    // The portal's form for an X11 window; a Wayland one would need an exported handle, and
    // "" (no window) is as valid.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return QStringLiteral("x11:") + QString::number(m_window.winId(), 16);
    return QString();
}
