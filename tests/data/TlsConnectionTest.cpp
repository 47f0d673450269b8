// TLS to the database against real servers: the fixture's TLS server (require_secure_transport, the
// certificates made with openssl when it started), the plain server, and a private one whose
// certificate names another host.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mysql.h>

#include "ConnectionTls.h"
#include "DatabaseError.h"
#include "PrivateServer.h"
#include "SessionRelay.h"
#include "TavrinReserveGuestDM.h"
#include "TestServer.h"

namespace selvo::data::test {
namespace {

using selvo::test::PrivateServer;
using selvo::test::ServerAddress;
using selvo::test::TestDatabase;
using ::testing::HasSubstr;

// The cipher of the connection's session as the server sees it; empty for clear text.
std::string SessionCipher(TZConnection& connection)
{
    MysqlResult result = connection.Select("SHOW SESSION STATUS LIKE 'Ssl_cipher'");
    MYSQL_ROW row = mysql_fetch_row(result.get());
    return row != nullptr && row[1] != nullptr ? row[1] : "";
}

// The failure text of connecting, or "connected".
std::string ConnectFailure(TZConnection& connection)
{
    try {
        connection.Connect();
    } catch (const DatabaseError& error) {
        return error.what();
    }
    return "connected";
}

struct TlsCase
{
    const char* Name;
    const char* Mode;
    const char* Ca;   // a file of the server's certificate folder, or a path from "/"
    const char* Cert; // the client certificate's name (its key is NAME-key.pem), "" for none
    const char* Key;  // only where the key is not NAME-key.pem
    bool X509User;
    const char* Failure; // nullptr: connects, encrypted
};

const TlsCase TlsCases[] = {
    {"VerifyIdentityWithTheSiteCa", "VERIFY_IDENTITY", "ca.pem", "", nullptr, false, nullptr},
    {"VerifyCaWithTheSiteCa", "VERIFY_CA", "ca.pem", "", nullptr, false, nullptr},
    {"ModeInAnyLetterCase", "verify_Identity", "ca.pem", "", nullptr, false, nullptr},
    {"RequiredWithoutCa", "REQUIRED", "", "", nullptr, false, nullptr},
    {"RequiredChecksNoCertificateSoAForeignCaIsNotUsed", "required", "foreign-ca.pem", "", nullptr, false, nullptr},
    {"ForeignCaFailsVerifyIdentity", "VERIFY_IDENTITY", "foreign-ca.pem", "", nullptr, false,
     "SQL Error: TLS/SSL error: self-signed certificate in certificate chain"},
    {"ForeignCaFailsVerifyCa", "VERIFY_CA", "foreign-ca.pem", "", nullptr, false,
     "SQL Error: TLS/SSL error: self-signed certificate in certificate chain"},
    {"NoModeFailsAgainstAServerRequiringTls", "", "ca.pem", "", nullptr, false, "SQL Error: Access denied"},
    {"DisabledFailsAgainstAServerRequiringTls", "DISABLED", "ca.pem", "", nullptr, false, "SQL Error: Access denied"},
    {"ClientCertificateWhereTheUserRequiresX509", "VERIFY_IDENTITY", "ca.pem", "client", nullptr, true, nullptr},
    {"NoClientCertificateWhereTheUserRequiresX509", "VERIFY_IDENTITY", "ca.pem", "", nullptr, true,
     "SQL Error: Access denied"},
    {"MissingCaFile", "VERIFY_IDENTITY", "/nonexistent/ca.pem", "", nullptr, false,
     "SslCa /nonexistent/ca.pem: No such file or directory"},
    {"MissingKeyFile", "REQUIRED", "", "client", "/nonexistent/client-key.pem", true,
     "SslKey /nonexistent/client-key.pem: No such file or directory"},
    {"FolderAsCaFile", "VERIFY_CA", "/", "", nullptr, false, "SslCa /: Is a directory"},
    {"UnknownMode", "PREFERRED", "ca.pem", "", nullptr, false,
     "SslMode PREFERRED is unknown: DISABLED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY"},
    {"CheckingModeWithoutCa", "VERIFY_CA", "", "", nullptr, false,
     "SslMode VERIFY_CA needs SslCa, the CA that signed the server's certificate"},
    {"CertificateWithoutKey", "REQUIRED", "", "client", "", true, "SslCert needs SslKey, the key of that certificate"},
};

struct CaseName
{
    std::string operator()(const testing::TestParamInfo<TlsCase>& info) const { return info.param.Name; }
};

class TlsConnection : public testing::TestWithParam<TlsCase>
{
protected:
    TlsConnection() : Db(selvo::test::TlsTestServer(), TestDatabase::UniqueName()) { Db.Configure(Dm.ZConnection); }

    std::string File(const std::string& name) const
    {
        return name.empty() || name.front() == '/' ? name : Db.Server().Certificates + "/" + name;
    }

