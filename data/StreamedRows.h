#pragma once

#include <optional>
#include <string_view>

#include "TZConnection.h"

namespace selvo::data {

// The rows of one SELECT read as the server sends them (mysql_use_result), one at a time, so a result of
// a million rows costs the memory of one row. While it is open the connection can send nothing else:
// give it a connection of its own where anything else may run meanwhile. The rows are read to the end
// (or the session given up) when it goes, so the connection is usable again. UI thread only.
class StreamedRows final
{
public:
    // Sends the statement as TZConnection::SelectUnbuffered does (connecting first, replacing a session
    // the server has closed), with its failures.
    StreamedRows(TZConnection& connection, std::string_view sql);
    ~StreamedRows();
    StreamedRows(const StreamedRows&) = delete;
    StreamedRows& operator=(const StreamedRows&) = delete;

    // Moves to the next row; false after the last. A session lost or timed out in between throws
    // DatabaseError: the rows read so far are not all of them.
    bool Next();
    // The current row's value of a column; nothing for NULL.
    std::optional<std::string_view> Value(unsigned column) const;
    unsigned ColumnCount() const { return m_columns; }

private:
    MysqlResult m_result;
    MYSQL* m_handle;
    char** m_row = nullptr;
    unsigned long* m_lengths = nullptr;
    unsigned m_columns = 0;
    bool m_done = false;
};

} // namespace selvo::data
