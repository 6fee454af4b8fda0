#pragma once

#include "program_home.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// A wine prefix of its own under /tmp, made by wineboot with the fonts of wine's own package
// copied in (wine does not find them by itself) and Windows 10 as the version wine tells; its
// wineserver is ended and the folder removed when the object goes. The wineserver starts in the
// network namespace of whoever first runs a program in the prefix. Throws std::runtime_error when
// wine is missing or wineboot fails.
class WinePrefix {
public:
    WinePrefix();
    ~WinePrefix();
    WinePrefix(const WinePrefix &) = delete;
    WinePrefix &operator=(const WinePrefix &) = delete;

    // The prefix folder itself (WINEPREFIX).
    const std::filesystem::path &path() const noexcept { return m_prefix; }
    // C:\ as a Linux path.
    std::filesystem::path driveC() const { return m_prefix / "drive_c"; }
    // %APPDATA% (C:\users\<user>\AppData\Roaming) as a Linux path.
    std::filesystem::path roamingAppData() const;
    // How long wineboot took to make the prefix.
    std::chrono::milliseconds bootTime() const noexcept { return m_bootTime; }

    // The environment of a wine program on X display `display`: WINEPREFIX here, wine's own
    // chatter off, none of the MYSQL* and MARIADB* variables (wine hands the rest to the
    // program), then `extra`, each in place of a variable of its name.
    std::vector<std::string> environment(const std::string &display,
                                         const std::vector<std::string> &extra = {}) const;
    // "env ... wine": the words that run a Windows program in this prefix from a shell command.
    std::string shellWine() const;
    // Ends every program of the prefix and its wineserver, and waits for that; the next
    // program starts a new wineserver.
    void endSession() const noexcept;

private:
    ProgramHome m_home{"quarvel-wine"};
    std::filesystem::path m_prefix;
    std::string m_wine;
    std::string m_wineserver;
    std::chrono::milliseconds m_bootTime{0};
};
