#include "gauge.h"

#include "application.h"
#include "form_design.h"
#include "gauge_accessible.h"
#include "wide_text.h"

#include <commctrl.h>
#include <oleacc.h>

#include <cwchar>
#include <iterator>

namespace {

constexpr UINT_PTR frameTimerId = 1;

bool highContrastOn() noexcept {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// The frame and the undone part's text, the undone part, the done part, the done part's text.
struct Colours {
    COLORREF frame;
    COLORREF undone;
    COLORREF done;
    COLORREF doneText;
};

Colours coloursFor(bool highContrast) noexcept {
    if (!highContrast)
        return {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255)};
    return {GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_HIGHLIGHT),
            GetSysColor(COLOR_HIGHLIGHTTEXT)};
}

} // namespace

void TGauge::registerClass(HINSTANCE module) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TGauge::windowProc;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = className;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throwLastError("RegisterClassExW");
}

TGauge::TGauge(HWND parent, int id, HINSTANCE module) {
    registerClass(module);
    // Assistive technology names the bar after its window text.
    const HWND window =
        CreateWindowExW(0, className, widen(FormDesign::gaugeName).c_str(), WS_CHILD | WS_VISIBLE,
                        0, 0, 0, 0, parent, reinterpret_cast<HMENU>(INT_PTR{id}), module, this);
    if (!window)
        throwLastError("CreateWindowExW");
    m_highContrast = highContrastOn();
}

TGauge::~TGauge() {
    // The window may outlive its messages' reader by a moment: it is told first.
    if (m_window)
        SetWindowLongPtrW(handle(), GWLP_USERDATA, 0);
}

void TGauge::setMinValue(int value) {
    if (m_values.setMinValue(value))
        showPercentDone();
}

void TGauge::setMaxValue(int value) {
    if (m_values.setMaxValue(value))
        showPercentDone();
}

void TGauge::setProgress(int value) {
    if (m_values.setProgress(value))
        showPercentDone();
}

void TGauge::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    NotifyWinEvent(EVENT_OBJECT_STATECHANGE, handle(), OBJID_CLIENT, CHILDID_SELF);
}

void TGauge::showPercentDone() {
    const int percent = PercentDone();
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, handle(), OBJID_CLIENT, CHILDID_SELF);
    if (m_percentDoneChanged)
        m_percentDoneChanged(percent);
    // The pass may move the gauge thousands of times a second, and every paint holds it up;
    // the first change is painted at once, the rest wait for the interval's end and only the
    // latest is painted.
    if (m_frameTimerRunning) {
        m_paintDeferred = true;
        return;
    }
    InvalidateRect(handle(), nullptr, FALSE);
    m_frameTimerRunning =
        SetTimer(handle(), frameTimerId, static_cast<UINT>(paintInterval.count()), nullptr) != 0;
}

LRESULT CALLBACK TGauge::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto *created =
            static_cast<TGauge *>(reinterpret_cast<const CREATESTRUCTW *>(lParam)->lpCreateParams);
        created->m_window.reset(window);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto *gauge = reinterpret_cast<TGauge *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!gauge)
        return DefWindowProcW(window, message, wParam, lParam);
    return handleGuarded([&] { return gauge->handleMessage(message, wParam, lParam); });
}

LRESULT TGauge::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_ERASEBKGND:
        return 1; // every paint covers the whole window
    case WM_TIMER:
        if (wParam == frameTimerId)
            onTimer();
        return 0;
    case WM_SETFONT:
        onSetFont(reinterpret_cast<HFONT>(wParam), LOWORD(lParam) != 0);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(m_font);
    case WM_GETOBJECT:
        return onGetObject(wParam, lParam);
    // What the accessible object asks, from whichever thread it is asked on.
    case PBM_GETPOS:
        return PercentDone();
    case getBusyMessage:
        return m_busy ? 1 : 0;
    // Sent to the top-level window, which passes them on.
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
        onColoursChanged();
        return 0;
    case WM_NCDESTROY: {
        const LRESULT result = DefWindowProcW(handle(), message, wParam, lParam);
        onNcDestroy();
        return result;
    }
    default:
        break;
    }
    return DefWindowProcW(handle(), message, wParam, lParam);
}

