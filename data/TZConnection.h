#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ConnectionTls.h"
#include "TableDescription.h"
#include "WaitBounds.h"

typedef struct st_mysql MYSQL;
typedef struct st_mysql_res MYSQL_RES;
struct st_mysql_rows;

namespace selvo::data {

class TZQuery;

// Frees a stored result when it goes.
struct MysqlResultDeleter
{
    void operator()(MYSQL_RES* result) const noexcept;
};
using MysqlResult = std::unique_ptr<MYSQL_RES, MysqlResultDeleter>;
// A row of a stored result (MYSQL_ROW_OFFSET), for moving to it again.
using MysqlRowOffset = st_mysql_rows*;

// The database connection `ZConnection` over MariaDB Connector/C (linked at build time).
// The settings are plain members, read at each opening; changing them while connected takes effect
// at the next opening. Texts are single-byte strings sent as latin1, so Windows-1250 bytes reach
// the latin1 columns unchanged and come back unchanged.
//
// A session that the server has closed (a restart, KILL CONNECTION, wait_timeout) is noticed before
// the next statement is sent and replaced by a new one with the same settings, so that the desk
// keeps working through a server restart or a long idle spell; the statement then goes on. Open
// queries keep their stored rows. A statement that was sent and then lost its session is never
// sent again (it may have been applied): it fails with the library's text, marked as of unknown
// outcome. Every wait on the server is bounded (WaitBounds.h); a time-out fails the statement the
// same way and ends the session, so the next statement opens a new one.
// UI thread only (the data module is used only there), but for a card lock's statement, sent from a thread
// of its own while the UI thread waits for it and touches nothing of the connection (CardLock::WaitForLock).
class TZConnection final
{
public:
    TZConnection();
    ~TZConnection();
    TZConnection(const TZConnection&) = delete;
    TZConnection& operator=(const TZConnection&) = delete;

    static constexpr std::string_view Protocol = "mysql-3.23";

    std::string HostName = "localhost";
    int32_t Port = 3306; // 0 means 3306; a port below 0 or above 65535 fails the opening with "Range check error"
    std::string Database = "vardeno";
    std::string User = "vardeno";
    std::string Password;
    // TLS for every session, a new one after a lost session included.
    ConnectionTls Tls;
    // Applied at each opening; tests make them short.
    WaitBounds Bounds;

    bool Connected() const { return m_handle != nullptr; }

    // Points this connection at the server, database and login of `desk`, TLS included: a second
    // session of the same desk (the lists' look, the visit log's streaming). The bounds stay this one's.
    void UseServerOf(const TZConnection& desk)
    {
        HostName = desk.HostName;
        Port = desk.Port;
        Database = desk.Database;
        User = desk.User;
        Password = desk.Password;
        Tls = desk.Tls;
    }

    // Opens the connection when it is closed; throws DatabaseError ("SQL Error: %s",
    // "Can not connect to SQL server", "Range check error", or the reason a TLS setting is wrong or the
    // session is not encrypted) and leaves it closed on failure.
    void Connect();
    // Closes every open query of the connection first (ignoring their errors), then the connection.
    void Disconnect();

    // The server's id of this connection (mysql_thread_id), 0 when closed.
    unsigned long ThreadId() const;
    // The server's id of the last session that ended with a statement in flight (outcome unknown), 0
    // when there is none or it is known to have ended: until the server has ended that session, it may
    // still apply the statement, after a reading in another session. A new session of this connection
    // waits for it before its first statement (WaitForSessionEnd); so does a reader on another session.
    unsigned long UnsettledThread() const { return m_unsettledThread; }
    // The session `thread` was seen ended by another connection: no wait for it any more.
    void ForgetSettled(unsigned long thread)
    {
        if (m_unsettledThread == thread) {
            m_unsettledThread = 0;
        }
    }
    // Waits until the server no longer has session `thread` (0: returns at once), so that whatever it was
    // still doing is applied or undone. One that is still there after the statement bound is killed
    // (KILL CONNECTION: its statement ends at once, applied or rolled back), and waited for once more.
    // Throws the statements' failures; connects first when closed.
    void WaitForSessionEnd(unsigned long thread);
    // Counts the sessions opened so far: it changes whenever a new session replaces the old one.
    std::uint64_t Session() const { return m_session; }
    // The server's version as its greeting gave it at the opening of the session ("" when closed).
    const std::string& ServerVersion() const { return m_serverVersion; }
    // The database's name as the server holds it for this session (DATABASE(), as bytes): the same for
    // every spelling of the name that the server takes as one database. Read once per session, with a
    // statement of its own the first time (connecting first when closed).
    const std::string& ServerDatabase();

