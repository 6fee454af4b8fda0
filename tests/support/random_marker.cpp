/*
 * Appends 24 hex digits, each drawn evenly from sixteen, to the given prefix.
 */
#include "random_marker.h"

#include <random>

std::string randomMarker(const char *prefix) {
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string marker = prefix;
    for (int i = 0; i < 24; ++i)
        marker += "0123456789abcdef"[digit(device)];
    return marker;
}
