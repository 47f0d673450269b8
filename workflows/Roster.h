#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"

namespace selvo::data {
class TTavrinReserveGuestDM;
}

namespace selvo::workflows {

class Clock;

// One open visit on a guest card. Texts are Windows-1250 bytes as the database holds them.
struct RosterGuest
{
    std::string Card;                       // the card's `name`
    std::string Name;                       // last name, a blank, first name (the guest list's `ename`)
    std::string RegCode;                    // the identity card number
    std::optional<data::DateTime> Start;    // none when the visit has no start time
    std::string Description;                // the first line of the visit's description
    std::optional<std::int64_t> HoursOut{}; // the hours out of an overdue visit (OverdueGuests.h); none otherwise

    friend bool operator==(const RosterGuest&, const RosterGuest&) = default;
};

// One lent spare card.
struct RosterEmployee
{
    std::string Card;
    std::string Name; // last name, a blank, first name (the spare list's `ename`)

    friend bool operator==(const RosterEmployee&, const RosterEmployee&) = default;
};

// Who is on site as the desk let them in: every open visit on a guest card and every lent spare card,
// read at one moment.
struct Roster
{
    data::DateTime ReadAt;
    std::vector<RosterGuest> Guests;       // by card, then by the visit's start
    std::vector<RosterEmployee> Employees; // by card
};

// The statements the roster is read with. They classify the cards and find their holders and guests
// exactly as the two card lists do (the same LIKE patterns and joins, the same `ename`); a row counts
// when its `ename` is not empty, as a grid row is coloured.
extern const std::string_view RosterGuestsSql;
extern const std::string_view RosterEmployeesSql;

// Reads the roster fresh from the database through the data module's connection (connecting first when
// it is closed), never from the lists' rows, and writes nothing. With `guestHours` above 0 the open
// visits are read as well (ReadOpenVisits) and the guests out that long have their hours out. Database
// failures propagate. UI thread only.
Roster ReadRoster(data::TTavrinReserveGuestDM& dm, const Clock& clock, std::int32_t guestHours = 0);

// The guests among `guests` whose hours out are known.
std::size_t OverdueCount(const std::vector<RosterGuest>& guests);

// The text up to its first line break (CR or LF).
std::string FirstLine(std::string_view text);

} // namespace selvo::workflows
