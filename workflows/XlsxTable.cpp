#include "XlsxTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

#include <xlsxwriter.h>
#include <xlsxwriter/third_party/zip.h>

// libxlsxwriter packs the workbook through minizip at zlib's default level, which spends most of a long
// log's time compressing hundreds of megabytes of sheet XML. Where the library takes minizip from the
// system (Debian's does), this definition comes first in the program and passes the call on at the
// fastest level: three times faster for a file about a quarter larger, read the same. Where the library
// carries minizip within itself, it is never called and the default stays.
extern "C" int zipOpenNewFileInZip4_64(zipFile file, const char* filename, const zip_fileinfo* zipfi,
                                       const void* extrafield_local, uInt size_extrafield_local,
                                       const void* extrafield_global, uInt size_extrafield_global, const char* comment,
                                       int method, int level, int raw, int windowBits, int memLevel, int strategy,
                                       const char* password, uLong crcForCrypting, uLong versionMadeBy, uLong flagBase,
                                       int zip64)
{
    using Open = decltype(&zipOpenNewFileInZip4_64);
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "zipOpenNewFileInZip4_64"));
    if (next == nullptr) {
        return ZIP_INTERNALERROR;
    }
    return next(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
                size_extrafield_global, comment, method, level == Z_DEFAULT_COMPRESSION ? Z_BEST_SPEED : level, raw,
                windowBits, memLevel, strategy, password, crcForCrypting, versionMadeBy, flagBase, zip64);
}

namespace selvo::workflows {

namespace {

// libxlsxwriter tells of a failure it meets on standard error besides its error code. That would be a
// second line after the command's own one, so its words are taken while it runs, and its reason
// ("System error = ...") becomes ours. The program writes its files from one thread at a time.
template <typename Step> std::string LibraryWords(Step&& step)
{
    char* words = nullptr;
    std::size_t size = 0;
    FILE* capture = open_memstream(&words, &size);
    FILE* const saved = stderr;
    if (capture != nullptr) {
        stderr = capture;
    }
    step();
    std::string said;
    if (capture != nullptr) {
        stderr = saved;
        std::fclose(capture);
        said.assign(words, size);
    }
    std::free(words);
    return said;
}

std::string Reason(const std::string& said, const char* fallback)
{
    constexpr std::string_view Marker = "System error = ";
    const std::size_t at = said.find(Marker);
    if (at != std::string::npos) {
        std::string reason = said.substr(at + Marker.size());
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '.')) {
            reason.pop_back();
        }
        if (!reason.empty()) {
            return reason;
        }
    }
    return fallback;
}

} // namespace

void XlsxTable::AssignText(std::string_view text)
{
    // A line break in a cell is LF alone; a spreadsheet shows a CR as a character of its own.
    m_text.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            m_text.push_back(text[i]);
        } else if (i + 1 == text.size() || text[i + 1] != '\n') {
            m_text.push_back('\n');
        }
    }
}

XlsxTable::XlsxTable(const std::string& path, std::string sheetName, std::span<const XlsxColumn> columns,
                     std::uint32_t sheetRows)
    : m_sheetName(std::move(sheetName)), m_columns(columns.begin(), columns.end()), m_sheetRows(sheetRows)
{
    if (m_columns.empty() || m_sheetRows < 2) {
        throw XlsxError("a table needs a column and room for a row under its header");
    }
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    const std::string said = LibraryWords([&] { m_book = workbook_new_opt(path.c_str(), &options); });
    if (m_book == nullptr) {
        throw XlsxError(Reason(said, "the workbook cannot be made"));
    }
    m_bold = workbook_add_format(m_book);
    format_set_bold(m_bold);
    m_moment = workbook_add_format(m_book);
    format_set_num_format(m_moment, "dd.mm.yyyy. hh:mm");
    BeginSheet();
}

XlsxTable::~XlsxTable()
{
    if (m_book != nullptr) {
        // Frees the workbook and its temporary files without writing the file.
        lxw_workbook_free(m_book);
    }
}

