#include "CardState.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <mysql.h>

#include "TavrinReserveGuestDM.h"

namespace selvo::data {

namespace {

// The lists' own joins and filters (SpareCardListSql, GuestCardListSql), narrowed to one card.
constexpr std::string_view SpareJoin = "employeecard AS ec LEFT JOIN employee AS e ON ec.employeeid = e.employeeid";
constexpr std::string_view SpareName = "CONCAT(e.lastname,' ',e.firstname)";
constexpr std::string_view SpareFilter = "ec.comment like '%%REZER%%'";
constexpr std::string_view GuestJoin = "employeecard AS ec LEFT JOIN timerguest AS tg ON ((ec.employeecardid= "
                                       "tg.employeecardid) AND (tg.enddatetime IS NULL))";
constexpr std::string_view GuestName = "CONCAT(tg.lastname,' ',tg.firstname)";
constexpr std::string_view GuestFilter = "ec.comment like '%%GOST%%'";

std::string Join(CardKind kind)
{
    return std::string(kind == CardKind::Spare ? SpareJoin : GuestJoin);
}

std::string Name(CardKind kind)
{
    return std::string(kind == CardKind::Spare ? SpareName : GuestName);
}

std::string Filter(CardKind kind)
{
    return std::string(kind == CardKind::Spare ? SpareFilter : GuestFilter);
}

std::string Text(const char* cell)
{
    return cell == nullptr ? std::string() : std::string(cell);
}

// Server-wide names: the database's name keeps the desks of one installation apart from another's on
// the same server; a long one is shortened to a hash.
std::string LockName(const char* what, const std::string& database, int key)
{
    std::string name = std::string("selvo.") + what + "." + database + "." + std::to_string(key);
    if (name.size() <= 64) {
        return name;
    }
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : database) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("selvo.") + what + "." + hex + "." + std::to_string(key);
}

void Sort(CardState& state)
{
    std::sort(state.Lines.begin(), state.Lines.end(), [](const CardLine& a, const CardLine& b) {
        return a.EmployeeId != b.EmployeeId ? a.EmployeeId < b.EmployeeId : a.Ename < b.Ename;
    });
}

// "rows:checksum" of a table's rows that the card lists are made of: a CRC32 of the values the lists
// show or the actions use, folded with XOR, NULLs kept apart from empty texts. Plain scans without
// joins or sorting. CRC32 is linear under XOR: two rows of one width that swap a value (two cards
// swapping holders) would leave the plain XOR of their CRCs as it was, so each CRC is first multiplied by
// an odd constant: the carries make the product no longer linear under XOR, and it stays below 2^64 (an
// unsigned integer). A modulo after it cost the look a tenth of its time for nothing more.
std::string TableChecksum(std::string_view values, std::string_view from)
{
    return "(SELECT CONCAT_WS(':', COUNT(*), BIT_XOR(CRC32(CONCAT_WS('|', " + std::string(values) +
           ")) * 2654435761)) FROM " + std::string(from) + ")";
}

} // namespace

std::string ProbeCardLists(TZConnection& connection)
{
    // Every card (the lists' filter is on its comment), every employee's name, and every visit still
    // bound to a card (an ended visit is unbound): more than the lists show, never less.
    // A card's `active` and `employeecardts` are read with the lists but neither shown nor used.
    const std::string cards = TableChecksum(
        "employeecardid, IFNULL(employeeid,'~'), cardcode, IFNULL(name,'~'), IFNULL(comment,'~')", "employeecard");
    const std::string employees = TableChecksum("employeeid, IFNULL(lastname,'~'), IFNULL(firstname,'~')", "employee");
    const std::string visits = TableChecksum("timerguestid, employeecardid, IFNULL(lastname,'~'), "
                                             "IFNULL(firstname,'~'), IFNULL(enddatetime,'~')",
                                             "timerguest WHERE employeecardid IS NOT NULL");
    MysqlResult result =
        connection.Select("SELECT " + cards + " AS cards, " + employees + " AS employees, " + visits + " AS visits");
    MYSQL_ROW row = mysql_fetch_row(result.get());
    if (row == nullptr) {
        throw DatabaseError("Can not retrieve ResultSet data");
    }
    return Text(row[0]) + "/" + Text(row[1]) + "/" + Text(row[2]);
}

bool CardState::Out() const
{
    return std::any_of(Lines.begin(), Lines.end(), [](const CardLine& line) { return !line.Ename.empty(); });
}

std::string CardLockName(const std::string& database, int cardId)
{
    return LockName("card", database, cardId);
}

