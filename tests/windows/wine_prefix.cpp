/*
 * Builds a wine prefix in the constructor by running wine's programs one after another as child
 * processes, and ends its session in the destructor. Those runs all go through runQuietly with the
 * variables environment() puts together from m_home and m_prefix, so m_prefix has to be set before
 * the first of them. shellWine() writes such settings out as text, for callers that start wine
 * from a shell command.
 */
#include "wine_prefix.h"

#include "child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// wineboot would otherwise offer to download the .NET and HTML engines.
constexpr const char *kNoEngines = "WINEDLLOVERRIDES=mscoree,mshtml=";

// Wraps a word in single quotes for a POSIX shell. A quote inside closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string &word) {
    std::string out = "'";
    for (const char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Returns the raw wait status, to be read with WIFEXITED and WEXITSTATUS. The log is opened for
// appending, so several runs can share one file and keep each other's words.
int runQuietly(const std::vector<std::string> &argv, const std::vector<std::string> &env,
               const fs::path &log) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ChildProcess::Options options;
    options.output = out;
    options.error = out;
    ChildProcess child(argv, env, options);
    if (out >= 0)
        ::close(out);
    return child.wait();
}

} // namespace

WinePrefix::WinePrefix() {
    m_wine = ChildProcess::findProgram({"wine"});
    m_wineserver = ChildProcess::findProgram({"wineserver", "/usr/lib/wine/wineserver"});
    if (m_wine.empty() || m_wineserver.empty())
        throw std::runtime_error("wine is missing (scripts/package-windows installs it)");
    m_prefix = m_home.path() / "prefix";
    const auto started = std::chrono::steady_clock::now();
    // No display: wineboot shows nothing then.
    const int status =
        runQuietly({m_wine, "wineboot", "-i"}, environment(""), m_home.path() / "wineboot.log");
    // Wine 8 tells programs it is Windows 7 unless told otherwise; the program and its
    // installer are for Windows 10 (wine's is version 1903, build 18362).
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        runQuietly({m_wine, "reg", "add", "HKCU\\Software\\Wine", "/v", "Version", "/t", "REG_SZ",
                    "/d", "win10", "/f"},
                   environment(""), m_home.path() / "wineboot.log");
    // wineboot returns before its wineserver has written the registry out.
    runQuietly({m_wineserver, "-w"}, environment(""), m_home.path() / "wineboot.log");
    // The time covers the version setting and the wait for the wineserver as well as wineboot
    // itself.
    m_bootTime = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    // Checked only after the wait above, so a failed wineboot has its wineserver waited for too.
    // Exit code 0 is not enough: drive_c must be there.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::is_directory(driveC()))
        throw std::runtime_error("wineboot could not make a prefix; see " +
                                 (m_home.path() / "wineboot.log").string());
    const fs::path fonts = "/usr/share/wine/fonts";
    if (!fs::is_directory(fonts) || fs::is_empty(fonts))
        throw std::runtime_error("wine's fonts are missing (package fonts-wine)");
    fs::copy(fonts, driveC() / "windows" / "Fonts",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

WinePrefix::~WinePrefix() {
    // The body runs before the members are destroyed, so the wineserver is gone before m_home is.
    endSession();
}

fs::path WinePrefix::roamingAppData() const {
    for (const auto &entry : fs::directory_iterator(driveC() / "users"))
        if (entry.is_directory() && entry.path().filename() != "Public")
            return entry.path() / "AppData" / "Roaming";
    throw std::runtime_error("the prefix has no user folder");
}

std::vector<std::string> WinePrefix::environment(const std::string &display,
                                                 const std::vector<std::string> &extra) const {
    std::vector<std::string> set = {"WINEPREFIX=" + m_prefix.string(), "WINEDEBUG=-all",
                                    kNoEngines};
    // An extra variable stands in place of one of ours of its name (WINEDEBUG, say).
    for (const std::string &variable : extra)
        std::erase_if(set, [&variable](const std::string &own) {
            // Compares the names before the first '='. With WINEDEBUG=+relay in extra, our
            // WINEDEBUG=-all goes and WINEPREFIX stays.
            return own.substr(0, own.find('=')) == variable.substr(0, variable.find('='));
        });
    set.insert(set.end(), extra.begin(), extra.end());
    std::vector<std::string> env = m_home.environment(display, set);
    // Takes out the empty entry, so that the variable is unset and not merely empty.
    if (display.empty())
        std::erase(env, std::string("DISPLAY="));
    return env;
}

std::string WinePrefix::shellWine() const {
    return "env HOME=" + quoted(m_home.path().string()) +
           " WINEPREFIX=" + quoted(m_prefix.string()) + " WINEDEBUG=-all " + kNoEngines + " " +
           quoted(m_wine);
}

void WinePrefix::endSession() const noexcept {
    try {
        // Both runs are needed: -k tells the wineserver to end, -w returns once it has. Exit codes
        // are ignored, and the catch keeps exceptions from leaving a noexcept function.
        runQuietly({m_wineserver, "-k"}, environment(""), m_home.path() / "wineserver.log");
        runQuietly({m_wineserver, "-w"}, environment(""), m_home.path() / "wineserver.log");
    } catch (...) {
        // Nothing to end when no wineserver could be started.
    }
}
