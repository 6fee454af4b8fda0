/*
 * Runs a MariaDB server as a child process over a temporary directory and reads back from its
 * general log table what TCP clients sent. start() fills the data directory the first time,
 * launches the process, polls admin() until it connects and then creates the root accounts for
 * TCP. The helper's own statements share one cached connection over the Unix socket, which the log
 * queries leave out by its host, localhost. stop() and kill() drop that connection, so the next
 * query() connects to the process then running.
 */
#include "mariadb_server.h"

#include "child_process.h"
#include "random_marker.h"

#include <mysql.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Not owned: whoever calls setShared() keeps the server alive for as long as it is set here.
MariaDbServer *g_shared = nullptr;

std::string findProgram(const std::vector<std::string> &candidates) {
    const std::string found = ChildProcess::findProgram(candidates);
    if (found.empty())
        throw std::runtime_error("MariaDB server not found (looked for " + candidates.front() +
                                 "); install Debian's mariadb-server-core");
    return found;
}

// Runs a program to its end with its output in `logFile`; true when it exited with 0.
bool runToEnd(const std::vector<std::string> &argv, const std::string &logFile) {
    const int status = ChildProcess::runToEnd(argv, logFile);
    // A program ended by a signal has no exit status, so it counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file that cannot be opened reads as empty, so an error message built from a log can still be
// thrown when there is no log.
std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each step moves back to the previous newline. With a count of 2, "a\nb\nc" goes from position 5
// to 3 and then to 1, which gives "\nb\nc". A newline at the very end uses up one step.
std::string lastLines(const std::string &text, int count) {
    std::size_t pos = text.size();
    while (count-- > 0 && pos > 0)
        pos = text.rfind('\n', pos - 1);
    return pos == std::string::npos ? text : text.substr(pos);
}

} // namespace

unsigned int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind() lets the kernel pick a free one; getsockname() then
    // tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error(std::string("no free loopback port: ") + std::strerror(errno));
    const unsigned int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

MariaDbServer::MariaDbServer(Options options)
    : m_options(std::move(options)) {
}

MariaDbServer::MariaDbServer()
    : MariaDbServer(Options{}) {
}

MariaDbServer::~MariaDbServer() {
    dropAdmin();
    m_process.signal(SIGCONT);
    m_process.kill();
    // The variable only has to exist: even an empty value keeps the directory.
    if (!m_baseDir.empty() && !std::getenv("QUARVEL_KEEP_SERVER")) {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        fs::remove_all(m_baseDir, ignored);
    }
}

MariaDbServer &MariaDbServer::shared() {
    if (!g_shared)
        throw std::runtime_error("no test server was started");
    return *g_shared;
}

void MariaDbServer::setShared(MariaDbServer *server) {
    g_shared = server;
}

// Chooses the directory, password and port once for the object's life. Later starts reuse them, so
// clients can log in again with the same settings after a restart.
void MariaDbServer::initializeDataDirectory() {
    const char *tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarvel-db-XXXXXX";
    // mkdtemp() replaces the X's in place, so afterwards the pattern holds the real directory
    // name.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory: " + pattern);
    m_baseDir = pattern;
    m_dataDir = m_baseDir + "/data";
    m_socket = m_baseDir + "/server.sock";
    // Servers started side by side would share /tmp and trip over each other's temporary
    // tables.
    m_tmpDir = m_baseDir + "/tmp";
    fs::create_directories(m_tmpDir);
    m_password = randomMarker("");
    m_port = m_options.port ? m_options.port : freeLoopbackPort();

    const std::string installDb = findProgram({"mariadb-install-db", "mysql_install_db"});
    // Without --force the script looks this machine's name up first, and stops where that
    // fails (a root without /etc/hosts); the grants name hosts by address either way.
    std::vector<std::string> argv = {installDb,
                                     "--no-defaults",
                                     "--datadir=" + m_dataDir,
                                     "--tmpdir=" + m_tmpDir,
                                     "--auth-root-authentication-method=normal",
                                     "--skip-test-db",
                                     "--skip-name-resolve",
                                     "--force"};
    if (::geteuid() == 0)
        argv.push_back("--user=root");
    const std::string log = m_baseDir + "/install.log";
    if (!runToEnd(argv, log))
        throw std::runtime_error("mariadb-install-db failed:\n" + lastLines(readFile(log), 20));
    m_initialized = true;
}

