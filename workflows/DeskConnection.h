#pragma once

#include "ConnectionSettings.h"
#include "TZConnection.h"

namespace selvo::workflows {

// Points a connection at the settings: host, port, database, login and TLS. The window's start-up and the
// list commands both connect this way.
void ApplyConnectionSettings(const ConnectionSettings& settings, data::TZConnection& connection);

} // namespace selvo::workflows
