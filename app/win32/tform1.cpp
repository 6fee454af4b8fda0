#include "tform1.h"

#include "application.h"
#include "form_design.h"
#include "gauge_progress.h"
#include "optimize_pass.h"
#include "pass_on_desktop_scope.h"
#include "resource.h"
#include "wide_text.h"

#include <cstdlib>
#include <utility>

namespace {

// A fixed single frame: system menu, minimise and close, no maximise, no sizing border.
constexpr DWORD frameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// The keyboard moves between the children as in a dialog; the window has its taskbar button.
constexpr DWORD frameExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

// Sent by the taskbar to every window it makes a button for; until then, its progress calls
// fail. Zero when the name cannot be registered: no message is zero.
UINT taskbarButtonCreatedMessage() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

} // namespace

TForm1::TForm1(TApplication &application, const ConnectionSettings &settings)
    : m_application(application)
    , m_serverWait(application) {
    designConnection(UniConnection1, settings);
    UniConnection1.Wait = &m_serverWait;
    designStatements(qryEu, UniConnection1);
    designListing(qryM, qryMTables_in_vendra, UniConnection1, settings);

    registerClass(application.module());
    if (!CreateWindowExW(frameExStyle, className, widen(FormDesign::title).c_str(), frameStyle, 0,
                         0, 0, 0, nullptr, nullptr, application.module(), this))
        throwLastError("CreateWindowExW");
    try {
        createChildren();
    } catch (...) {
        // The window goes with the members, after this object is gone.
        SetWindowLongPtrW(handle(), GWLP_USERDATA, 0);
        throw;
    }
    m_desktop = std::make_unique<PassOnDesktop>(handle(), *Gauge1);
    m_dpi = GetDpiForWindow(handle());
    layOut(0, 0);
}

TForm1::~TForm1() {
    if (m_window)
        SetWindowLongPtrW(handle(), GWLP_USERDATA, 0);
}

void TForm1::registerClass(HINSTANCE module) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TForm1::windowProc;
    windowClass.hInstance = module;
    windowClass.hIcon = static_cast<HICON>(LoadImageW(
        module, MAKEINTRESOURCEW(IDI_APPICON), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_APPICON),
                                                        IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = className;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throwLastError("RegisterClassExW");
}

void TForm1::createChildren() {
    // First in the tab order, and the one Enter presses.
    Button1 = CreateWindowExW(0, L"BUTTON", widen(FormDesign::button1Caption).c_str(),
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
                              handle(), reinterpret_cast<HMENU>(INT_PTR{IDC_BUTTON1}),
                              m_application.module(), nullptr);
    if (!Button1)
        throwLastError("CreateWindowExW");
    Gauge1 = std::make_unique<TGauge>(handle(), IDC_GAUGE1, m_application.module());
}

void TForm1::show(int how) {
    ShowWindow(handle(), how);
    UpdateWindow(handle());
}

void TForm1::Button1Click() {
    const PassOnDesktopScope onDesktop(*m_desktop);
    m_serverWait.eventsDispatched();
    GaugeProgress progress(*Gauge1, [this] { return dispatchBetweenTables(); });
    optimizeAllTables(qryM, qryMTables_in_vendra, qryEu, progress);
}

void TForm1::button1Clicked() {
    if (m_pressPolicy.press([this] { runGuarded([this] { Button1Click(); }); }) ==
        PressPolicy::AfterPress::Close)
        SendMessageW(handle(), WM_CLOSE, 0, 0);
}

PassProgress::AfterEvents TForm1::dispatchBetweenTables() {
    m_application.ProcessMessages();
    m_serverWait.eventsDispatched();
    return m_pressPolicy.afterDispatch();
}

LRESULT CALLBACK TForm1::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto *created =
            static_cast<TForm1 *>(reinterpret_cast<const CREATESTRUCTW *>(lParam)->lpCreateParams);
        created->m_window.reset(window);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto *form = reinterpret_cast<TForm1 *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    // The press is guarded on its own; this is the last resort for the other handlers.
    return handleGuarded([&] { return form->handleMessage(message, wParam, lParam); });
}

