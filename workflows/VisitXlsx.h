#pragma once

#include <cstdint>
#include <string>

#include "VisitLog.h"
#include "XlsxTable.h"

namespace selvo::workflows {

// The visit log as an .xlsx workbook for a spreadsheet, in the CSV's columns (VisitCsv.h): the card, the
// names, the JMBG, the identity card number and the note as text cells, so that leading zeros stay and
// nothing is taken for a number or a formula; the start and the end as date-time cells, the end of a visit
// still open as "na lokaciji". Sheets "Posete", "Posete 2", ... of `sheetRows` rows each (XlsxTable).
// Failures throw XlsxError. One thread.
class VisitXlsx final
{
public:
    explicit VisitXlsx(const std::string& path, std::uint32_t sheetRows = XlsxSheetRows);

    void Append(const Visit& visit);
    // Writes the workbook to the path.
    void Close() { m_table.Close(); }
    int Sheets() const { return m_table.Sheets(); }
    std::uint64_t PeakTemporaryBytes() const { return m_table.PeakTemporaryBytes(); }

private:
    XlsxTable m_table;
    std::string m_texts[6]; // the visit's texts as UTF-8, kept for every row
};

} // namespace selvo::workflows
