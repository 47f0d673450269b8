#include "XlsxTable.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <unistd.h>

#include <unzip.h>
#include <xlsxwriter.h>

namespace selvo::workflows {

namespace {

// Whether a text starts with what the format reads as a character's escape ("_x0041_" is an A).
bool LooksEscaped(std::string_view text)
{
    return text.size() >= 7 && text[0] == '_' && text[1] == 'x' && std::isxdigit(static_cast<unsigned char>(text[2])) &&
           std::isxdigit(static_cast<unsigned char>(text[3])) && std::isxdigit(static_cast<unsigned char>(text[4])) &&
           std::isxdigit(static_cast<unsigned char>(text[5])) && text[6] == '_';
}

// A part of a packed workbook as read back: its size as its header gives it and as it reads, and the
// rows of a sheet.
struct ReadPart
{
    std::uint64_t Declared = 0;
    std::uint64_t Bytes = 0;
    std::uint64_t Rows = 0;
};

class Unzipped final
{
public:
    explicit Unzipped(const std::string& path) : m_zip(unzOpen64(path.c_str())) {}
    ~Unzipped()
    {
        if (m_zip != nullptr) {
            unzClose(m_zip);
        }
    }
    Unzipped(const Unzipped&) = delete;
    Unzipped& operator=(const Unzipped&) = delete;
    unzFile Get() const { return m_zip; }

private:
    unzFile m_zip;
};

// Reads every part of the workbook at `path`, each checked against its checksum; a sheet's rows are
// counted by their elements.
std::map<std::string, ReadPart> ReadBack(const std::string& path)
{
    const Unzipped zip(path);
    if (zip.Get() == nullptr) {
        throw XlsxError("the packed workbook does not read back as a zip");
    }
    std::map<std::string, ReadPart> parts;
    std::vector<char> buffer(256 * 1024);
    int step = unzGoToFirstFile(zip.Get());
    for (; step == UNZ_OK; step = unzGoToNextFile(zip.Get())) {
        unz_file_info64 info = {};
        char name[256] = {};
        if (unzGetCurrentFileInfo64(zip.Get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip.Get()) != UNZ_OK) {
            throw XlsxError("the packed workbook does not read back: a part cannot be opened");
        }
        ReadPart& part = parts[name];
        part.Declared = info.uncompressed_size;
        constexpr std::string_view RowStart = "<row ";
        std::size_t matched = 0;
        int got = 0;
        while ((got = unzReadCurrentFile(zip.Get(), buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
            part.Bytes += static_cast<std::uint64_t>(got);
            const char* at = buffer.data();
            const char* const end = at + got;
            while (at != end) {
                // Between rows, straight to the next tag.
                if (matched == 0) {
                    at = static_cast<const char*>(std::memchr(at, RowStart[0], static_cast<std::size_t>(end - at)));
                    if (at == nullptr) {
                        break;
                    }
                }
                const char c = *at++;
                matched = c == RowStart[matched] ? matched + 1 : (c == RowStart[0] ? 1 : 0);
                if (matched == RowStart.size()) {
                    ++part.Rows;
                    matched = 0;
                }
            }
        }
        if (unzCloseCurrentFile(zip.Get()) != UNZ_OK || got < 0) {
            throw XlsxError(std::string("the packed workbook does not read back: ") + name + " is damaged");
        }
    }
    if (step != UNZ_END_OF_LIST_OF_FILE) {
        throw XlsxError("the packed workbook does not read back: its list of parts is damaged");
    }
    return parts;
}

} // namespace

void XlsxTable::AssignText(std::string_view text)
{
    m_text.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // A line break in a cell is LF alone; a spreadsheet shows a CR as a character of its own.
            if (i + 1 == text.size() || text[i + 1] != '\n') {
                m_text.push_back('\n');
            }
            continue;
        }
        // A text that looks like an escaped character has its underscore escaped in turn ("_x005F_"), so
        // that a spreadsheet reads back "_x0041_" and not "A".
        if (LooksEscaped(text.substr(i))) {
            m_text += "_x005F";
        }
        m_text.push_back(text[i]);
    }
}

std::string XlsxTable::SheetName(int number) const
{
    return number == 1 ? m_sheetName : m_sheetName + " " + std::to_string(number);
}

XlsxTable::XlsxTable(const std::string& path, std::string sheetName, std::span<const XlsxColumn> columns,
                     std::uint32_t sheetRows)
    : m_sheetName(std::move(sheetName)), m_columns(columns.begin(), columns.end()), m_sheetRows(sheetRows), m_path(path)
{
    if (m_columns.empty() || m_sheetRows < 2) {
        throw XlsxError("a table needs a column and room for a row under its header");
    }
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    {
        const XlsxTempFiles::Scope scope(m_files);
        m_book = workbook_new_opt(path.c_str(), &options);
    }
    if (m_book == nullptr) {
        throw XlsxError("the workbook cannot be made");
    }
    try {
        m_bold = workbook_add_format(m_book);
        format_set_bold(m_bold);
        m_moment = workbook_add_format(m_book);
        format_set_num_format(m_moment, "dd.mm.yyyy. hh:mm");
        BeginSheet();
    } catch (...) {
        Abandon();
        throw;
    }
}

XlsxTable::~XlsxTable()
{
    Abandon();
}

void XlsxTable::Abandon()
{
    if (m_book == nullptr) {
        return;
    }
    // The library frees the workbook without closing the sheets' row files: they are closed first.
    for (lxw_worksheet* sheet : m_allSheets) {
        if (sheet->optimize_tmpfile != nullptr) {
            std::fclose(sheet->optimize_tmpfile);
            sheet->optimize_tmpfile = nullptr;
        }
    }
    lxw_workbook_free(m_book);
    m_book = nullptr;
    m_files.CloseAll();
}

void XlsxTable::Check(int error, const char* what) const
{
    if (error != LXW_NO_ERROR) {
        throw XlsxError(std::string(what) + ": " + lxw_strerror(static_cast<lxw_error>(error)));
    }
}

void XlsxTable::CheckFiles() const
{
    if (!m_files.Failure().empty()) {
        throw XlsxError(m_files.Failure());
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
    const std::string name = SheetName(m_sheets);
    {
        const XlsxTempFiles::Scope scope(m_files);
        m_sheet = workbook_add_worksheet(m_book, name.c_str());
    }
    if (m_sheet == nullptr) {
        throw XlsxError("a sheet cannot be added");
    }
    m_allSheets.push_back(m_sheet);
    CheckFiles();
    for (std::size_t column = 0; column < m_columns.size(); ++column) {
        const auto at = static_cast<lxw_col_t>(column);
        Check(worksheet_set_column(m_sheet, at, at, m_columns[column].Width, nullptr), "a column's width");
        m_text.assign(m_columns[column].Header);
        Check(worksheet_write_string(m_sheet, 0, at, m_text.c_str(), m_bold), "the header row");
    }
    worksheet_freeze_panes(m_sheet, 1, 0);
    m_row = 1;
    m_filledRows = 1;
}

void XlsxTable::EndSheet()
{
    Check(worksheet_autofilter(m_sheet, 0, 0, m_row - 1, static_cast<lxw_col_t>(m_columns.size() - 1)),
          "the autofilter");
    m_rows.push_back(m_filledRows);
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
    bool filled = false;
    for (std::size_t column = 0; column < count; ++column) {
        const auto at = static_cast<lxw_col_t>(column);
        if (const auto* text = std::get_if<std::string_view>(&cells[column])) {
            if (text->empty()) {
                continue;
            }
            AssignText(*text);
            Check(worksheet_write_string(m_sheet, m_row, at, m_text.c_str(), nullptr), "a text cell");
            filled = true;
        } else if (const auto* moment = std::get_if<data::DateTime>(&cells[column])) {
            // A spreadsheet's dates begin with 1900: an earlier one stays readable as text.
            if (moment->Year < 1900) {
                m_text = moment->ToString();
                Check(worksheet_write_string(m_sheet, m_row, at, m_text.c_str(), nullptr), "a text cell");
                filled = true;
                continue;
            }
            lxw_datetime value = {moment->Year, moment->Month,  moment->Day,
                                  moment->Hour, moment->Minute, static_cast<double>(moment->Second)};
            Check(worksheet_write_datetime(m_sheet, m_row, at, &value, m_moment), "a date-time cell");
            filled = true;
        }
    }
    ++m_row;
    // A row without a cell has no element in the sheet.
    m_filledRows += filled ? 1 : 0;
    // A full temporary folder stops the table at the row it happens, not after the last one.
    CheckFiles();
}

void XlsxTable::Close()
{
    if (m_sheet == nullptr) {
        throw XlsxError("the workbook is already written");
    }
    EndSheet();
    m_sheet = nullptr;
    CheckFiles();
    // The library would tell on standard error why it cannot make the file: it is asked here first.
    const int probe = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (probe < 0) {
        throw XlsxError(std::strerror(errno));
    }
    ::close(probe);
    lxw_error error = LXW_NO_ERROR;
    {
        const XlsxTempFiles::Scope scope(m_files);
        lxw_workbook* const book = m_book;
        m_book = nullptr; // closing frees it, whatever it returns
        error = workbook_close(book);
    }
    // A failed packing leaves the library's files open.
    m_files.CloseAll();
    CheckFiles();
    if (error != LXW_NO_ERROR) {
        throw XlsxError(std::string("the workbook cannot be packed: ") + lxw_strerror(error));
    }
    CheckPacked();
}

void XlsxTable::CheckPacked() const
{
    const std::map<std::string, ReadPart> parts = ReadBack(m_path);
    const std::string notWhole = "the packed workbook does not read back whole: ";
    for (const XlsxTempFiles::Part& packed : m_files.PackedParts()) {
        const auto part = parts.find(packed.Name);
        if (part == parts.end()) {
            throw XlsxError(notWhole + packed.Name + " is missing");
        }
        if (part->second.Bytes != packed.Bytes || part->second.Declared != packed.Bytes) {
            throw XlsxError(notWhole + packed.Name + " holds " + std::to_string(part->second.Bytes) + " of " +
                            std::to_string(packed.Bytes) + " bytes");
        }
    }
    for (std::size_t sheet = 0; sheet < m_rows.size(); ++sheet) {
        const std::string name = "xl/worksheets/sheet" + std::to_string(sheet + 1) + ".xml";
        const auto part = parts.find(name);
        const std::uint64_t rows = part != parts.end() ? part->second.Rows : 0;
        if (rows != m_rows[sheet]) {
            throw XlsxError(notWhole + "sheet \"" + SheetName(static_cast<int>(sheet) + 1) + "\" holds " +
                            std::to_string(rows) + " of " + std::to_string(m_rows[sheet]) + " rows");
        }
    }
}

} // namespace selvo::workflows
