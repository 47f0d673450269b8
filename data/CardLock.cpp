#include "CardLock.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <exception>
#include <thread>
#include <tuple>
#include <utility>

#include <errmsg.h>
#include <mysql.h>

#include "DatabaseError.h"

namespace selvo::data {

namespace {

std::string Text(const char* cell)
{
    return cell == nullptr ? std::string() : std::string(cell);
}

[[noreturn]] void ThrowSessionLost()
{
    throw DatabaseError("SQL Error: " + std::string(TZConnection::PinnedSessionLostText), CR_SERVER_LOST);
}

} // namespace

LockedCardState CardLock::Take(CardKind kind, int cardId, std::optional<int> employeeId, std::chrono::seconds wait)
{
    Release();
    const auto began = std::chrono::steady_clock::now();
    const std::string card = std::to_string(cardId);
    // The names come from the server's name of the database, so that every desk of one installation
    // names a card's lock alike however its settings spell the database.
    const std::string database = m_connection.ServerDatabase();
    // Where a session holds one named lock at most, the card's and the employee's would not both be held:
    // one lock for the whole installation stands for both.
    const bool whole = OneNamedLockPerSession(m_connection.ServerVersion());
    // Recorded before the statement goes: should it fail once the card's lock came (the employee's
    // wait aborted), the card's lock is still released.
    m_names = {whole ? InstallationLockName(database) : CardLockName(database, cardId)};
    const std::string cardLock = m_connection.Literal(m_names.front());
    std::string employeeLock;
    if (employeeId && !whole) {
        m_names.push_back(EmployeeLockName(database, *employeeId));
        employeeLock = m_connection.Literal(m_names.back());
    }
    const auto send = [this](const std::string& sql) {
        try {
            MysqlResult result = SelectWaiting(sql);
            m_session = m_connection.Session();
            return result;
        } catch (...) {
            // The session the statement went to, or was to go to: a new one opens only before sending.
            m_session = m_connection.Session();
            throw;
        }
    };

    std::string locks = "GET_LOCK(" + cardLock + "," + std::to_string(wait.count()) + ") AS got";
    std::string taken = "0";
    if (employeeId && !whole) {
        // Only once the card's lock came, and without a wait: the employee's lock is almost always free,
        // and a wait here would come on top of the card's, past the statement bound. When it is busy, a
        // statement of its own waits for what is left of the wait on this desk's clock.
        locks += ", IF(IS_USED_LOCK(" + cardLock + ") = CONNECTION_ID(), GET_LOCK(" + employeeLock +
                 ", 0), 0) AS gotemployee";
        taken = "(SELECT COUNT(*) FROM employeecard AS oc WHERE oc.employeeid = " + std::to_string(*employeeId) +
                " AND oc.employeecardid <> " + card + " AND l.got = 1 AND l.gotemployee = 1)";
    } else {
        locks += ", 1 AS gotemployee";
        if (employeeId) {
            taken = "(SELECT COUNT(*) FROM employeecard AS oc WHERE oc.employeeid = " + std::to_string(*employeeId) +
                    " AND oc.employeecardid <> " + card + " AND l.got = 1)";
        }
    }
    // The one-row derived table with LIMIT is never merged into the outer query and is read before
    // the card's rows, which join on its column: the card is read only once the locks are held.
    MysqlResult result =
        send("SELECT l.got, l.gotemployee, ec.employeecardid, ec.employeeid, " + CardListName(kind) + " ename, " +
             taken + " taken FROM (SELECT " + locks + ", " + card + " AS card LIMIT 1) AS l LEFT JOIN (" +
             CardListJoin(kind) + ") ON ec.employeecardid = l.card AND " + CardListFilter(kind));
    // From here on nothing goes out in another session until the locks are released.
    m_pin.emplace(m_connection, m_session);
    LockedCardState locked;
    bool gotCard = false;
    bool gotEmployee = false;
    bool first = true;
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        if (first) {
            gotCard = Text(row[0]) == "1";
            gotEmployee = Text(row[1]) == "1";
            locked.EmployeeTaken = Text(row[5]) != "0" && !Text(row[5]).empty();
            first = false;
        }
        // Without a row of the card, the outer join gives one line of NULLs: the card is not listed.
        if (row[2] != nullptr) {
            locked.State.Lines.push_back({Text(row[3]), Text(row[4])});
        }
    }
    std::sort(locked.State.Lines.begin(), locked.State.Lines.end(), [](const CardLine& a, const CardLine& b) {
        return a.EmployeeId != b.EmployeeId ? a.EmployeeId < b.EmployeeId : a.Ename < b.Ename;
    });
    if (employeeId && gotCard && !gotEmployee) {
        // The server counts in whole seconds: what is left is rounded down, so that the two waits together
        // never pass the wait (nothing left asks once, without waiting).
        const auto spent = std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
        const std::chrono::seconds left = std::max(std::chrono::seconds(0), wait - spent);
        MysqlResult employee = send("SELECT l.got, (SELECT COUNT(*) FROM employeecard AS oc WHERE oc.employeeid = " +
                                    std::to_string(*employeeId) + " AND oc.employeecardid <> " + card +
                                    " AND l.got = 1) taken FROM (SELECT GET_LOCK(" + employeeLock + "," +
                                    std::to_string(left.count()) + ") AS got LIMIT 1) AS l");
        if (MYSQL_ROW row = mysql_fetch_row(employee.get())) {
            gotEmployee = Text(row[0]) == "1";
            locked.EmployeeTaken = Text(row[1]) != "0" && !Text(row[1]).empty();
        }
    }
    locked.Locked = gotCard && gotEmployee;
    return locked;
}

