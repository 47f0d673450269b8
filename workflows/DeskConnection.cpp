#include "DeskConnection.h"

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

} // namespace selvo::workflows
