/*
 * Vets an RSA public key file before a login relies on it. The text between the first BEGIN marker
 * and the END marker after it is base64-decoded, and the result must be one DER SEQUENCE
 * containing the RSA algorithm's OID; the key's own numbers are not parsed. Nothing is kept: the
 * caller gets a plain return or a DatabaseError.
 */
#include "pinned_key.h"

#include "database_error.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
// The algorithm of a SubjectPublicKeyInfo for RSA: the OID 1.2.840.113549.1.1.1, DER-encoded.
constexpr std::string_view kRsaEncryption = "\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The bytes of a base64 text, or nullopt when it is not one (line ends and spaces apart).
std::optional<std::string> base64Decoded(std::string_view text) {
    std::string out;
    unsigned int bits = 0;
    int count = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = base64Value(c);
        // Once a `=` has been seen, only more padding or white space may follow.
        if (value < 0 || padding > 0)
            return std::nullopt;
        // Each character adds six bits and a byte leaves as soon as eight are pending: "MI" gives
        // 12 and 8, so bits is 776, count 12, and 776 >> 4 is 0x30. Older bits shifted off the top
        // have already been written out.
        bits = (bits << 6) | static_cast<unsigned int>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    if (padding > 2)
        return std::nullopt;
    return out;
}

// Whether `der` is one whole DER SEQUENCE that names the RSA algorithm.
bool rsaPublicKeyInfo(std::string_view der) {
    if (der.size() < 2 || der[0] != '\x30')
        return false;
    std::size_t length = static_cast<unsigned char>(der[1]);
    std::size_t header = 2;
    if (length & 0x80) {
        const std::size_t octets = length & 0x7F;
        // Zero octets would be the indefinite length, which DER forbids. The size check keeps the
        // loop below inside the buffer.
        if (octets == 0 || octets > 3 || der.size() < 2 + octets)
            return false;
        length = 0;
        for (std::size_t i = 0; i < octets; ++i)
            length = (length << 8) | static_cast<unsigned char>(der[2 + i]);
        header += octets;
    }
    // Header and content must fill the input exactly, so a cut-off key or trailing bytes fail: 30
    // 82 01 22 announces 4 + 290 = 294 bytes.
    return header + length == der.size() && der.find(kRsaEncryption) != std::string_view::npos;
}

bool holdsRsaPublicKey(std::string_view text) {
    const std::size_t begin = text.find(kBegin);
    if (begin == std::string_view::npos)
        return false;
    const std::size_t body = begin + kBegin.size();
    const std::size_t end = text.find(kEnd, body);
    if (end == std::string_view::npos)
        return false;
    const std::optional<std::string> der = base64Decoded(text.substr(body, end - body));
    return der && rsaPublicKeyInfo(*der);
}

} // namespace

void PinnedKey::check(const std::string &path) {
    // Binary, as the client library reads it: the line ends stay as the file has them.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    // Saved at once, since the reading and string building that follow may change errno.
    const int openError = errno;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad())
        throw DatabaseError(0, "server-public-key " + path + " cannot be read: " +
                                   std::strerror(openError ? openError : EIO));
    if (!holdsRsaPublicKey(text))
        throw DatabaseError(0, "server-public-key " + path +
                                   " holds no RSA public key (-----BEGIN PUBLIC KEY-----)");
}
