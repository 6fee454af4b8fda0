// quarvel-probe: tells the Linux-side tests what only Windows (here: wine) knows of the
// program's window: its styles and rectangles, whether it answers messages, its error box.
// One subcommand per run; each prints plain "key value..." lines on standard output and ends
// with 0, or with 1 and a line on standard error when what it looks for is not there.
#include "credential.h"
#include "desktop.h"
#include "installer.h"
#include "own_gauge.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const wchar_t *kWindowClass = L"TForm1";
constexpr const wchar_t *kCaption = L"Quarvel Tables";

struct Flag {
    DWORD bits;
    const char *name;
};

// Top-level styles by name; WS_CAPTION is its two bits together.
constexpr Flag kStyles[] = {
    {WS_POPUP, "WS_POPUP"},
    {WS_CHILD, "WS_CHILD"},
    {WS_MINIMIZE, "WS_MINIMIZE"},
    {WS_VISIBLE, "WS_VISIBLE"},
    {WS_DISABLED, "WS_DISABLED"},
    {WS_CLIPSIBLINGS, "WS_CLIPSIBLINGS"},
    {WS_CLIPCHILDREN, "WS_CLIPCHILDREN"},
    {WS_MAXIMIZE, "WS_MAXIMIZE"},
    {WS_CAPTION, "WS_CAPTION"},
    {WS_VSCROLL, "WS_VSCROLL"},
    {WS_HSCROLL, "WS_HSCROLL"},
    {WS_SYSMENU, "WS_SYSMENU"},
    {WS_THICKFRAME, "WS_THICKFRAME"},
    {WS_MINIMIZEBOX, "WS_MINIMIZEBOX"},
    {WS_MAXIMIZEBOX, "WS_MAXIMIZEBOX"},
};

// The same low bits mean other things on a child window.
constexpr Flag kChildStyles[] = {
    {WS_CHILD, "WS_CHILD"}, {WS_VISIBLE, "WS_VISIBLE"}, {WS_DISABLED, "WS_DISABLED"},
    {WS_GROUP, "WS_GROUP"}, {WS_TABSTOP, "WS_TABSTOP"}, {WS_BORDER, "WS_BORDER"},
};

constexpr Flag kExStyles[] = {
    {WS_EX_DLGMODALFRAME, "WS_EX_DLGMODALFRAME"}, {WS_EX_TOPMOST, "WS_EX_TOPMOST"},
    {WS_EX_TOOLWINDOW, "WS_EX_TOOLWINDOW"},       {WS_EX_WINDOWEDGE, "WS_EX_WINDOWEDGE"},
    {WS_EX_CLIENTEDGE, "WS_EX_CLIENTEDGE"},       {WS_EX_CONTROLPARENT, "WS_EX_CONTROLPARENT"},
    {WS_EX_APPWINDOW, "WS_EX_APPWINDOW"},         {WS_EX_LAYERED, "WS_EX_LAYERED"},
    {WS_EX_NOACTIVATE, "WS_EX_NOACTIVATE"},
};

std::string utf8(const std::wstring &text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

// WM_GETTEXT through SendMessageTimeout, so a hung window cannot hang the probe.
std::wstring windowText(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
        return L"";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 2000, &copied);
    text.resize(copied);
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

void print(const std::string &line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

std::string flags(DWORD value, const Flag *table, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        if ((value & table[i].bits) == table[i].bits) {
            out += ' ';
            out += table[i].name;
        }
    return out;
}

std::string hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value));
    return text;
}

std::string rectText(const RECT &rect) {
    return std::to_string(rect.left) + ' ' + std::to_string(rect.top) + ' ' +
           std::to_string(rect.right - rect.left) + ' ' + std::to_string(rect.bottom - rect.top);
}

