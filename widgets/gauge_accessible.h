#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

class TGauge;

// What assistive technology sees of a TGauge: a progress bar named "Progresso" whose value is
// Progress within [MinValue, MaxValue] and whose text is the shown percentage. Read-only, with
// no actions; busy while the gauge is.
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

    bool m_actionsAsked = false; // the last question was for the action interface
};

// Makes Qt build a GaugeAccessible for every TGauge; idempotent.
void registerGaugeAccessibility();
