#include "Roster.h"

#include "Clock.h"
#include "TavrinReserveGuestDM.h"

namespace selvo::workflows {

// The guest list's join, kept to the visits (a card with two open visits gives two rows); the spare
// list's join, kept to the cards with a holder. No colon in either, so both go to the server as written.
const std::string_view RosterGuestsSql =
    "SELECT ec.name, CONCAT(tg.lastname,' ',tg.firstname) ename, tg.regcode, tg.startdatetime, tg.description "
    "FROM employeecard AS ec JOIN timerguest AS tg ON ((ec.employeecardid= tg.employeecardid) AND "
    "(tg.enddatetime IS NULL)) WHERE ec.comment like '%%GOST%%' ORDER BY ec.name, ec.employeecardid, "
    "tg.startdatetime, tg.timerguestid";
const std::string_view RosterEmployeesSql =
    "SELECT ec.name, CONCAT(e.lastname,' ',e.firstname) ename FROM employeecard AS ec JOIN employee AS e ON "
    "ec.employeeid = e.employeeid WHERE ec.comment like '%%REZER%%' ORDER BY "
    "ec.name, ec.employeecardid";

namespace {

// A query of its own on the data module's connection: the lists and their current rows stay as they are.
void OpenRosterQuery(data::TZQuery& query, std::string_view sql)
{
    query.SetSQL(std::string(sql));
    query.Open();
}

} // namespace

std::string FirstLine(std::string_view text)
{
    return std::string(text.substr(0, text.find_first_of("\r\n")));
}

Roster ReadRoster(data::TTavrinReserveGuestDM& dm, const Clock& clock)
{
    Roster roster;
    roster.ReadAt = clock.Now();

    data::TZQuery guests(dm.ZConnection, "RosterZQ", false);
    OpenRosterQuery(guests, RosterGuestsSql);
    data::TField& guestCard = guests.FieldByName("name");
    data::TField& guestName = guests.FieldByName("ename");
    data::TField& regCode = guests.FieldByName("regcode");
    data::TField& start = guests.FieldByName("startdatetime");
    data::TField& description = guests.FieldByName("description");
    roster.Guests.reserve(static_cast<std::size_t>(guests.RecordCount()));
    for (guests.First(); !guests.Eof(); guests.Next()) {
        std::string name = guestName.AsString();
        if (name.empty()) {
            continue; // the guest list shows the card as free
        }
        roster.Guests.push_back({guestCard.AsString(), std::move(name), regCode.AsString(),
                                 start.IsNull() ? std::nullopt : std::optional(start.AsDateTime()),
                                 FirstLine(description.AsString())});
    }

    data::TZQuery employees(dm.ZConnection, "RosterZQ", false);
    OpenRosterQuery(employees, RosterEmployeesSql);
    data::TField& employeeCard = employees.FieldByName("name");
    data::TField& employeeName = employees.FieldByName("ename");
    roster.Employees.reserve(static_cast<std::size_t>(employees.RecordCount()));
    for (employees.First(); !employees.Eof(); employees.Next()) {
        std::string name = employeeName.AsString();
        if (name.empty()) {
            continue;
        }
        roster.Employees.push_back({employeeCard.AsString(), std::move(name)});
    }
    return roster;
}

} // namespace selvo::workflows
