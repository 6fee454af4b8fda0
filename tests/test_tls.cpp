// A login over TLS with the server's certificate checked against the authority that the
// option files name: a real server with a certificate made by the test's own authority, and
// the client library's non-blocking calls carrying the TLS handshake and every statement.
#include "error_box_text.h"
#include "expected_statements.h"
#include "maintenance_fixture.h"
#include "optimize_pass.h"
#include "result_row.h"
#include "row_visitor.h"
#include "scoped_home.h"
#include "tls_certificates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Whose certificate the server shows, and which authority the option files name.
enum class Certificates {
    ForThisHost,      // made for 127.0.0.1 and localhost
    ForLocalhostOnly, // made for the name localhost, by an authority of its own: the tool
                      // connects to 127.0.0.1, and that is what the check compares
    OtherAuthority,   // only an authority, which signed neither
};

struct TlsCase {
    const char *label;
    Certificates server;    // what the server shows
    Certificates authority; // whose authority ssl-ca names
    std::string shown;      // the error box's text; empty: the pass goes through over TLS
};

void PrintTo(const TlsCase &row, std::ostream *os) {
    *os << row.label;
}

// The value column of the rows a statement answers with, the last one seen.
class LastValue : public RowVisitor {
public:
    std::string value;
    void visitRow(const ResultRow &row) override { value = row.value(1); }
};

class TlsLoginTest : public ::testing::TestWithParam<TlsCase> {
protected:
    static void SetUpTestSuite() {
        s_thisHost = std::make_unique<TlsCertificates>();
        s_localhostOnly = std::make_unique<TlsCertificates>("DNS:localhost");
        s_otherAuthority = std::make_unique<TlsCertificates>();
        s_server = std::make_unique<MariaDbServer>(
            MariaDbServer::Options{.extraArguments = serverArguments(Certificates::ForThisHost)});
        s_shown = Certificates::ForThisHost;
        s_server->start();
    }
    static void TearDownTestSuite() {
        s_server.reset();
        s_otherAuthority.reset();
        s_localhostOnly.reset();
        s_thisHost.reset();
    }

    static const TlsCertificates &certificates(Certificates which) {
        switch (which) {
        case Certificates::ForThisHost:
            return *s_thisHost;
        case Certificates::ForLocalhostOnly:
            return *s_localhostOnly;
        case Certificates::OtherAuthority:
            break;
        }
        return *s_otherAuthority;
    }
    static std::vector<std::string> serverArguments(Certificates which) {
        const TlsCertificates &shown = certificates(which);
        return {"--ssl-ca=" + shown.caCertificate().string(),
                "--ssl-cert=" + shown.serverCertificate().string(),
                "--ssl-key=" + shown.serverKey().string()};
    }

    void SetUp() override {
        ASSERT_NE(s_server, nullptr) << "the certificates or the server could not be made";
        if (GetParam().server != s_shown) {
            s_server->restartWith(serverArguments(GetParam().server));
            s_shown = GetParam().server;
        }
        s_server->freshDatabase();
        for (const char *name : {"a", "b"})
            s_server->exec(std::string("CREATE TABLE vendra.") + name + " (id INT)");
        char pattern[] = "/tmp/quarvel-tls-home-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_home = pattern;
        std::ofstream(m_home / ".my.cnf")
            << "[quarvel-tables]\npassword=" << s_server->password()
            << "\nssl-ca=" << certificates(GetParam().authority).caCertificate().string()
            << "\nssl-verify-server-cert\n";
        fs::permissions(m_home / ".my.cnf", fs::perms::owner_read | fs::perms::owner_write);
        m_scopedHome = std::make_unique<ScopedHome>(m_home);
    }
    void TearDown() override {
        m_scopedHome.reset();
        fs::remove_all(m_home);
    }

    static std::unique_ptr<TlsCertificates> s_thisHost;
    static std::unique_ptr<TlsCertificates> s_localhostOnly;
    static std::unique_ptr<TlsCertificates> s_otherAuthority;
    static std::unique_ptr<MariaDbServer> s_server;
    static Certificates s_shown; // the certificates the server runs with
    fs::path m_home;
    std::unique_ptr<ScopedHome> m_scopedHome;
};

std::unique_ptr<TlsCertificates> TlsLoginTest::s_thisHost;
std::unique_ptr<TlsCertificates> TlsLoginTest::s_localhostOnly;
std::unique_ptr<TlsCertificates> TlsLoginTest::s_otherAuthority;
std::unique_ptr<MariaDbServer> TlsLoginTest::s_server;
Certificates TlsLoginTest::s_shown = Certificates::ForThisHost;

TEST_P(TlsLoginTest, PassGoesThroughOnlyWithACertificateForThisHostFromTheNamedAuthority) {
    const TlsCase &row = GetParam();
    ConnectionSettings settings = ConnectionSettings::design();
    settings.port = s_server->port();
    MaintenanceComponents db(settings);
    RecordingProgress progress;

    std::string shown;
    try {
        optimizeAllTables(db.qryM, db.qryMTables_in_vendra, db.qryEu, progress);
    } catch (const std::exception &error) {
        shown = errorBoxText(error.what());
    }

    EXPECT_EQ(shown, row.shown);
    if (!row.shown.empty()) {
        EXPECT_EQ(s_server->clientConnects(), 0) << "a login went through";
        return;
    }
    EXPECT_EQ(s_server->clientStatements(), listingThen(optimizeStatements({"a", "b"})));
    EXPECT_EQ(progress.calls.back(), "progress 2");
    // The session the pass ran in is encrypted, as the server sees it.
    TUniQuery status;
    status.Connection = &db.UniConnection1;
    status.SQL.Add("SHOW SESSION STATUS LIKE 'Ssl_cipher'");
    LastValue cipher;
    status.Execute(cipher);
    EXPECT_NE(cipher.value, "");
    EXPECT_EQ(s_server->clientConnects(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsLoginTest,
    ::testing::Values(TlsCase{"signed_by_the_named_authority", Certificates::ForThisHost,
                              Certificates::ForThisHost, ""},
                      TlsCase{"signed_by_another_authority", Certificates::ForThisHost,
                              Certificates::OtherAuthority,
                              "TLS/SSL error: self-signed certificate in certificate chain."},
                      TlsCase{"made_for_localhost_only", Certificates::ForLocalhostOnly,
                              Certificates::ForLocalhostOnly,
                              "TLS/SSL error: Validation of SSL server certificate failed."}),
    [](const auto &row) { return std::string(row.param.label); });

} // namespace