MysqlResult CardLock::SelectWaiting(const std::string& sql)
{
    if (!WaitForLock) {
        return m_connection.Select(sql);
    }
    // Nothing else uses the connection meanwhile: the window holds the porter's input back and makes no
    // look of its own while an action runs.
    std::atomic<bool> answered = false;
    MysqlResult result;
    std::exception_ptr failure;
    std::jthread statement([&] {
        try {
            result = m_connection.Select(sql);
        } catch (...) {
            failure = std::current_exception();
        }
        answered = true;
    });
    WaitForLock([&answered] { return answered.load(); });
    statement.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return result;
}

void CardLock::Require()
{
    if (m_names.empty() || !m_pin) {
        ThrowSessionLost();
    }
}

void CardLock::Confirm()
{
    Require();
    bool held = false;
    unsigned code = 0;
    try {
        std::string sql = "SELECT ";
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            sql += (i == 0 ? "" : " AND ") + std::string("IS_USED_LOCK(") + m_connection.Literal(m_names[i]) +
                   ") = CONNECTION_ID()";
        }
        MysqlResult result = m_connection.Select(sql);
        MYSQL_ROW row = mysql_fetch_row(result.get());
        held = row != nullptr && Text(row[0]) == "1";
    } catch (const DatabaseError& failure) {
        // The session is gone, and its locks with it.
        code = failure.ErrorCode();
    }
    if (!held) {
        throw DatabaseError("SQL Error: " + std::string(LockLostText), code);
    }
}

void CardLock::Execute(std::string_view sql)
{
    Require();
    m_connection.Execute(sql);
}

void CardLock::Release() noexcept
{
    m_pin.reset();
    if (m_names.empty()) {
        return;
    }
    const std::vector<std::string> names = std::exchange(m_names, {});
    // The locks went with the session that took them: a new session (or none) holds nothing, and
    // connecting only to release them would hold the desk for the connect bound.
    if (!m_connection.Connected() || m_connection.Session() != m_session) {
        return;
    }
    try {
        // A session the server has ended unnoticed fails here, before anything is sent.
        const TZConnection::SessionPin pin(m_connection, m_session);
        std::string sql = "SELECT ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            sql += (i == 0 ? "RELEASE_LOCK(" : ", RELEASE_LOCK(") + m_connection.Literal(names[i]) + ")";
        }
        m_connection.Select(sql);
    } catch (...) {
        // The locks end with the session that failed.
    }
}

void CardLock::Refuse(std::string_view text)
{
    Release();
    m_refusal = std::string(text);
}

std::optional<std::string> CardLock::TakeRefusal()
{
    return std::exchange(m_refusal, std::nullopt);
}

bool OneNamedLockPerSession(std::string_view serverVersion)
{
    std::string version(serverVersion);
    // A MariaDB server from 10 on may greet with "5.5.5-" before its own version, for old clients.
    if (version.rfind("5.5.5-", 0) == 0 && version.size() > 6 && std::isdigit(static_cast<unsigned char>(version[6]))) {
        version.erase(0, 6);
    }
    int major = 0;
    int minor = 0;
    int patch = 0;
    if (std::sscanf(version.c_str(), "%4d.%4d.%4d", &major, &minor, &patch) < 2) {
        // A version that says nothing: the one lock is never wrong, only slower.
        return true;
    }
    const auto before = [&](int atMajor, int atMinor, int atPatch) {
        return std::tie(major, minor, patch) < std::tie(atMajor, atMinor, atPatch);
    };
    // No MySQL is numbered from 10 on, no MariaDB from 6 to 9.
    return major >= 10 ? before(10, 0, 2) : before(5, 7, 5);
}

} // namespace selvo::data
