#pragma once

#include "pass_progress.h"

#include <functional>
#include <utility>

// Lets the pass move a shell's gauge (anything with setMaxValue, setMinValue and setProgress);
// the dispatch between tables is the window's own.
template <typename Gauge> class GaugeProgress : public PassProgress {
public:
    GaugeProgress(Gauge &gauge, std::function<AfterEvents()> dispatchBetweenTables)
        : m_gauge(gauge)
        , m_dispatch(std::move(dispatchBetweenTables)) {}

    void setMaxValue(int value) override { m_gauge.setMaxValue(value); }
    void setMinValue(int value) override { m_gauge.setMinValue(value); }
    void setProgress(int value) override { m_gauge.setProgress(value); }
    AfterEvents processPendingEvents() override { return m_dispatch(); }

private:
    Gauge &m_gauge;
    std::function<AfterEvents()> m_dispatch;
};
