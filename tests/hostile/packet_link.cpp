/*
 * Frames payloads as MySQL packets over one connected socket and logs what arrives. Reading strips
 * the 4-byte headers, joins split payloads and writes the hex line to the record; writing adds the
 * headers and splits again. The two directions share one sequence counter: each header read sets
 * it, each packet written advances it, so a reply normally follows a read.
 */
#include "packet_link.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxPayload = 0xFFFFFF;

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so that bytes from 0x80 up don't become negative indexes: 0xA3 gives "a3".
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

} // namespace

// Takes over the socket, which the destructor closes; the record stays open for its owner.
PacketLink::PacketLink(int socket, std::FILE *record)
    : m_socket(socket)
    , m_record(record) {
}

PacketLink::~PacketLink() {
    if (m_socket >= 0)
        ::close(m_socket);
}

// The timeout applies to each wait, not to the whole read: every chunk that arrives starts it
// afresh.
bool PacketLink::readExactly(char *buffer, std::size_t size, int timeoutMs) {
    std::size_t done = 0;
    while (done < size) {
        pollfd wait{m_socket, POLLIN, 0};
        const int ready = ::poll(&wait, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t got = ::recv(m_socket, buffer + done, size - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string> PacketLink::read(std::string_view phase, int timeoutMs) {
    std::string payload;
    for (;;) {
        unsigned char header[4];
        if (!readExactly(reinterpret_cast<char *>(header), sizeof header, timeoutMs))
            return std::nullopt;
        const std::size_t length = header[0] | (header[1] << 8) | (header[2] << 16);
        // A reply carries the number after the last packet read: header 05 00 00 01 means 5 bytes,
        // answered with 2; 255 wraps to 0.
        m_sequence = static_cast<std::uint8_t>(header[3] + 1);
        const std::size_t start = payload.size();
        payload.resize(start + length);
        if (length > 0 && !readExactly(payload.data() + start, length, timeoutMs))
            return std::nullopt;
        // A full-size packet announces another, even if that one is empty.
        if (length < kMaxPayload)
            break;
    }
    std::fprintf(m_record, "C %.*s %s\n", static_cast<int>(phase.size()), phase.data(),
                 hex(payload).c_str());
    std::fflush(m_record);
    return payload;
}

bool PacketLink::writeRaw(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end
        // the process.
        const ssize_t sent = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool PacketLink::write(std::string_view payload) {
    // A payload of exactly a multiple of the maximum ends with an empty packet.
    for (;;) {
        const std::size_t length = std::min(payload.size(), kMaxPayload);
        std::string packet;
        packet.reserve(4 + length);
        packet += static_cast<char>(length & 0xFF);
        packet += static_cast<char>((length >> 8) & 0xFF);
        packet += static_cast<char>((length >> 16) & 0xFF);
        packet += static_cast<char>(m_sequence++);
        packet.append(payload.substr(0, length));
        if (!writeRaw(packet))
            return false;
        payload.remove_prefix(length);
        // An empty payload still sends one packet, just its header.
        if (length < kMaxPayload)
            return true;
    }
}

void PacketLink::event(std::string_view text) {
    std::fprintf(m_record, "E %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(m_record);
}
