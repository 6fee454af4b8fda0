#pragma once

#include "pass_progress.h"

class TGauge;

// Lets the pass move a gauge and run the application's pending events once per table.
class GaugeProgress : public PassProgress {
public:
    explicit GaugeProgress(TGauge &gauge)
        : m_gauge(gauge) {}

    void setMaxValue(int value) override;
    void setMinValue(int value) override;
    void setProgress(int value) override;
    void processPendingEvents() override;

private:
    TGauge &m_gauge;
};
