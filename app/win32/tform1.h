#pragma once

#include "connection_settings.h"
#include "event_loop_wait.h"
#include "gauge.h"
#include "handles.h"
#include "mysql_uni_provider.h"
#include "pass_on_desktop.h"
#include "pass_progress.h"
#include "press_policy.h"
#include "string_field.h"
#include "uni_connection.h"
#include "uni_query.h"

#include <memory>

class TApplication;

// The main window, of class "TForm1": one button that runs the optimisation pass and one gauge
// that shows it. It owns the database components, which connect at the first press, not
// before, and its child windows, which go with it.
//
// When a press and a close take effect is PressPolicy's rule; this window hands it every
// press, by any route (mouse, Enter, Space, a BM_CLICK sent to the button), and every close.
// The window's messages run between tables and also while a statement waits for the server
// (the window repaints, answers the system and takes input).
class TForm1 {
public:
    static constexpr const wchar_t *className = L"TForm1";

    // Makes the window, hidden, at the screen's top-left corner; throws std::system_error
    // when the system refuses it.
    explicit TForm1(TApplication &application,
                    const ConnectionSettings &settings = ConnectionSettings::design());
    ~TForm1();
    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;

    HWND handle() const noexcept { return m_window.get(); }
    // Shows the window as the program was asked to start (ShowWindow's nCmdShow).
    void show(int how);

    // Runs the pass over every table, dispatching pending messages after each one; its errors
    // rise unchanged. A press or a close made meanwhile is left to the press that called it.
    void Button1Click();

    // True while a statement waits for the server's answer (messages run; see above).
    bool waitingForServer() const noexcept { return m_serverWait.waiting(); }

    // The design's components, in the design's order.
    TUniConnection UniConnection1;
    TMySQLUniProvider MySQLUniProvider1;
    TUniQuery qryEu;
    HWND Button1 = nullptr; // a child window, destroyed with this one
    TUniQuery qryM;
    TStringField qryMTables_in_vendra;
    std::unique_ptr<TGauge> Gauge1;

private:
    static void registerClass(HINSTANCE module);
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void onCommand(int id, int code);
    void onSetFocus();
    void onSize(UINT kind);
    void onDpiChanged(UINT dpi, const RECT &suggested);
    BOOL onQueryEndSession() const noexcept;
    void onEndSession(bool ending);
    void onClose();
    void onDestroy();
    void onNcDestroy();

    void button1Clicked();
    PassProgress::AfterEvents dispatchBetweenTables();
    void createChildren();
    // Sizes the frame, the font and the children for m_dpi, the frame's corner at `left, top`.
    void layOut(int left, int top);
    // The same for m_dpi, the frame at `frame`.
    void placeFrame(const RECT &frame);
    // Docked along the bottom edge over the full client width.
    void dockGauge();
    int scaled(int designPixels) const noexcept;
    // The outer size of the window whose client area is the design's at `dpi`.
    SIZE frameSize(UINT dpi) const noexcept;

    TApplication &m_application;
    EventLoopWait m_serverWait;
    std::unique_ptr<PassOnDesktop> m_desktop; // made once the window and its gauge are
    GdiObject<HFONT> m_font;                  // the children's; goes after them
    WindowHandle m_window;
    UINT m_dpi = USER_DEFAULT_SCREEN_DPI;
    PressPolicy m_pressPolicy;
};
