#include "memory_wipe.h"

#include <windows.h>

void wipeMemory(void *bytes, std::size_t size) noexcept {
    ::SecureZeroMemory(bytes, size);
}
