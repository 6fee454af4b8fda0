#pragma once

// What every shell's gauge shows: Progress between MinValue and MaxValue, kept so that
// MinValue <= Progress <= MaxValue after any change, and the whole percentage of it. Each
// setter answers whether the shown percentage changed: a gauge repaints and tells assistive
// technology only then, at most once per whole percent.
class GaugeValues {
public:
    int MinValue() const noexcept { return m_minValue; }
    int MaxValue() const noexcept { return m_maxValue; }
    int Progress() const noexcept { return m_progress; }
    // A minimum above the maximum raises the maximum to it; Progress is clamped.
    bool setMinValue(int value);
    // A maximum below the minimum lowers the minimum to it; Progress is clamped.
    bool setMaxValue(int value);
    // Clamped into [MinValue, MaxValue].
    bool setProgress(int value);

    // 100 * (Progress - MinValue) / (MaxValue - MinValue), cut toward zero; 0 when
    // MaxValue == MinValue.
    int PercentDone() const noexcept;

private:
    bool shownPercentChanged() noexcept;

    int m_minValue = 0;
    int m_maxValue = 100;
    int m_progress = 0;
    int m_shownPercent = 0; // what the gauge was last told to show
};
