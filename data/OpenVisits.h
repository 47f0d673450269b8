#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"

namespace selvo::data {

class TZConnection;

// One visit still open on a guest card, as the guest list pairs them. Texts are Windows-1250 bytes.
struct OpenVisit
{
    std::string CardId; // the card's `employeecardid`
    std::string Card;   // the card's `name`
    std::string Guest;  // last name, a blank, first name (the guest list's `ename`)
    std::string RegCode;
    DateTime Start;

    friend bool operator==(const OpenVisit&, const OpenVisit&) = default;
};

// The open visits' start times, and the server's clock read by the same statement.
struct OpenVisits
{
    std::vector<OpenVisit> Visits; // oldest start first
    DateTime ServerUtc;            // UTC_TIMESTAMP() when they were read; zero when there are none
};

// The guest list's own join and filter, kept to the open visits that have a start time. No colon, so it
// goes to the server as written.
extern const std::string_view OpenVisitsSql;

// Reads the open visits over `connection`, touching nothing else, so it may run on the lists' look's
// thread. Database failures propagate.
OpenVisits ReadOpenVisits(TZConnection& connection);

} // namespace selvo::data
