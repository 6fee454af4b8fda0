#include "gauge_accessible.h"

#include "gauge.h"

#include <QAccessible>

#include <utility>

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
    // Qt's AT-SPI bridge gives every object with a value interface the actions Increase and
    // Decrease (QAccessibleBridgeUtils::effectiveActionNames, which the bridge also asks when
    // it lists an object's interfaces), whether the value can be set or not. It asks for the
    // action interface and right after it for the value interface; that one question is
    // answered without a value, since a read-only gauge has nothing to increase. Every other
    // question for the value gets it.
    const bool actionsAsked = std::exchange(m_actionsAsked, type == QAccessible::ActionInterface);
    if (type == QAccessible::ActionInterface)
        return nullptr;
    if (type == QAccessible::ValueInterface)
        return actionsAsked ? nullptr : static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString GaugeAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return QString::number(gauge()->PercentDone()) + QLatin1Char('%');
    if (t == QAccessible::Name && gauge()->accessibleName().isEmpty())
        return QStringLiteral("Progresso");
    return QAccessibleWidget::text(t);
}

QAccessible::State GaugeAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.busy = gauge()->busy();
    return state;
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
