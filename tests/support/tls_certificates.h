#pragma once

#include <filesystem>
#include <string>

// A certificate authority of its own and a server certificate it signed for `serverNames`
// (subjectAltName entries), as PEM files in a temporary directory removed with the object.
// Throws std::runtime_error when openssl cannot make them.
class TlsCertificates {
public:
    explicit TlsCertificates(const std::string &serverNames = "IP:127.0.0.1, DNS:localhost");
    ~TlsCertificates();
    TlsCertificates(const TlsCertificates &) = delete;
    TlsCertificates &operator=(const TlsCertificates &) = delete;

    std::filesystem::path caCertificate() const { return m_dir / "ca.pem"; }
    std::filesystem::path serverCertificate() const { return m_dir / "server.pem"; }
    std::filesystem::path serverKey() const { return m_dir / "server-key.pem"; }

private:
    std::filesystem::path m_dir;
};
