// Asks the Windows side of db/ what it does on the system it runs on, for the native test
// of the same name that runs it under wine. Commands:
//   files                  the option files, in the order they are read, one per line
//   may-write PATH [SDDL]  1 when others may write PATH (after giving it SDDL's DACL), else 0
//   read PATH              the [client] settings PATH gives, NAME=VALUE and the file, one per line
//   owner PATH             "owner SID" of PATH as GetSecurityInfo tells it, then "user SID" of
//                          the process token
//   waits                  one line per socket wait: name, what came ready, how long it took
#include "database_error.h"
#include "option_file_places.h"
#include "option_files.h"
#include "socket_poll.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include <winsock2.h>

#include <aclapi.h>
#include <sddl.h>
#include <ws2tcpip.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// UTF-16 to UTF-8. Four bytes for each unit is more than enough, as one unit takes at most three;
// the string is then cut to the length written. For empty text the call returns 0, and the result
// is empty too.
std::string utf8(const std::wstring &text) {
    std::string bytes(text.size() * 4, '\0');
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                              static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

int files() {
    for (const std::filesystem::path &file : defaultOptionFiles())
        std::printf("%s\n", utf8(file.wstring()).c_str());
    return 0;
}

// The verdict goes to standard output with exit code 0, whichever it is; exit code 2 means the
// DACL could not be set and nothing was judged.
int mayWrite(const std::wstring &path, const wchar_t *sddl) {
    if (sddl) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                    &descriptor, nullptr)) {
            std::fprintf(stderr, "bad SDDL (%lu)\n", ::GetLastError());
            return 2;
        }
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
        // The protected flag keeps entries of the parent folder from being inherited next to the
        // given ones. dacl points into descriptor, which therefore may be freed only after this
        // call.
        const DWORD result =
            ::SetNamedSecurityInfoW(const_cast<wchar_t *>(path.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr);
        ::LocalFree(descriptor);
        if (result != ERROR_SUCCESS) {
            std::fprintf(stderr, "SetNamedSecurityInfo failed (%lu)\n", result);
            return 2;
        }
    }
    std::printf("%d\n", othersMayWrite(std::filesystem::path(path)) ? 1 : 0);
    return 0;
}

// A DatabaseError is an answer here, not a failure: its message goes to standard output and the
// exit code stays 0, so the test can compare it.
int read(const std::wstring &path) {
    try {
        const OptionFiles files({std::filesystem::path(path)}, {"client"}, "");
        // An option without a value prints as NAME=, just like one whose value is empty.
        for (const OptionFileValue &value : files.values())
            std::printf("%s=%s %s\n", value.name.c_str(), value.value.value_or("").c_str(),
                        value.file.c_str());
    } catch (const DatabaseError &error) {
        std::printf("error: %s\n", error.what());
    }
    return 0;
}

std::string sidText(PSID sid) {
    wchar_t *text = nullptr;
    // ConvertSidToStringSidW allocates the text, which is copied into a string before LocalFree
    // gives it back.
    if (!sid || !::ConvertSidToStringSidW(sid, &text))
        return "(none)";
    const std::string out = utf8(text);
    ::LocalFree(text);
    return out;
}

int owner(const std::wstring &path) {
    // READ_CONTROL is enough to read the owner and asks for no access to the contents. CreateFileW
    // opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    const HANDLE file = ::CreateFileW(path.c_str(), READ_CONTROL,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open (%lu)\n", ::GetLastError());
        return 2;
    }
    PSID sid = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD result = ::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid,
                                           nullptr, nullptr, nullptr, &descriptor);
    ::CloseHandle(file);
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "GetSecurityInfo failed (%lu)\n", result);
        return 2;
    }
    // sid points into descriptor, so it is printed before that is freed.
    std::printf("owner %s\n", sidText(sid).c_str());
    ::LocalFree(descriptor);

    HANDLE token = nullptr;
    // TokenUser fills in a TOKEN_USER and puts the SID it points to behind it in the same buffer,
    // hence the room for the longest SID and the alignment of the struct.
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) ||
        !::GetTokenInformation(token, TokenUser, buffer, size, &size)) {
        std::fprintf(stderr, "no token user (%lu)\n", ::GetLastError());
        return 2;
    }
    ::CloseHandle(token);
    std::printf("user %s\n", sidText(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid).c_str());
    return 0;
}

