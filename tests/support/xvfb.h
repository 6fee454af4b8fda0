#pragma once

#include "child_process.h"

#include <string>
#include <vector>

// An Xvfb on a display number it picks itself, so that runs side by side never collide;
// stopped when the object goes. Throws std::runtime_error when it has not started within
// 15 s (Xvfb missing, say).
class Xvfb {
public:
    // What a command run on the display printed, and its wait status (-1: it did not run).
    struct Output {
        int status = -1;
        std::string text;
        // The text's non-empty lines, without their line ends.
        std::vector<std::string> lines() const;
    };

    // screen: WIDTHxHEIGHTxDEPTH of screen 0.
    explicit Xvfb(const std::string &screen = "1024x768x24");

    // The value for DISPLAY, e.g. ":3".
    const std::string &display() const noexcept { return m_display; }

    // Processor seconds the X server has used so far: painting costs it work too.
    double cpuSeconds() const { return m_process.cpuSeconds(); }

    // Runs a shell command with DISPLAY set to this server and collects its standard output.
    Output run(const std::string &command) const;

private:
    ChildProcess m_process;
    std::string m_display;
};
