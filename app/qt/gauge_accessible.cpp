#include "gauge_accessible.h"

#include "design_text.h"
#include "form_design.h"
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
    // Always the same answer, as QProgressBar's own: whoever asks and in whatever order, the
    // value is there. Qt's AT-SPI bridge gives every object with a value the actions Increase
    // and Decrease (QAccessibleBridgeUtils::effectiveActionNames), with no public way to
    // withhold them; they step through setCurrentValue, which does nothing here.
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString GaugeAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return QString::number(gauge()->PercentDone()) + QLatin1Char('%');
    if (t == QAccessible::Name && gauge()->accessibleName().isEmpty())
        return designText(FormDesign::gaugeName);
    return QAccessibleWidget::text(t);
}

QAccessible::State GaugeAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.busy = gauge()->busy();
    return state;
}

QVariant GaugeAccessible::currentValue() const {
    return gauge()->PercentDone();
}

void GaugeAccessible::setCurrentValue(const QVariant &) {
    // Only the program moves the gauge.
}

QVariant GaugeAccessible::maximumValue() const {
    return 100;
}

QVariant GaugeAccessible::minimumValue() const {
    return 0;
}

QVariant GaugeAccessible::minimumStepSize() const {
    return 1;
}

void registerGaugeAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(gaugeAccessibleFactory);
        return true;
    }();
    (void)installed;
}
