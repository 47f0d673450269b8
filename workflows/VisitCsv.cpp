/*
 * Writes the visit log as CSV text. VisitCsvHeader gives the byte-order mark and the header row
 * once; each AppendVisitCsvRecord call then appends one visit's eight fields in the header's
 * order, with ';' between them and CR LF after the record. Text fields are converted from
 * Windows-1250 to UTF-8 in a per-thread buffer before AppendCsvField adds their guard and quoting.
 * Times go through DateTime::ToString.
 */
#include "VisitCsv.h"

#include "Windows1250.h"

namespace selvo::workflows {

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view RecordEnd = "\r\n";

void AppendAnsiField(std::string_view bytes, std::string& out)
{
    // One buffer for every field of a million-row file.
    thread_local std::string utf8;
    // Clearing keeps the buffer's capacity, so later fields reuse it rather than allocate again.
    utf8.clear();
    data::AppendWindows1250AsUtf8(bytes, utf8);
    AppendCsvField(utf8, out);
}

void AppendMoment(const std::optional<data::DateTime>& moment, std::string_view none, std::string& out)
{
    AppendCsvField(moment ? moment->ToString() : std::string(none), out);
}

} // namespace

void AppendCsvField(std::string_view field, std::string& out)
{
    // The guard goes inside the quotes when both apply: "=a;b" is written as "'=a;b" wrapped in
    // '"', and "-5" as '-5.
    const bool guarded = !field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos;
    const bool quoted = field.find_first_of(";\"\r\n") != std::string_view::npos;
    if (quoted) {
        out.push_back('"');
    }
    if (guarded) {
        out.push_back('\'');
    }
    for (const char c : field) {
        // Doubling is enough here only because any field holding '"' is also in the quoted set
        // above.
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    if (quoted) {
        out.push_back('"');
    }
}

std::string VisitCsvHeader()
{
    std::string header(ByteOrderMark);
    bool first = true;
    for (const std::string_view name : VisitFileHeaders) {
        if (!first) {
            header.push_back(';');
        }
        AppendCsvField(name, header);
        first = false;
    }
    header += RecordEnd;
    return header;
}

void AppendVisitCsvRecord(const Visit& visit, std::string& out)
{
    AppendAnsiField(visit.Card, out);
    out.push_back(';');
    AppendAnsiField(visit.LastName, out);
    out.push_back(';');
    AppendAnsiField(visit.FirstName, out);
    out.push_back(';');
    AppendAnsiField(visit.PersonalId, out);
    out.push_back(';');
    AppendAnsiField(visit.RegCode, out);
    out.push_back(';');
    AppendMoment(visit.Start, "", out);
    out.push_back(';');
    // A visit without an end shows OnSiteText, while one without a start leaves its field empty.
    AppendMoment(visit.End, OnSiteText, out);
    out.push_back(';');
    AppendAnsiField(visit.Description, out);
    out += RecordEnd;
}

} // namespace selvo::workflows
