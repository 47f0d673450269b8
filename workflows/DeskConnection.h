#pragma once

#include "ConnectionSettings.h"
#include "PendingDeliveries.h"
#include "TZConnection.h"

namespace selvo::workflows {

// Points a connection at the settings: host, port, database, login and TLS. The window's start-up and the
// list commands both connect this way.
void ApplyConnectionSettings(const ConnectionSettings& settings, data::TZConnection& connection);

// The installation an open connection serves, as the outstanding list records it: the server and port
// it was opened with (port 0 as 3306) and the database's name as the server reports it (SELECT
// DATABASE(), one statement). Throws the connection's failures.
PendingInstallation InstallationOf(data::TZConnection& connection);

} // namespace selvo::workflows