    // The client library's escaping of a text for use between single quotes (NUL, LF, CR, backslash,
    // quotes and character 26 get a backslash). Connects first when closed, like a query opening.
    std::string EscapeString(std::string_view text);
    // The text as an SQL literal: EscapeString between single quotes.
    std::string Literal(std::string_view text);

    // ---- For the data module's own classes (queries and row posting) ----

    // Sends one statement (connecting first if needed); throws "SQL Error: %s" when it is rejected,
    // and marks the failure's outcome unknown when the session ended after the statement was sent.
    void Execute(std::string_view sql);
    // Counts the Execute() calls so far, whether they went through or not: every write of the desk's
    // rows is one, so a reading made before a change of this count may miss a write of this desk.
    std::uint64_t Executed() const { return m_executed; }
    // Sends one statement and stores its whole result; throws "SQL Error: %s" when it is rejected and
    // "Can not retrieve ResultSet data" when it returns no result set.
    MysqlResult Select(std::string_view sql);
    // Sends one statement and hands its result over unread (mysql_use_result), for rows read one at a
    // time (StreamedRows); the same failures as Select. Nothing else can be sent until it is freed.
    MysqlResult SelectUnbuffered(std::string_view sql);
    // SELECT LAST_INSERT_ID() in session `session`, the INSERT's (a value of Session()), on that
    // session's own handle: it is never replaced in between. When that session has ended, or ends
    // before the answer, InsertKeyLostText is thrown (outcome unknown: the row is written) and no
    // other session is asked, which would answer 0 or a key of its own.
    MysqlResult SelectLastInsertId(std::uint64_t session);
    // The table's description from SHOW TABLES / SHOW COLUMNS / SHOW KEYS, fetched on first use
    // and kept until the session ends (a query opened before keeps its own until it closes). An
    // empty database means the connection's Database.
    std::shared_ptr<const TableDescription> Describe(const std::string& database, const std::string& table);
    // The open client handle (connects first when closed).
    MYSQL* Handle();

    void Register(TZQuery& query);
    void Unregister(TZQuery& query) noexcept;

    // Test seam: runs right before the key read-back is sent, in the INSERT's session.
    std::function<void()> BeforeKeyReadBack;

    static constexpr std::string_view InsertKeyLostText =
        "Connection to the server was lost after the INSERT; the new row's key could not be read back";
    static constexpr std::string_view PinnedSessionLostText =
        "Lost connection to the server before the write; nothing was written";

    // While a pin is held, statements go to that one session only: one that would need a new session
    // fails with PinnedSessionLostText before anything is sent, and no new session is opened. A write that a named lock
    // guards must not go out in a session that no longer holds the lock.
    class SessionPin final
    {
    public:
        SessionPin(TZConnection& connection, std::uint64_t session)
            : m_connection(connection), m_previous(connection.m_pinnedSession)
        {
            connection.m_pinnedSession = session;
        }
        ~SessionPin() { m_connection.m_pinnedSession = m_previous; }
        SessionPin(const SessionPin&) = delete;
        SessionPin& operator=(const SessionPin&) = delete;

    private:
        TZConnection& m_connection;
        std::optional<std::uint64_t> m_previous;
    };

private:
    // The client's error for the last statement; `sent` says that a statement that may write had been
    // handed to the library, whose outcome is unknown when the session is gone now.
    [[noreturn]] void ThrowClientError(bool sent = false);
    [[noreturn]] static void ThrowInsertKeyLost(unsigned errorCode = 0);
    // The open handle for sending a statement: connects when closed, and first replaces a session
    // that the server has closed.
    MYSQL* StatementHandle();
    // One statement and its result as `take` hands it over (stored whole, or unread).
    MysqlResult SelectWith(std::string_view sql, MYSQL_RES* (*take)(MYSQL*));
    // Closes the handle without touching the open queries.
    void EndSession() noexcept;

    MYSQL* m_handle = nullptr;
    std::uint64_t m_session = 0;
    std::uint64_t m_executed = 0;
    unsigned long m_unsettledThread = 0;
    std::string m_serverVersion;
    std::optional<std::string> m_serverDatabase;
    std::optional<std::uint64_t> m_pinnedSession;
    std::vector<TZQuery*> m_queries;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const TableDescription>> m_descriptions;
};

} // namespace selvo::data