// Waits up to `seconds` for the program's main window.
HWND findMainWindow(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (HWND window = FindWindowW(kWindowClass, kCaption))
            return window;
        if (std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int controlId(HWND window) {
    return window ? static_cast<int>(GetWindowLongPtrW(window, GWLP_ID)) : 0;
}

int describeWindow(HWND main) {
    print("class " + utf8(className(main)));
    print("caption " + utf8(windowText(main)));
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_EXSTYLE));
    print("style-bits " + hex(style));
    print("style" + flags(style, kStyles, std::size(kStyles)));
    print("exstyle-bits " + hex(exStyle));
    print("exstyle" + flags(exStyle, kExStyles, std::size(kExStyles)));
    RECT rect{};
    GetWindowRect(main, &rect);
    print("window " + rectText(rect));
    RECT client{};
    GetClientRect(main, &client);
    POINT origin{0, 0};
    ClientToScreen(main, &origin);
    print("client " + std::to_string(origin.x) + ' ' + std::to_string(origin.y) + ' ' +
          std::to_string(client.right) + ' ' + std::to_string(client.bottom));
    print("dpi " + std::to_string(GetDpiForWindow(main)));

    // Children in their z-order, which is also the order a dialog's Tab walks them in.
    std::string order = "z-order";
    for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::string id = std::to_string(controlId(child));
        order += ' ' + id;
        RECT box{};
        GetWindowRect(child, &box);
        MapWindowPoints(HWND_DESKTOP, main, reinterpret_cast<POINT *>(&box), 2);
        const DWORD childStyle = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
        print("control " + id + " class " + utf8(className(child)));
        print("control " + id + " rect " + rectText(box));
        print("control " + id + " text " + utf8(windowText(child)));
        print("control " + id + " style" +
              flags(childStyle, kChildStyles, std::size(kChildStyles)));
    }
    print(order);
    std::string tabs = "tab-order";
    HWND first = GetNextDlgTabItem(main, nullptr, FALSE);
    for (HWND item = first; item;) {
        tabs += ' ' + std::to_string(controlId(item));
        item = GetNextDlgTabItem(main, item, FALSE);
        if (item == first)
            break;
    }
    print(tabs);
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    const DWORD thread = GetWindowThreadProcessId(main, nullptr);
    if (GetGUIThreadInfo(thread, &gui) && gui.hwndFocus)
        print("focus " + (gui.hwndFocus == main ? std::string("main")
                                                : std::to_string(controlId(gui.hwndFocus))));
    else
        print("focus none");
    print(std::string("active ") + (gui.hwndActive == main ? "main" : "other"));
    return 0;
}

// WM_NULL `count` times, 10 ms apart, each allowed 100 ms: the longest answer in ms (a
// timeout counts as the time it took), how many went unanswered, and IsHungAppWindow.
int ping(HWND main, int count) {
    double longest = 0;
    int unanswered = 0;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        DWORD_PTR result = 0;
        const LRESULT answered =
            SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100, &result);
        const double took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (!answered)
            ++unanswered;
        if (took > longest)
            longest = took;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char line[64];
    std::snprintf(line, sizeof line, "longest-ms %.3f", longest);
    print(line);
    print("unanswered " + std::to_string(unanswered));
    print(std::string("hung ") + (IsHungAppWindow(main) ? "1" : "0"));
    return 0;
}

// Where the box's icon is on the screen ("none" when it shows none): an icon's handle means
// nothing outside its own process, so the tests look at its pixels instead.
std::string iconRect(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (className(child) != L"Static" ||
            (GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON ||
            !IsWindowVisible(child))
            continue;
        RECT rect{};
        GetWindowRect(child, &rect);
        return rectText(rect);
    }
    return "none";
}

