#include "Roster.h"

#include <algorithm>

#include "Clock.h"
#include "OverdueGuests.h"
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

std::size_t OverdueCount(const std::vector<RosterGuest>& guests)
{
    return static_cast<std::size_t>(std::count_if(guests.begin(), guests.end(),
                                                  [](const RosterGuest& guest) { return guest.HoursOut.has_value(); }));
}

Roster ReadRoster(data::TTavrinReserveGuestDM& dm, const Clock& clock, std::int32_t guestHours)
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
    if (guestHours > 0) {
        // Read after the guests: a visit that started between the two is not on the roster, and one ended
        // between is not marked.
        const std::vector<OverdueGuest> overdue = OverdueOf(data::ReadOpenVisits(dm.ZConnection), guestHours);
        for (RosterGuest& guest : roster.Guests) {
            for (const OverdueGuest& late : overdue) {
                if (guest.Start == late.Visit.Start && guest.Card == late.Visit.Card &&
                    guest.Name == late.Visit.Guest) {
                    guest.HoursOut = late.Hours;
                    break;
                }
            }
        }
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
