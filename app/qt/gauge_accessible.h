#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

class TGauge;

// What assistive technology sees of a TGauge: a read-only progress bar named "Progresso" whose
// value is the shown percentage (0 to 100, in whole percents) and whose text is that percentage
// with its sign; busy while the gauge is. Attempts to set the value change nothing.
class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit GaugeAccessible(TGauge *gauge);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    TGauge *gauge() const;
};

// Makes Qt build a GaugeAccessible for every TGauge; idempotent.
void registerGaugeAccessibility();