void XlsxTable::Check(int error, const char* what) const
{
    if (error != LXW_NO_ERROR) {
        throw XlsxError(std::string(what) + ": " + lxw_strerror(static_cast<lxw_error>(error)));
    }
}

void XlsxTable::SetTitle(const std::string& title)
{
    m_title = title;
    lxw_doc_properties properties = {};
    properties.title = m_title.data();
    Check(workbook_set_properties(m_book, &properties), "the workbook's properties");
}

void XlsxTable::BeginSheet()
{
    ++m_sheets;
    const std::string name = m_sheets == 1 ? m_sheetName : m_sheetName + " " + std::to_string(m_sheets);
    const std::string said = LibraryWords([&] { m_sheet = workbook_add_worksheet(m_book, name.c_str()); });
    if (m_sheet == nullptr) {
        throw XlsxError(Reason(said, "a sheet cannot be added"));
    }
    m_allSheets.push_back(m_sheet);
    for (std::size_t column = 0; column < m_columns.size(); ++column) {
        const auto at = static_cast<lxw_col_t>(column);
        Check(worksheet_set_column(m_sheet, at, at, m_columns[column].Width, nullptr), "a column's width");
        m_text.assign(m_columns[column].Header);
        Check(worksheet_write_string(m_sheet, 0, at, m_text.c_str(), m_bold), "the header row");
    }
    worksheet_freeze_panes(m_sheet, 1, 0);
    m_row = 1;
}

void XlsxTable::EndSheet()
{
    Check(worksheet_autofilter(m_sheet, 0, 0, m_row - 1, static_cast<lxw_col_t>(m_columns.size() - 1)),
          "the autofilter");
}

void XlsxTable::AppendRow(std::span<const XlsxCell> cells)
{
    if (m_sheet == nullptr) {
        throw XlsxError("the workbook is already written");
    }
    if (m_row == m_sheetRows) {
        EndSheet();
        BeginSheet();
    }
    const std::size_t count = std::min(cells.size(), m_columns.size());
    for (std::size_t column = 0; column < count; ++column) {
        const auto at = static_cast<lxw_col_t>(column);
        if (const auto* text = std::get_if<std::string_view>(&cells[column])) {
            if (text->empty()) {
                continue;
            }
            AssignText(*text);
            Check(worksheet_write_string(m_sheet, m_row, at, m_text.c_str(), nullptr), "a text cell");
        } else if (const auto* moment = std::get_if<data::DateTime>(&cells[column])) {
            // A spreadsheet's dates begin with 1900: an earlier one stays readable as text.
            if (moment->Year < 1900) {
                m_text = moment->ToString();
                Check(worksheet_write_string(m_sheet, m_row, at, m_text.c_str(), nullptr), "a text cell");
                continue;
            }
            lxw_datetime value = {moment->Year, moment->Month,  moment->Day,
                                  moment->Hour, moment->Minute, static_cast<double>(moment->Second)};
            Check(worksheet_write_datetime(m_sheet, m_row, at, &value, m_moment), "a date-time cell");
        }
    }
    ++m_row;
}

void XlsxTable::Close()
{
    if (m_sheet == nullptr) {
        throw XlsxError("the workbook is already written");
    }
    EndSheet();
    m_sheet = nullptr;
    // The rows wait in the library's temporary files: one that could not take them all (a full disk)
    // would make a file short of rows that looks whole.
    for (lxw_worksheet* sheet : m_allSheets) {
        if (sheet->optimize_tmpfile != nullptr &&
            (std::fflush(sheet->optimize_tmpfile) != 0 || std::ferror(sheet->optimize_tmpfile) != 0)) {
            throw XlsxError("the rows cannot be kept for the workbook (a full temporary folder?)");
        }
    }
    lxw_error error = LXW_NO_ERROR;
    lxw_workbook* const book = m_book;
    m_book = nullptr; // closing frees it, whatever it returns
    const std::string said = LibraryWords([&] { error = workbook_close(book); });
    if (error != LXW_NO_ERROR) {
        throw XlsxError(Reason(said, lxw_strerror(error)));
    }
}

} // namespace selvo::workflows