void MariaDbServer::start() {
    if (m_process.running())
        return;
    // Kept in a variable because initializeDataDirectory() sets m_initialized, and the account
    // setup below still has to know.
    const bool firstStart = !m_initialized;
    if (firstStart)
        initializeDataDirectory();

    const std::string server = findProgram({"mariadbd", "mysqld"});
    std::vector<std::string> argv = {server,
                                     "--no-defaults",
                                     "--datadir=" + m_dataDir,
                                     "--tmpdir=" + m_tmpDir,
                                     "--socket=" + m_socket,
                                     "--pid-file=" + m_baseDir + "/server.pid",
                                     "--log-error=" + m_baseDir + "/error.log",
                                     "--port=" + std::to_string(m_port),
                                     "--bind-address=" + m_options.bindAddress,
                                     "--skip-name-resolve",
                                     "--general-log=1",
                                     "--log-output=TABLE",
                                     "--innodb-buffer-pool-size=128M",
                                     "--innodb-log-file-size=64M",
                                     "--innodb-flush-log-at-trx-commit=2",
                                     "--innodb-doublewrite=0",
                                     "--max-connections=500",
                                     "--character-set-server=utf8mb4",
                                     "--collation-server=utf8mb4_general_ci"};
    // The server refuses to run as root unless that user is named.
    if (::geteuid() == 0)
        argv.push_back("--user=root");
    // These come last, so an extra option overrides the same option given above.
    for (const auto &arg : m_options.extraArguments)
        argv.push_back(arg);

    // Needed only for the launch, so this process closes it on success and failure alike. The
    // server's messages are not lost with its output: they go to error.log.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    try {
        // In a process group of its own: a signal meant for the test's group does not reach
        // the server, which the test itself stops.
        m_process =
            ChildProcess(argv, ChildProcess::currentEnvironment(),
                         {.input = null, .output = null, .error = null, .ownProcessGroup = true});
    } catch (...) {
        ::close(null);
        throw;
    }
    ::close(null);
    // The statements below need a server that answers.
    waitUntilReady();

    // Accounts live in the data directory, so later starts find them there. These carry the
    // password for TCP logins, while admin() uses the socket without one.
    if (firstStart) {
        for (const char *host : {"127.0.0.1", "::1", "%"})
            exec("CREATE OR REPLACE USER 'root'@'" + std::string(host) + "' IDENTIFIED BY '" +
                 m_password + "'");
        for (const char *host : {"127.0.0.1", "::1", "%"})
            exec("GRANT ALL PRIVILEGES ON *.* TO 'root'@'" + std::string(host) +
                 "' WITH GRANT OPTION");
    }
}

void MariaDbServer::waitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked first, so a server that dies at start is reported at once with its log, not
        // after the full 120 seconds.
        if (m_process.ended())
            throw std::runtime_error("MariaDB server exited at start:\n" +
                                     lastLines(readFile(m_baseDir + "/error.log"), 20));
        // The connection attempt is the readiness test; once it succeeds, the connection stays
        // cached for query().
        if (admin())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("MariaDB server did not answer within 120 s:\n" +
                             lastLines(readFile(m_baseDir + "/error.log"), 20));
}

void MariaDbServer::waitForExit() {
    m_process.wait();
}

void MariaDbServer::stop() {
    if (!m_process.running())
        return;
    dropAdmin();
    // A paused process acts on SIGTERM only once it continues. Without SIGCONT, stopping after
    // pause() would wait forever.
    m_process.signal(SIGCONT);
    m_process.signal(SIGTERM);
    waitForExit();
}

void MariaDbServer::kill() {
    if (!m_process.running())
        return;
    dropAdmin();
    // SIGKILL ends a paused process too, so no SIGCONT is needed here.
    m_process.kill();
}

void MariaDbServer::pause() {
    m_process.signal(SIGSTOP);
}

void MariaDbServer::resume() {
    m_process.signal(SIGCONT);
}

// The data, port and password stay the same, but the cached admin connection is replaced on next
// use.
void MariaDbServer::restart() {
    stop();
    start();
}

void MariaDbServer::restartWith(std::vector<std::string> extraArguments) {
    stop();
    m_options.extraArguments = std::move(extraArguments);
    start();
}

// Returns the cached connection or tries to open one, and null when the server does not accept it.
// m_admin is set only after a successful login, so a failed handle is closed here and the next
// call starts afresh.
st_mysql *MariaDbServer::admin() {
    if (m_admin)
        return m_admin;
    MYSQL *mysql = mysql_init(nullptr);
    // The socket gives root a login without a password and makes these sessions show as localhost
    // in the log.
    const unsigned int protocol = MYSQL_PROTOCOL_SOCKET;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(mysql, "localhost", "root", "", nullptr, 0, m_socket.c_str(), 0)) {
        mysql_close(mysql);
        return nullptr;
    }
    m_admin = mysql;
    return m_admin;
}

// Clearing the pointer makes a second call harmless and lets admin() connect again.
void MariaDbServer::dropAdmin() noexcept {
    if (m_admin)
        mysql_close(m_admin);
    m_admin = nullptr;
}

void MariaDbServer::exec(const std::string &sql) {
    query(sql);
}

