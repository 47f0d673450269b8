#pragma once

#include <string>
#include <string_view>

typedef struct st_mysql MYSQL;

namespace selvo::data {

// How a session is protected, as the MySQL and MariaDB clients name it (SslMode in the settings).
enum class SslMode
{
    Disabled,      // clear text, as before TLS could be asked for
    Required,      // TLS; the server's certificate is not checked
    VerifyCa,      // TLS; the certificate must chain to the CA file
    VerifyIdentity // as VerifyCa, and the certificate must name the host the desk connects to
};

// TLS settings of the connection, as the settings file gives them: the mode as written (empty is
// DISABLED) and PEM files as local paths (empty when not given). They are judged at each opening, so a
// wrong one is a failed connection with its reason, never clear text instead.
struct ConnectionTls
{
    std::string Mode;
    std::string Ca;   // the CA that signed the server's certificate (VERIFY_CA, VERIFY_IDENTITY)
    std::string Cert; // a client certificate and its key, for users that REQUIRE X509
    std::string Key;
};

// The mode a setting names, letter case ignored; empty is DISABLED. Throws DatabaseError naming the
// modes there are.
SslMode ParseSslMode(std::string_view text);

// Checks the settings and sets the client library's TLS options on a handle that is not yet connected.
// Throws DatabaseError, before anything is sent, for an unknown mode, a checking mode without a CA, a
// certificate without its key (or the other way round), or a file that cannot be read. REQUIRED and
// VERIFY_CA allow only logins that never send the password (mysql_native_password, ed25519): the library
// logs in before it finds that the other end offers no TLS. The TLS switch and the check of the server's
// name are set in every mode, DISABLED included, whatever the library's defaults. Returns the mode.
SslMode ApplyTls(MYSQL* handle, const ConnectionTls& tls);

// The reason a login failed when it was one that would have given the password to the other end, which
// REQUIRED and VERIFY_CA do not allow (the other end may be neither TLS nor the server); empty for any
// other failure.
std::string RefusedLoginReason(SslMode mode, unsigned code);

// After the login: throws DatabaseError when a mode other than DISABLED has a session without TLS.
// Connector/C 3.3 goes on in clear text when the server offers no TLS, unless it checks the host name
// (VERIFY_IDENTITY, where it refuses before the login); the other modes are caught here, before any
// statement is sent.
void CheckTlsSession(MYSQL* handle, SslMode mode);

} // namespace selvo::data