struct Loopback {
    SOCKET handle = INVALID_SOCKET;
    sockaddr_in address{};

    Loopback() {
        handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        ::bind(handle, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // The bind asked for port 0, which lets the system choose. Reading the address back puts
        // the chosen port into it, for clients to connect to.
        int size = sizeof address;
        ::getsockname(handle, reinterpret_cast<sockaddr *>(&address), &size);
    }
    ~Loopback() { ::closesocket(handle); }
};

// Prints the name, a letter for each event that came ready or "-" for none, and the milliseconds
// taken: "quiet - 300" is a wait that ran out after 300 ms.
void report(const char *name, SocketDescriptor socket, SocketEvents wanted,
            std::optional<milliseconds> limit) {
    const Clock::time_point start = Clock::now();
    const SocketEvents ready = pollSocket(socket, wanted, limit);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    std::printf("%s %s%s%s%s %lld\n", name, ready.read ? "r" : "", ready.write ? "w" : "",
                ready.except ? "x" : "", ready.any() ? "" : "-", static_cast<long long>(took));
}

// The inner blocks close each Loopback before WSACleanup. In the second one the order of the waits
// matters, since each depends on what the connection has carried so far.
int waits() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    {
        // A bound port that does not listen refuses, as the client's non-blocking connect
        // waits for it: writable or failed.
        const Loopback closed;
        const SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // Non-blocking, so connect returns before the refusal is known and the wait below is what
        // learns of it.
        u_long nonBlocking = 1;
        ::ioctlsocket(client, FIONBIO, &nonBlocking);
        ::connect(client, reinterpret_cast<const sockaddr *>(&closed.address),
                  sizeof closed.address);
        report("refused", static_cast<SocketDescriptor>(client), {false, true, true},
               milliseconds(5000));
        ::closesocket(client);
    }
    {
        const Loopback server;
        ::listen(server.handle, 1);
        // This blocking connect finishes through the listen backlog, before accept is called, so
        // one thread can play both ends.
        const SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ::connect(client, reinterpret_cast<const sockaddr *>(&server.address),
                  sizeof server.address);
        const SOCKET accepted = ::accept(server.handle, nullptr, nullptr);
        const auto socket = static_cast<SocketDescriptor>(client);
        // Nothing has been sent yet, so this wait should use up its whole limit.
        report("quiet", socket, {true, false, false}, milliseconds(300));
        report("look", socket, {true, false, false}, milliseconds(0));
        // Reading is asked for too, but only writing can be ready: the send buffer has room and no
        // byte has arrived.
        report("writable", socket, {true, true, false}, std::nullopt);
        ::send(accepted, "x", 1, 0);
        report("data", socket, {true, false, false}, milliseconds(5000));
        // Takes the byte out, or the next wait would find it still there and say nothing about the
        // hang-up.
        char byte = 0;
        ::recv(client, &byte, 1, 0);
        ::closesocket(accepted);
        // The other end is closed and no data is left. The end of the stream counts as readable,
        // as recv would return at once.
        report("hung-up", socket, {true, false, false}, milliseconds(5000));
        ::closesocket(client);
    }
    report("not-a-socket", static_cast<SocketDescriptor>(INVALID_SOCKET), {true, false, false},
           milliseconds(5000));
    ::WSACleanup();
    return 0;
}

} // namespace

// The wide entry point hands over the arguments as UTF-16, so paths outside ASCII arrive whole. A
// known command with the wrong number of arguments falls through to the usage text and exit code
// 2.
int wmain(int argc, wchar_t **argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"files" && argc == 2)
        return files();
    if (command == L"may-write" && (argc == 3 || argc == 4))
        return mayWrite(argv[2], argc == 4 ? argv[3] : nullptr);
    if (command == L"read" && argc == 3)
        return read(argv[2]);
    if (command == L"owner" && argc == 3)
        return owner(argv[2]);
    if (command == L"waits" && argc == 2)
        return waits();
    std::fprintf(stderr,
                 "usage: quarvel-seams files | may-write PATH [SDDL] | read PATH | owner PATH | "
                 "waits\n");
    return 2;
}
