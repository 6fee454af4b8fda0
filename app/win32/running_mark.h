#pragma once

#include <windows.h>

// The mark that a copy of the program is running, for as long as this lives: a named mutex
// the installer and the uninstaller look for before they replace or remove the program. In
// the global namespace, so that a copy in any user's session counts.
class RunningMark {
public:
    // The installer's OpenMutexW names the same object.
    static constexpr const wchar_t *kName = L"Global\\Quarvel Tables";

    RunningMark() noexcept;
    ~RunningMark();
    RunningMark(const RunningMark &) = delete;
    RunningMark &operator=(const RunningMark &) = delete;

private:
    // nullptr when the system would not make it: the program runs all the same, and only an
    // installer started meanwhile cannot tell.
    HANDLE m_mutex;
};
