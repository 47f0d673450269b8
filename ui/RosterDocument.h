#pragma once

#include <QString>

#include "Roster.h"

class QPagedPaintDevice;

namespace selvo::ui {

// The page the roster is laid out for: A4 portrait with 15 mm margins.
void SetRosterPage(QPagedPaintDevice& device);

// "dd.MM.yyyy. HH:mm:ss", as the roster states the moment it was read.
QString RosterMomentText(const data::DateTime& moment);

// Paints the roster on the device's pages, from its first page on: the title, the moment it was read and
// the computer's name, the guests, the employees with a spare card, the totals; each page numbered
// "Strana i od n", and a table that goes on over a page break starts the next page with its header row.
// Long texts wrap within their column. Returns the number of pages. UI thread only.
int PaintRoster(const workflows::Roster& roster, const QString& hostName, QPagedPaintDevice& device);

} // namespace selvo::ui
