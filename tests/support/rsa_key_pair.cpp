/*
 * Makes a 2048-bit RSA key pair in a temporary directory by running openssl twice, first for the
 * private key and then for the public key taken from it, and deletes the directory on destruction.
 */
#include "rsa_key_pair.h"

#include "child_process.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include <sys/wait.h>

namespace fs = std::filesystem;

RsaKeyPair::RsaKeyPair() {
    std::string pattern = (fs::temp_directory_path() / "quarvel-keys-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory: " + pattern);
    m_dir = pattern;
    const std::string openssl = ChildProcess::findProgram({"openssl"});
    const std::string log = (m_dir / "openssl.log").string();
    const auto succeeded = [&](const std::vector<std::string> &argv) {
        const int status = ChildProcess::runToEnd(argv, log);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    // The tests stop at the first failure, so nothing is run when openssl was not found, and the
    // second command runs only once the private key is written.
    if (openssl.empty() ||
        !succeeded({openssl, "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                    "-out", privateKey().string()}) ||
        !succeeded({openssl, "pkey", "-in", privateKey().string(), "-pubout", "-out",
                    publicKey().string()})) {
        std::error_code ignored;
        // The destructor does not run after a throw here.
        fs::remove_all(m_dir, ignored);
        throw std::runtime_error("openssl could not make an RSA key (scripts/deps test "
                                 "installs it)");
    }
}

RsaKeyPair::~RsaKeyPair() {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
}
