#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// One client connection of the hostile server, framed as MySQL packets. Every packet the
// client sends is appended to the record (as "C <phase> <hex>") before anything is answered,
// so a test that has seen the reply has also seen what provoked it. Reads give up after a
// bounded wait; a closed or silent peer reads as nullopt.
class PacketLink {
public:
    PacketLink(int socket, std::FILE *record);
    ~PacketLink();
    PacketLink(const PacketLink &) = delete;
    PacketLink &operator=(const PacketLink &) = delete;

    // The next packet's payload (a multi-packet payload joined), recorded under `phase`.
    std::optional<std::string> read(std::string_view phase, int timeoutMs = 20000);
    // Sends a payload with the next sequence number, split as the protocol requires.
    bool write(std::string_view payload);
    // Raw bytes on the wire, for packets that are broken on purpose.
    bool writeRaw(std::string_view bytes);
    std::uint8_t sequence() const noexcept { return m_sequence; }
    // Appends "E <text>" to the record.
    void event(std::string_view text);

private:
    bool readExactly(char *buffer, std::size_t size, int timeoutMs);

    int m_socket = -1;
    std::FILE *m_record = nullptr;
    std::uint8_t m_sequence = 0;
};
