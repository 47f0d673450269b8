/*
 * Writes the visit log to an .xlsx workbook through XlsxTable, using the CSV's header names and a
 * width for each column. Each Append converts the six text fields into UTF-8 member buffers. It
 * then passes one row of eight cells in header order: the texts as views into those buffers, and
 * Start and End as date-time cells or fallback text. Close writes the file.
 */
#include "VisitXlsx.h"

#include <array>

#include "VisitCsv.h"
#include "Windows1250.h"

namespace selvo::workflows {

namespace {

// Widths in characters: a header, or a typical value where that is longer ("01.03.2026. 08:05").
constexpr std::array<double, 8> Widths = {10, 18, 14, 15, 17, 18, 18, 40};

constexpr std::array<XlsxColumn, 8> Columns = {{
    {VisitFileHeaders[0], Widths[0]},
    {VisitFileHeaders[1], Widths[1]},
    {VisitFileHeaders[2], Widths[2]},
    {VisitFileHeaders[3], Widths[3]},
    {VisitFileHeaders[4], Widths[4]},
    {VisitFileHeaders[5], Widths[5]},
    {VisitFileHeaders[6], Widths[6]},
    {VisitFileHeaders[7], Widths[7]},
}};

// A missing Start becomes an empty text, which AppendRow skips; a missing End becomes OnSiteText.
XlsxCell MomentCell(const std::optional<data::DateTime>& moment, std::string_view none)
{
    if (moment) {
        return *moment;
    }
    return none;
}

} // namespace

VisitXlsx::VisitXlsx(const std::string& path, std::uint32_t sheetRows) : m_table(path, "Posete", Columns, sheetRows)
{
    m_table.SetTitle("Posete");
}

void VisitXlsx::Append(const Visit& visit)
{
    // The cells below view into m_texts, which must stay unchanged until AppendRow returns.
    const std::string* const ansi[6] = {&visit.Card,       &visit.LastName, &visit.FirstName,
                                        &visit.PersonalId, &visit.RegCode,  &visit.Description};
    for (int i = 0; i < 6; ++i) {
        m_texts[i].clear();
        data::AppendWindows1250AsUtf8(*ansi[i], m_texts[i]);
    }
    const std::array<XlsxCell, 8> cells = {
        m_texts[0],
        m_texts[1],
        m_texts[2],
        m_texts[3],
        m_texts[4],
        MomentCell(visit.Start, {}),
        MomentCell(visit.End, OnSiteText),
        m_texts[5],
    };
    m_table.AppendRow(cells);
}

} // namespace selvo::workflows
