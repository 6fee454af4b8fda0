/*
 * Queries another process's window through MSAA and window messages, and switches the session's
 * high contrast. The tree command takes one snapshot per object, while the watch command hooks the
 * process's events and prints the gauge's value and state from a callback. Both share the helpers
 * that turn roles, states and texts into words, and these put a failure into the output instead of
 * stopping. The callback runs only while the watch loop takes messages, and it finds its window
 * through a global set before the hook.
 */
#include "desktop.h"

#include <oleacc.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t *text) {
    if (!text)
        return {};
    // Given -1, the call counts the terminator too: "abc" gives 4, so the string gets 3 characters
    // and the second call's zero lands on the string's own terminator.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string hresult(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

struct Named {
    long bits;
    const char *name;
};

constexpr Named kRoles[] = {
    {ROLE_SYSTEM_WINDOW, "window"},          {ROLE_SYSTEM_CLIENT, "client"},
    {ROLE_SYSTEM_PUSHBUTTON, "pushbutton"},  {ROLE_SYSTEM_PROGRESSBAR, "progressbar"},
    {ROLE_SYSTEM_DIALOG, "dialog"},          {ROLE_SYSTEM_STATICTEXT, "statictext"},
};

// The order here is the order in which the names are printed, whatever their bit values.
constexpr Named kStates[] = {
    {STATE_SYSTEM_UNAVAILABLE, "unavailable"}, {STATE_SYSTEM_FOCUSED, "focused"},
    {STATE_SYSTEM_PRESSED, "pressed"},         {STATE_SYSTEM_READONLY, "readonly"},
    {STATE_SYSTEM_DEFAULT, "default"},         {STATE_SYSTEM_BUSY, "busy"},
    {STATE_SYSTEM_INVISIBLE, "invisible"},     {STATE_SYSTEM_OFFSCREEN, "offscreen"},
    {STATE_SYSTEM_FOCUSABLE, "focusable"},
};

std::string roleText(IAccessible &object) {
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role{};
    VariantInit(&role);
    const HRESULT result = object.get_accRole(self, &role);
    // A role may also come as a string, which VariantClear then frees. That case is reported as an
    // error as well, with the call's success code in it.
    if (FAILED(result) || role.vt != VT_I4) {
        VariantClear(&role);
        return "error " + hresult(result);
    }
    for (const Named &known : kRoles)
        if (known.bits == role.lVal)
            return known.name;
    // A role outside the table is still printed, as its decimal number.
    return std::to_string(role.lVal);
}

std::string stateText(IAccessible &object) {
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT state{};
    VariantInit(&state);
    const HRESULT result = object.get_accState(self, &state);
    if (FAILED(result) || state.vt != VT_I4) {
        VariantClear(&state);
        return "error " + hresult(result);
    }
    std::string out;
    // Each named bit is taken out of `left`, and what remains is printed in hex so that no state
    // is lost. For example 0x00100014 gives "focused,focusable,0x00000010".
    long left = state.lVal;
    for (const Named &known : kStates)
        if ((left & known.bits) != 0) {
            if (!out.empty())
                out += ',';
            out += known.name;
            left &= ~known.bits;
        }
    if (left != 0) {
        if (!out.empty())
            out += ',';
        out += hresult(left);
    }
    return out.empty() ? "none" : out;
}

// A name or value: the text, "(none)" when the object has none, or the failure.
std::string text(IAccessible &object, HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR *)) {
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR value = nullptr;
    // The getter comes as a member pointer because get_accName and get_accValue have the same
    // signature, so one function serves both.
    const HRESULT result = (object.*get)(self, &value);
    if (FAILED(result))
        return "error " + hresult(result);
    // A getter may succeed and still hand back no string, so this is kept apart from a failure.
    if (!value)
        return "(none)";
    const std::string out = utf8(value);
    SysFreeString(value);
    return out;
}

// Prints four lines for one object of `window`, its client area unless told otherwise, each
// starting with `what`. If the object can't be had, a single error line takes their place and the
// command goes on with the next one.
void describe(const char *what, HWND window, LONG objectId = OBJID_CLIENT) {
    IAccessible *object = nullptr;
    // __uuidof, not IID_IAccessible: mingw's static link resolves that symbol to a stub.
    const HRESULT result = AccessibleObjectFromWindow(window, static_cast<DWORD>(objectId),
                                                      __uuidof(IAccessible),
                                                      reinterpret_cast<void **>(&object));
    if (FAILED(result) || !object) {
        std::printf("%s error %s\n", what, hresult(result).c_str());
        return;
    }
    std::printf("%s role %s\n", what, roleText(*object).c_str());
    std::printf("%s name %s\n", what, text(*object, &IAccessible::get_accName).c_str());
    std::printf("%s value %s\n", what, text(*object, &IAccessible::get_accValue).c_str());
    std::printf("%s state %s\n", what, stateText(*object).c_str());
    object->Release();
}

