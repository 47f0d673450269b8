#include "DeliveryResend.h"

#include <algorithm>
#include <set>
#include <string>

#include "CardGuard.h"
#include "CardLock.h"
#include "DeviceLink.h"
#include "Operator.h"
#include "PendingDeliveries.h"
#include "QueryCursors.h"
#include "TavrinReserveGuestDM.h"
#include "TicketLists.h"

namespace selvo::workflows {

namespace {

// TimerAccessPointZQ with only the card's outstanding doors counting as all-access, so that the push
// serves them and passes over every other point as it passes over points without all-access.
class OutstandingPoints final : public device::TimerAccessPointCursor
{
public:
    OutstandingPoints(data::TTavrinReserveGuestDM& dm, std::set<std::int64_t> outstanding)
        : m_points(dm), m_outstanding(std::move(outstanding))
    {
    }

    void First() override { m_points.First(); }
    void Next() override { m_points.Next(); }
    bool Eof() const override { return m_points.Eof(); }
    std::int64_t TimerAccessPointId() const override { return m_points.TimerAccessPointId(); }
    std::string LocalIp() const override { return m_points.LocalIp(); }
    std::int64_t UdpPort() const override { return m_points.UdpPort(); }
    bool AllAccess() const override
    {
        return m_points.AllAccess() && m_outstanding.contains(m_points.TimerAccessPointId());
    }
    std::string Name() const override { return m_points.Name(); }

private:
    TimerAccessPointZQCursor m_points;
    std::set<std::int64_t> m_outstanding;
};

} // namespace

DeliveryResend::DeliveryResend(data::TTavrinReserveGuestDM& dm, device::DeviceLink& link, Operator& op,
                               PendingDeliveries& pending)
    : m_dm(dm), m_link(link), m_operator(op), m_pending(pending)
{
}

void DeliveryResend::ResendButtonClick()
{
    if (m_pending.Empty()) {
        return;
    }
    // The doors' boxes wait until no card is held any more: after the last card, or before the box
    // that ends the re-send or reports its failure.
    const device::OwedBoxesAtEnd doorBoxes(m_link);
    auto waitCursor = m_operator.ShowWaitCursor();
    for (const PendingCard& card : m_pending.Cards()) {
        if (!Resend(card)) {
            return;
        }
    }
}

bool DeliveryResend::Resend(const PendingCard& card)
{
    ReopenAccessPoints(m_dm);
    const std::vector<device::PointDelivery> allAccess = AllAccessPoints(m_dm);
    std::set<std::int64_t> outstanding;
    device::DeliveryReport notServed;
    for (const PendingDelivery& entry : m_pending.EntriesOf(card)) {
        const bool stillAllAccess = std::any_of(allAccess.begin(), allAccess.end(),
                                                [&](const auto& point) { return point.PointId == entry.PointId; });
        if (stillAllAccess) {
            outstanding.insert(entry.PointId);
        } else {
            // The installation no longer lets the desk write the card there, yet the door may still hold
            // it: the entry stays, marked, until the porter takes it off.
            notServed.push_back({entry.Point, device::DeliveryState::TicketGone, entry.PointId});
        }
    }
    if (outstanding.empty()) {
        // Another program of the desk may have cleared the card's doors meanwhile: then nothing to say.
        if (!notServed.empty()) {
            m_pending.Record(card, notServed);
        }
        return true;
    }

    // The card's state is read and pushed under its lock: another desk's write of the card, and the
    // push that goes with it, come wholly before or wholly after this one at every door. A card that
    // another desk keeps locked past the wait stays outstanding for the next re-send.
    data::CardLock& lock = m_dm.CardLock;
    const data::CardLock::Scope held(lock);
    if (!lock.Take(KindOf(card.List), card.CardId, std::nullopt).Locked) {
        lock.Release();
        return true;
    }
    lock.Locked();
    OpenTickets(m_dm, card.CardId);
    const bool enable = CardIsOut(card);
    OutstandingPoints points(m_dm, std::move(outstanding));
    TimerAccessTicketZQCursor tickets(m_dm);
    // A door that will not open ends the re-send with a box: the card is let go of first.
    m_link.SetBeforeEndingBox([&lock] { lock.Release(); });
    try {
        const bool pushed = PushRecorded(m_link, &m_pending, &card, enable, points, tickets, notServed);
        m_link.SetBeforeEndingBox(nullptr);
        if (pushed) {
            ConfirmPushUnderLock(lock, m_link, &m_pending, card);
        }
        return pushed;
    } catch (...) {
        m_link.SetBeforeEndingBox(nullptr);
        throw;
    }
}

// The card's state as the database has it at this moment: another desk may have taken it back.
bool DeliveryResend::CardIsOut(const PendingCard& card)
{
    const std::string key = std::to_string(card.CardId);
    data::TZQuery state(m_dm.ZConnection, "CardStateZQ", false);
    if (card.List == CardList::Spare) {
        state.SetSQL("SELECT employeeid FROM employeecard WHERE employeecardid = " + key);
        state.Open();
        return !state.IsEmpty() && !state.FieldByName("employeeid").IsNull();
    }
    state.SetSQL("SELECT timerguestid FROM timerguest WHERE employeecardid = " + key + " AND enddatetime IS NULL");
    state.Open();
    return !state.IsEmpty();
}

} // namespace selvo::workflows
