#include "running_mark.h"

// Never owned, only held open: its existence is the mark. A second copy opens the same object.
RunningMark::RunningMark() noexcept
    : m_mutex(CreateMutexW(nullptr, FALSE, kName)) {
}

RunningMark::~RunningMark() {
    if (m_mutex)
        CloseHandle(m_mutex);
}