    TestDatabase Db;
    TTavrinReserveGuestDM Dm;
};

TEST_P(TlsConnection, ConnectsEncryptedOrFailsWithTheReason)
{
    const TlsCase& c = GetParam();
    TZConnection& connection = Dm.ZConnection;
    connection.Tls.Mode = c.Mode;
    connection.Tls.Ca = File(c.Ca);
    if (*c.Cert != '\0') {
        connection.Tls.Cert = File(std::string(c.Cert) + ".pem");
        connection.Tls.Key = c.Key != nullptr ? c.Key : File(std::string(c.Cert) + "-key.pem");
    }
    if (c.X509User) {
        connection.User = Db.Server().X509User;
    }

    const std::string failure = ConnectFailure(connection);

    if (c.Failure == nullptr) {
        ASSERT_EQ(failure, "connected");
        EXPECT_THAT(SessionCipher(connection), ::testing::Not(::testing::IsEmpty()));
    } else {
        EXPECT_THAT(failure, ::testing::StartsWith(c.Failure));
        EXPECT_EQ(failure.find('\n'), std::string::npos);
        EXPECT_FALSE(connection.Connected());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TlsConnection, testing::ValuesIn(TlsCases), CaseName());

// Both TLS switches are set in every mode, read back from the handle as the library holds them, so that
// a library whose defaults differ (Connector/C 3.4 checks certificates unless told not to) gives each
// mode the same meaning.
TEST(TlsOptions, EveryModeSetsEnforceAndNameCheckExplicitly)
{
    const std::string ca = ::testing::TempDir() + "tls-options-ca.pem";
    std::ofstream(ca) << "-----BEGIN CERTIFICATE-----\n";
    struct Case
    {
        const char* Mode;
        my_bool Enforce;
        my_bool VerifyName;
    };
    const Case cases[] = {
        {"", 0, 0}, {"DISABLED", 0, 0}, {"REQUIRED", 1, 0}, {"VERIFY_CA", 1, 0}, {"VERIFY_IDENTITY", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        for (const my_bool libraryDefault : {my_bool{0}, my_bool{1}}) {
            MYSQL* handle = mysql_init(nullptr);
            ASSERT_NE(handle, nullptr);
            // Whatever the library would have done by itself.
            mysql_optionsv(handle, MYSQL_OPT_SSL_ENFORCE, &libraryDefault);
            mysql_optionsv(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &libraryDefault);
            ApplyTls(handle, ConnectionTls{c.Mode, ca, "", ""});
            my_bool enforce = 2;
            my_bool verifyName = 2;
            EXPECT_EQ(mysql_get_optionv(handle, MYSQL_OPT_SSL_ENFORCE, &enforce), 0);
            EXPECT_EQ(mysql_get_optionv(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verifyName), 0);
            EXPECT_EQ(enforce, c.Enforce);
            EXPECT_EQ(verifyName, c.VerifyName);
            mysql_close(handle);
        }
    }
    std::remove(ca.c_str());
}

class TlsSession : public testing::Test
{
protected:
    TlsSession() : Db(selvo::test::TlsTestServer(), TestDatabase::UniqueName())
    {
        Db.Configure(Dm.ZConnection);
        Dm.ZConnection.Tls = {"VERIFY_IDENTITY", Db.Server().Certificates + "/ca.pem", "", ""};
    }

    TestDatabase Db;
    TTavrinReserveGuestDM Dm;
};

// The reconnection after a lost session opens the new one with the same TLS settings.
TEST_F(TlsSession, ANewSessionAfterALostOneIsEncryptedToo)
{
    Dm.ZConnection.Connect();
    const unsigned long first = Dm.ZConnection.ThreadId();
    ASSERT_FALSE(SessionCipher(Dm.ZConnection).empty());

    Db.KillConnection(first);

    EXPECT_FALSE(SessionCipher(Dm.ZConnection).empty());
    EXPECT_NE(Dm.ZConnection.ThreadId(), first);
}

// Only SslCa is trusted, never the system's store: a certificate that chains to a CA the system trusts
// (here through OpenSSL's SSL_CERT_FILE) but not to SslCa fails both checking modes.
TEST_F(TlsSession, OnlySslCaIsTrustedNotTheSystemsCertificates)
{
    ASSERT_EQ(::setenv("SSL_CERT_FILE", (Db.Server().Certificates + "/ca.pem").c_str(), 1), 0);
    for (const char* mode : {"VERIFY_CA", "VERIFY_IDENTITY"}) {
        SCOPED_TRACE(mode);
        TTavrinReserveGuestDM dm;
        Db.Configure(dm.ZConnection);
        dm.ZConnection.Tls = {mode, Db.Server().Certificates + "/foreign-ca.pem", "", ""};
        EXPECT_EQ(ConnectFailure(dm.ZConnection),
                  "SQL Error: TLS/SSL error: self-signed certificate in certificate chain");
    }
    ::unsetenv("SSL_CERT_FILE");
}

// The plain server offers no TLS. Connector/C would go on in clear text after the login; the connection
// closes such a session before any statement, and with VERIFY_IDENTITY the library refuses before the login.
TEST(TlsWithoutServerTls, NoModeFallsBackToClearText)
{
    TestDatabase db;
    struct Case
    {
        const char* Mode;
        const char* Failure;
    };
    const Case cases[] = {
        {"REQUIRED", "SslMode REQUIRED: the server offers no TLS; the session was closed after the login"},
        {"VERIFY_CA", "SslMode VERIFY_CA: the server offers no TLS; the session was closed after the login"},
        {"VERIFY_IDENTITY", "SQL Error: TLS/SSL error: SSL is required, but the server does not support it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        TTavrinReserveGuestDM dm;
        db.Configure(dm.ZConnection);
        // Any CA: the plain server shows no certificate.
        dm.ZConnection.Tls = {c.Mode, selvo::test::TlsTestServer().Certificates + "/ca.pem", "", ""};
        EXPECT_EQ(ConnectFailure(dm.ZConnection), c.Failure);
        EXPECT_FALSE(dm.ZConnection.Connected());
    }
    // The sessions the desk opened in this database: logged in (all but VERIFY_IDENTITY's), no statement.
    const std::string sessions = "SELECT thread_id FROM mysql.general_log WHERE command_type = 'Connect' AND "
                                 "argument LIKE '% on " +
                                 db.Name() + " %'";
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM (" + sessions + ") s"), "2");
    EXPECT_EQ(
        db.Scalar(
            "SELECT COUNT(*) FROM mysql.general_log WHERE command_type NOT IN ('Connect', 'Quit') AND thread_id IN (" +
            sessions + ")"),
        "0");
}

// A login that hands the password over (PAM asks for it through the dialog plugin) answered by whatever is
// at the other end: without the name check that may be a machine in between that offers no TLS. REQUIRED
// and VERIFY_CA refuse it, so the password never crosses; DISABLED sends it as it always has, which shows
// the server really asks for it.
TEST(TlsWithoutServerTls, NoModeGivesThePasswordToALoginThatAsksForIt)
{
    TestDatabase db;
    if (db.Scalar("SELECT COUNT(*) FROM information_schema.PLUGINS WHERE PLUGIN_NAME = 'pam'") == "0") {
        db.Exec("INSTALL SONAME 'auth_pam'");
    }
    const std::string user = "pam_" + db.Name();
    db.Exec("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED VIA pam USING 'selvo-none'");
    const std::string password = "pam-word-5Xq1";
    struct Case
    {
        const char* Mode;
        const char* Failure;
        bool PasswordCrosses;
    };
    const Case cases[] = {
        {"REQUIRED",
         "SslMode REQUIRED: the server asked for a login that would give it the password; refused (only "
         "VERIFY_IDENTITY allows such logins)",
         false},
        {"VERIFY_CA",
         "SslMode VERIFY_CA: the server asked for a login that would give it the password; refused (only "
         "VERIFY_IDENTITY allows such logins)",
         false},
        {"DISABLED", "SQL Error: Access denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        selvo::test::SessionRelay relay(db.Server().Port);
        TTavrinReserveGuestDM dm;
        db.Configure(dm.ZConnection);
        dm.ZConnection.Port = relay.Port();
        dm.ZConnection.User = user;
        dm.ZConnection.Password = password;
        dm.ZConnection.Tls = {c.Mode, selvo::test::TlsTestServer().Certificates + "/ca.pem", "", ""};
        EXPECT_THAT(ConnectFailure(dm.ZConnection), ::testing::StartsWith(c.Failure));
        EXPECT_EQ(relay.Passed().find(password) != std::string::npos, c.PasswordCrosses);
    }
    db.Exec("DROP USER '" + user + "'@'127.0.0.1'");
}

// A certificate signed by the site's CA for another host: VERIFY_CA checks only the chain, so it connects;
// VERIFY_IDENTITY also checks the name and refuses.
TEST(TlsOtherName, VerifyIdentityRefusesACertificateForAnotherNameThatVerifyCaAccepts)
{
    PrivateServer server(PrivateServer::Tls::OtherName);
    TestDatabase db(server.Address(), TestDatabase::UniqueName());
    const std::string ca = server.Address().Certificates + "/ca.pem";

    TTavrinReserveGuestDM identity;
    db.Configure(identity.ZConnection);
    identity.ZConnection.Tls = {"VERIFY_IDENTITY", ca, "", ""};
    EXPECT_EQ(ConnectFailure(identity.ZConnection),
              "SQL Error: TLS/SSL error: Validation of SSL server certificate failed");

    TTavrinReserveGuestDM chain;
    db.Configure(chain.ZConnection);
    chain.ZConnection.Tls = {"VERIFY_CA", ca, "", ""};
    ASSERT_EQ(ConnectFailure(chain.ZConnection), "connected");
    EXPECT_FALSE(SessionCipher(chain.ZConnection).empty());
}

} // namespace
} // namespace selvo::data::test
