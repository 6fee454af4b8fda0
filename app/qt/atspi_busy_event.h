#pragma once

#include <QObject>

#include <deque>

class QDBusMessage;

// Makes AT-SPI listeners (screen readers) hear once of each change of an object's busy state.
// Qt raises the change (QAccessibleStateChangeEvent) and its AT-SPI bridge may pass it on: Qt
// 6.4's passes on changes of the checked, active, enabled and focused states only
// (AtSpiAdaptor::notify). Which one it is decides itself at each change, here alone: the
// bridge's events reach the bus in the order it sends them, so once the bus has answered a
// ping sent after the change, an object:state-changed:busy from the bridge would have come
// back to this object's watch; if none did, this sends AT-SPI's own event, as the bridge would
// have. It leans on the bridge's connection to the accessibility bus ("a11y") and on the path
// under which it serves each object; should either change, the end-to-end test that counts
// the events a reader gets fails. Without that connection (no screen reader has ever asked),
// nothing.
class AtSpiBusyEvent : public QObject {
    Q_OBJECT

public:
    // `object` outlives this one (both belong to the window).
    AtSpiBusyEvent(QObject &object, QObject *parent);

    // The object's busy state has just changed to `busy`, and Qt was told.
    void busyChanged(bool busy);

private slots:
    void stateChangedSeen(const QDBusMessage &event);

private:
    void settleOldest();
    void send(bool busy);

    struct Change {
        bool busy = false;
        bool sentByBridge = false;
    };
    QObject &m_object;
    std::deque<Change> m_unsettled; // changes whose ping has not been answered yet, in order
    int m_ownUnseen = 0;            // events of ours whose echo has not come back yet
    bool m_watching = false;
};
