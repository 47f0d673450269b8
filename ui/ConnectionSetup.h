#pragma once

#include <QString>

#include "ConnectionSettings.h"
#include "TZConnection.h"

namespace selvo::ui {

// Points a connection at the settings: host, port, database, login and TLS. UI thread, at start-up.
void ApplyConnectionSettings(const ConnectionSettings& settings, data::TZConnection& connection);

// A failure's own text (Windows-1250 bytes from the database or the settings) on one line.
QString OneLine(const char* text);

// Writes why the database could not be reached to standard error, as one line naming the program, so
// the journal of the desktop session keeps the reason that the start-up message does not show.
void ReportConnectionFailure(const char* reason);

} // namespace selvo::ui
