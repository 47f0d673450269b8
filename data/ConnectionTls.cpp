#include "ConnectionTls.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include <errmsg.h>
#include <mysql.h>

#include "DatabaseError.h"
#include "SqlText.h"

namespace selvo::data {

namespace {

constexpr std::array<std::pair<std::string_view, SslMode>, 4> Modes = {{
    {"DISABLED", SslMode::Disabled},
    {"REQUIRED", SslMode::Required},
    {"VERIFY_CA", SslMode::VerifyCa},
    {"VERIFY_IDENTITY", SslMode::VerifyIdentity},
}};

// The login methods that prove the password without sending it.
constexpr const char* SafeLogins = "mysql_native_password,client_ed25519";

std::string_view NameOf(SslMode mode)
{
    for (const auto& [name, value] : Modes) {
        if (value == mode) {
            return name;
        }
    }
    return {};
}

// The library would say only "No such file or directory", not which of the files.
void CheckReadable(std::string_view key, const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file || file.peek() == std::ifstream::traits_type::eof()) {
        const int error = errno;
        const std::string reason = !file ? std::strerror(error) : "empty file";
        throw DatabaseError(std::string(key) + " " + path + ": " + reason);
    }
}

} // namespace

SslMode ParseSslMode(std::string_view text)
{
    if (text.empty()) {
        return SslMode::Disabled;
    }
    for (const auto& [name, mode] : Modes) {
        if (EqualsIgnoreCase(text, name)) {
            return mode;
        }
    }
    throw DatabaseError("SslMode " + std::string(text) +
                        " is unknown: DISABLED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY");
}

SslMode ApplyTls(MYSQL* handle, const ConnectionTls& tls)
{
    const SslMode mode = ParseSslMode(tls.Mode);
    // Both switches are set in every mode, never left to the library's defaults: a newer Connector/C
    // turns TLS and the certificate check on by itself, and each mode must keep its meaning there.
    const my_bool off = 0;
    const my_bool on = 1;
    if (mode == SslMode::Disabled) {
        mysql_optionsv(handle, MYSQL_OPT_SSL_ENFORCE, &off);
        mysql_optionsv(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &off);
        return mode;
    }
    const bool checks = mode == SslMode::VerifyCa || mode == SslMode::VerifyIdentity;
    if (checks && tls.Ca.empty()) {
        throw DatabaseError("SslMode " + std::string(NameOf(mode)) +
                            " needs SslCa, the CA that signed the server's certificate");
    }
    if (tls.Cert.empty() != tls.Key.empty()) {
        throw DatabaseError(tls.Cert.empty() ? "SslKey needs SslCert, the certificate of that key"
                                             : "SslCert needs SslKey, the key of that certificate");
    }
    // REQUIRED checks nothing, so a CA given with it is not used: with a CA the library checks the chain.
    if (checks) {
        CheckReadable("SslCa", tls.Ca);
    }
    if (!tls.Cert.empty()) {
        CheckReadable("SslCert", tls.Cert);
        CheckReadable("SslKey", tls.Key);
    }

    mysql_optionsv(handle, MYSQL_OPT_SSL_ENFORCE, &on);
    if (checks) {
        // With a CA the library checks the chain in every mode; the name only when asked to.
        mysql_optionsv(handle, MYSQL_OPT_SSL_CA, tls.Ca.c_str());
    }
    const bool verifyName = mode == SslMode::VerifyIdentity;
    mysql_optionsv(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, verifyName ? &on : &off);
    if (!verifyName) {
        // Without the name check Connector/C logs in even when the other end offers no TLS, and answers
        // whatever login that end asks for: PAM's dialog, the clear-text password or a public key of its
        // choosing would hand it the password in clear. Only logins that never give the password away.
        mysql_optionsv(handle, MARIADB_OPT_RESTRICTED_AUTH, SafeLogins);
    }
    if (!tls.Cert.empty()) {
        mysql_optionsv(handle, MYSQL_OPT_SSL_CERT, tls.Cert.c_str());
        mysql_optionsv(handle, MYSQL_OPT_SSL_KEY, tls.Key.c_str());
    }
    return mode;
}

std::string RefusedLoginReason(SslMode mode, unsigned code)
{
    if (code != CR_PLUGIN_NOT_ALLOWED || mode == SslMode::Disabled || mode == SslMode::VerifyIdentity) {
        return {};
    }
    return "SslMode " + std::string(NameOf(mode)) +
           ": the server asked for a login that would give it the password; refused (only VERIFY_IDENTITY "
           "allows such logins)";
}

void CheckTlsSession(MYSQL* handle, SslMode mode)
{
    if (mode != SslMode::Disabled && mysql_get_ssl_cipher(handle) == nullptr) {
        throw DatabaseError("SslMode " + std::string(NameOf(mode)) +
                            ": the server offers no TLS; the session was closed after the login");
    }
}

} // namespace selvo::data
