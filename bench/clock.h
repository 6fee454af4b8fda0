#pragma once

#include <chrono>

// Seconds on the monotonic clock, for timing whole passes.
inline double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
