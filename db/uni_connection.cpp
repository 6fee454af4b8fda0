#include "uni_connection.h"

#include "credential_store.h"
#include "database_error.h"
#include "memory_wipe.h"
#include "mysql_uni_provider.h"
#include "option_files.h"
#include "pinned_key.h"
#include "secret_text.h"
#include "server_wait.h"
#include "socket_poll.h"
#include "socket_watch.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Only authentication plugins that never send the password itself: they answer a scramble
// the server chose. Whoever answers on the port (any local user, while the server is down)
// still gets that answer and can try guesses against it offline, which a strong password
// resists; TLS with a verified server certificate closes the gap. An option file may widen
// the list with `restricted-auth=...`, within what refuseExposedPassword lets through.
constexpr const char *kAllowedAuthPlugins = "mysql_native_password,client_ed25519";
// The groups every client of the library reads; the connection's own group comes after them.
const std::vector<std::string> kClientGroups = {"client", "client-server", "client-mariadb"};

// The option files' settings the connection takes as the library would, each the last value
// given; the others (host, port, user, database, socket, protocol, local-infile, timeouts,
// plugin folders, ...) leave the connection as it is set.
struct FileSetting {
    const char *name;
    mysql_option option;
};
constexpr FileSetting kFileSettings[] = {
    {"default-character-set", MYSQL_SET_CHARSET_NAME},
    {"ssl-ca", MYSQL_OPT_SSL_CA},
    {"ssl-capath", MYSQL_OPT_SSL_CAPATH},
    {"ssl-cert", MYSQL_OPT_SSL_CERT},
    {"ssl-key", MYSQL_OPT_SSL_KEY},
    {"ssl-cipher", MYSQL_OPT_SSL_CIPHER},
    {"ssl-crl", MYSQL_OPT_SSL_CRL},
    {"ssl-crlpath", MYSQL_OPT_SSL_CRLPATH},
    {"tls-version", MARIADB_OPT_TLS_VERSION},
    {"server-public-key", MYSQL_SERVER_PUBLIC_KEY},
};

// Login methods that send the password itself, and whether a pinned copy of the server's RSA
// key keeps it from whoever answers on the port (the method then encrypts it with that key).
struct PasswordSender {
    std::string_view name;
    bool pinnedKeyProtects;
};
constexpr PasswordSender kPasswordSenders[] = {
    {"caching_sha2_password", true},
    {"sha256_password", true},
    {"mysql_clear_password", false},
    {"dialog", false},
};

// A list of login methods widened to one that sends the password itself is refused before
// anything is sent, unless the password reaches no one but the server: over TLS with the
// server's certificate verified, or encrypted with a pinned copy of the server's key (which
// checkPinnedKey has read).
// The list is judged as the library applies it: a method is allowed when its name occurs
// anywhere in the list, whatever stands around it (a space, a `;`, another word).
void refuseExposedPassword(std::string_view methods, const OptionFiles &files,
                           const std::string &group) {
    if (files.flag("ssl-verify-server-cert").value_or(false))
        return;
    const std::optional<std::string> key = files.lastValue("server-public-key");
    const bool keyPinned = key && !key->empty();
    // The one named first in the list is the one the message names.
    const PasswordSender *exposed = nullptr;
    std::size_t exposedAt = std::string_view::npos;
    for (const auto &sender : kPasswordSenders) {
        const std::size_t at = methods.find(sender.name);
        if (at < exposedAt && !(sender.pinnedKeyProtects && keyPinned)) {
            exposed = &sender;
            exposedAt = at;
        }
    }
    if (!exposed)
        return;
    std::string message = "restricted-auth allows " + std::string(exposed->name) +
                          ", which sends the password itself: set ssl-verify-server-cert=1 "
                          "(with ssl-ca)";
    if (exposed->pinnedKeyProtects)
        message += " or server-public-key (a readable copy of the server's public key)";
    message += " in [" + (group.empty() ? std::string("client") : group) + "]";
    throw DatabaseError(0, message);
}

// A pinned key that cannot be read or holds no key stops the login before anything is sent:
// the library would otherwise ask whoever answers on the port for its key, and take theirs.
// An empty `server-public-key=` pins none.
void checkPinnedKey(const OptionFiles &files) {
    if (const auto key = files.lastValue("server-public-key"); key && !key->empty())
        PinnedKey::check(*key);
}

