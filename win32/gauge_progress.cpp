/*
 * Hands the pass's range and position to the gauge, which decides whether to repaint.
 */
#include "gauge_progress.h"

#include "gauge.h"

void GaugeProgress::setMaxValue(int value) {
    m_gauge.setMaxValue(value);
}

void GaugeProgress::setMinValue(int value) {
    m_gauge.setMinValue(value);
}

void GaugeProgress::setProgress(int value) {
    m_gauge.setProgress(value);
}
