#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "CardGuard.h"
#include "DeliveryReport.h"

#include "Operator.h"

namespace selvo::data {
class TTavrinReserveGuestDM;
}
namespace selvo::device {
class DeviceLink;
}

namespace selvo::workflows {

class Clock;
class PendingDeliveries;
struct PendingCard;

// The four card actions of the main window: lending and return of a spare card, start and end of a
// guest visit. Each runs to completion: it checks the selected card, may run a dialog through the
// operator, writes rows, pushes the card's tickets to the access points, re-reads its list and ends
// with a message. Database and device failures propagate to the caller (the window's general error
// report); the wait cursor is restored on every way out. With no selected card an action does nothing.
// After a database failure the card lists are marked stale (RereadLists.h): the caller reads them again
// once it has reported the failure (ChangeProbe.h), and an action on lists that could not be read again
// since reads them first, so that it never acts on a card shown free that the database holds as lent or
// in use. Every action first compares its card with the database (CardGuard.h).
// UI thread only.
class CardActions final
{
public:
    CardActions(data::TTavrinReserveGuestDM& dm, device::DeviceLink& link, Operator& op);
    // With another clock for the end time of a visit (tests).
    CardActions(data::TTavrinReserveGuestDM& dm, device::DeviceLink& link, Operator& op, const Clock& clock);
    ~CardActions();
    CardActions(const CardActions&) = delete;
    CardActions& operator=(const CardActions&) = delete;

    // Where every push's outcome per door is recorded, with the card; none unless set. It must outlive
    // the actions.
    void SetPendingDeliveries(PendingDeliveries* pending) { m_pending = pending; }

    void ConnectButtonClick(); // lend the selected spare card
    void RemoveButtonClick();  // take the selected spare card back
    void StartButtonClick();   // start a visit on the selected guest card
    void StopButtonClick();    // end the visit of the selected guest card

private:
    class RecordedCard;
    class DoorBoxesFirst;

    // The selected card as the database holds it now, compared with what its list shows (CardGuard.h);
    // a return and a visit end take the card's lock for the rest of the action. False when the action
    // was refused: the lists are read again and the porter told.
    bool CardAsShown(CardList list, CardAction action);
    void Refuse(std::string_view text);

    // The selected card of the list made the query's current row, with the lists read again first
    // when they are stale; false when there is no card to act on.
    bool SelectCurrentCard(CardList list);
    // Runs an action's body on the list's selected card; a database failure marks the lists stale
    // and goes on to the caller, which reads them again once it has reported the failure.
    void Act(CardList list, void (CardActions::*body)());
    // The actions' bodies, on the current row of their list.
    void LendSelectedCard();
    void ReturnSelectedCard();
    void StartVisitOnSelectedCard();
    void EndVisitOnSelectedCard();

    void ReopenAccessPoints();
    void OpenTickets(int cardId);
    void AppendTickets(int cardId, int employeeId, double cardCode, std::optional<int> timerGuestId);
    bool PushTickets(bool enable);
    bool AdmitAtPoints(int cardId, int employeeId, double cardCode, std::optional<int> timerGuestId);
    bool AdmitRecorded(const PendingCard& card, int employeeId, double cardCode, std::optional<int> timerGuestId);
    bool WithdrawFromPoints(const PendingCard& card);
    void OweDatabaseState(const PendingCard& card);

    data::TTavrinReserveGuestDM& m_dm;
    device::DeviceLink& m_link;
    std::unique_ptr<Operator> m_porter; // the operator given, behind the doors' boxes
    Operator& m_operator;
    const Clock& m_clock;
    PendingDeliveries* m_pending = nullptr;
    const PendingCard* m_card = nullptr; // the card whose push is recorded, while an action runs
    bool m_pushBegan = false;
    std::vector<device::PointDelivery> m_knownPoints; // the all-access points as last read
};

} // namespace selvo::workflows