std::vector<std::vector<std::string>> MariaDbServer::query(const std::string &sql) {
    MYSQL *mysql = admin();
    if (!mysql)
        throw std::runtime_error("test server is not reachable");
    if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) {
        // Copied before dropAdmin(), because the text belongs to the handle that it closes.
        const std::string error = mysql_error(mysql);
        // The client library's own errors start at 2000, such as 2006 when the server has gone
        // away; the next call then connects anew. A server error such as 1064, for bad syntax,
        // keeps the connection.
        if (mysql_errno(mysql) >= 2000)
            dropAdmin();
        throw std::runtime_error("test server refused \"" + sql + "\": " + error);
    }
    std::vector<std::vector<std::string>> rows;
    // Null for a statement without a result set, such as CREATE DATABASE, which gives no rows.
    MYSQL_RES *result = mysql_store_result(mysql);
    if (!result)
        return rows;
    const unsigned int columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long *lengths = mysql_fetch_lengths(result);
        auto &out = rows.emplace_back();
        // The explicit length keeps values with zero bytes whole. NULL has length 0 and becomes an
        // empty string, so callers cannot tell the two apart.
        for (unsigned int c = 0; c < columns; ++c)
            out.emplace_back(row[c] ? row[c] : "", lengths[c]);
    }
    mysql_free_result(result);
    return rows;
}

void MariaDbServer::freshDatabase() {
    exec("DROP DATABASE IF EXISTS vendra");
    exec("CREATE DATABASE vendra CHARACTER SET utf8mb4");
    // A client that logged in earlier loses its login row here, so its next statement counts as an
    // ordinary one.
    exec("TRUNCATE TABLE mysql.general_log");
}

namespace {

// A TCP client's logins and statements, in the order the general log holds them.
struct LoggedCommand {
    // The server's connection id, which ties a statement to its login when several clients' rows
    // are interleaved.
    std::string thread;
    bool login = false;
    std::string statement;
};

// Only text queries and logins are fetched; other commands, such as a client's quit, do not
// appear.
std::vector<LoggedCommand> clientCommands(MariaDbServer &server) {
    std::vector<LoggedCommand> commands;
    for (auto &row : server.query("SELECT thread_id, command_type, argument FROM "
                                  "mysql.general_log WHERE command_type IN ('Connect', 'Query') "
                                  "AND user_host NOT LIKE '%@ localhost%'"))
        commands.push_back({row[0], row[1] == "Connect", std::move(row[2])});
    return commands;
}

} // namespace

std::vector<std::string> MariaDbServer::clientStatements() {
    std::vector<std::string> statements;
    std::set<std::string> justLoggedIn;
    for (auto &command : clientCommands(*this)) {
        if (command.login) {
            justLoggedIn.insert(command.thread);
            continue;
        }
        // erase() returns 1 only for the first statement after a login. If a thread sends
        // sessionSetup, "show tables" and sessionSetup again, the result is "show tables" and the
        // second sessionSetup.
        const bool first = justLoggedIn.erase(command.thread) > 0;
        if (!first || command.statement != sessionSetup)
            statements.push_back(std::move(command.statement));
    }
    return statements;
}

std::vector<std::string> MariaDbServer::clientStatementsOnceThere(std::size_t count,
                                                                  std::chrono::milliseconds limit,
                                                                  const std::string &ignored) {
    std::vector<std::string> statements;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The log is read at least once, even with a limit of zero. After a timeout the list may hold
    // fewer than `count` statements, so the caller has to check.
    do {
        statements = clientStatements();
        if (!ignored.empty())
            std::erase(statements, ignored);
        if (statements.size() >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return statements;
}

std::vector<std::string> MariaDbServer::clientFirstStatements() {
    std::vector<std::string> firsts;
    std::map<std::string, std::size_t> waiting; // thread -> its login's entry in `firsts`
    for (auto &command : clientCommands(*this)) {
        if (command.login) {
            // The login reserves an empty entry, which keeps the order of logins. If threads 7 and
            // 8 log in and 8 speaks first, its statement still lands at index 1 and that of 7 at
            // index 0.
            waiting[command.thread] = firsts.size();
            firsts.emplace_back();
            continue;
        }
        if (const auto it = waiting.find(command.thread); it != waiting.end()) {
            firsts[it->second] = std::move(command.statement);
            // Without this, the thread's later statements would overwrite its first.
            waiting.erase(it);
        }
    }
    return firsts;
}

int MariaDbServer::clientConnects() {
    return std::stoi(query("SELECT COUNT(*) FROM mysql.general_log WHERE command_type = "
                           "'Connect' AND user_host NOT LIKE '%@ localhost%'")[0][0]);
}

bool MariaDbServer::awaitRunning(const std::string &statement, std::chrono::milliseconds limit) {
    // This query is in the process list too, but its own text is longer than `statement`, so it
    // does not count itself.
    const std::string running =
        "SELECT COUNT(*) FROM information_schema.processlist WHERE info = '" + statement + "'";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        if (query(running)[0][0] != "0")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void MariaDbServer::killOnceRunning(const std::string &statement) {
    // The result is not passed on, so the caller cannot tell a timeout from a statement that ran.
    awaitRunning(statement, std::chrono::seconds(10));
    kill();
}
