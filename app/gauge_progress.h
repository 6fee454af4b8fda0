#pragma once

#include "pass_progress.h"

#include <functional>
#include <utility>

class TGauge;

// Lets the pass move a gauge; the dispatch between tables is the window's own.
class GaugeProgress : public PassProgress {
public:
    GaugeProgress(TGauge &gauge, std::function<void()> dispatchBetweenTables)
        : m_gauge(gauge)
        , m_dispatch(std::move(dispatchBetweenTables)) {}

    void setMaxValue(int value) override;
    void setMinValue(int value) override;
    void setProgress(int value) override;
    void processPendingEvents() override { m_dispatch(); }

private:
    TGauge &m_gauge;
    std::function<void()> m_dispatch;
};
