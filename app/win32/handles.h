#pragma once

// Before windows.h, which would otherwise bring the old winsock.h.
#include <winsock2.h>

#include <objbase.h>
#include <windows.h>

#include <memory>
#include <type_traits>

// Small owners of the system's handles: each one frees its handle exactly once.

struct WindowDeleter {
    void operator()(HWND window) const noexcept { DestroyWindow(window); }
};
// A window of ours; one that the system destroys first must be released at WM_NCDESTROY.
using WindowHandle = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const noexcept { DeleteObject(object); }
};
// A font, brush or bitmap of ours; it must not be selected into a device context when freed.
template <typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

struct MemoryDcDeleter {
    void operator()(HDC dc) const noexcept { DeleteDC(dc); }
};
// A device context of ours, made by CreateCompatibleDC.
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDeleter>;

struct WsaEventDeleter {
    void operator()(WSAEVENT event) const noexcept { WSACloseEvent(event); }
};
// An event object that a socket can signal (WSAEventSelect).
using WsaEvent = std::unique_ptr<std::remove_pointer_t<WSAEVENT>, WsaEventDeleter>;

// One WM_PAINT's painting: BeginPaint now, EndPaint when it goes.
class PaintScope {
public:
    explicit PaintScope(HWND window) noexcept
        : m_window(window)
        , m_dc(BeginPaint(window, &m_paint)) {}
    ~PaintScope() { EndPaint(m_window, &m_paint); }
    PaintScope(const PaintScope &) = delete;
    PaintScope &operator=(const PaintScope &) = delete;

    HDC dc() const noexcept { return m_dc; }

private:
    HWND m_window;
    PAINTSTRUCT m_paint{};
    HDC m_dc;
};

// An object selected into a device context for as long as this lives; the one it replaced
// goes back afterwards.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) noexcept
        : m_dc(dc)
        , m_previous(SelectObject(dc, object)) {}
    ~Selection() { SelectObject(m_dc, m_previous); }
    Selection(const Selection &) = delete;
    Selection &operator=(const Selection &) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

struct ComReleaser {
    void operator()(IUnknown *object) const noexcept { object->Release(); }
};
// One reference to a COM object.
template <typename Interface> using ComPtr = std::unique_ptr<Interface, ComReleaser>;

// This thread in a single-threaded COM apartment for as long as this lives, when the system
// allows it.
class ComApartment {
public:
    ComApartment() noexcept
        : m_entered(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (m_entered)
            CoUninitialize();
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

private:
    bool m_entered;
};
