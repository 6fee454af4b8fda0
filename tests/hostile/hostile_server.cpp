// A MySQL-protocol server that greets a client and then misbehaves, for the tests of what
// our client hands over to whoever listens on the server's port. One connection at a time;
// the scenario comes from the command line, and everything the client sends is recorded.
//
//   hostile_server --scenario=NAME --record=FILE [--port=N] [--port-file=FILE]
//                  [--infile=PATH] [--public-key=PEM] [--private-key=PEM] [--password=PW]
//                  [--plugin=NAME] [--rows=N] [--value-mb=N]
//
// --port=0 (the default) takes any free loopback port and writes it to --port-file.
// With --private-key (the other half of --public-key), a password that comes encrypted is
// decrypted and noted; with --password as well, that password logs in, and the server then
// answers as a real one would. --plugin names the login method of the named_* scenarios.
#include "packet_link.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Options {
    std::string scenario;
    unsigned int port = 0;
    std::string portFile;
    std::string record;
    std::string infile;
    std::string publicKey;
    std::string privateKey;
    std::string password;
    std::string plugin;
    long rows = 100000;
    long valueMegabytes = 20;
};

constexpr std::uint32_t kCapabilities =
    0x00000001 /* LONG_PASSWORD (also: not a MariaDB server) */ | 0x00000004 /* LONG_FLAG */ |
    0x00000008 /* CONNECT_WITH_DB */ | 0x00000080 /* LOCAL_FILES */ | 0x00000200 /* PROTOCOL_41 */ |
    0x00002000 /* TRANSACTIONS */ | 0x00008000 /* SECURE_CONNECTION */ |
    0x00010000 /* MULTI_STATEMENTS */ | 0x00020000 /* MULTI_RESULTS */ |
    0x00080000 /* PLUGIN_AUTH */ | 0x00100000 /* CONNECT_ATTRS */ |
    0x00200000 /* PLUGIN_AUTH_LENENC_CLIENT_DATA */;
constexpr char kUtf8mb4GeneralCi = 45;

