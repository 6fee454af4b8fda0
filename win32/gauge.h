#pragma once

#include "handles.h"

#include <chrono>
#include <functional>
#include <utility>

// A horizontal progress bar, a child window of class "TGauge", showing the whole percentage of
// Progress between MinValue and MaxValue inside a single-line border, the done part inverted.
// Setting any of the three keeps MinValue <= Progress <= MaxValue. It repaints only when the
// shown percentage changes, and at most once per paint interval. It draws with the font its
// parent gives it (WM_SETFONT); the window is destroyed with this object or with its parent.
// Assistive technology sees it as a progress bar named "Progresso" whose value is the shown
// percentage.
class TGauge {
public:
    static constexpr const wchar_t *className = L"TGauge";
    static constexpr std::chrono::milliseconds paintInterval{100};

    // Registers the window class once per program; throws std::system_error on failure.
    static void registerClass(HINSTANCE module);
    // Makes the gauge's window; throws std::system_error on failure.
    TGauge(HWND parent, int id, HINSTANCE module);
    ~TGauge();
    TGauge(const TGauge &) = delete;
    TGauge &operator=(const TGauge &) = delete;

    HWND handle() const noexcept { return m_window.get(); }

    int MinValue() const noexcept { return m_minValue; }
    int MaxValue() const noexcept { return m_maxValue; }
    int Progress() const noexcept { return m_progress; }
    // A minimum above the maximum raises the maximum to it; Progress is clamped.
    void setMinValue(int value);
    // A maximum below the minimum lowers the minimum to it; Progress is clamped.
    void setMaxValue(int value);
    // Clamped into [MinValue, MaxValue].
    void setProgress(int value);

    // 100 * (Progress - MinValue) / (MaxValue - MinValue), cut toward zero; 0 when
    // MaxValue == MinValue.
    int PercentDone() const noexcept;

    // Called when the shown percentage changes (not merely Progress): at most once per whole
    // percent.
    void setPercentDoneChanged(std::function<void(int)> listener) {
        m_percentDoneChanged = std::move(listener);
    }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void onPaint();
    void onTimer();
    void onSetFont(HFONT font, bool redraw);
    void onNcDestroy();
    LRESULT onGetObject(WPARAM wParam, LPARAM lParam);

    void valuesChanged();
    void paint(HDC dc, const RECT &frame) const;

    WindowHandle m_window;
    HFONT m_font = nullptr; // the parent's
    int m_minValue = 0;
    int m_maxValue = 100;
    int m_progress = 0;
    int m_scheduledPercent = 0; // the percentage the last requested paint shows
    bool m_paintDeferred = false;
    bool m_frameTimerRunning = false;
    std::function<void(int)> m_percentDoneChanged;
};
