#pragma once

#include "database_error.h"

#include <memory>
#include <optional>
#include <string>

class OptionFiles;
class SecretText;
class ServerWait;
class SocketWatch;
struct st_mysql;

// One connection to a MySQL/MariaDB server over TCP. Settings are plain members, set before
// the first Open. The password is never built in: unless `Password` is given, it comes from
// the option files (see OptionFiles; groups [client], [client-server], [client-mariadb],
// then `OptionGroup`, which wins), read at each connect, else from the desktop's store of
// passwords (see storedPassword), asked at each connect that the files give none, else from
// MYSQL_PWD. Our copies of the password, and the library's, are wiped once the login is
// over. Open never prompts, and refuses a login method that would send the password itself
// to whoever answers on the port.
// A connection whose link to the server broke is closed; the next Open starts afresh.
// A wait for the server (the connect, each statement and its answer) that outlasts
// Wait->patience() goes through `Wait` when one is set; one call at a time is ever in flight
// on the link, and Open refuses to start another during such a wait.
class TUniConnection {
public:
    std::string ProviderName;
    std::string Server;
    unsigned int Port = 3306;
    std::string Database;
    std::string Username;
    bool LoginPrompt = false;

    // Our own settings.
    std::optional<std::string> Password;     // nullopt: taken from the option files
    std::string OptionGroup;                 // option-file group read after the client's ones
    unsigned int ConnectTimeoutSeconds = 10; // also bounds the wait for the server's greeting
    ServerWait *Wait = nullptr;              // nullptr: each wait blocks until the server answers

    TUniConnection();
    ~TUniConnection();
    TUniConnection(const TUniConnection &) = delete;
    TUniConnection &operator=(const TUniConnection &) = delete;

    // Connects if not connected, or again if the server has closed the link since the last
    // statement. Throws DatabaseError and stays closed on any failure.
    void Open();
    // Disconnects; nothing happens if closed.
    void Close() noexcept;
    bool Connected() const noexcept { return m_handle != nullptr; }

    // The live handle for the queries of this connection; Open first.
    st_mysql *handle() const noexcept { return m_handle.get(); }

    // Carries a call of the client library's non-blocking interface on `mysql` to its end:
    // `status` is what its _start returned, `cont(ready)` calls its _cont. Both give what the
    // call waits for next, 0 once it is done.
    template <typename Cont> void finish(st_mysql *mysql, int status, Cont &&cont) {
        while (status != 0)
            status = cont(awaitServer(mysql, status));
        m_patienceSpent = false;
    }
    // Waits for the first bytes of the answer to a request just sent on `mysql`, for as long as
    // the connection waits on its own: the read that finish() then carries finds them, instead
    // of nothing. When they take longer, that read's own wait goes to Wait at once.
    void awaitAnswer(st_mysql *mysql);

    // The handle's last error.
    DatabaseError lastError() const;
    // Throws the handle's last error from a request that failed (a statement, the next result
    // of its answer); the connection is closed when the error means the link is gone, so that
    // the next Open reconnects. Any result of this connection must be freed before.
    [[noreturn]] void throwLastError();
    // Throws `error` from the reading of an answer's rows; the connection is closed as above,
    // and also when the client library gave up in the middle of the answer.
    [[noreturn]] void failReadingAnswer(const DatabaseError &error);

private:
    // The password for the login, by the order above; nullopt: none (the library's MYSQL_PWD).
    std::optional<SecretText> loginPassword(const OptionFiles &files);
    enum class Stage { Request, ReadingAnswer };
    // The one rule for which failure closes the link.
    static bool closesLink(const DatabaseError &error, Stage stage) noexcept;
    [[noreturn]] void fail(const DatabaseError &error, Stage stage);
    bool linkClosedByServer() const noexcept;
    // Waits until the socket of `mysql` is ready for what `status` (MYSQL_WAIT_* bits) asks, or
    // until the call's timeout; returns what happened, as _cont takes it.
    int awaitServer(st_mysql *mysql, int status);

    struct HandleDeleter {
        void operator()(st_mysql *handle) const noexcept;
    };
    std::unique_ptr<st_mysql, HandleDeleter> m_handle;
    // the live link's socket, from the login on; goes before the handle
    std::unique_ptr<SocketWatch> m_watch;
    bool m_waiting = false; // inside Wait->waitFor
    // awaitAnswer waited on its own as long as it may, for the call that finish() carries next
    bool m_patienceSpent = false;
};
