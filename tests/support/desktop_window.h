#pragma once

#include "xvfb.h"

#include <QImage>

#include <chrono>
#include <optional>
#include <string>

// A window's place on the screen, in pixels.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// What the gauge, the bottom 21 pixels of a window, shows on a screenshot.
struct BarPicture {
    double darkShare = 0; // of the bar's inside
    int lightInTheMiddle = 0;
    int lightAtTheSides = 0;
    int darkInTheMiddle = 0;
    int darkAtTheSides = 0;
};

BarPicture readGauge(const QImage &shot, const Box &window);

// The geometry of X window `window` (its id in decimal), nullopt when xdotool finds none.
std::optional<Box> windowGeometry(const Xvfb &display, const std::string &window);

// The whole screen, also saved to `file` for a look after a failure.
QImage screenshot(const Xvfb &display, const std::string &file);

// What a window manager sends when the user closes a window (WM_DELETE_WINDOW).
void requestClose(const Xvfb &display, const std::string &window);

// Pings `window` as a window manager does (_NET_WM_PING, answered to the root window) every
// `interval` for `duration`, and returns the longest time a ping went unanswered; a ping
// still unanswered at the end counts until then. Throws std::runtime_error without a display.
std::chrono::milliseconds
longestUnansweredPing(const Xvfb &display, const std::string &window,
                      std::chrono::milliseconds duration,
                      std::chrono::milliseconds interval = std::chrono::milliseconds(10));