// The first visible dialog of the program's process (or, with `ofOthers`, of any other).
HWND findBox(HWND main, int seconds, bool ofOthers = false) {
    DWORD process = 0;
    GetWindowThreadProcessId(main, &process);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        for (HWND box = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); box;
             box = FindWindowExW(nullptr, box, L"#32770", nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(box, &owner);
            if ((owner == process) != ofOthers && IsWindowVisible(box))
                return box;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The box's buttons ("button <id> <label>") and its text, a line for each of its lines.
void printBoxContents(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring kind = className(child);
        const int id = controlId(child);
        if (kind == L"Button") {
            print("button " + std::to_string(id) + ' ' + utf8(windowText(child)));
        } else if (kind == L"Static" &&
                   (GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) {
            // One line per line of the text, so that a multi-line message stays readable.
            const std::string text = utf8(windowText(child));
            std::size_t start = 0;
            for (;;) {
                std::size_t end = text.find('\n', start);
                std::string line = text.substr(start, end - start);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                print("text " + line);
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
    }
}

// Presses the box's button `id` and waits for the box to go; 1 when it cannot.
int pressBoxButton(HWND box, int id) {
    HWND button = GetDlgItem(box, id);
    if (!button) {
        std::fprintf(stderr, "the box has no button %d\n", id);
        return 1;
    }
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    for (int i = 0; i < 200 && IsWindow(box); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (IsWindow(box)) {
        std::fprintf(stderr, "the box did not close after button %d\n", id);
        return 1;
    }
    return 0;
}

// Tells what the box says and how, then presses its OK (when `press`) and waits for it to go.
int readBox(HWND main, int seconds, bool press) {
    HWND box = findBox(main, seconds);
    if (!box) {
        std::fputs("no message box of the program\n", stderr);
        return 1;
    }
    print("caption " + utf8(windowText(box)));
    print(std::string("owner ") + (GetWindow(box, GW_OWNER) == main ? "main" : "other"));
    print("icon-rect " + iconRect(box));
    printBoxContents(box);
    if (!press)
        return 0;
    if (!GetDlgItem(box, IDOK)) {
        std::fputs("the box has no OK button\n", stderr);
        return 1;
    }
    if (pressBoxButton(box, IDOK) != 0)
        return 1;
    print("pressed OK");
    return 0;
}

// The same for a message box of another program than the one `main` belongs to (an
// installer's), pressing its button `id` unless that is 0.
int readOtherBox(HWND main, int seconds, int id) {
    HWND box = findBox(main, seconds, true);
    if (!box) {
        std::fputs("no message box of another program\n", stderr);
        return 1;
    }
    print("caption " + utf8(windowText(box)));
    printBoxContents(box);
    if (id == 0)
        return 0;
    if (pressBoxButton(box, id) != 0)
        return 1;
    print("pressed " + std::to_string(id));
    return 0;
}

// Asks the window whether the session may end, as Windows asks at a log-off: its answer.
int queryEndSession(HWND main) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                             &answer)) {
        std::fprintf(stderr, "the window did not answer WM_QUERYENDSESSION (%lu)\n",
                     GetLastError());
        return 1;
    }
    print("answer " + std::to_string(answer));
    return 0;
}

// Tells the window the session ends now, as Windows does after the user chose to end it
// anyway. A program that ends inside the message leaves it unanswered.
int endSession(HWND main) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                        &ignored);
    print("sent");
    return 0;
}

// Posts WM_QUIT to the window's thread, as any program may.
int postQuit(HWND main) {
    const DWORD thread = GetWindowThreadProcessId(main, nullptr);
    if (!PostThreadMessageW(thread, WM_QUIT, 0, 0)) {
        std::fprintf(stderr, "PostThreadMessage failed: error %lu\n", GetLastError());
        return 1;
    }
    print("posted");
    return 0;
}

// Posts `message` (so that the probe never waits for the window); 1 when it cannot.
int post(HWND window, UINT message) {
    if (PostMessageW(window, message, 0, 0))
        return 0;
    std::fprintf(stderr, "PostMessage failed: error %lu\n", GetLastError());
    return 1;
}