std::string EmployeeLockName(const std::string& database, int employeeId)
{
    return LockName("employee", database, employeeId);
}

CardState ReadCardState(TZConnection& connection, CardKind kind, int cardId)
{
    MysqlResult result =
        connection.Select("SELECT ec.employeeid, " + Name(kind) + " ename FROM " + Join(kind) + " WHERE " +
                          Filter(kind) + " AND ec.employeecardid = " + std::to_string(cardId));
    CardState state;
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        state.Lines.push_back({Text(row[0]), Text(row[1])});
    }
    Sort(state);
    return state;
}

LockedCardState LockCard(TTavrinReserveGuestDM& dm, CardKind kind, int cardId, std::optional<int> employeeId,
                         std::chrono::seconds wait)
{
    TZConnection& connection = dm.ZConnection;
    const std::string seconds = std::to_string(wait.count());
    const std::string cardLock = CardLockName(connection.Database, cardId);
    std::string locks = "GET_LOCK(" + connection.Literal(cardLock) + "," + seconds + ") AS got";
    std::string taken = "0";
    std::vector<std::string> names{cardLock};
    if (employeeId) {
        const std::string employeeLock = EmployeeLockName(connection.Database, *employeeId);
        names.push_back(employeeLock);
        // Only once the card's lock came, and only for what is left of the wait: a card another desk
        // keeps locked would otherwise cost the card's wait and then the employee's, past the statement
        // bound.
        locks += ", IF(IS_USED_LOCK(" + connection.Literal(cardLock) + ") = CONNECTION_ID(), GET_LOCK(" +
                 connection.Literal(employeeLock) + ", GREATEST(0, " + seconds +
                 " - TIMESTAMPDIFF(SECOND, NOW(), SYSDATE()))), 0) AS gotemployee";
        taken = "(SELECT COUNT(*) FROM employeecard AS oc WHERE oc.employeeid = " + std::to_string(*employeeId) +
                " AND oc.employeecardid <> " + std::to_string(cardId) + " AND l.got = 1)";
    } else {
        locks += ", 1 AS gotemployee";
    }
    // The one-row derived table with LIMIT is never merged into the outer query and is read before
    // the card's rows, which join on its column: the card is read only once the locks are held.
    const std::string sql = "SELECT l.got, l.gotemployee, ec.employeecardid, ec.employeeid, " + Name(kind) +
                            " ename, " + taken + " taken FROM (SELECT " + locks + ", " + std::to_string(cardId) +
                            " AS card LIMIT 1) AS l LEFT JOIN (" + Join(kind) + ") ON ec.employeecardid = l.card AND " +
                            Filter(kind);
    // A failure ends the statement's session or refuses it before any lock: nothing is held then.
    MysqlResult result = connection.Select(sql);
    // Held from here on, whatever the answer (GET_LOCK gives 0 for a lock that did not come, which is
    // released harmlessly): released with the action, also after a failure, in this session only.
    dm.HeldCardLocks.insert(dm.HeldCardLocks.end(), names.begin(), names.end());
    dm.CardLocksSession = connection.Session();
    LockedCardState locked;
    bool first = true;
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        if (first) {
            locked.Locked = Text(row[0]) == "1" && Text(row[1]) == "1";
            locked.EmployeeTaken = Text(row[5]) != "0" && !Text(row[5]).empty();
            first = false;
        }
        // Without a row of the card, the outer join gives one line of NULLs: the card is not listed.
        if (row[2] != nullptr) {
            locked.State.Lines.push_back({Text(row[3]), Text(row[4])});
        }
    }
    Sort(locked.State);
    return locked;
}

void ReleaseCardLocks(TTavrinReserveGuestDM& dm) noexcept
{
    if (dm.HeldCardLocks.empty()) {
        return;
    }
    // The locks went with the session that took them: a new session (or none) holds nothing, and
    // connecting only to release them could hold the desk for the connect bound.
    if (!dm.ZConnection.Connected() || dm.ZConnection.Session() != dm.CardLocksSession) {
        dm.HeldCardLocks.clear();
        return;
    }
    try {
        std::string sql = "SELECT ";
        for (std::size_t i = 0; i < dm.HeldCardLocks.size(); ++i) {
            sql += (i == 0 ? "RELEASE_LOCK(" : ", RELEASE_LOCK(") + dm.ZConnection.Literal(dm.HeldCardLocks[i]) + ")";
        }
        dm.HeldCardLocks.clear();
        dm.ZConnection.Select(sql);
    } catch (...) {
        // The locks end with the session that failed.
    }
    dm.HeldCardLocks.clear();
}

} // namespace selvo::data
