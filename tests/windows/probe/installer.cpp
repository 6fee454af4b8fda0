/*
 * Finds a visible top-level window by its caption and prints the class and text of its visible
 * controls. It polls until the window appears or the time runs out, moving the thread to another
 * desktop first if one is named. One enumeration callback finds the window and a second prints its
 * controls, and both read texts through the same helper, which keeps each on a single line.
 */
#include "installer.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::wstring wide(const std::string &text) {
    std::wstring out(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           out.data(), static_cast<int>(out.size()));
    out.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return out;
}

std::string utf8(const std::wstring &text) {
    std::string out(text.size() * 4, '\0');
    const int written =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return out;
}

// The buffer has one extra place for the terminator, and the resize cuts back to the characters
// copied: "OK" takes 3 places and ends as 2.
std::wstring textOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(),
                                                        static_cast<int>(text.size()))));
    // One line a control.
    for (wchar_t &c : text)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    return text;
}

// Carries the caption into the enumeration callback and the match out of it. `found` stays null
// until a window fits.
struct Search {
    std::wstring caption;
    HWND found = nullptr;
};

BOOL CALLBACK findTopLevel(HWND window, LPARAM parameter) {
    auto *search = reinterpret_cast<Search *>(parameter);
    if (!IsWindowVisible(window))
        return TRUE;
    // One ending space is dropped from the window's text only, so "Setup " fits a `caption` of
    // "Setup".
    std::wstring text = textOf(window);
    if (!text.empty() && text.back() == L' ')
        text.pop_back();
    if (text == search->caption) {
        search->found = window;
        // FALSE ends the enumeration, so the first match is kept.
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK printControl(HWND control, LPARAM) {
    if (!IsWindowVisible(control))
        return TRUE;
    wchar_t name[64] = {};
    GetClassNameW(control, name, 64);
    const std::wstring text = textOf(control);
    std::printf("control %s %s\n", utf8(name).c_str(), utf8(text).c_str());
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    const LONG_PTR kind = style & BS_TYPEMASK;
    // The type bits mean a check box only for the Button class, so the class is tested first. The
    // message then goes to check boxes alone.
    if (std::wstring(name) == L"Button" &&
        (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX) &&
        SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED)
        std::printf("checked %s\n", utf8(text).c_str());
    return TRUE;
}

} // namespace

int describeDialog(const std::string &caption, const std::string &desktop, int waitSeconds) {
    // The probe has no window of its own, so its thread may move to the other desktop, where
    // EnumWindows then looks.
    HDESK other = nullptr;
    if (!desktop.empty() &&
        (!(other = OpenDesktopW(wide(desktop).c_str(), 0, FALSE, GENERIC_ALL)) ||
         !SetThreadDesktop(other))) {
        std::fprintf(stderr, "cannot look at desktop \"%s\": error %lu\n", desktop.c_str(),
                     GetLastError());
        return 1;
    }
    Search search{wide(caption)};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    // EnumWindows returns FALSE both when the callback stops it and when it fails, so its result
    // is ignored and `found` decides. The search comes before the deadline test, so even a wait of
    // 0 looks once.
    while (EnumWindows(findTopLevel, reinterpret_cast<LPARAM>(&search)), !search.found) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "no window captioned \"%s\"\n", caption.c_str());
            if (other)
                CloseDesktop(other);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // This also visits the children of children, which brings in controls on nested pages.
    EnumChildWindows(search.found, printControl, 0);
    if (other)
        CloseDesktop(other);
    return 0;
}
