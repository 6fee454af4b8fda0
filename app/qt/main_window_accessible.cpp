/*
 * Installs a factory that answers only when Qt asks about the class name TForm1; null for anything
 * else leaves the object to Qt's other factories.
 */
#include "main_window_accessible.h"

#include "tform1.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

QAccessibleInterface *mainWindowAccessibleFactory(const QString &className, QObject *object) {
    if (className != QLatin1String(TForm1::staticMetaObject.className()))
        return nullptr;
    auto *window = qobject_cast<TForm1 *>(object);
    // QAccessible::Window is what Qt's AT-SPI bridge gives the role frame.
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

} // namespace

void registerMainWindowAccessibility() {
    // The static's initialiser runs once, so later calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(mainWindowAccessibleFactory);
        return true;
    }();
    (void)installed;
}
