/*
 * Turns a roster into one table, either as CSV text or as an .xlsx workbook. Both writers walk the
 * same rows through ForEachRow, guests first and then spare-card holders, and share the six
 * headers and widths in Columns. The database's Windows-1250 texts are turned into UTF-8 on the
 * way, so both outputs carry the same texts.
 */
#include "RosterTable.h"

#include <array>
#include <optional>

#include "VisitCsv.h"
#include "Windows1250.h"
#include "XlsxTable.h"

namespace selvo::workflows {

namespace {

// UTF-8: the identity card number's header has its c with caron.
constexpr std::array<XlsxColumn, 6> Columns = {{
    {"Vrsta", 10},
    {"Kartica", 10},
    {"Prezime i ime", 28},
    {"Broj li\xC4\x8D"
     "ne karte",
     17},
    {"Od", 18},
    {"Opis", 40},
}};
constexpr std::string_view GuestKind = "gost";
constexpr std::string_view EmployeeKind = "zaposleni";

// One row of the table: its texts as UTF-8 and the visit's start.
struct Row
{
    std::string_view Kind;
    std::array<std::string, 4> Texts; // card, name, identity card number, note
    std::optional<data::DateTime> Start;
};

// Each database text is converted into a fresh string, so a row owns UTF-8 copies and the roster
// is left unchanged.
std::string Utf8(const std::string& ansi)
{
    std::string text;
    data::AppendWindows1250AsUtf8(ansi, text);
    return text;
}

template <typename Each> void ForEachRow(const Roster& roster, Each&& each)
{
    for (const RosterGuest& guest : roster.Guests) {
        each(Row{GuestKind,
                 {Utf8(guest.Card), Utf8(guest.Name), Utf8(guest.RegCode), Utf8(guest.Description)},
                 guest.Start});
    }
    for (const RosterEmployee& employee : roster.Employees) {
        // An employee row has no identity card number, note or start, so its last three columns
        // come out empty in both outputs.
        each(Row{EmployeeKind, {Utf8(employee.Card), Utf8(employee.Name), {}, {}}, std::nullopt});
    }
}

} // namespace

std::string RosterCsv(const Roster& roster)
{
    // The byte-order mark comes first; the header row follows, each header passed through
    // AppendCsvField like any other field.
    std::string csv = "\xEF\xBB\xBF";
    for (std::size_t column = 0; column < Columns.size(); ++column) {
        if (column > 0) {
            csv.push_back(';');
        }
        AppendCsvField(Columns[column].Header, csv);
    }
    csv += "\r\n";
    ForEachRow(roster, [&csv](const Row& row) {
        AppendCsvField(row.Kind, csv);
        // The first three texts come before the start and the note after it, keeping the order of
        // the Columns headers.
        for (int i = 0; i < 3; ++i) {
            csv.push_back(';');
            AppendCsvField(row.Texts[i], csv);
        }
        csv.push_back(';');
        // A visit without a start still writes an empty field, so every row has six fields.
        AppendCsvField(row.Start ? row.Start->ToString() : std::string(), csv);
        csv.push_back(';');
        AppendCsvField(row.Texts[3], csv);
        csv += "\r\n";
    });
    return csv;
}

void WriteRosterXlsx(const Roster& roster, const std::string& path)
{
    XlsxTable table(path, "Lica na lokaciji", Columns);
    table.SetTitle("Lica na lokaciji");
    ForEachRow(roster, [&table](const Row& row) {
        // A row with no start gets a default XlsxCell in the Od column.
        const std::array<XlsxCell, 6> cells = {
            row.Kind,     row.Texts[0], row.Texts[1], row.Texts[2], row.Start ? XlsxCell(*row.Start) : XlsxCell(),
            row.Texts[3],
        };
        table.AppendRow(cells);
    });
    table.Close();
}

} // namespace selvo::workflows