// Gives `mysql` what the option files say, after the connection's own settings: the
// library's own reading is never asked for, since it skips the files of an `!includedir`.
void applyOptionFiles(MYSQL *mysql, const OptionFiles &files, const std::string &group) {
    std::string methods = kAllowedAuthPlugins;
    // An empty list would mean no restriction at all to the library.
    if (const auto widened = files.lastValue("restricted-auth"); widened && !widened->empty())
        methods = *widened;
    checkPinnedKey(files);
    refuseExposedPassword(methods, files, group);
    mysql_optionsv(mysql, MARIADB_OPT_RESTRICTED_AUTH, methods.c_str());
    for (const auto &setting : kFileSettings)
        if (const auto value = files.lastValue(setting.name))
            mysql_optionsv(mysql, setting.option, value->c_str());
    if (files.flag("ssl-verify-server-cert").value_or(false)) {
        // A check of the certificate means nothing on a link that has none.
        const my_bool on = 1;
        mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
        mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
    }
    if (const auto command = files.lastValue("init-command"))
        mysql_optionsv(mysql, MYSQL_INIT_COMMAND, command->c_str());
}
constexpr const char *kCharacterSet = "utf8mb4";
// A table that another session holds (an open transaction, LOCK TABLES) would make its
// OPTIMIZE wait for the metadata lock as long as the server allows (a day, by default), and
// every new query of the application on that table would queue behind the waiting OPTIMIZE.
// Five seconds outlast the short transactions of a working application, so a busy table is
// still optimised, and bound both the application's stall and the pass's wait per held
// table; the server then answers for the table with an error row and the pass goes on.
// Init commands run in the order given, and the option files' `init-command=` is added
// after this one, so a user's own setting there wins.
constexpr const char *kSessionSetup = "SET SESSION lock_wait_timeout = 5";
// The stack the client library's non-blocking calls run on; it holds the library's own frames
// only, since every wait returns from the call before anything else runs.
constexpr std::size_t kCallStackBytes = 256 * 1024;
// How long a connection without Wait looks for an answer before its client library reads.
constexpr std::chrono::milliseconds kFirstLook{5};

// After a server's switch of login method, Connector/C 3.3 may quote bytes of its network
// buffer instead of the method's name when it refuses the switch (a fragment of the greeting
// such as "password", when the server asked for "dialog"). The refusal names a method only
// when it is one a server can ask for; otherwise the user gets it without a name.
std::string refusalWithoutBogusName(const std::string &message) {
    constexpr std::string_view before = "Authentication plugin '";
    constexpr std::string_view after = "' couldn't be found in restricted_auth plugin list.";
    constexpr const char *withoutName = "Authentication plugin requested by the server couldn't "
                                        "be found in restricted_auth plugin list.";
    constexpr std::string_view knownMethods[] = {
        "mysql_native_password", "client_ed25519",       "caching_sha2_password",
        "sha256_password",       "mysql_clear_password", "dialog",
        "mysql_old_password",    "auth_gssapi_client",   "parsec",
    };
    // The stray bytes may hold quotes of their own: the name is whatever stands between the
    // message's fixed start and end.
    if (message.size() >= before.size() + after.size() && message.starts_with(before) &&
        message.ends_with(after)) {
        const std::string_view name = std::string_view(message).substr(
            before.size(), message.size() - before.size() - after.size());
        return std::ranges::find(knownMethods, name) != std::end(knownMethods) ? message
                                                                               : withoutName;
    }
    const bool printable =
        std::ranges::all_of(message, [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
    return printable ? message : withoutName;
}

[[noreturn]] void throwFrom(MYSQL *handle) {
    if (mysql_errno(handle) == CR_PLUGIN_NOT_ALLOWED)
        throw DatabaseError(CR_PLUGIN_NOT_ALLOWED, refusalWithoutBogusName(mysql_error(handle)));
    throw DatabaseError(mysql_errno(handle), mysql_error(handle));
}

// A user's option file may switch LOAD DATA LOCAL on for every client ("local-infile" in
// [client]), and the library reads it after our options. Whoever answers on the port could
// then ask for any file we can read, so every such request is refused here, whatever the
// option files say.
int refuseLocalFile(void **, const char *, void *) {
    return 1;
}
int readNoLocalFile(void *, char *, unsigned int) {
    return -1;
}
void endNoLocalFile(void *) {
}
int localFileRefusal(void *, char *message, unsigned int size) {
    std::snprintf(message, size, "Load data local infile forbidden");
    return CR_UNKNOWN_ERROR;
}

// The MYSQL_WAIT_* bits of `status` as socket events, and back.
SocketEvents asEvents(int status) {
    return {(status & MYSQL_WAIT_READ) != 0, (status & MYSQL_WAIT_WRITE) != 0,
            (status & MYSQL_WAIT_EXCEPT) != 0};
}
int asStatus(SocketEvents events) {
    return (events.read ? MYSQL_WAIT_READ : 0) | (events.write ? MYSQL_WAIT_WRITE : 0) |
           (events.except ? MYSQL_WAIT_EXCEPT : 0);
}

} // namespace

bool DatabaseError::isConnectionLost() const noexcept {
    switch (m_errorCode) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_CONN_HOST_ERROR:
    case CR_CONNECTION_ERROR:
    case CR_COMMANDS_OUT_OF_SYNC:
    case CR_MALFORMED_PACKET:
    case CR_SERVER_LOST_EXTENDED:
        return true;
    default:
        return false;
    }
}

