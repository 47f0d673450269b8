#pragma once

#include <vector>

#include <QString>

#include "DateTime.h"
#include "ListFile.h"
#include "OverdueGuests.h"

namespace selvo::documents {

// The overdue guest cards as a file (OverdueTable.h), a PrivateFile (ListFile.h): mode 0600, whole or not
// at all. By the name's extension (any letter case): ".csv" a CSV, ".xlsx" a workbook, any other a PDF of
// A4 pages with the moment it was read, this computer's name and the bottom line's count. Throws
// ListFileError.
void WriteOverdueFile(const std::vector<workflows::OverdueGuest>& overdue, const data::DateTime& readAt,
                      const QString& hostName, const QString& fileName);

} // namespace selvo::documents
