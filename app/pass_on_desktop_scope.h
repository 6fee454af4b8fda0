#pragma once

// Tells the desktop that a pass runs for as long as it runs, however it ends: its end comes
// before its error box, if any. `Desktop` is the shell's PassOnDesktop, which outlives this.
template <typename Desktop> class PassOnDesktopScope {
public:
    explicit PassOnDesktopScope(Desktop &desktop)
        : m_desktop(desktop) {
        m_desktop.passStarted();
    }
    ~PassOnDesktopScope() { m_desktop.passEnded(); }
    PassOnDesktopScope(const PassOnDesktopScope &) = delete;
    PassOnDesktopScope &operator=(const PassOnDesktopScope &) = delete;

private:
    Desktop &m_desktop;
};
