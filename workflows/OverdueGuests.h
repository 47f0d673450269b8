#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"
#include "OpenVisits.h"
#include "TDataSource.h"

namespace selvo::data {
class TTavrinReserveGuestDM;
}

namespace selvo::workflows {

// An open visit whose card has been out at least the site's hours ([Options] GuestHours).
struct OverdueGuest
{
    data::OpenVisit Visit;
    std::int64_t Hours = 0; // whole hours out

    friend bool operator==(const OverdueGuest&, const OverdueGuest&) = default;
};

// Seconds from a visit's start to the server's clock. The start is the site's local time, as the desks
// stamp it, and is placed on the time line by the local time zone's rules, the server's clock by UTC: an
// hour that a daylight-saving change skipped or repeated counts as the card was really out, and a server
// that keeps its own clock in another zone is judged right. A start in the hour repeated in autumn is
// taken as its first pass.
std::int64_t SecondsOut(const data::DateTime& start, const data::DateTime& serverUtc);

// The visits out `guestHours` hours or longer, oldest first; none when `guestHours` is 0 or less.
std::vector<OverdueGuest> OverdueOf(const data::OpenVisits& visits, std::int32_t guestHours);

// The one out longest of `overdue` (the first of equals); nullptr when there is none.
const OverdueGuest* OldestOf(const std::vector<OverdueGuest>& overdue);

// "Nevraćene kartice: 3 (najstarija GOST-07, 27 h)" (Windows-1250 bytes): the cards among `overdue`,
// counted once each, and the oldest; empty when there are none.
std::string OverdueLine(const std::vector<OverdueGuest>& overdue);

// Keeps the overdue visits of the guest list as the database held them when the list was last read: each
// reading of the list is followed by one statement (ReadOpenVisits) over the data module's connection,
// unless the lists' look read the visits beside the list itself (TakeWith). A failed reading leaves no
// visit overdue until the next one. Reads nothing when the hours are 0. UI thread only.
class OverdueWatch final : private data::DataSourceListener
{
public:
    OverdueWatch(data::TTavrinReserveGuestDM& dm, std::int32_t guestHours);
    ~OverdueWatch() override;
    OverdueWatch(const OverdueWatch&) = delete;
    OverdueWatch& operator=(const OverdueWatch&) = delete;

    bool On() const { return m_guestHours > 0; }
    std::int32_t GuestHours() const { return m_guestHours; }
    // Takes effect at the next reading of the list.
    void SetGuestHours(std::int32_t guestHours) { m_guestHours = guestHours; }
    const std::vector<OverdueGuest>& Overdue() const { return m_overdue; }
    // The hours a card has been out when it is overdue (its oldest open visit); nothing otherwise.
    std::optional<std::int64_t> HoursOf(std::string_view cardId) const;
    // The bottom line (OverdueLine).
    std::string Line() const { return OverdueLine(m_overdue); }

    // Counts the hours again for the server's clock moved on by the time since the last reading (an idle
    // desk's lists are read again only when the database changes), without asking the server; Changed
    // when what is overdue has changed.
    void Tick(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

    // Runs `takeLists` (which reads the guest list again) with `visits` as the visits read beside it.
    void TakeWith(data::OpenVisits visits, const std::function<void()>& takeLists);

    // Called after each reading of the visits, whatever it found.
    std::function<void()> Changed;

private:
    void RowsReloaded(data::TDataSource& source) override;
    void Set(const data::OpenVisits* visits);

    data::TTavrinReserveGuestDM& m_dm;
    std::int32_t m_guestHours;
    std::vector<OverdueGuest> m_overdue;
    std::optional<data::OpenVisits> m_visits; // as last read
    std::chrono::steady_clock::time_point m_readAt;
    bool m_taking = false;
};

} // namespace selvo::workflows
