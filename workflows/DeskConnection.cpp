/*
 * Copies the desk's connection settings onto a connection, and reads back from an open connection
 * which installation it serves in the form the outstanding list records.
 */
#include "DeskConnection.h"

#include "TField.h"
#include "TZQuery.h"
#include "Windows1250.h"

namespace selvo::workflows {

void ApplyConnectionSettings(const ConnectionSettings& settings, data::TZConnection& connection)
{
    connection.HostName = settings.HostName;
    connection.Database = settings.DatabaseName;
    connection.Port = settings.Port;
    connection.User = settings.UserName;
    connection.Password = settings.Password;
    connection.Tls = {settings.SslMode, settings.SslCa, settings.SslCert, settings.SslKey};
}

PendingInstallation InstallationOf(data::TZConnection& connection)
{
    PendingInstallation installation;
    // The host name is held as Windows-1250 bytes and is appended to Server converted to UTF-8.
    data::AppendWindows1250AsUtf8(connection.HostName, installation.Server);
    // A port left at 0 is recorded as 3306, so that it and an explicit 3306 record the same
    // installation.
    installation.Port = connection.Port == 0 ? 3306 : connection.Port;
    data::TZQuery query(connection, "InstallationZQ", false);
    query.SetSQL("SELECT DATABASE() AS name");
    query.Open();
    // With no database selected the server reports NULL, and Database is left as it was.
    if (!query.IsEmpty() && !query.FieldByName("name").IsNull()) {
        data::AppendWindows1250AsUtf8(query.FieldByName("name").AsString(), installation.Database);
    }
    return installation;
}

} // namespace selvo::workflows
