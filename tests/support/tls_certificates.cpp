/*
 * Makes the certificates by running the openssl program three times: a self-signed authority, a
 * key with a signing request for the server, and the server certificate signed by that authority.
 * Everything, the log and the intermediate files included, lies in one temporary directory that
 * goes as a whole.
 */
#include "tls_certificates.h"

#include "child_process.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <sys/wait.h>

namespace fs = std::filesystem;

TlsCertificates::TlsCertificates(const std::string &serverNames) {
    std::string pattern = (fs::temp_directory_path() / "quarvel-tls-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer, and the
    // pattern afterwards holds the real path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory: " + pattern);
    m_dir = pattern;
    const std::string openssl = ChildProcess::findProgram({"openssl"});
    const std::string log = (m_dir / "openssl.log").string();
    // Takes a wait status apart: a program ended by a signal counts as failed, just like one with
    // a non-zero exit code.
    const auto succeeded = [&](const std::vector<std::string> &argv) {
        const int status = ChildProcess::runToEnd(argv, log);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    const std::string caKey = (m_dir / "ca-key.pem").string();
    const std::string request = (m_dir / "server.csr").string();
    const std::string extensions = (m_dir / "server.ext").string();
    // What a TLS client checks of a server's certificate: the name it asked for, the use.
    std::ofstream(extensions) << "subjectAltName = " << serverNames << "\n"
                              << "basicConstraints = critical, CA:FALSE\n"
                                 "keyUsage = critical, digitalSignature, keyEncipherment\n"
                                 "extendedKeyUsage = serverAuth\n";
    // The && chain stops at the first failure, and each step reads files that earlier ones wrote,
    // so the order matters. -nodes leaves the keys unencrypted, so that no passphrase is needed.
    const bool made =
        !openssl.empty() &&
        succeeded({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=Quarvel Tables test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                   "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout", caKey, "-out",
                   caCertificate().string()}) &&
        succeeded({openssl, "req", "-newkey", "rsa:2048", "-nodes", "-subj",
                   "/CN=Quarvel Tables test server", "-keyout", serverKey().string(), "-out",
                   request}) &&
        succeeded({openssl, "x509", "-req", "-in", request, "-CA", caCertificate().string(),
                   "-CAkey", caKey, "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out",
                   serverCertificate().string()});
    // The destructor does not run for an object whose constructor throws, so the directory is
    // removed here.
    if (!made) {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
        throw std::runtime_error("openssl could not make the test's certificates (scripts/deps "
                                 "test installs it)");
    }
}

TlsCertificates::~TlsCertificates() {
    // With an error_code, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
}
