#include "held_key_filter.h"

#include <QKeyEvent>

HeldKeyFilter::HeldKeyFilter(QObject *button)
    : QObject(button) {
    button->installEventFilter(this);
}

bool HeldKeyFilter::eventFilter(QObject *watched, QEvent *event) {
    // An auto-default button clicks at every Enter press, auto-repeated ones included, and
    // each click would start the list again from its first table.
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<const QKeyEvent *>(event);
    return key->isAutoRepeat() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
}
