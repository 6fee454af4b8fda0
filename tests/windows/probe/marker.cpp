// A DLL that tells when it is loaded, for the tests that plant it where a program must never
// look for one: each load appends the path it was loaded from to C:\quarvel-markers.txt.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    char utf8[4 * MAX_PATH + 2];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), utf8,
                                    sizeof utf8 - 2, nullptr, nullptr);
    utf8[bytes++] = '\r';
    utf8[bytes++] = '\n';
    const HANDLE file = CreateFileW(L"C:\\quarvel-markers.txt", FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, utf8, static_cast<DWORD>(bytes), &written, nullptr);
        CloseHandle(file);
    }
    return TRUE;
}
