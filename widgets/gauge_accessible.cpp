#include "gauge_accessible.h"

#include "gauge.h"

#include <QAccessible>

namespace {

QAccessibleInterface *gaugeAccessibleFactory(const QString &className, QObject *object) {
    if (className != QLatin1String(TGauge::staticMetaObject.className()))
        return nullptr;
    auto *gauge = qobject_cast<TGauge *>(object);
    return gauge ? new GaugeAccessible(gauge) : nullptr;
}

} // namespace

GaugeAccessible::GaugeAccessible(TGauge *gauge)
    : QAccessibleWidget(gauge, QAccessible::ProgressBar) {
}

TGauge *GaugeAccessible::gauge() const {
    return static_cast<TGauge *>(object());
}

void *GaugeAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString GaugeAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return QString::number(gauge()->PercentDone()) + QLatin1Char('%');
    return QAccessibleWidget::text(t);
}

QVariant GaugeAccessible::currentValue() const {
    return gauge()->Progress();
}

void GaugeAccessible::setCurrentValue(const QVariant &) {
    // Only the program moves the gauge.
}

QVariant GaugeAccessible::maximumValue() const {
    return gauge()->MaxValue();
}

QVariant GaugeAccessible::minimumValue() const {
    return gauge()->MinValue();
}

QVariant GaugeAccessible::minimumStepSize() const {
    return 0;
}

void registerGaugeAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(gaugeAccessibleFactory);
        return true;
    }();
    (void)installed;
}
