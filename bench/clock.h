#pragma once

#include <time.h>

#include <chrono>

// Seconds on the monotonic clock, for timing whole passes.
inline double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Processor seconds the calling thread has used.
inline double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One measured pass: its wall time, the processor time the client spent on it and, on a
// real display, the X server's.
struct Timing {
    double wall = 0;
    double cpu = 0;
    double displayCpu = 0;
};
