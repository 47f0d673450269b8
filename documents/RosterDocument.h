#pragma once

#include <optional>

#include <QString>

#include "Roster.h"

class QPagedPaintDevice;

namespace selvo::documents {

// "dd.MM.yyyy. HH:mm:ss", as the roster states the moment it was read.
QString RosterMomentText(const data::DateTime& moment);
// "dd.MM.yyyy. HH:mm", the start of a visit; empty for none.
QString MinuteText(const std::optional<data::DateTime>& moment);
// "dd.MM.yyyy.", a day.
QString DateText(const data::DateTime& day);

// Paints the roster as a table document (TableDocument.h) on the device's pages: the title, the moment
// it was read and the computer's name, the guests, the employees with a spare card, the totals.
// Returns the number of pages. UI thread only.
int PaintRoster(const workflows::Roster& roster, const QString& hostName, QPagedPaintDevice& device);

} // namespace selvo::documents
