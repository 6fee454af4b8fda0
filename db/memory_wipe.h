#pragma once

#include <cstddef>

// Overwrites `size` bytes at `bytes` with zeros in a way the compiler may not drop as a dead
// store, before memory that held a password is freed or reused.
void wipeMemory(void *bytes, std::size_t size) noexcept;