// Alt+F4 held down as Windows sends it to the window with the keyboard focus: one
// WM_SYSKEYDOWN, then, `delayMs` later, `repeats` more 33 ms apart with the previous-state bit
// set, then the WM_SYSKEYUP. (X's repeats reach a program under wine as fresh presses, so only
// a posted key shows what the repeat bit does.)
int holdAltF4(HWND main, int delayMs, int repeats) {
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    const HWND focus =
        GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &thread) && thread.hwndFocus
            ? thread.hwndFocus
            : main;
    const LPARAM scanCode = static_cast<LPARAM>(MapVirtualKeyW(VK_F4, MAPVK_VK_TO_VSC)) << 16;
    const LPARAM altDown = LPARAM{1} << 29;
    const LPARAM wasDown = LPARAM{1} << 30;
    const LPARAM released = LPARAM{1} << 31;
    if (!PostMessageW(focus, WM_SYSKEYDOWN, VK_F4, 1 | scanCode | altDown)) {
        std::fprintf(stderr, "PostMessage failed: error %lu\n", GetLastError());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    for (int i = 0; i < repeats; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        PostMessageW(focus, WM_SYSKEYDOWN, VK_F4, 1 | scanCode | altDown | wasDown);
    }
    PostMessageW(focus, WM_SYSKEYUP, VK_F4, 1 | scanCode | altDown | wasDown | released);
    return 0;
}

int usage() {
    std::fputs("usage: quarvel-probe window | ping N | click | close | box [--keep] | tree\n"
               "                    | events SECONDS | taskbar-button | high-contrast on|off\n"
               "                    | query-end-session | end-session | quit\n"
               "                    | alt-f4 DELAY_MS REPEATS\n"
               "                    | other-box [BUTTON-ID]\n"
               "       (each after --wait=SECONDS for the window, 30 by default)\n"
               "       quarvel-probe credential-write USER PASSWORD | credential-read\n"
               "                    | credential-delete | dialog CAPTION [DESKTOP]   (no window needed)\n"
               "       quarvel-probe own-gauge (no window needed)\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    // Plain bytes on the way out: UTF-8 as it stands and "\n" line ends.
    _setmode(_fileno(stdout), _O_BINARY);
    int wait = 30;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--wait=", 7) == 0)
            wait = std::atoi(argv[i] + 7);
        else
            words.emplace_back(argv[i]);
    }
    if (words.empty())
        return usage();
    if (words[0] == "own-gauge")
        return readOwnGauge();
    if (words[0] == "credential-write" && words.size() == 3)
        return writeCredential(words[1], words[2]);
    if (words[0] == "credential-read")
        return readCredential();
    if (words[0] == "credential-delete")
        return deleteCredential();
    if (words[0] == "dialog" && (words.size() == 2 || words.size() == 3))
        return describeDialog(words[1], words.size() == 3 ? words[2] : std::string(), wait);
    // A box of another program is read whether the program runs or not.
    const bool needsProgram = words[0] != "other-box";
    HWND main = findMainWindow(needsProgram ? wait : 0);
    if (!main && needsProgram) {
        std::fputs("no window of class TForm1 captioned \"Quarvel Tables\"\n", stderr);
        return 1;
    }
    const std::string &command = words[0];
    int status = 2;
    if (command == "window")
        status = describeWindow(main);
    else if (command == "ping" && words.size() == 2)
        status = ping(main, std::atoi(words[1].c_str()));
    else if (command == "click")
        status = post(GetDlgItem(main, kButtonId), BM_CLICK);
    else if (command == "close")
        status = post(main, WM_CLOSE);
    else if (command == "alt-f4" && words.size() == 3)
        status = holdAltF4(main, std::atoi(words[1].c_str()), std::atoi(words[2].c_str()));
    else if (command == "box")
        status = readBox(main, wait, words.size() < 2 || words[1] != "--keep");
    else if (command == "other-box")
        status = readOtherBox(main, wait, words.size() < 2 ? 0 : std::atoi(words[1].c_str()));
    else if (command == "tree")
        status = readAccessibleTree(main);
    else if (command == "events" && words.size() == 2)
        status = watchGaugeEvents(main, std::atoi(words[1].c_str()));
    else if (command == "taskbar-button")
        status = announceTaskbarButton(main);
    else if (command == "query-end-session")
        status = queryEndSession(main);
    else if (command == "end-session")
        status = endSession(main);
    else if (command == "quit")
        status = postQuit(main);
    else if (command == "high-contrast" && words.size() == 2)
        status = setHighContrast(words[1] == "on");
    else
        return usage();
    std::fflush(stdout);
    return status;
}
