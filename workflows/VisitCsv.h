#pragma once

#include <array>
#include <string>
#include <string_view>

#include "VisitLog.h"

namespace selvo::workflows {

// The visit log as a CSV file for the spreadsheets a site uses: UTF-8 with a byte-order mark, ';'
// between fields, CR LF after each record, fields quoted as RFC 4180 says (one holding ';', '"', CR or
// LF is quoted with its '"' doubled, so a note's line breaks stay inside its field), times as
// "yyyy-mm-dd hh:mm:ss". A field that begins with '=', '+', '-', '@', a tab or CR gets a leading "'":
// names are typed by whoever stands at the desk, and a spreadsheet would take such a field for a formula.

// The header row of the visit log's files, CSV and .xlsx (UTF-8): the identity card number's and the
// start's have their c with caron.
inline constexpr std::array<std::string_view, 8> VisitFileHeaders = {
    "Kartica",
    "Prezime",
    "Ime",
    "JMBG",
    "Broj li\xC4\x8D"
    "ne karte",
    "Po\xC4\x8D"
    "etak",
    "Kraj",
    "Opis",
};

// The byte-order mark and the header row.
std::string VisitCsvHeader();

// One visit's record, appended to `out`; its texts (Windows-1250 bytes) become UTF-8.
void AppendVisitCsvRecord(const Visit& visit, std::string& out);

// The field as the file holds it (already UTF-8), appended to `out` with its guard and quoting.
void AppendCsvField(std::string_view field, std::string& out);

// What the log says in "Kraj" of a visit still open.
inline constexpr std::string_view OnSiteText = "na lokaciji";

} // namespace selvo::workflows
