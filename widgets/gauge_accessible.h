#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

class TGauge;

// What assistive technology sees of a TGauge: a progress bar whose value is Progress
// within [MinValue, MaxValue] and whose text is the shown percentage. Read-only.
class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit GaugeAccessible(TGauge *gauge);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;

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
