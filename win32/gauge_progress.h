#pragma once

#include "pass_progress.h"

#include <functional>
#include <utility>

class TGauge;

// Lets the pass move a gauge; the dispatch between tables is the window's own.
class GaugeProgress : public PassProgress {
public:
    GaugeProgress(TGauge &gauge, std::function<AfterEvents()> dispatchBetweenTables)
        : m_gauge(gauge)
        , m_dispatch(std::move(dispatchBetweenTables)) {}

    void setMaxValue(int value) override;
    void setMinValue(int value) override;
    void setProgress(int value) override;
    AfterEvents processPendingEvents() override { return m_dispatch(); }

private:
    TGauge &m_gauge;
    std::function<AfterEvents()> m_dispatch;
};
