/*
 * Looks at and talks to a program's window from outside, as a user or a window manager would.
 * Pictures and geometry come from command line tools run on the display, and the gauge is measured
 * inside a box of such a picture. Closing and pinging use an X connection of their own, opened for
 * each call, and share one helper that sends the message and waits for the server. Both take the
 * window's id as decimal text.
 */
#include "desktop_window.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;

struct XcbDisconnect {
    void operator()(xcb_connection_t *connection) const noexcept { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

XcbConnection connectTo(const Xvfb &display) {
    // xcb_connect returns an object even on failure, and that too must be disconnected; owning it
    // before the check covers the throw.
    XcbConnection connection(xcb_connect(display.display().c_str(), nullptr));
    if (xcb_connection_has_error(connection.get()))
        throw std::runtime_error("cannot reach the X display " + display.display());
    return connection;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

// A WM_PROTOCOLS message of the kind a window manager sends.
void sendProtocolMessage(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t protocol,
                         uint32_t time) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = protocol;
    event.data.data32[1] = time;
    // A ping names its window here; a close request needs just the first two values.
    event.data.data32[2] = window;
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events it selected.
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&event));
    // A round trip: the X server has handled the message before the connection may go.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

BarPicture readGauge(const QImage &shot, const Box &window) {
    BarPicture bar;
    // The strip lies in the window's lowest rows, one pixel in from the edges: at y 0 and height
    // 100 it is rows 80 to 98, and at x 0 and width 300 it is columns 1 to 298.
    const int top = window.y + window.height - 21 + 1;
    const int bottom = window.y + window.height - 2;
    const int left = window.x + 1;
    const int right = window.x + window.width - 2;
    const int middle = window.x + window.width / 2;
    int dark = 0;
    int all = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const int gray = qGray(shot.pixel(x, y));
            // Up to 39 pixels either side of the centre counts as the middle.
            const bool nearText = std::abs(x - middle) < 40;
            ++all;
            if (gray < 64) {
                ++dark;
                (nearText ? bar.darkInTheMiddle : bar.darkAtTheSides) += 1;
            } else if (gray > 192) {
                (nearText ? bar.lightInTheMiddle : bar.lightAtTheSides) += 1;
            }
        }
    }
    // Grays from 64 to 192 are neither dark nor light but still count in the total, so 100 dark,
    // 200 light and 100 gray pixels give 0.25.
    bar.darkShare = all ? static_cast<double>(dark) / all : 0;
    return bar;
}

std::optional<Box> windowGeometry(const Xvfb &display, const std::string &window) {
    const Xvfb::Output out = display.run("xdotool getwindowgeometry --shell " + window);
    Box box;
    bool any = false;
    for (const auto &line : out.lines()) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        any = true;
        if (key == "X")
            box.x = value;
        else if (key == "Y")
            box.y = value;
        else if (key == "WIDTH")
            box.width = value;
        else if (key == "HEIGHT")
            box.height = value;
    }
    if (!any || box.width == 0)
        return std::nullopt;
    return box;
}

QImage screenshot(const Xvfb &display, const std::string &file) {
    display.run("import -window root " + file);
    return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
}

// Returns once the X server has handled the message; the program may still be closing by then, or
// may refuse.
void requestClose(const Xvfb &display, const std::string &window) {
    const XcbConnection connection = connectTo(display);
    sendProtocolMessage(connection.get(), static_cast<xcb_window_t>(std::stoul(window)),
                        atom(connection.get(), "WM_DELETE_WINDOW"), XCB_CURRENT_TIME);
}

std::chrono::milliseconds longestUnansweredPing(const Xvfb &display, const std::string &window,
                                                std::chrono::milliseconds duration,
                                                std::chrono::milliseconds interval) {
    const XcbConnection owner = connectTo(display);
    xcb_connection_t *connection = owner.get();
    const xcb_window_t target = static_cast<xcb_window_t>(std::stoul(window));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");
    // The answer is sent to the root window, for the window manager: for those who listen to
    // the root's structure or its substructure, depending on the toolkit's version.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    // Each ping carries its own number where a timestamp belongs, and the answer returns it, which
    // pairs the two. Numbers start at 1 because 0 means the current time.
    std::map<uint32_t, Clock::time_point> unanswered;
    Clock::duration longest{};
    uint32_t next = 1;
    const auto start = Clock::now();
    auto nextPing = start;
    while (Clock::now() < start + duration) {
        const auto now = Clock::now();
        if (now >= nextPing) {
            unanswered[next] = now;
            sendProtocolMessage(connection, target, ping, next++);
            nextPing += interval;
        }
        // The result of poll is not used: xcb may have read events already while waiting for a
        // ping's round trip, so the queue is emptied on each pass.
        pollfd link{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&link, 1, 1);
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            // The top bit marks events made by SendEvent and has to go before the comparison: 161
            // becomes 33, a client message.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                const auto sent = unanswered.find(message->data.data32[1]);
                if (message->window == root && message->data.data32[0] == ping &&
                    sent != unanswered.end()) {
                    longest = std::max(longest, Clock::now() - sent->second);
                    unanswered.erase(sent);
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection))
            throw std::runtime_error("lost the X display " + display.display());
    }
    const auto end = Clock::now();
    // A ping still open counts with its age so far: sent at 200 ms of a 1000 ms run, it gives
    // about 800 ms, so a frozen program is not reported as quick.
    for (const auto &[time, sent] : unanswered)
        longest = std::max(longest, end - sent);
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
}
