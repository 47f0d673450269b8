#pragma once

#include <QString>

#include "ListFile.h"
#include "Roster.h"

namespace selvo::documents {

// Writes the roster as a PDF file of A4 pages, a PrivateFile (ListFile.h): mode 0600, and the name always
// holds a whole roster, the earlier one until the new one is done. Throws ListFileError ("cannot write
// FILE: reason").
void WriteRosterPdf(const workflows::Roster& roster, const QString& hostName, const QString& fileName);

// Writes the roster as a table for other programs (RosterTable.h), a PrivateFile like the PDF: an .xlsx
// workbook when the name ends in ".xlsx" (any letter case), else a CSV. Throws ListFileError.
void WriteRosterTable(const workflows::Roster& roster, const QString& fileName);

} // namespace selvo::documents
