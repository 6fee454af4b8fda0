/*
 * Creates a gauge in the probe's own process and reads its accessible object by two routes. The
 * first asks the window directly; the second goes from that object to IOleWindow and back to
 * IAccessible. Role and value are printed for both, then whether the two routes end at the same
 * COM object. The gauge is set up before it is read, and it goes before its parent window does.
 */
#include "own_gauge.h"

// Before windows.h, which the program's headers bring: it would bring the old winsock.h.
#include <winsock2.h>

#include "application.h"
#include "gauge.h"

#include <ole2.h>
#include <oleacc.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Gives the role as the system's text for it, not as a number, so the words can depend on the
// system's language.
std::string roleOf(IAccessible &object) {
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role{};
    VariantInit(&role);
    if (FAILED(object.get_accRole(self, &role)) || role.vt != VT_I4)
        return "error";
    wchar_t text[128] = {};
    GetRoleTextW(static_cast<DWORD>(role.lVal), text, 128);
    char out[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return out;
}

std::string valueOf(IAccessible &object) {
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR value = nullptr;
    // A missing value counts as an error here too, since the gauge is expected to have one.
    if (FAILED(object.get_accValue(self, &value)) || !value)
        return "error";
    char out[64] = {};
    WideCharToMultiByte(CP_UTF8, 0, value, -1, out, sizeof out, nullptr, nullptr);
    SysFreeString(value);
    return out;
}

// COM requires an object to return the same IUnknown pointer each time, so comparing these
// pointers tells whether two interfaces belong to one object. The reference is released at once:
// the result is only for comparing while the caller holds its own.
IUnknown *identity(IUnknown &object) {
    IUnknown *unknown = nullptr;
    object.QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unknown));
    if (unknown)
        unknown->Release();
    return unknown;
}

} // namespace

int readOwnGauge() {
    CoInitialize(nullptr);
    TApplication application(GetModuleHandleW(nullptr));
    // Without WS_VISIBLE the parent stays hidden; it is there only to hold the gauge.
    const HWND parent = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPED, 0, 0, 200, 60,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    int status = 1;
    {
        // The inner block ends the gauge's life before DestroyWindow takes the parent.
        TGauge gauge(parent, 101, GetModuleHandleW(nullptr));
        SetWindowPos(gauge.handle(), nullptr, 0, 0, 200, 21, SWP_NOZORDER);
        gauge.setMaxValue(4);
        gauge.setProgress(1);

        IAccessible *straight = nullptr;
        if (SUCCEEDED(AccessibleObjectFromWindow(gauge.handle(), static_cast<DWORD>(OBJID_CLIENT),
                                                 __uuidof(IAccessible),
                                                 reinterpret_cast<void **>(&straight))) &&
            straight) {
            std::printf("straight role %s\n", roleOf(*straight).c_str());
            std::printf("straight value %s\n", valueOf(*straight).c_str());
            IOleWindow *window = nullptr;
            if (SUCCEEDED(straight->QueryInterface(__uuidof(IOleWindow),
                                                   reinterpret_cast<void **>(&window))) &&
                window) {
                // Stays null if GetWindow fails, which then prints "other".
                HWND named = nullptr;
                window->GetWindow(&named);
                std::printf("olewindow window %s\n", named == gauge.handle() ? "gauge" : "other");
                // Asks the IOleWindow pointer, not `straight`, because the way back is what this
                // part checks.
                IAccessible *back = nullptr;
                if (SUCCEEDED(window->QueryInterface(__uuidof(IAccessible),
                                                     reinterpret_cast<void **>(&back))) &&
                    back) {
                    std::printf("through-olewindow role %s\n", roleOf(*back).c_str());
                    std::printf("through-olewindow value %s\n", valueOf(*back).c_str());
                    std::printf("through-olewindow same-object %s\n",
                                identity(*back) == identity(*straight) ? "yes" : "no");
                    back->Release();
                } else {
                    std::printf("through-olewindow error\n");
                }
                window->Release();
            } else {
                std::printf("olewindow error\n");
            }
            straight->Release();
            // Getting the first object is enough for status 0. Failures on the second route show
            // only in the printed lines, so a test has to read those.
            status = 0;
        } else {
            std::fputs("the gauge gave no accessible object\n", stderr);
        }
    }
    // By now the interfaces have been released and the gauge is gone, so the parent can go and COM
    // can be closed after it.
    DestroyWindow(parent);
    CoUninitialize();
    std::fflush(stdout);
    return status;
}
