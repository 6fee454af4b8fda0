#include "event_loop_wait.h"

#include "application.h"

#include <algorithm>
#include <system_error>

namespace {

// The socket signals `event` for as long as this lives, for what the client library waits for.
class SocketSignals {
public:
    SocketSignals(SOCKET socket, WSAEVENT event, const ServerWait::Socket &wanted) noexcept
        : m_socket(socket)
        , m_event(event)
        , m_linkSignal(wanted.readSignal) {
        // A closed or failed link counts as ready for both: the library reads what happened.
        // Selecting anew looks at the socket as it is now, so nothing already there is missed.
        long interest = FD_CLOSE;
        if (wanted.read)
            interest |= FD_READ | FD_OOB;
        if (wanted.write)
            interest |= FD_WRITE | FD_CONNECT;
        m_selected = WSAEventSelect(socket, event, interest) == 0;
    }
    ~SocketSignals() {
        // The socket goes back to the library as it was (signalling the link's own event, if
        // it did), and a signal left over from this wait must not end the next one. Selected
        // again, the link's event is signalled at once for what woke this wait, which the
        // library reads next: left set, it would end the next answer's first look before its
        // answer came, and that look would take the slow way, which selects again, and so on.
        if (m_selected) {
            if (m_linkSignal != -1) {
                const auto link = reinterpret_cast<WSAEVENT>(m_linkSignal);
                WSAEventSelect(m_socket, link, FD_READ | FD_CLOSE);
                WSAResetEvent(link);
            } else {
                WSAEventSelect(m_socket, nullptr, 0);
            }
        }
        WSAResetEvent(m_event);
    }
    SocketSignals(const SocketSignals &) = delete;
    SocketSignals &operator=(const SocketSignals &) = delete;

    bool selected() const noexcept { return m_selected; }

private:
    SOCKET m_socket;
    WSAEVENT m_event;
    std::intptr_t m_linkSignal;
    bool m_selected = false;
};

} // namespace

EventLoopWait::EventLoopWait(TApplication &application)
    : m_application(application)
    , m_socketReady(WSACreateEvent()) {
    if (m_socketReady.get() == WSA_INVALID_EVENT) {
        m_socketReady.release();
        throw std::system_error(static_cast<int>(WSAGetLastError()), std::system_category(),
                                "WSACreateEvent");
    }
}

std::chrono::milliseconds EventLoopWait::patience() {
    return m_patience.patience();
}

void EventLoopWait::waitFor(const Socket &socket,
                            std::optional<std::chrono::milliseconds> timeout) {
    const SocketSignals signals(static_cast<SOCKET>(socket.descriptor), m_socketReady.get(),
                                socket);
    // Without the signal the wait could only end at its timeout; the connection looks at
    // the socket itself as soon as this returns, and finds out what is wrong with it.
    if (!signals.selected())
        return;
    std::optional<Clock::time_point> deadline;
    if (timeout)
        deadline = Clock::now() + *timeout;

    const bool wasWaiting = m_patience.waitStarted();
    const HANDLE socketReady = m_socketReady.get();
    for (;;) {
        DWORD waitMs = INFINITE;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            waitMs = static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
        }
        // Input already seen by an earlier peek counts too: a close must be taken while a
        // server keeps the window waiting.
        const DWORD woke =
            MsgWaitForMultipleObjectsEx(1, &socketReady, waitMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke != WAIT_OBJECT_0 + 1)
            break;
        m_application.ProcessMessages();
        if (deadline && Clock::now() >= *deadline)
            break;
    }
    m_patience.waitEnded(wasWaiting);
}
