/*
 * Preparation and measurement are kept apart: the constructor finds the program and writes the
 * login file into a fresh directory, so none of that falls inside a timed run. Each run passes
 * that file to a child process, sends the child's output to a log in the same directory and turns
 * the child's resource usage into processor time. The log is read back only to explain a failure.
 * Runs on one object share that log, so they must follow one another. The destructor removes the
 * directory with everything in it and ignores errors.
 */
#include "check_tool.h"

#include "child_process.h"
#include "clock.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// Reads the whole file, then cuts: with a count of 500, a 1200-byte file yields bytes 700 to 1199.
// A shorter file comes back whole, and one that can't be opened gives an empty string.
std::string lastBytes(const std::string &path, std::size_t count) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > count ? all.substr(all.size() - count) : all;
}

} // namespace

CheckTool::CheckTool(const ServerAddress &server)
    : m_server(server) {
    m_program = ChildProcess::findProgram({"mariadb-check", "mysqlcheck"});
    if (m_program.empty())
        throw std::runtime_error("mariadb-check not found; install Debian's mariadb-client-core");

    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarvel-check-XXXXXX";
    // mkdtemp replaces the X's in place, so from here on pattern holds the real path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory: " + pattern);
    m_directory = pattern;
    m_defaultsFile = m_directory + "/client.cnf";
    // The password never shows on a command line.
    const int fd = ::open(m_defaultsFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + m_defaultsFile);
    ::close(fd);
    // The file already exists with mode 0600, and reopening it truncates it without changing that
    // mode.
    std::ofstream(m_defaultsFile) << "[client]\npassword=" << m_server.password << "\n";
}

CheckTool::~CheckTool() {
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

Timing CheckTool::optimize(const std::string &database) const {
    // The client tools accept --defaults-file only as the first option, so it must stay ahead of
    // the others.
    const std::vector<std::string> argv = {m_program,
                                           "--defaults-file=" + m_defaultsFile,
                                           "--protocol=TCP",
                                           "--host=" + m_server.host,
                                           "--port=" + std::to_string(m_server.port),
                                           "--user=" + m_server.user,
                                           "--optimize",
                                           database};
    const double start = nowSeconds();
    rusage usage{};
    const std::string output = m_directory + "/check.log";
    // On a first run there is no log, and remove then simply returns false.
    std::filesystem::remove(output);
    const int status = ChildProcess::runToEnd(argv, output, &usage);
    const double elapsed = nowSeconds() - start;
    // The exit code means something only after a normal exit, so death by a signal is tested first
    // and counts as failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(m_program + " --optimize " + database +
                                 " failed; its output ends:\n" + lastBytes(output, 500));
    const auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    // User and system time are added: 1 s 250000 µs and 0 s 500000 µs make 1.75. displayCpu keeps
    // its default of 0.
    return {elapsed, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}