namespace {

// The library keeps its own copy of the password in the handle for as long as the handle
// lives (for a reconnect, which this connection never asks for); it goes as zeros.
void wipeHandlePassword(MYSQL *mysql) noexcept {
    if (mysql && mysql->passwd)
        wipeMemory(mysql->passwd, std::strlen(mysql->passwd));
}

} // namespace

void TUniConnection::HandleDeleter::operator()(st_mysql *handle) const noexcept {
    // mysql_close forgets the pinned key's path; setting it to nothing frees it.
    if (handle)
        mysql_optionsv(handle, MYSQL_SERVER_PUBLIC_KEY, nullptr);
    wipeHandlePassword(handle);
    mysql_close(handle);
}

TUniConnection::TUniConnection() = default;

TUniConnection::~TUniConnection() {
    Close();
}

bool TUniConnection::linkClosedByServer() const noexcept {
    // Between two statements the server never speaks first: anything waiting on the socket
    // is its farewell (a shutdown or kill notice, or the end of the stream).
    const auto socket = static_cast<SocketDescriptor>(mysql_get_socket(m_handle.get()));
    return socket < 0 || pollSocket(socket, {.read = true}, std::chrono::milliseconds(0)).any();
}

void TUniConnection::Open() {
    // Whatever runs during a wait must not start a second call on the link: the library is
    // in the middle of the first, and the answers would be read crosswise.
    if (m_waiting)
        throw DatabaseError(0, "A statement is still waiting for the server's answer");
    if (Connected() && !linkClosedByServer())
        return;
    // A link the server has closed is reopened before a statement is lost on it.
    Close();
    if (ProviderName != TMySQLUniProvider::ProviderName || !TMySQLUniProvider::isRegistered())
        throw DatabaseError(0, "Provider is not defined: " + ProviderName);

    // A failed mysql_real_connect leaves the handle's options reset, so each attempt
    // starts from a new handle.
    std::unique_ptr<st_mysql, HandleDeleter> handle(mysql_init(nullptr));
    if (!handle)
        throw DatabaseError(CR_OUT_OF_MEMORY, "Out of memory");
    MYSQL *mysql = handle.get();

    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    const unsigned int noLocalInfile = 0;
    const my_bool noReconnect = 0;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &ConnectTimeoutSeconds);
    mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &noLocalInfile);
    mysql_optionsv(mysql, MYSQL_OPT_RECONNECT, &noReconnect);
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, kCharacterSet);
    mysql_optionsv(mysql, MYSQL_INIT_COMMAND, kSessionSetup);
    const OptionFiles files(OptionFiles::defaultFiles(), kClientGroups, OptionGroup);
    applyOptionFiles(mysql, files, OptionGroup);
    mysql_set_local_infile_handler(mysql, refuseLocalFile, readNoLocalFile, endNoLocalFile,
                                   localFileRefusal, nullptr);

    // Every call that waits for the server runs as the library's non-blocking call, so that
    // its waits come to awaitServer.
    if (mysql_optionsv(mysql, MYSQL_OPT_NONBLOCK, &kCallStackBytes) != 0)
        throw DatabaseError(CR_OUT_OF_MEMORY, "Out of memory");

    const std::optional<SecretText> password = loginPassword(files);
    MYSQL *connected = nullptr;
    finish(mysql,
           mysql_real_connect_start(&connected, mysql, Server.c_str(), Username.c_str(),
                                    password ? password->c_str() : nullptr, Database.c_str(), Port,
                                    nullptr, 0),
           [&](int ready) { return mysql_real_connect_cont(&connected, mysql, ready); });
    wipeHandlePassword(mysql);
    if (!connected)
        throwFrom(mysql);

    // An option file may name another character set; table names must round-trip
    // byte-exactly, so the connection is always utf8mb4.
    const char *current = mysql_character_set_name(mysql);
    if (!current || std::strcmp(current, kCharacterSet) != 0) {
        int failed = 0;
        finish(mysql, mysql_set_character_set_start(&failed, mysql, kCharacterSet),
               [&](int ready) { return mysql_set_character_set_cont(&failed, mysql, ready); });
        if (failed != 0)
            throwFrom(mysql);
    }

    m_handle = std::move(handle);
    m_watch = std::make_unique<SocketWatch>(static_cast<SocketDescriptor>(mysql_get_socket(mysql)));
}

