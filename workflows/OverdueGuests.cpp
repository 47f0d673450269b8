/*
 * Works out which open visits have had their card out at least a set number of hours. The free
 * functions count hours against the server's clock, pick the longest out and build the bottom
 * line. OverdueWatch reads the open visits after each reading of the guest list, or takes them
 * from TakeWith. It keeps them with the steady-clock time of that reading, so Tick can age them
 * without asking the server.
 */
#include "OverdueGuests.h"

#include <set>
#include <utility>

#include "DatabaseError.h"
#include "TavrinReserveGuestDM.h"
#include "WorkflowTexts.h"

namespace selvo::workflows {

std::int64_t SecondsOut(const data::DateTime& start, const data::DateTime& serverUtc)
{
    return serverUtc.UtcSeconds() - start.LocalSeconds();
}

std::vector<OverdueGuest> OverdueOf(const data::OpenVisits& visits, std::int32_t guestHours)
{
    std::vector<OverdueGuest> overdue;
    if (guestHours <= 0) {
        return overdue;
    }
    for (const data::OpenVisit& visit : visits.Visits) {
        // Integer division truncates: 97 140 s (26 h 59 min) counts as 26 h, short of a 27-hour
        // limit. A start after the server's clock gives zero or fewer hours.
        const std::int64_t hours = SecondsOut(visit.Start, visits.ServerUtc) / 3600;
        if (hours >= guestHours) {
            overdue.push_back({visit, hours});
        }
    }
    return overdue;
}

const OverdueGuest* OldestOf(const std::vector<OverdueGuest>& overdue)
{
    const OverdueGuest* oldest = nullptr;
    for (const OverdueGuest& guest : overdue) {
        // Strict > keeps the first of equal hours.
        if (oldest == nullptr || guest.Hours > oldest->Hours) {
            oldest = &guest;
        }
    }
    return oldest;
}

std::string OverdueLine(const std::vector<OverdueGuest>& overdue)
{
    if (overdue.empty()) {
        return {};
    }
    // Counted by CardId, so a card with two open visits counts once.
    std::set<std::string> cards;
    for (const OverdueGuest& guest : overdue) {
        cards.insert(guest.Visit.CardId);
    }
    const OverdueGuest* oldest = OldestOf(overdue);
    return std::string(OverdueCardsText) + std::to_string(cards.size()) + std::string(OverdueOldestText) +
           oldest->Visit.Card + ", " + std::to_string(oldest->Hours) + std::string(HoursUnitText) + ")";
}

OverdueWatch::OverdueWatch(data::TTavrinReserveGuestDM& dm, std::int32_t guestHours)
    : m_dm(dm), m_guestHours(guestHours)
{
    m_dm.GuestCardDS.AddListener(*this);
}

OverdueWatch::~OverdueWatch()
{
    m_dm.GuestCardDS.RemoveListener(*this);
}

std::optional<std::int64_t> OverdueWatch::HoursOf(std::string_view cardId) const
{
    std::optional<std::int64_t> hours;
    for (const OverdueGuest& guest : m_overdue) {
        if (guest.Visit.CardId == cardId && (!hours || guest.Hours > *hours)) {
            hours = guest.Hours;
        }
    }
    return hours;
}

void OverdueWatch::TakeWith(data::OpenVisits visits, const std::function<void()>& takeLists)
{
    // While set, a RowsReloaded raised by takeLists reads nothing itself. On a throw the flag is
    // cleared and the visits kept before stay.
    m_taking = true;
    try {
        takeLists();
    } catch (...) {
        m_taking = false;
        throw;
    }
    m_taking = false;
    Set(&visits);
}

void OverdueWatch::RowsReloaded(data::TDataSource& /*source*/)
{
    // A row being appended or edited is no reading of the list.
    if (m_taking || !On() || m_dm.GuestCardZQ.State() == data::DataSetState::Edit ||
        m_dm.GuestCardZQ.State() == data::DataSetState::Insert) {
        return;
    }
    // A closed list has no visits, so nothing is overdue.
    if (!m_dm.GuestCardZQ.Active()) {
        Set(nullptr);
        return;
    }
    try {
        const data::OpenVisits visits = data::ReadOpenVisits(m_dm.ZConnection);
        Set(&visits);
    } catch (const data::DatabaseError&) {
        // The list itself was read; the next reading tries again.
        Set(nullptr);
    }
}

void OverdueWatch::Tick(std::chrono::steady_clock::time_point now)
{
    if (!m_visits || m_visits->Visits.empty()) {
        return;
    }
    data::OpenVisits moved = *m_visits;
    // Steady time, so a change of the desk's wall clock does not shift the hours. Example: read at
    // server 10:00 with a visit from 08:30 (1 h) and GuestHours 2; 1 800 s later the moved clock
    // gives 2 h and Changed fires.
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(now - m_readAt).count();
    moved.ServerUtc = data::DateTime::FromUtcSeconds(moved.ServerUtc.UtcSeconds() + since);
    std::vector<OverdueGuest> overdue = OverdueOf(moved, m_guestHours);
    if (overdue == m_overdue) {
        return;
    }
    m_overdue = std::move(overdue);
    if (Changed) {
        Changed();
    }
}

void OverdueWatch::Set(const data::OpenVisits* visits)
{
    // Every reading restarts Tick's count and calls Changed, even when nothing differs.
    m_readAt = std::chrono::steady_clock::now();
    m_visits = visits == nullptr ? std::nullopt : std::optional<data::OpenVisits>(*visits);
    m_overdue = visits == nullptr ? std::vector<OverdueGuest>() : OverdueOf(*visits, m_guestHours);
    if (Changed) {
        Changed();
    }
}

} // namespace selvo::workflows
