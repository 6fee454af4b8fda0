#include "hostile_process.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace {

std::string readWhole(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes lowercase digits only: "4a" gives 4 << 4 | 10, the byte 0x4A. An odd digit at the end is
// dropped.
std::string unhex(std::string_view digits) {
    const auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += static_cast<char>(value(digits[i]) << 4 | value(digits[i + 1]));
    return bytes;
}

} // namespace

HostileProcess::HostileProcess(const Options &options) {
    char pattern[] = "/tmp/quarvel-hostile-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot create a temporary directory");
    m_dir = pattern;
    const std::filesystem::path portFile = m_dir / "port";

    std::vector<std::string> args = {HOSTILE_SERVER_PATH, "--scenario=" + options.scenario,
                                     "--record=" + (m_dir / "record").string(),
                                     "--port=" + std::to_string(options.port),
                                     "--port-file=" + portFile.string()};
    if (!options.infile.empty())
        args.push_back("--infile=" + options.infile);
    if (!options.publicKey.empty())
        args.push_back("--public-key=" + options.publicKey);
    if (!options.privateKey.empty())
        args.push_back("--private-key=" + options.privateKey);
    if (!options.password.empty())
        args.push_back("--password=" + options.password);
    if (options.scenario.starts_with("named_"))
        args.push_back("--plugin=" + options.plugin);
    if (options.rows > 0)
        args.push_back("--rows=" + std::to_string(options.rows));
    m_process = ChildProcess(args, ChildProcess::currentEnvironment());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(portFile)) {
        if (m_process.ended())
            throw std::runtime_error("the hostile server exited at start: " + args[0]);
        if (std::chrono::steady_clock::now() > deadline) {
            kill();
            throw std::runtime_error("the hostile server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_port = static_cast<unsigned int>(std::stoul(readWhole(portFile)));
}

HostileProcess::~HostileProcess() {
    kill();
    // With an error code remove_all reports failure instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void HostileProcess::kill() noexcept {
    m_process.kill();
}

void HostileProcess::stop() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        int connects = 0;
        int ends = 0;
        // After "connect 1", "end 1", "connect 2" the counts are 2 and 1, so the wait goes on;
        // with no connection yet they are equal and it ends at once.
        for (const auto &event : events()) {
            connects += event.rfind("connect ", 0) == 0;
            ends += event.rfind("end ", 0) == 0;
        }
        if (connects == ends || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill();
}

std::string HostileProcess::recordText() const {
    return readWhole(m_dir / "record");
}

std::vector<HostileProcess::Packet> HostileProcess::packets() const {
    std::vector<Packet> out;
    std::istringstream lines(recordText());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("C ", 0) != 0)
            continue;
        // In "C auth 0a" the space is at 6: the phase is the 4 characters from 2, the digits start
        // at 7. Without a second space the packet was empty and the phase runs to the line's end.
        const std::size_t space = line.find(' ', 2);
        out.push_back({line.substr(2, space - 2),
                       space == std::string::npos ? std::string() : unhex(line.substr(space + 1))});
    }
    return out;
}

std::vector<std::string> HostileProcess::events() const {
    std::vector<std::string> out;
    std::istringstream lines(recordText());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("E ", 0) == 0)
            out.push_back(line.substr(2));
    return out;
}
