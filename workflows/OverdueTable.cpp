#include "OverdueTable.h"

#include <array>

#include "VisitCsv.h"
#include "Windows1250.h"
#include "XlsxTable.h"

namespace selvo::workflows {

namespace {

// UTF-8: the c with caron of the document number's header, the c with acute of the title.
constexpr std::array<XlsxColumn, 5> Columns = {{
    {"Kartica", 10},
    {"Gost", 28},
    {"Broj li\xC4\x8D"
     "ne karte",
     17},
    {"Od", 18},
    {"Sati", 8},
}};

std::string Utf8(const std::string& ansi)
{
    std::string text;
    data::AppendWindows1250AsUtf8(ansi, text);
    return text;
}

} // namespace

const std::string_view OverdueTitle = "Nevra\xC4\x87"
                                      "ene kartice";

std::vector<std::string_view> OverdueHeaders()
{
    std::vector<std::string_view> headers;
    for (const XlsxColumn& column : Columns) {
        headers.push_back(column.Header);
    }
    return headers;
}

std::vector<std::string> OverdueCells(const OverdueGuest& guest)
{
    return {Utf8(guest.Visit.Card), Utf8(guest.Visit.Guest), Utf8(guest.Visit.RegCode), guest.Visit.Start.ToString(),
            std::to_string(guest.Hours)};
}

namespace {

// The header line and a line a visit, each field written by `field` and followed by `separator` but the last.
template <typename Field>
std::string Lines(const std::vector<OverdueGuest>& overdue, char separator, std::string_view end, std::string text,
                  Field field)
{
    const auto line = [&](const auto& fields) {
        bool first = true;
        for (const auto& each : fields) {
            if (!first) {
                text.push_back(separator);
            }
            first = false;
            field(std::string_view(each), text);
        }
        text += end;
    };
    line(OverdueHeaders());
    for (const OverdueGuest& guest : overdue) {
        line(OverdueCells(guest));
    }
    return text;
}

} // namespace

std::string OverdueText(const std::vector<OverdueGuest>& overdue)
{
    if (overdue.empty()) {
        return {};
    }
    return Lines(overdue, '\t', "\n", {}, [](std::string_view field, std::string& text) {
        // A tab or a line break in a name would split the line.
        for (const char c : field) {
            text.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
        }
    });
}

std::string OverdueCsv(const std::vector<OverdueGuest>& overdue)
{
    return Lines(overdue, ';', "\r\n", "\xEF\xBB\xBF", AppendCsvField);
}

void WriteOverdueXlsx(const std::vector<OverdueGuest>& overdue, const std::string& path)
{
    XlsxTable table(path, "Nevracene kartice", Columns);
    table.SetTitle(std::string(OverdueTitle));
    for (const OverdueGuest& guest : overdue) {
        const std::vector<std::string> cells = OverdueCells(guest);
        const std::array<XlsxCell, 5> row = {cells[0], cells[1], cells[2], guest.Visit.Start, cells[4]};
        table.AppendRow(row);
    }
    table.Close();
}

} // namespace selvo::workflows
