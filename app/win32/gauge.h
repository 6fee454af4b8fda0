#pragma once

#include "gauge_values.h"
#include "handles.h"

#include <chrono>
#include <functional>
#include <utility>

// A horizontal progress bar, a child window of class "TGauge", showing the whole percentage of
// Progress between MinValue and MaxValue, as GaugeValues keeps them, inside a single-line
// border, the done part inverted. It repaints only when the shown percentage changes, and at
// most once per paint interval. It draws with the font its
// parent gives it (WM_SETFONT); the window is destroyed with this object or with its parent.
// Assistive technology sees it as a read-only progress bar named "Progresso" whose value is
// the shown percentage, busy while the gauge is. In a high-contrast theme it draws in the
// system's colours, else black on white.
class TGauge {
public:
    static constexpr const wchar_t *className = L"TGauge";
    static constexpr std::chrono::milliseconds paintInterval{100};
    // Answers nonzero while the gauge is busy (what its accessible object asks).
    static constexpr UINT getBusyMessage = WM_USER + 100;

    // Registers the window class once per program; throws std::system_error on failure.
    static void registerClass(HINSTANCE module);
    // Makes the gauge's window; throws std::system_error on failure.
    TGauge(HWND parent, int id, HINSTANCE module);
    ~TGauge();
    TGauge(const TGauge &) = delete;
    TGauge &operator=(const TGauge &) = delete;

    HWND handle() const noexcept { return m_window.get(); }

    int MinValue() const noexcept { return m_values.MinValue(); }
    int MaxValue() const noexcept { return m_values.MaxValue(); }
    int Progress() const noexcept { return m_values.Progress(); }
    // As GaugeValues sets them.
    void setMinValue(int value);
    void setMaxValue(int value);
    void setProgress(int value);

    bool busy() const noexcept { return m_busy; }
    // Told to assistive technology as a change of state.
    void setBusy(bool busy);

    // As GaugeValues computes it.
    int PercentDone() const noexcept { return m_values.PercentDone(); }

    // Called when the shown percentage changes (not merely Progress): at most once per whole
    // percent.
    void setPercentDoneChanged(std::function<void(int)> listener) {
        m_percentDoneChanged = std::move(listener);
    }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Neither throws: a box shown from a paint would paint again behind itself, and one shown
    // from WM_GETOBJECT would hold up the reader that sent it.
    void onPaint() noexcept;
    void onTimer();
    void onSetFont(HFONT font, bool redraw);
    void onNcDestroy();
    void onColoursChanged();
    LRESULT onGetObject(WPARAM wParam, LPARAM lParam) noexcept;

    void showPercentDone();
    void paint(HDC dc, const RECT &frame) const noexcept;

    WindowHandle m_window;
    HFONT m_font = nullptr; // the parent's
    GaugeValues m_values;
    bool m_paintDeferred = false;
    bool m_frameTimerRunning = false;
    bool m_busy = false;
    bool m_highContrast = false;
    std::function<void(int)> m_percentDoneChanged;
};