void int2(std::string &out, unsigned int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void int3(std::string &out, unsigned int value) {
    int2(out, value & 0xFFFF);
    out += static_cast<char>((value >> 16) & 0xFF);
}

void int4(std::string &out, std::uint32_t value) {
    int2(out, value & 0xFFFF);
    int2(out, value >> 16);
}

void lengthEncoded(std::string &out, std::uint64_t value) {
    if (value < 0xFB) {
        out += static_cast<char>(value);
    } else if (value <= 0xFFFF) {
        out += '\xFC';
        int2(out, static_cast<unsigned int>(value));
    } else if (value <= 0xFFFFFF) {
        out += '\xFD';
        int3(out, static_cast<unsigned int>(value));
    } else {
        out += '\xFE';
        int4(out, static_cast<std::uint32_t>(value));
        int4(out, static_cast<std::uint32_t>(value >> 32));
    }
}

void lengthEncoded(std::string &out, std::string_view text) {
    lengthEncoded(out, text.size());
    out.append(text);
}

std::string nulTerminated(std::string_view text) {
    std::string out(text);
    out += '\0';
    return out;
}

std::string randomScramble() {
    std::random_device device;
    std::uniform_int_distribution<int> printable(0x21, 0x7E);
    std::string scramble;
    for (int i = 0; i < 20; ++i)
        scramble += static_cast<char>(printable(device));
    return scramble;
}

std::string greeting(std::string_view plugin, std::string_view scramble) {
    std::string p;
    p += '\x0A';
    p += nulTerminated("8.0.36-hostile");
    int4(p, 7);
    p.append(scramble.substr(0, 8));
    p += '\0';
    int2(p, kCapabilities & 0xFFFF);
    p += kUtf8mb4GeneralCi;
    int2(p, 0x0002); // autocommit
    int2(p, kCapabilities >> 16);
    p += static_cast<char>(scramble.size() + 1);
    p.append(10, '\0');
    p.append(scramble.substr(8));
    p += '\0';
    p += nulTerminated(plugin);
    return p;
}

std::string ok() {
    return std::string("\x00\x00\x00\x02\x00\x00\x00", 7);
}

std::string eof() {
    return std::string("\xFE\x00\x00\x02\x00", 5);
}

// The end of a result that another result follows (SERVER_MORE_RESULTS_EXISTS).
std::string eofMoreResults() {
    return std::string("\xFE\x00\x00\x0A\x00", 5);
}

std::string err(unsigned int code, std::string_view state, std::string_view message) {
    std::string p = "\xFF";
    int2(p, code);
    p += '#';
    p.append(state);
    p.append(message);
    return p;
}

std::string columnDefinition(std::string_view name) {
    std::string p;
    lengthEncoded(p, "def");
    lengthEncoded(p, "vendra");
    lengthEncoded(p, "TABLE_NAMES");
    lengthEncoded(p, "TABLE_NAMES");
    lengthEncoded(p, name);
    lengthEncoded(p, "TABLE_NAME");
    p += '\x0C';
    int2(p, static_cast<unsigned char>(kUtf8mb4GeneralCi));
    int4(p, 256);
    p += '\xFD';     // VAR_STRING
    int2(p, 0x0001); // NOT NULL
    p += '\0';
    p.append(2, '\0');
    return p;
}

std::string row(const std::vector<const std::string *> &values) {
    std::string p;
    for (const auto *value : values) {
        if (value)
            lengthEncoded(p, *value);
        else
            p += '\xFB';
    }
    return p;
}

// The listing's header: one column, named as the server would name it unless told otherwise.
bool listingHeader(PacketLink &link, std::string_view column = "Tables_in_vendra") {
    std::string count;
    lengthEncoded(count, 1);
    return link.write(count) && link.write(columnDefinition(column)) && link.write(eof());
}

bool listing(PacketLink &link, const std::vector<std::string> &names,
             std::string_view column = "Tables_in_vendra") {
    if (!listingHeader(link, column))
        return false;
    for (const auto &name : names)
        if (!link.write(row({&name})))
            return false;
    return link.write(eof());
}

// A LOAD DATA LOCAL request: the client should answer with one empty packet and nothing of
// the file.
bool requestFile(PacketLink &link, const Options &options) {
    if (!link.write("\xFB" + options.infile))
        return false;
    std::size_t bytes = 0;
    for (;;) {
        const auto packet = link.read("infile", 10000);
        if (!packet)
            return false;
        if (packet->empty())
            break;
        bytes += packet->size();
    }
    link.event("infile-bytes " + std::to_string(bytes));
    return link.write(ok());
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// The password a client encrypted with the public key (RSA with OAEP padding, the password
// and its NUL XORed with the scramble), undone with the private key through the openssl
// program; nullopt when the key cannot undo it.
std::optional<std::string> decryptedPassword(const Options &options, const std::string &cipher,
                                             const std::string &scramble) {
    if (options.privateKey.empty())
        return std::nullopt;
    const std::string cipherFile = options.record + ".cipher";
    const std::string plainFile = options.record + ".plain";
    std::ofstream(cipherFile, std::ios::binary) << cipher;
    std::remove(plainFile.c_str());
    const std::string command = "openssl pkeyutl -decrypt -inkey '" + options.privateKey +
                                "' -pkeyopt rsa_padding_mode:oaep -in '" + cipherFile + "' -out '" +
                                plainFile + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    std::string plain = readFile(plainFile);
    std::remove(cipherFile.c_str());
    std::remove(plainFile.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>(plain[i] ^ scramble[i % scramble.size()]);
    if (!plain.empty() && plain.back() == '\0')
        plain.pop_back();
    return plain;
}

// The rest of a login that sends the password encrypted with the server's public key: a
// request for the key (`keyRequest`) is answered with --public-key, the encrypted password
// is recorded and, when it is --password, accepted. True once the client is logged in.
bool receiveEncryptedPassword(PacketLink &link, const Options &options, const std::string &scramble,
                              std::string_view keyRequest) {
    for (int round = 0; round < 4; ++round) {
        const auto packet = link.read("auth", 10000);
        if (!packet)
            return false;
        if (*packet == keyRequest) {
            link.event("public-key-requested");
            if (!link.write("\x01" + readFile(options.publicKey)))
                return false;
            continue;
        }
        link.event("auth-data " + std::to_string(packet->size()));
        if (const auto password = decryptedPassword(options, *packet, scramble)) {
            link.event("password-decrypted");
            if (!options.password.empty() && *password == options.password) {
                link.event("password-accepted");
                return link.write(ok());
            }
        }
        break;
    }
    link.write(err(1045, "28000", "Access denied for user 'root'@'localhost'"));
    return false;
}

// caching_sha2_password's full authentication on a link without TLS: the server offers its
// own public key, and a willing client sends the password encrypted with it.
bool demandFullAuthentication(PacketLink &link, const Options &options,
                              const std::string &scramble) {
    if (!link.write(std::string("\x01\x04", 2)))
        return false;
    return receiveEncryptedPassword(link, options, scramble, "\x02");
}

// sha256_password on a link without TLS: the client asks for the key with a 1, or sends the
// password encrypted with the one it has.
bool sha256Authentication(PacketLink &link, const Options &options, const std::string &scramble) {
    if (!link.write(nulTerminated("\xFE"
                                  "sha256_password") +
                    nulTerminated(scramble)))
        return false;
    return receiveEncryptedPassword(link, options, scramble, "\x01");
}

// After a switch the client either closes the link (refusal) or answers; what it answers
// is recorded, and the login is refused anyway.
void switchPlugin(PacketLink &link, const std::string &request) {
    if (!link.write(request))
        return;
    if (const auto packet = link.read("auth", 10000))
        link.event("auth-data " + std::to_string(packet->size()));
    link.write(err(1045, "28000", "Access denied for user 'root'@'localhost'"));
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// Answers the listing as the scenario says; false once the link is to be dropped.
bool answerListing(PacketLink &link, const Options &options) {
    const std::string &s = options.scenario;
    if (s == "infile_listing")
        return requestFile(link, options);
    if (s == "malformed_column") {
        std::string count;
        lengthEncoded(count, 1);
        std::string broken;
        lengthEncoded(broken, "def");
        broken += "\xFC\xFF\xFF"
                  "vendra"; // a schema name far longer than the packet
        return link.write(count) && link.write(broken) && link.write(eof()) && link.write(eof());
    }
    if (s == "huge_column_count") {
        // A column count no result can have; the client must not try to make room for it.
        std::string count;
        lengthEncoded(count, std::uint64_t{1} << 40);
        return link.write(count) && link.write(columnDefinition("Tables_in_vendra")) &&
               link.write(eof()) && link.write(eof());
    }
    if (s == "malformed_row") {
        // The value claims 32767 bytes; the packet carries three.
        return listingHeader(link) &&
               link.write(std::string("\xFC\xFF\x7F"
                                      "abc",
                                      6)) &&
               link.write(eof());
    }
    if (s == "truncated_row") {
        if (!listingHeader(link))
            return false;
        std::string packet;
        int3(packet, 50);
        packet += static_cast<char>(link.sequence());
        packet += "\x05t1234";
        link.writeRaw(packet);
        return false;
    }
    if (s == "stall_mid_listing") {
        // Half a result, then silence for a while, then the link drops. The client has no
        // read timeout of its own, so only the drop ends its wait.
        const std::string name = "t1";
        if (!listingHeader(link) || !link.write(row({&name})))
            return false;
        link.read("stalled", 1000);
        return false;
    }
    if (s == "close_mid_listing") {
        if (!listingHeader(link))
            return false;
        for (const std::string name : {"t1", "t2", "t3"})
            if (!link.write(row({&name})))
                return false;
        return false;
    }
    // The longest name a server lists is a legacy one: "#mysql50#" and 64 characters.
    if (s == "name_74")
        return listing(link, {"t1", std::string(74, 'a')});
    if (s == "name_1000")
        return listing(link, {"t1", std::string(1000, 'a')});
    if (s == "name_74_multibyte") {
        std::string name;
        for (int i = 0; i < 74; ++i)
            name += "\xC3\xA9";
        return listing(link, {name});
    }
    if (s == "name_73_multibyte") {
        std::string name;
        for (int i = 0; i < 73; ++i)
            name += "\xF0\x9F\x98\x80";
        return listing(link, {name});
    }
    if (s == "null_name") {
        const std::string first = "t1";
        return listingHeader(link) && link.write(row({&first})) && link.write(row({nullptr})) &&
               link.write(eof());
    }
    if (s == "wrong_column")
        return listing(link, {"t1"}, "Tables_in_other");
    if (s == "huge_listing") {
        if (!listingHeader(link))
            return false;
        char name[65];
        for (long i = 0; i < options.rows; ++i) {
            std::snprintf(name, sizeof name, "t%063ld", i);
            const std::string value = name;
            if (!link.write(row({&value})))
                return false;
        }
        return link.write(eof());
    }
    if (s == "wire_names")
        return listing(link, {"t1", "a`b", "тест", "注文"});
    if (s == "more_results_listing") {
        // The listing, then a second result in the same answer: a client that reads only
        // the first finds the rest waiting when it sends its next statement.
        if (!listingHeader(link))
            return false;
        for (const std::string name : {"t1", "t2", "t3"})
            if (!link.write(row({&name})))
                return false;
        const std::string extra = "x";
        return link.write(eofMoreResults()) && listingHeader(link, "Extra") &&
               link.write(row({&extra})) && link.write(eof());
    }
    if (s == "huge_value")
        return listing(
            link, {"t1", std::string(static_cast<std::size_t>(options.valueMegabytes) << 20, 'x')});
    return listing(link, {"t1", "t2", "t3"});
}

bool answerStatement(PacketLink &link, const Options &options, int connection, int statement) {
    const std::string &s = options.scenario;
    if (s == "infile_statement" && statement == 1)
        return requestFile(link, options);
    if (s == "malformed_statement_row" && connection == 1 && statement == 1) {
        // A one-column answer whose row claims more bytes than it carries.
        std::string count;
        lengthEncoded(count, 1);
        return link.write(count) && link.write(columnDefinition("Msg_text")) && link.write(eof()) &&
               link.write(std::string("\xFC\xFF\x7F"
                                      "abc",
                                      6)) &&
               link.write(eof());
    }
    if (s == "long_message") {
        // OPTIMIZE TABLE's answer for a table that failed, its message a mebibyte of words
        // with accented letters among them.
        std::string count;
        lengthEncoded(count, 4);
        const std::string table = "vendra.t" + std::to_string(statement);
        const std::string op = "optimize";
        const std::string type = "error";
        std::string text;
        while (text.size() < (std::size_t{1} << 20))
            text += "falha na tabela, conexão perdida ";
        return link.write(count) && link.write(columnDefinition("Table")) &&
               link.write(columnDefinition("Op")) && link.write(columnDefinition("Msg_type")) &&
               link.write(columnDefinition("Msg_text")) && link.write(eof()) &&
               link.write(row({&table, &op, &type, &text})) && link.write(eof());
    }
    if (s == "close_mid_statement" && connection == 1 && statement == 1) {
        // OPTIMIZE TABLE's four columns are announced, then the link drops.
        std::string count;
        lengthEncoded(count, 4);
        link.write(count);
        link.write(columnDefinition("Table"));
        return false;
    }
    return link.write(ok());
}

void commands(PacketLink &link, const Options &options, int connection) {
    int statements = 0;
    for (;;) {
        const auto packet = link.read("command", 120000);
        if (!packet || packet->empty() || (*packet)[0] == '\x01') // gone, or COM_QUIT
            return;
        if ((*packet)[0] != '\x03') {
            if (!link.write(ok()))
                return;
            continue;
        }
        const std::string_view query = std::string_view(*packet).substr(1);
        // The client's session setup belongs to its login: it is no statement of the pass.
        if (startsWithIgnoringCase(query, "set session ")) {
            if (!link.write(ok()))
                return;
            continue;
        }
        const bool keep = startsWithIgnoringCase(query, "show tables")
                              ? answerListing(link, options)
                              : answerStatement(link, options, connection, ++statements);
        if (!keep)
            return;
    }
}

void serve(PacketLink &link, const Options &options, int connection) {
    const std::string &s = options.scenario;
    if (s == "garbage_greeting") {
        link.writeRaw("HTTP/1.1 400 Bad Request\r\n\r\n");
        return;
    }
    if (s == "truncated_greeting") {
        std::string packet;
        int3(packet, 80);
        packet += '\0';
        packet += "\x0A"
                  "8.0";
        link.writeRaw(packet);
        return;
    }
    if (s == "silent") {
        link.read("silent", 120000);
        return;
    }

    const std::string scramble = randomScramble();
    const bool sha2Greeting = s == "caching_sha2_greeting";
    const std::string greetingPlugin = sha2Greeting            ? "caching_sha2_password"
                                       : s == "named_greeting" ? options.plugin
                                                               : "mysql_native_password";
    if (!link.write(greeting(greetingPlugin, scramble)))
        return;
    if (!link.read("handshake"))
        return;

    if (sha2Greeting) {
        if (demandFullAuthentication(link, options, scramble))
            commands(link, options, connection);
        return;
    }
    if (s == "named_greeting") {
        // Whatever a client answers for a method it does not know: recorded, and refused.
        if (const auto packet = link.read("auth", 10000))
            link.event("auth-data " + std::to_string(packet->size()));
        link.write(err(1045, "28000", "Access denied for user 'root'@'localhost'"));
        return;
    }
    if (s == "named_switch")
        return switchPlugin(link, nulTerminated("\xFE" + options.plugin) + nulTerminated(scramble));
    if (s == "caching_sha2_switch") {
        if (!link.write(nulTerminated("\xFE"
                                      "caching_sha2_password") +
                        nulTerminated(scramble)))
            return;
        if (!link.read("auth", 10000))
            return;
        if (demandFullAuthentication(link, options, scramble))
            commands(link, options, connection);
        return;
    }
    if (s == "clear_password_switch")
        return switchPlugin(link, nulTerminated("\xFE"
                                                "mysql_clear_password"));
    if (s == "dialog_switch")
        return switchPlugin(link, nulTerminated("\xFE"
                                                "dialog") +
                                      "\x04Password: ");
    if (s == "old_password_switch")
        return switchPlugin(link, "\xFE");
    if (s == "sha256_switch") {
        if (sha256Authentication(link, options, scramble))
            commands(link, options, connection);
        return;
    }
    if (s == "empty_plugin_switch")
        return switchPlugin(link, std::string("\xFE\0", 2) + nulTerminated(scramble));

    // Whatever the client sent, it is in.
    if (!link.write(ok()))
        return;
    commands(link, options, connection);
}

bool parse(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&](std::string_view name) -> const char * {
            return arg.rfind(name, 0) == 0 ? argv[i] + name.size() : nullptr;
        };
        if (const char *v = value("--scenario="))
            options.scenario = v;
        else if (const char *p = value("--port="))
            options.port = static_cast<unsigned int>(std::stoul(p));
        else if (const char *f = value("--port-file="))
            options.portFile = f;
        else if (const char *r = value("--record="))
            options.record = r;
        else if (const char *in = value("--infile="))
            options.infile = in;
        else if (const char *k = value("--public-key="))
            options.publicKey = k;
        else if (const char *pk = value("--private-key="))
            options.privateKey = pk;
        else if (const char *pw = value("--password="))
            options.password = pw;
        else if (const char *pl = value("--plugin="))
            options.plugin = pl;
        else if (const char *n = value("--rows="))
            options.rows = std::stol(n);
        else if (const char *mb = value("--value-mb="))
            options.valueMegabytes = std::stol(mb);
        else
            return false;
    }
    return !options.scenario.empty() && !options.record.empty();
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --scenario=NAME --record=FILE [--port=N] [--port-file=FILE] "
                     "[--infile=PATH] [--public-key=PEM] [--private-key=PEM] "
                     "[--password=PW] [--plugin=NAME] [--rows=N] [--value-mb=N]\n",
                     argv[0]);
        return 2;
    }
    std::FILE *record = std::fopen(options.record.c_str(), "a");
    if (!record) {
        std::perror(options.record.c_str());
        return 1;
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(options.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0) {
        std::perror("listen");
        return 1;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    if (!options.portFile.empty()) {
        // Written whole, then renamed, so a reader never sees half a number.
        const std::string temporary = options.portFile + ".tmp";
        std::ofstream(temporary) << ntohs(address.sin_port) << '\n';
        std::rename(temporary.c_str(), options.portFile.c_str());
    }

    for (int connection = 1;; ++connection) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            std::perror("accept");
            return 1;
        }
        PacketLink link(client, record);
        link.event("connect " + std::to_string(connection));
        serve(link, options, connection);
        link.event("end " + std::to_string(connection));
    }
}
