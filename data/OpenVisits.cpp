/*
 * Runs OpenVisitsSql once and turns each row into an OpenVisit, taking the server's clock from
 * every row's last column. A row whose start cannot be parsed or is zero is dropped, yet its clock
 * still counts. A row whose clock cannot be parsed aborts the whole read.
 */
#include "OpenVisits.h"

#include <optional>

#include <mysql.h>

#include "DatabaseError.h"
#include "TZConnection.h"

namespace selvo::data {

const std::string_view OpenVisitsSql =
    "SELECT ec.employeecardid, ec.name, CONCAT(tg.lastname,' ',tg.firstname) ename, tg.regcode, tg.startdatetime, "
    "UTC_TIMESTAMP() FROM employeecard AS ec JOIN timerguest AS tg ON ((ec.employeecardid= tg.employeecardid) AND "
    "(tg.enddatetime IS NULL)) WHERE ec.comment like '%%GOST%%' AND tg.startdatetime IS NOT NULL ORDER BY "
    "tg.startdatetime, ec.name, tg.timerguestid";

namespace {

std::string Text(const char* cell)
{
    // A NULL cell becomes an empty text, since a std::string cannot be built from a null pointer.
    return cell == nullptr ? std::string() : std::string(cell);
}

} // namespace

OpenVisits ReadOpenVisits(TZConnection& connection)
{
    OpenVisits read;
    MysqlResult result = connection.Select(OpenVisitsSql);
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const std::optional<DateTime> start = DateTime::Parse(Text(row[4]));
        const std::optional<DateTime> now = DateTime::Parse(Text(row[5]));
        if (!now) {
            throw DatabaseError("Can not retrieve ResultSet data");
        }
        read.ServerUtc = *now;
        if (!start || start->IsZero()) {
            continue; // a start that cannot be placed says nothing of how long the card is out
        }
        read.Visits.push_back({Text(row[0]), Text(row[1]), Text(row[2]), Text(row[3]), *start});
    }
    return read;
}

} // namespace selvo::data