HWND gaugeOf(HWND main) {
    return GetDlgItem(main, kGaugeId);
}

// The hook's callback has no parameter for the caller's own data, so the window to watch is kept
// here.
HWND g_gauge = nullptr;

void CALLBACK onEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG objectId, LONG childId, DWORD,
                      DWORD) {
    // The hook covers the whole process, so events of other windows and of the gauge's other
    // parts, such as its frame, are dropped here.
    if (window != g_gauge || objectId != OBJID_CLIENT)
        return;
    IAccessible *object = nullptr;
    VARIANT child{};
    VariantInit(&child);
    if (FAILED(AccessibleObjectFromEvent(window, objectId, childId, &object, &child)) || !object)
        return;
    std::printf("%s %s %s\n", event == EVENT_OBJECT_VALUECHANGE ? "valuechange" : "statechange",
                text(*object, &IAccessible::get_accValue).c_str(), stateText(*object).c_str());
    // Output to a pipe or file is buffered, so without this a test reading along would see the
    // changes late.
    std::fflush(stdout);
    object->Release();
}

} // namespace

int readAccessibleTree(HWND main) {
    CoInitialize(nullptr);
    // The frame (title bar, borders) and what is inside it, as a reader walks from the top.
    describe("frame", main, OBJID_WINDOW);
    describe("window", main);
    describe("button", GetDlgItem(main, kButtonId));
    describe("gauge", gaugeOf(main));
    std::fflush(stdout);
    CoUninitialize();
    return 0;
}

int watchGaugeEvents(HWND main, int seconds) {
    CoInitialize(nullptr);
    // Set before the hook exists, as the callback compares each event's window with it.
    g_gauge = gaugeOf(main);
    DWORD process = 0;
    // Limits the hook to the program's process, so that other programs' events never reach the
    // callback.
    GetWindowThreadProcessId(main, &process);
    const HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_OBJECT_STATECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr, &onEvent,
                        process, 0, WINEVENT_OUTOFCONTEXT);
    if (!hook) {
        std::fprintf(stderr, "SetWinEventHook failed (%lu)\n", GetLastError());
        return 1;
    }
    std::printf("watching\n");
    std::fflush(stdout);
    // Out-of-context events come as messages to this thread; the window's end ends the watch.
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    // The cast in `end` comes before the multiplication, which is thus done in 64 bits and can't
    // overflow an int.
    for (ULONGLONG now = GetTickCount64(); now < end && IsWindow(main); now = GetTickCount64()) {
        // Wakes at once for a message, and after 200 ms at the latest, so that the deadline and
        // the window's end are noticed even when no events come.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    UnhookWinEvent(hook);
    CoUninitialize();
    return 0;
}

int announceTaskbarButton(HWND main) {
    // Registering the same string gives the same number in every program of the session, so the
    // window can recognise this message.
    const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    DWORD_PTR answer = 0;
    // A zero result means failure or no answer. The send waits at most 5 seconds and gives up
    // early on a hung window, so the probe can't get stuck.
    if (!message ||
        !SendMessageTimeoutW(main, message, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer)) {
        std::fprintf(stderr, "the window did not take TaskbarButtonCreated\n");
        return 1;
    }
    std::printf("sent TaskbarButtonCreated\n");
    return 0;
}

int setHighContrast(bool on) {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    contrast.dwFlags = on ? HCF_HIGHCONTRASTON : 0;
    // The flags store the setting in the user's profile and tell all top-level windows, so running
    // programs can react.
    if (!SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof contrast, &contrast,
                               SPIF_UPDATEINIFILE | SPIF_SENDCHANGE)) {
        std::fprintf(stderr, "SPI_SETHIGHCONTRAST failed (%lu)\n", GetLastError());
        return 1;
    }
    HIGHCONTRASTW now{};
    now.cbSize = sizeof now;
    // Read back from the system, so the printed line gives the state now in force, not the one
    // asked for.
    SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof now, &now, 0);
    std::printf("highcontrast %s\n", (now.dwFlags & HCF_HIGHCONTRASTON) ? "on" : "off");
    return 0;
}
