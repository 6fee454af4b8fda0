/*
 * Watches raw X11 events for the window manager's request to close one window and passes it to a
 * callback while a modal window is up. The constructor looks up the two atoms that identify such a
 * request, and the filter compares client messages with them.
 */
#include "blocked_close_filter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Blocks until the X server answers; the reply is the caller's to free, and 0 stands for a failed
// request.
std::uint32_t internedAtom(xcb_connection_t *connection, const char *name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return 0;
    const std::uint32_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

BlockedCloseFilter::BlockedCloseFilter(const QWidget &window, std::function<void()> closeAsked)
    : m_window(window)
    , m_closeAsked(std::move(closeAsked)) {
    const auto *x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    m_protocols = internedAtom(x11->connection(), "WM_PROTOCOLS");
    m_deleteWindow = internedAtom(x11->connection(), "WM_DELETE_WINDOW");
    if (m_protocols && m_deleteWindow)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

bool BlockedCloseFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event made with SendEvent, so 0xA1 counts as 0x21, a client message.
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    // internalWinId is 0 until a native window exists and, unlike winId, does not create one.
    const WId window = m_window.internalWinId();
    if (window == 0 || client->window != window || client->format != 32 ||
        client->type != m_protocols || client->data.data32[0] != m_deleteWindow)
        return false;
    // Unblocked, Qt makes the close event itself; the window takes it there.
    if (!QGuiApplication::modalWindow())
        return false;
    m_closeAsked();
    // True ends Qt's own handling of this message.
    return true;
}