void TGauge::onTimer() {
    if (!m_paintDeferred) {
        KillTimer(handle(), frameTimerId);
        m_frameTimerRunning = false;
        return;
    }
    m_paintDeferred = false;
    InvalidateRect(handle(), nullptr, FALSE);
}

void TGauge::onSetFont(HFONT font, bool redraw) {
    m_font = font;
    if (redraw)
        InvalidateRect(handle(), nullptr, FALSE);
}

void TGauge::onColoursChanged() {
    // The theme's colours may change without the theme itself changing.
    m_highContrast = highContrastOn();
    InvalidateRect(handle(), nullptr, FALSE);
}

void TGauge::onNcDestroy() {
    // The parent destroyed the window first; this object outlives it only to be freed.
    SetWindowLongPtrW(handle(), GWLP_USERDATA, 0);
    (void)m_window.release();
    m_frameTimerRunning = false;
}

LRESULT TGauge::onGetObject(WPARAM wParam, LPARAM lParam) noexcept {
    if (static_cast<LONG>(lParam) != OBJID_CLIENT)
        return DefWindowProcW(handle(), WM_GETOBJECT, wParam, lParam);
    // The system's progress bar object tells no busy state, and is not in every system's
    // list of classes it knows.
    const ComPtr<IAccessible> owned(GaugeAccessible::create(handle()));
    if (!owned)
        return DefWindowProcW(handle(), WM_GETOBJECT, wParam, lParam);
    return LresultFromObject(__uuidof(IAccessible), wParam, owned.get());
}

void TGauge::onPaint() noexcept {
    // This paint shows the latest value, whatever asked for it.
    m_paintDeferred = false;
    const PaintScope painting(handle());
    RECT frame{};
    GetClientRect(handle(), &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0)
        return;
    // Drawn aside and copied at once, so the bar never shows half drawn.
    const MemoryDc offscreen(CreateCompatibleDC(painting.dc()));
    const GdiObject<HBITMAP> picture(CreateCompatibleBitmap(painting.dc(), width, height));
    if (!offscreen || !picture) {
        paint(painting.dc(), frame);
        return;
    }
    {
        const Selection selected(offscreen.get(), picture.get());
        paint(offscreen.get(), frame);
        BitBlt(painting.dc(), 0, 0, width, height, offscreen.get(), 0, 0, SRCCOPY);
    }
}

void TGauge::paint(HDC dc, const RECT &frame) const noexcept {
    const Colours colours = coloursFor(m_highContrast);
    const GdiObject<HBRUSH> frameBrush(CreateSolidBrush(colours.frame));
    const GdiObject<HBRUSH> undoneBrush(CreateSolidBrush(colours.undone));
    const GdiObject<HBRUSH> doneBrush(CreateSolidBrush(colours.done));
    const int percent = PercentDone();
    RECT inner = frame;
    InflateRect(&inner, -1, -1);
    RECT done = inner;
    done.right = inner.left +
                 static_cast<int>(static_cast<long long>(inner.right - inner.left) * percent / 100);

    FillRect(dc, &frame, frameBrush.get());
    FillRect(dc, &inner, undoneBrush.get());
    FillRect(dc, &done, doneBrush.get());

    // The same text twice, each clipped to one part, so it reads over either. Made without
    // an allocation: nothing in a paint may throw.
    wchar_t text[16];
    const int length = std::swprintf(text, std::size(text), L"%d%%", percent);
    if (length < 0)
        return;
    const Selection font(dc, m_font ? m_font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    constexpr UINT centred = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
    SetTextColor(dc, colours.frame);
    DrawTextW(dc, text, length, &inner, centred);
    RestoreDC(dc, saved);
    const int savedAgain = SaveDC(dc);
    IntersectClipRect(dc, done.left, done.top, done.right, done.bottom);
    SetTextColor(dc, colours.doneText);
    DrawTextW(dc, text, length, &inner, centred);
    RestoreDC(dc, savedAgain);
}
