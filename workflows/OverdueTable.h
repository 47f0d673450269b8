#pragma once

#include <string>
#include <vector>

#include "OverdueGuests.h"

namespace selvo::workflows {

// The overdue visits as one table, oldest first: columns "Kartica", "Gost", "Broj lične karte", "Od" (the
// visit's start) and "Sati" (whole hours out).

// As text for a terminal or a mail: a header line and a line a visit, the fields separated by a tab, UTF-8,
// LF; empty when no visit is overdue.
std::string OverdueText(const std::vector<OverdueGuest>& overdue);

// As a CSV file in the visit log's CSV form (VisitCsv.h): UTF-8 with a byte-order mark, ';', CR LF.
std::string OverdueCsv(const std::vector<OverdueGuest>& overdue);

// As an .xlsx workbook at `path`, one sheet "Nevracene kartice" (the visit log's cell types). Throws
// XlsxError.
void WriteOverdueXlsx(const std::vector<OverdueGuest>& overdue, const std::string& path);

// The table's title and column headers (UTF-8), for the printed list.
extern const std::string_view OverdueTitle;
std::vector<std::string_view> OverdueHeaders();
// A visit's cells (UTF-8): card, guest, document number, start ("yyyy-mm-dd hh:mm:ss"), hours.
std::vector<std::string> OverdueCells(const OverdueGuest& guest);

} // namespace selvo::workflows
