#pragma once

#include <string>

#include "Roster.h"

namespace selvo::workflows {

// The roster as one table for programs and spreadsheets: a row for every guest on site, then one for every
// employee holding a spare card, in the roster's order. Columns "Vrsta" ("gost" or "zaposleni"), "Kartica",
// "Prezime i ime", "Broj lične karte", "Od" (the visit's start) and "Opis" (the note's first line); an
// employee's last three are empty.

// The roster as a CSV file, in the visit log's CSV form (VisitCsv.h): UTF-8 with a byte-order mark, ';',
// CR LF, RFC 4180 quoting, the formula guard, times as "yyyy-mm-dd hh:mm:ss".
std::string RosterCsv(const Roster& roster);

// The roster as an .xlsx workbook at `path`, one sheet "Lica na lokaciji" with the cell types of the
// visit log's workbook (VisitXlsx.h). Throws XlsxError.
void WriteRosterXlsx(const Roster& roster, const std::string& path);

} // namespace selvo::workflows
