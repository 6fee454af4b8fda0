#include "check_tool.h"

#include "clock.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

std::string findOnPath(const std::string &name) {
    for (const char *dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string full = std::string(dir) + "/" + name;
        if (::access(full.c_str(), X_OK) == 0)
            return full;
    }
    return {};
}

} // namespace

CheckTool::CheckTool(const ServerAddress &server)
    : m_server(server) {
    m_program = findOnPath("mariadb-check");
    if (m_program.empty())
        m_program = findOnPath("mysqlcheck");
    if (m_program.empty())
        throw std::runtime_error("mariadb-check not found; install Debian's mariadb-client");

    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarvel-check-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory: " + pattern);
    m_directory = pattern;
    m_defaultsFile = m_directory + "/client.cnf";
    // The password never shows on a command line.
    const int fd = ::open(m_defaultsFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + m_defaultsFile);
    ::close(fd);
    std::ofstream(m_defaultsFile) << "[client]\npassword=" << m_server.password << "\n";
}

CheckTool::~CheckTool() {
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

Timing CheckTool::optimize(const std::string &database) const {
    const std::vector<std::string> argv = {m_program,
                                           "--defaults-file=" + m_defaultsFile,
                                           "--protocol=TCP",
                                           "--host=" + m_server.host,
                                           "--port=" + std::to_string(m_server.port),
                                           "--user=" + m_server.user,
                                           "--optimize",
                                           database};
    const double start = nowSeconds();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        std::vector<char *> args;
        for (const auto &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double elapsed = nowSeconds() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(m_program + " --optimize " + database + " failed");
    const auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return {elapsed, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}
