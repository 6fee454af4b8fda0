/*
 * Keeps the range ordered and Progress inside it, and compares whole percentages so that a setter
 * answers true only when the shown one moved.
 */
#include "gauge_values.h"

#include <algorithm>

bool GaugeValues::setMinValue(int value) {
    m_minValue = value;
    // The bounds must be in order before std::clamp: from 0..100, a minimum of 150 gives 150..150,
    // which shows 0 percent.
    m_maxValue = std::max(m_maxValue, value);
    m_progress = std::clamp(m_progress, m_minValue, m_maxValue);
    return shownPercentChanged();
}

bool GaugeValues::setMaxValue(int value) {
    m_maxValue = value;
    m_minValue = std::min(m_minValue, value);
    m_progress = std::clamp(m_progress, m_minValue, m_maxValue);
    return shownPercentChanged();
}

bool GaugeValues::setProgress(int value) {
    const int clamped = std::clamp(value, m_minValue, m_maxValue);
    if (clamped == m_progress)
        return false;
    m_progress = clamped;
    return shownPercentChanged();
}

int GaugeValues::PercentDone() const noexcept {
    // 64 bits: the span of two ints times 100 does not fit in 32.
    const long long span = static_cast<long long>(m_maxValue) - m_minValue;
    if (span == 0)
        return 0;
    return static_cast<int>(100 * (static_cast<long long>(m_progress) - m_minValue) / span);
}

bool GaugeValues::shownPercentChanged() noexcept {
    const int percent = PercentDone();
    if (percent == m_shownPercent)
        return false;
    // Stored for the next comparison: in 0..1000, moving from 191 to 199 stays at 19.
    m_shownPercent = percent;
    return true;
}
