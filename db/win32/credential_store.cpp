#include "credential_store.h"

#include "memory_wipe.h"

#include <memory>
#include <string_view>

#include <windows.h>

#include <wincred.h>

namespace {

// What Control Panel's "Add a generic credential" and `cmdkey /generic:"Quarvel Tables"` name
// the credential.
constexpr const wchar_t *kTarget = L"Quarvel Tables";

// The user name as the credential holds it; the Credential Manager compares names without case.
bool sameUser(const wchar_t *stored, const std::string &user) {
    if (!stored)
        return false;
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, user.data(),
                                             static_cast<int>(user.size()), nullptr, 0);
    if (length <= 0 && !user.empty())
        return false;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, user.data(), static_cast<int>(user.size()),
                          wide.data(), length);
    return ::CompareStringOrdinal(stored, -1, wide.c_str(), -1, TRUE) == CSTR_EQUAL;
}

} // namespace

// CredReadW reads the user's own vault in this process, without a prompt, and answers at once:
// no wait to hand over.
std::optional<SecretText> storedPassword(const std::string &user, ServerWait *) {
    PCREDENTIALW found = nullptr;
    if (!::CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &found))
        return std::nullopt;
    const auto release = [](PCREDENTIALW credential) {
        // The blob is ours to wipe before the system frees it.
        if (credential->CredentialBlob)
            wipeMemory(credential->CredentialBlob, credential->CredentialBlobSize);
        ::CredFree(credential);
    };
    const std::unique_ptr<CREDENTIALW, decltype(release)> owned(found, release);
    if (!sameUser(found->UserName, user))
        return std::nullopt;

    // Both Control Panel and cmdkey store the password as UTF-16 without a terminator; a
    // program that stored one with it is read the same.
    std::wstring_view text(reinterpret_cast<const wchar_t *>(found->CredentialBlob),
                           found->CredentialBlobSize / sizeof(wchar_t));
    if (!text.empty() && text.back() == L'\0')
        text.remove_suffix(1);
    if (text.empty())
        return SecretText();
    const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0, nullptr,
                                             nullptr);
    if (length <= 0)
        return std::nullopt;
    const auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(length));
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          buffer.get(), length, nullptr, nullptr);
    SecretText password(std::string_view(buffer.get(), static_cast<std::size_t>(length)));
    wipeMemory(buffer.get(), static_cast<std::size_t>(length));
    return password;
}
