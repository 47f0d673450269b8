#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DateTime.h"
#include "XlsxTempFiles.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace selvo::workflows {

// Why a spreadsheet file could not be made, in one line.
class XlsxError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A column of the table: its header (UTF-8) and its width in characters.
struct XlsxColumn
{
    std::string_view Header;
    double Width = 10;
};

// A cell: nothing, a text (UTF-8; always a text cell, never a number or a formula, so leading zeros stay;
// its line breaks become LF, a cell's own; one that looks like the format's escape of a character, such
// as "_x0041_", reads back as it is),
// or a moment (a date-time cell shown as "dd.mm.yyyy. hh:mm").
using XlsxCell = std::variant<std::monostate, std::string_view, data::DateTime>;

// The rows a sheet holds at most, its header included.
inline constexpr std::uint32_t XlsxSheetRows = 1048576;

// One table as an .xlsx workbook (libxlsxwriter, constant-memory mode): the rows go to the library's
// temporary files as they come, so a table of any length costs the memory of one row. The header row is
// bold and frozen, with an autofilter over the sheet's rows. A sheet takes `sheetRows` rows, its header
// included; the rows after that go on in a new sheet with the header again, named `sheetName` and its
// number ("Posete 2", "Posete 3", ...), so no row is ever dropped. The workbook is written to `path` only
// by Close(), which then reads it back as the zip it is and holds it against what was written: every
// part as long as the file it was packed from, every sheet with its rows. A table destroyed without it
// writes nothing there. Either way no temporary file is left open. The temporary files are made in
// $TMPDIR (else /tmp) and hold at most about twice the sheets' XML, the rows and then each sheet as it is
// packed. Failures throw XlsxError; a full temporary folder says "nema dovoljno mesta za privremene
// datoteke u FOLDER". One thread.
class XlsxTable final
{
public:
    XlsxTable(const std::string& path, std::string sheetName, std::span<const XlsxColumn> columns,
              std::uint32_t sheetRows = XlsxSheetRows);
    ~XlsxTable();
    XlsxTable(const XlsxTable&) = delete;
    XlsxTable& operator=(const XlsxTable&) = delete;

    // The workbook's title, in its properties.
    void SetTitle(const std::string& title);
    // A row of as many cells as there are columns.
    void AppendRow(std::span<const XlsxCell> cells);
    // Writes the workbook to the path; the table takes no rows after it.
    void Close();

    int Sheets() const { return m_sheets; }
    // The most the temporary files held at once so far, in bytes.
    std::uint64_t PeakTemporaryBytes() const { return m_files.PeakBytes(); }

private:
    void BeginSheet();
    void EndSheet();
    void Check(int error, const char* what) const;
    void CheckFiles() const;
    void CheckPacked() const;
    void Abandon();
    std::string SheetName(int number) const;
    void AssignText(std::string_view text);

    XlsxTempFiles m_files; // outlives the workbook, whose files it holds

    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr; // the sheet that takes the rows, none once written
    std::vector<lxw_worksheet*> m_allSheets;
    lxw_format* m_bold = nullptr;
    lxw_format* m_moment = nullptr;
    std::string m_sheetName;
    std::vector<XlsxColumn> m_columns;
    std::uint32_t m_sheetRows;
    std::uint32_t m_row = 0;           // the next row of the current sheet
    std::uint32_t m_filledRows = 0;    // the rows of the current sheet that hold a cell
    std::vector<std::uint32_t> m_rows; // the rows of each sheet that hold a cell, its header included
    std::string m_path;
    int m_sheets = 0;
    std::string m_title;
    std::string m_text; // the cell's text with its terminating zero, for the library
};

} // namespace selvo::workflows
