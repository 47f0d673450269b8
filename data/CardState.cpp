#include "CardState.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <mysql.h>

#include "DatabaseError.h"
#include "TZConnection.h"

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

std::string Text(const char* cell)
{
    return cell == nullptr ? std::string() : std::string(cell);
}

// Server-wide names: the database's name, as the server holds it, keeps the desks of one installation apart
// from another's on the same server; a name too long for the server is shortened to a hash of the
// database's name.
std::string LockName(const char* what, const std::string& database, const std::string& key)
{
    const std::string tail = key.empty() ? std::string() : "." + key;
    std::string name = std::string("selvo.") + what + "." + database + tail;
    if (name.size() <= 64) {
        return name;
    }
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : database) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("selvo.") + what + "." + hex + tail;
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

std::string CardListJoin(CardKind kind)
{
    return std::string(kind == CardKind::Spare ? SpareJoin : GuestJoin);
}

std::string CardListName(CardKind kind)
{
    return std::string(kind == CardKind::Spare ? SpareName : GuestName);
}

std::string CardListFilter(CardKind kind)
{
    return std::string(kind == CardKind::Spare ? SpareFilter : GuestFilter);
}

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
    return LockName("card", database, std::to_string(cardId));
}

std::string EmployeeLockName(const std::string& database, int employeeId)
{
    return LockName("employee", database, std::to_string(employeeId));
}

std::string InstallationLockName(const std::string& database)
{
    return LockName("site", database, "");
}

CardState ReadCardState(TZConnection& connection, CardKind kind, int cardId)
{
    MysqlResult result =
        connection.Select("SELECT ec.employeeid, " + CardListName(kind) + " ename FROM " + CardListJoin(kind) +
                          " WHERE " + CardListFilter(kind) + " AND ec.employeecardid = " + std::to_string(cardId));
    CardState state;
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        state.Lines.push_back({Text(row[0]), Text(row[1])});
    }
    Sort(state);
    return state;
}

} // namespace selvo::data