LRESULT TForm1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != 0 && message == taskbarButtonCreatedMessage()) {
        if (m_desktop)
            m_desktop->taskbarButtonCreated();
        return 0;
    }
    switch (message) {
    case WM_COMMAND:
        onCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case DM_GETDEFID:
        return MAKELRESULT(IDC_BUTTON1, DC_HASDEFID);
    case WM_SETFOCUS:
        onSetFocus();
        return 0;
    case WM_SIZE:
        onSize(static_cast<UINT>(wParam));
        return 0;
    case WM_GETDPISCALEDSIZE:
        // The frame for the design's client area at the new density, which the system's
        // linear scaling of the whole window would miss (the frame does not scale linearly).
        *reinterpret_cast<SIZE *>(lParam) = frameSize(static_cast<UINT>(wParam));
        return TRUE;
    case WM_DPICHANGED:
        onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT *>(lParam));
        return 0;
    case WM_QUERYENDSESSION:
        return onQueryEndSession();
    case WM_ENDSESSION:
        onEndSession(wParam != FALSE);
        return 0;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
        // Only top-level windows hear of a change of colours or theme.
        if (Button1)
            SendMessageW(Button1, message, wParam, lParam);
        if (Gauge1)
            SendMessageW(Gauge1->handle(), message, wParam, lParam);
        return DefWindowProcW(handle(), message, wParam, lParam);
    case WM_CLOSE:
        onClose();
        return 0;
    case WM_DESTROY:
        onDestroy();
        return 0;
    case WM_NCDESTROY: {
        const LRESULT result = DefWindowProcW(handle(), message, wParam, lParam);
        onNcDestroy();
        return result;
    }
    default:
        return DefWindowProcW(handle(), message, wParam, lParam);
    }
}

void TForm1::onCommand(int id, int code) {
    if (id == IDC_BUTTON1 && code == BN_CLICKED)
        button1Clicked();
}

void TForm1::onSetFocus() {
    // The button is the only child that takes the keyboard.
    if (Button1)
        SetFocus(Button1);
}

void TForm1::onSize(UINT kind) {
    if (kind != SIZE_MINIMIZED)
        dockGauge();
}

void TForm1::onDpiChanged(UINT dpi, const RECT &suggested) {
    m_dpi = dpi;
    // Where the system puts the window on the new monitor, at the size WM_GETDPISCALEDSIZE
    // gave it.
    placeFrame(suggested);
}

BOOL TForm1::onQueryEndSession() const noexcept {
    // A log-off or shutdown during a pass is a close during a pass: it waits for the pass,
    // and the system tells the user why (PassOnDesktop's reason). Idle, it goes through.
    return m_desktop && m_desktop->running() ? FALSE : TRUE;
}

void TForm1::onEndSession(bool ending) {
    if (!ending)
        return;
    // Forced during a pass (the user chose to end the session anyway), as a second close:
    // the program ends at once and nothing more is sent. Otherwise the window closes as it
    // does for a close, before the system ends the process.
    if (m_desktop && m_desktop->running()) {
        m_desktop->programEnding();
        std::_Exit(0);
    }
    DestroyWindow(handle());
}

void TForm1::onClose() {
    switch (m_pressPolicy.close()) {
    case PressPolicy::OnClose::Close:
        DestroyWindow(handle());
        return;
    case PressPolicy::OnClose::Hold:
        return;
    case PressPolicy::OnClose::EndProgramNow:
        m_desktop->programEnding();
        std::_Exit(0);
    }
}

void TForm1::onDestroy() {
    m_application.setMainWindow(nullptr);
    PostQuitMessage(0);
}

void TForm1::onNcDestroy() {
    SetWindowLongPtrW(handle(), GWLP_USERDATA, 0);
    (void)m_window.release();
    Button1 = nullptr;
}

int TForm1::scaled(int designPixels) const noexcept {
    return MulDiv(designPixels, static_cast<int>(m_dpi), USER_DEFAULT_SCREEN_DPI);
}

void TForm1::layOut(int left, int top) {
    const SIZE frame = frameSize(m_dpi);
    placeFrame({left, top, left + frame.cx, top + frame.cy});
}

void TForm1::placeFrame(const RECT &frame) {
    GdiObject<HFONT> font(
        CreateFontW(-scaled(FormDesign::fontPixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, widen(FormDesign::fontFamily).c_str()));
    // The children let go of the old font before it is freed.
    SendMessageW(Button1, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    SendMessageW(Gauge1->handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    m_font = std::move(font);

    SetWindowPos(Button1, nullptr, scaled(FormDesign::button1Left), scaled(FormDesign::button1Top),
                 scaled(FormDesign::button1Width), scaled(FormDesign::button1Height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(handle(), nullptr, frame.left, frame.top, frame.right - frame.left,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    dockGauge();
}

SIZE TForm1::frameSize(UINT dpi) const noexcept {
    RECT frame{0, 0,
               MulDiv(FormDesign::clientWidth, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
               MulDiv(FormDesign::clientHeight, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
    AdjustWindowRectExForDpi(&frame, frameStyle, FALSE, frameExStyle, dpi);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

void TForm1::dockGauge() {
    if (!Gauge1)
        return;
    RECT client{};
    GetClientRect(handle(), &client);
    const int height = scaled(FormDesign::gaugeHeight);
    SetWindowPos(Gauge1->handle(), nullptr, 0, client.bottom - height, client.right, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}
