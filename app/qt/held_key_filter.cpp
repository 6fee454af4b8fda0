#include "held_key_filter.h"

#include <QKeyEvent>

HeldKeyFilter::HeldKeyFilter(QObject *button)
    : QObject(button) {
    button->installEventFilter(this);
}

bool HeldKeyFilter::eventFilter(QObject *watched, QEvent *event) {
    // An auto-default button clicks at every Enter press, repeated ones included, and each
    // click would start the list again from its first table.
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<const QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return QObject::eventFilter(watched, event);
    if (!press) {
        m_releasedAt = key->timestamp();
        return false;
    }
    // X repeats a held key as a release and a press at the same time; when the two are read
    // apart, neither is marked as repeated, and only the time shows it (0: no time given).
    return key->isAutoRepeat() || (key->timestamp() != 0 && key->timestamp() == m_releasedAt);
}
