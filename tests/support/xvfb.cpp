/*
 * Starts an X server that chooses its own display number and runs shell commands against it,
 * keeping their output for the caller to split into lines.
 */
#include "xvfb.h"

#include <cstdio>
#include <stdexcept>
#include <tuple>

std::vector<std::string> Xvfb::Output::lines() const {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Without a further line end, end is npos and substr takes the rest: "a\n\nb" gives "a",
        // then an empty piece that is dropped, then "b".
        std::string line = text.substr(start, end - start);
        if (!line.empty())
            out.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

Xvfb::Xvfb(const std::string &screen) {
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    std::tie(m_process, number) = ChildProcess::startAnnouncing(
        [&](int fd) {
            return std::vector<std::string>{"Xvfb",      "-displayfd", std::to_string(fd),
                                            "-screen",   "0",          screen,
                                            "-nolisten", "tcp",        "-noreset"};
        },
        std::chrono::seconds(15));
    if (number.empty())
        throw std::runtime_error("Xvfb did not start");
    m_display = ":" + number;
}

Xvfb::Output Xvfb::run(const std::string &command) const {
    Output out;
    FILE *pipe = ::popen(("DISPLAY=" + m_display + " " + command).c_str(), "r");
    // The status is still -1 here, which tells the caller that nothing ran.
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.text.append(buffer, got);
    // pclose waits for the command to end, so the status is final.
    out.status = ::pclose(pipe);
    return out;
}