std::optional<SecretText> TUniConnection::loginPassword(const OptionFiles &files) {
    // An empty `password=` is the empty password, and the files' word is final.
    if (Password)
        return SecretText(*Password);
    if (std::optional<std::string> given = files.lastValue("password")) {
        SecretText password(*given);
        wipeMemory(given->data(), given->size());
        return password;
    }
    // Then the desktop's store, whose wait is a wait like the server's: nothing may start
    // another Open meanwhile. Only when the store has none either does the library look at
    // MYSQL_PWD.
    m_waiting = true;
    const struct Done {
        bool &waiting;
        ~Done() { waiting = false; }
    } done{m_waiting};
    return storedPassword(Username, Wait);
}

void TUniConnection::Close() noexcept {
    m_watch.reset();
    m_handle.reset();
}

void TUniConnection::awaitAnswer(MYSQL *mysql) {
    // Bounded even without Wait: bytes the client library read ahead and keeps are no longer
    // on the socket, and its read must come to them in time.
    const std::chrono::milliseconds alone = Wait ? Wait->patience() : kFirstLook;
    const auto socket = static_cast<SocketDescriptor>(mysql_get_socket(mysql));
    m_patienceSpent =
        !(m_watch ? m_watch->awaitReadable(alone) : pollSocket(socket, {.read = true}, alone))
             .any();
}

int TUniConnection::awaitServer(MYSQL *mysql, int status) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const SocketEvents wanted = asEvents(status);
    const auto socket = static_cast<SocketDescriptor>(mysql_get_socket(mysql));
    std::optional<Clock::time_point> deadline;
    if (status & MYSQL_WAIT_TIMEOUT)
        deadline = Clock::now() + milliseconds(mysql_get_timeout_value_ms(mysql));
    const auto timeLeft = [&]() -> std::optional<milliseconds> {
        if (!deadline)
            return std::nullopt;
        return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(*deadline - Clock::now()));
    };

    bool handedOver = std::exchange(m_patienceSpent, false);
    for (;;) {
        const std::optional<milliseconds> left = timeLeft();
        // A quick answer is waited for right here; only a slow one goes to Wait.
        std::optional<milliseconds> alone = left;
        if (Wait)
            alone = handedOver ? milliseconds(0)
                               : std::min(left.value_or(milliseconds::max()), Wait->patience());
        if (const SocketEvents ready = pollSocket(socket, wanted, alone); ready.any())
            return asStatus(ready);
        if (deadline && timeLeft()->count() == 0) {
            // The library words the timeout after errno, as its own blocking wait leaves it.
            leaveSocketTimedOut();
            return MYSQL_WAIT_TIMEOUT;
        }
        if (Wait) {
            m_waiting = true;
            const struct Done {
                bool &waiting;
                ~Done() { waiting = false; }
            } done{m_waiting};
            Wait->waitFor({socket, wanted.read, wanted.write, m_watch ? m_watch->readSignal() : -1},
                          timeLeft());
            handedOver = true;
        }
    }
}

DatabaseError TUniConnection::lastError() const {
    return DatabaseError(mysql_errno(handle()), mysql_error(handle()));
}

bool TUniConnection::closesLink(const DatabaseError &error, Stage stage) noexcept {
    // A link that is gone is closed, so that the next Open reconnects. A client library that
    // gave up in the middle of an answer (an error of its own, not one of ours) leaves the rest
    // of the answer on the link, where the next statement would read it as its own.
    return error.isConnectionLost() || (stage == Stage::ReadingAnswer && error.errorCode() != 0);
}

void TUniConnection::fail(const DatabaseError &error, Stage stage) {
    if (closesLink(error, stage))
        Close();
    throw error;
}

void TUniConnection::throwLastError() {
    fail(lastError(), Stage::Request);
}

void TUniConnection::failReadingAnswer(const DatabaseError &error) {
    fail(error, Stage::ReadingAnswer);
}
