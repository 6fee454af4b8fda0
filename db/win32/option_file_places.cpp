#include "option_file_places.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace fs = std::filesystem;

namespace {

// The variable's value; nullopt when it is not set or set to the empty string.
std::optional<std::wstring> setVariable(const wchar_t *name) {
    std::wstring value(64, L'\0');
    for (;;) {
        const DWORD length =
            ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0)
            return std::nullopt;
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        // Too small: `length` is the size the value needs, its terminator included.
        value.resize(length);
    }
}

// A folder name from one of the Get...DirectoryW calls; nullopt when the call fails.
template <typename Query> std::optional<fs::path> systemFolder(Query query) {
    wchar_t folder[MAX_PATH + 1];
    const UINT length = query(folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return std::nullopt;
    return fs::path(std::wstring(folder, length));
}

std::optional<fs::path> programFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return std::nullopt;
        if (length < name.size()) {
            name.resize(length);
            return fs::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
}

std::optional<fs::path> roamingAppData() {
    PWSTR folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
    const std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(folder, &::CoTaskMemFree);
    if (FAILED(result) || !folder || !*folder)
        return std::nullopt;
    return fs::path(folder);
}

bool sameSid(PSID sid, WELL_KNOWN_SID_TYPE known) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return ::CreateWellKnownSid(known, nullptr, buffer, &size) && ::EqualSid(sid, buffer);
}

// NT SERVICE\TrustedInstaller, which owns the system's own files.
bool isTrustedInstaller(PSID sid) {
    static const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID trusted = nullptr;
    if (!::AllocateAndInitializeSid(const_cast<SID_IDENTIFIER_AUTHORITY *>(&nt), 6, 80, 956008885,
                                    3418522649, 1831038044, 1853292631, 2271478464, 0, 0, &trusted))
        return false;
    const std::unique_ptr<void, decltype(&::FreeSid)> owned(trusted, &::FreeSid);
    return ::EqualSid(sid, trusted);
}

// The user the program runs as (its token's user); nullopt when the token cannot tell.
std::optional<std::vector<BYTE>> tokenUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::nullopt;
    const std::unique_ptr<void, decltype(&::CloseHandle)> owned(token, &::CloseHandle);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return std::nullopt;
    const auto *user = reinterpret_cast<const TOKEN_USER *>(buffer.data());
    const DWORD length = ::GetLengthSid(user->User.Sid);
    const auto *bytes = static_cast<const BYTE *>(user->User.Sid);
    return std::vector<BYTE>(bytes, bytes + length);
}

// An owner may always change the file's access list, and so write it: only the user's own
// files, the administrators' and the system's keep their settings the user's.
bool trustedOwner(PSID owner) {
    if (!owner || !::IsValidSid(owner))
        return false;
    if (sameSid(owner, WinBuiltinAdministratorsSid) || sameSid(owner, WinLocalSystemSid) ||
        isTrustedInstaller(owner))
        return true;
    std::optional<std::vector<BYTE>> user = tokenUser();
    return user && ::EqualSid(owner, user->data());
}

// The file's (trusted) owner, the administrators and the system may write it.
bool trustedWriter(PSID sid, PSID owner) {
    return ::EqualSid(sid, owner) || sameSid(sid, WinBuiltinAdministratorsSid) ||
           sameSid(sid, WinLocalSystemSid) || sameSid(sid, WinCreatorOwnerSid) ||
           sameSid(sid, WinCreatorOwnerRightsSid) || isTrustedInstaller(sid);
}

std::wstring wide(std::string_view text) {
    if (text.empty())
        return {};
    // Bytes that are no UTF-8 become U+FFFD, which no file of the user's is likely to be named.
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          length);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty())
        return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          length, nullptr, nullptr);
    return out;
}

} // namespace

std::vector<fs::path> defaultOptionFiles() {
    // The client's folders, in its order, each named once.
    std::vector<fs::path> folders;
    const auto add = [&folders](const std::optional<fs::path> &folder) {
        if (folder && std::ranges::find(folders, *folder) == folders.end())
            folders.push_back(*folder);
    };
    add(systemFolder(::GetSystemWindowsDirectoryW));
    add(systemFolder(::GetWindowsDirectoryW));
    add(fs::path(L"C:\\"));
    add(programFolder());
    std::optional<std::wstring> home = setVariable(L"MARIADB_HOME");
    if (!home)
        home = setVariable(L"MYSQL_HOME");
    if (home)
        add(fs::path(*home));

    std::vector<fs::path> files;
    for (const fs::path &folder : folders) {
        files.push_back(folder / L"my.ini");
        files.push_back(folder / L"my.cnf");
    }
    // The user's own settings come last and so win; their folder is the user's alone.
    if (const std::optional<fs::path> own = roamingAppData())
        files.push_back(*own / L"Quarvel Tables" / L"my.ini");
    return files;
}

std::optional<fs::path> homeFolder(std::string_view user) {
    // The Windows client knows no other user's home folder, and takes its own from HOME alone.
    if (!user.empty())
        return std::nullopt;
    const std::optional<std::wstring> home = setVariable(L"HOME");
    return home ? std::optional<fs::path>(*home) : std::nullopt;
}

std::span<const std::string_view> includedOptionFileExtensions() {
    static constexpr std::string_view extensions[] = {".ini", ".cnf"};
    return extensions;
}

bool othersMayWrite(const fs::path &file) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;

    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        // Settings whose keeper cannot be told are nobody's to trust.
        return true;
    const std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
    // No list at all lets everyone do everything.
    if (!dacl || !trustedOwner(owner))
        return true;

    constexpr ACCESS_MASK writing =
        FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void *entry = nullptr;
        if (!::GetAce(dacl, index, &entry))
            continue;
        const auto *header = static_cast<const ACE_HEADER *>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto *allowed = static_cast<const ACCESS_ALLOWED_ACE *>(entry);
        if ((allowed->Mask & writing) == 0)
            continue;
        auto *sid = const_cast<DWORD *>(&allowed->SidStart);
        if (!trustedWriter(sid, owner))
            return true;
    }
    return false;
}

fs::path pathFromUtf8(std::string_view name) {
    return fs::path(wide(name));
}

std::string utf8Path(const fs::path &path) {
    return narrow(path.native());
}
