#pragma once

#include <string>

// A private Xvfb server on a display number it picks itself (so several runs can share the
// machine), stopped when the object goes. Throws std::runtime_error if it does not start.
class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // True when Xvfb is installed.
    static bool available();

    // The value for DISPLAY, e.g. ":3".
    const std::string &name() const noexcept { return m_name; }
    // Processor seconds the X server has used so far: painting costs it work too.
    double cpuSeconds() const;

private:
    int m_pid = -1;
    std::string m_name;
};
