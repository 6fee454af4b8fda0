#pragma once

#include <string>

// The copy of the server's RSA public key that `server-public-key` names in the option files.
// The login methods that send the password encrypt it with this key and, as long as the key
// is set, never ask whoever answers on the port for one.
class PinnedKey {
public:
    // Throws DatabaseError naming `path` when the file cannot be read or holds no RSA public
    // key in PEM form ("-----BEGIN PUBLIC KEY-----", as the client library reads it, with LF
    // or CRLF line ends), so that the login stops before anything is sent.
    static void check(const std::string &path);
};
