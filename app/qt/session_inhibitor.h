#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;
class QWidget;

// Keeps the session from logging off and the machine from sleeping while a pass runs, in the
// desktop's own way, where the session offers one: the XDG desktop portal's Inhibit on the
// session bus (log-off and suspend), or else logind's on the system bus (shutdown and sleep).
// Where neither answers, nothing changes. Every call is asynchronous: the window never
// waits for a bus, and a pass that ends before an answer comes gives the inhibition back as
// soon as it comes.
class SessionInhibitor : public QObject {
    Q_OBJECT

public:
    // The reason the desktop shows for the inhibition.
    static const QString reason;
    // How long a bus may take to answer before the inhibition is given up for this pass.
    static constexpr int answerTimeoutMs = 10000;

    // `window` (which owns this object) is the one the portal's dialog, if any, belongs to.
    explicit SessionInhibitor(QWidget &window);
    ~SessionInhibitor() override;

    // A pass starts: asks for the inhibition, unless it is asked for already.
    void inhibit();
    // The pass is over: gives the inhibition back, or will once it has been granted.
    void release();

private:
    void askPortal();
    void askLogind();
    void portalAnswered(QDBusPendingCallWatcher *call, unsigned pass);
    void logindAnswered(QDBusPendingCallWatcher *call, unsigned pass);
    void closePortalRequest();
    QString windowIdentifier() const;

    QWidget &m_window;
    bool m_wanted = false;
    // Counts the passes, so that an answer that comes after its pass is over is told apart.
    unsigned m_pass = 0;
    QString m_portalRequest;
    QDBusUnixFileDescriptor m_logindLock;
};
