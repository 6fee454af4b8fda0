/*
 * Stores, reads back and deletes one generic credential under a fixed target name. The three
 * commands share that name and the credential type, which together select the entry, so each works
 * on what an earlier run left behind. Text is UTF-8 on the probe's side and UTF-16 on Windows'
 * side, and the two helpers convert at that border.
 */
#include "credential.h"

#include <windows.h>

#include <wincred.h>

#include <cstdio>
#include <string>

namespace {

constexpr const wchar_t *kTarget = L"Quarvel Tables";

// UTF-8 never gives more UTF-16 units than it has bytes, so the byte count is enough room: "é" is
// 2 bytes and 1 unit. Empty or failed conversions give an empty string.
std::wstring wide(const std::string &text) {
    std::wstring out(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           out.data(), static_cast<int>(out.size()));
    out.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return out;
}

std::string utf8(const wchar_t *text, std::size_t length) {
    std::string out(length * 4, '\0');
    const int written = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(),
                                            static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return out;
}

} // namespace

int writeCredential(const std::string &user, const std::string &password) {
    std::wstring target = kTarget;
    std::wstring userName = wide(user);
    std::wstring blob = wide(password);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = userName.data();
    // The size is in bytes, not characters: an 8-letter password gives 16.
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0)) {
        std::fprintf(stderr, "CredWriteW failed: error %lu\n", GetLastError());
        return 1;
    }
    std::puts("written");
    return 0;
}

int readCredential() {
    PCREDENTIALW found = nullptr;
    if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &found)) {
        std::fprintf(stderr, "none (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("user %s\n", found->UserName ? utf8(found->UserName, wcslen(found->UserName)).c_str()
                                             : "");
    std::printf("persist %lu\n", found->Persist);
    // The blob carries its length and no terminator, so the text is bounded by the byte size
    // halved.
    std::printf("password %s\n",
                utf8(reinterpret_cast<const wchar_t *>(found->CredentialBlob),
                     found->CredentialBlobSize / sizeof(wchar_t))
                    .c_str());
    CredFree(found);
    return 0;
}

int deleteCredential() {
    // A missing credential counts as deleted, so a cleanup can run twice.
    if (!CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND) {
        std::fprintf(stderr, "CredDeleteW failed: error %lu\n", GetLastError());
        return 1;
    }
    std::puts("deleted");
    return 0;
}
