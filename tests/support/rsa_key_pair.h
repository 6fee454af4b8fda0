#pragma once

#include <filesystem>

// A fresh 2048-bit RSA key pair as PEM files in a temporary directory of its own, removed
// with the object. Throws std::runtime_error when openssl cannot make it.
class RsaKeyPair {
public:
    RsaKeyPair();
    ~RsaKeyPair();
    RsaKeyPair(const RsaKeyPair &) = delete;
    RsaKeyPair &operator=(const RsaKeyPair &) = delete;

    std::filesystem::path privateKey() const { return m_dir / "private.pem"; }
    std::filesystem::path publicKey() const { return m_dir / "public.pem"; }

private:
    std::filesystem::path m_dir;
};
