/*
 * Zeroes memory through explicit_bzero, which compilers do not optimise away.
 */
#include "memory_wipe.h"

#include <string.h>

void wipeMemory(void *bytes, std::size_t size) noexcept {
    ::explicit_bzero(bytes, size);
}
