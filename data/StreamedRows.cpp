/*
 * Reads a SELECT's result row by row over an unbuffered result. The constructor sends the
 * statement and keeps the client handle, Next fetches each row with its lengths, and Value reads
 * the current row. Once Next has reached the end it stays there.
 */
#include "StreamedRows.h"

#include <string>

#include <mysql.h>

#include "DatabaseError.h"
#include "SqlText.h"

namespace selvo::data {

namespace {

[[noreturn]] void ThrowClientError(MYSQL* handle)
{
    throw DatabaseError("SQL Error: " + std::string(TrimBlanks(mysql_error(handle))), mysql_errno(handle));
}

} // namespace

StreamedRows::StreamedRows(TZConnection& connection, std::string_view sql)
    : m_result(connection.SelectUnbuffered(sql)), m_handle(connection.Handle())
{
    m_columns = mysql_num_fields(m_result.get());
}

StreamedRows::~StreamedRows()
{
    // Freeing an unbuffered result reads its remaining rows; on a session already broken it returns
    // at once.
    m_result.reset();
}

bool StreamedRows::Next()
{
    if (m_done) {
        return false;
    }
    m_row = mysql_fetch_row(m_result.get());
    if (m_row == nullptr) {
        m_done = true;
        m_lengths = nullptr;
        // A null row means either the end or a failure, and only the handle's error code tells
        // them apart. m_done is set first, so later calls return false.
        if (mysql_errno(m_handle) != 0) {
            ThrowClientError(m_handle);
        }
        return false;
    }
    m_lengths = mysql_fetch_lengths(m_result.get());
    return true;
}

std::optional<std::string_view> StreamedRows::Value(unsigned column) const
{
    if (m_row == nullptr || column >= m_columns || m_row[column] == nullptr) {
        return std::nullopt;
    }
    return std::string_view(m_row[column], m_lengths[column]);
}

} // namespace selvo::data
