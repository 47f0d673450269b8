#include "CardActions.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "CardGuard.h"
#include "CardLock.h"
#include "CardState.h"
#include "Clock.h"
#include "DeviceLink.h"
#include "RereadLists.h"
#include "Operator.h"
#include "PendingDeliveries.h"
#include "QueryCursors.h"
#include "TavrinReserveGuestDM.h"
#include "TicketLists.h"
#include "WorkflowTexts.h"

namespace selvo::workflows {

namespace {

// Makes the card highlighted in the list's grid the query's current row. False when there is no
// selected card: the list is closed or empty, so there is no row to work on.
bool SelectCard(Operator& op, CardList list, data::TZQuery& query)
{
    const std::optional<int> row = op.SelectedCard(list);
    if (!row || !query.Active() || query.IsEmpty() || *row < 0 || *row >= query.RecordCount()) {
        return false;
    }
    if (query.RecNo() != *row) {
        query.MoveTo(*row);
    }
    return query.RecNo() >= 0;
}

void SkipToAllAccess(data::TTavrinReserveGuestDM& dm)
{
    while (!dm.TimerAccessPointZQ.Eof() && !dm.TimerAccessPointZQallaccess.AsBoolean()) {
        dm.TimerAccessPointZQ.Next();
    }
}

// A row left being edited by a dialog that was closed without success: dropped, so that no later
// move of the list's cursor writes it behind the operator's back.
void DropPendingEdit(data::TZQuery& query)
{
    if (query.State() == data::DataSetState::Edit || query.State() == data::DataSetState::Insert) {
        query.Cancel();
    }
}

// After a dialog that failed, whose box the porter has seen: the lists are read again in the session at
// hand only. A session the server has ended leaves them stale for the change probe and the next action
// rather than holding the desk for the connect bound.
void TryRereadInSession(data::TTavrinReserveGuestDM& dm) noexcept
{
    if (!dm.ListsStale || !dm.ZConnection.Connected()) {
        return;
    }
    const data::TZConnection::SessionPin pin(dm.ZConnection, dm.ZConnection.Session());
    TryRereadStaleLists(dm);
}

} // namespace

CardActions::CardActions(data::TTavrinReserveGuestDM& dm, device::DeviceLink& link, Operator& op)
    : CardActions(dm, link, op, TheSystemClock())
{
}

// The porter as the actions reach the operator: a box of the action's own comes after the boxes its
// pushes owe the porter (a door's refusal or unclear answer, a closing that failed), which are shown
// only once the card's lock is let go of. With the lock still held they wait for the action's end.
class CardActions::DoorBoxesFirst final : public Operator
{
public:
    DoorBoxesFirst(Operator& op, device::DeviceLink& link, data::TTavrinReserveGuestDM& dm)
        : m_operator(op), m_link(link), m_dm(dm)
    {
    }

    void ShowMessage(const std::string& text) override
    {
        if (!m_dm.CardLock.Held()) {
            m_link.ShowOwedBoxes();
        }
        m_operator.ShowMessage(text);
    }
    std::unique_ptr<WaitCursor> ShowWaitCursor() override { return m_operator.ShowWaitCursor(); }
    void RunEmployeeDialog() override { m_operator.RunEmployeeDialog(); }
    void RunGuestDialog() override { m_operator.RunGuestDialog(); }
    std::optional<int> SelectedCard(CardList list) override { return m_operator.SelectedCard(list); }

private:
    Operator& m_operator;
    device::DeviceLink& m_link;
    data::TTavrinReserveGuestDM& m_dm;
};

CardActions::CardActions(data::TTavrinReserveGuestDM& dm, device::DeviceLink& link, Operator& op, const Clock& clock)
    : m_dm(dm), m_link(link), m_porter(std::make_unique<DoorBoxesFirst>(op, link, dm)), m_operator(*m_porter),
      m_clock(clock)
{
}

CardActions::~CardActions() = default;

void CardActions::ReopenAccessPoints()
{
    workflows::ReopenAccessPoints(m_dm);
    m_knownPoints = AllAccessPoints(m_dm);
}

void CardActions::OpenTickets(int cardId)
{
    workflows::OpenTickets(m_dm, cardId);
}

// One new ticket per all-access point, in ascending point order, each written at once.
void CardActions::AppendTickets(int cardId, int employeeId, double cardCode, std::optional<int> timerGuestId)
{
    data::TZQuery& points = m_dm.TimerAccessPointZQ;
    data::TZQuery& tickets = m_dm.TimerAccessTicketZQ;
    points.First();
    SkipToAllAccess(m_dm);
    while (!points.Eof()) {
        tickets.Append();
        m_dm.TimerAccessTicketZQtimeraccesspointid.SetAsInteger(m_dm.TimerAccessPointZQtimeraccesspointid.AsInteger());
        m_dm.TimerAccessTicketZQemployeecardid.SetAsInteger(cardId);
        m_dm.TimerAccessTicketZQactive.SetAsBoolean(true);
        if (employeeId > 0) {
            m_dm.TimerAccessTicketZQemployeeid.SetAsInteger(employeeId);
        }
        if (timerGuestId) {
            m_dm.TimerAccessTicketZQtimerguestid.SetAsInteger(*timerGuestId);
        }
        m_dm.TimerAccessTicketZQemployeecardcode.SetAsFloat(cardCode);
        tickets.Post();
        points.Next();
        SkipToAllAccess(m_dm);
    }
}

// The card whose pushes are recorded while the scope lasts.
class CardActions::RecordedCard final
{
public:
    RecordedCard(CardActions& actions, const PendingCard& card) : m_actions(actions)
    {
        m_actions.m_card = &card;
        m_actions.m_pushBegan = false;
        // A door that will not open ends the push with a box, and the action with it: the card is let
        // go of before the porter is asked.
        data::CardLock& lock = m_actions.m_dm.CardLock;
        m_actions.m_link.SetBeforeEndingBox([&lock] { lock.Release(); });
    }
    ~RecordedCard()
    {
        m_actions.m_link.SetBeforeEndingBox(nullptr);
        m_actions.m_card = nullptr;
    }
    RecordedCard(const RecordedCard&) = delete;
    RecordedCard& operator=(const RecordedCard&) = delete;

private:
    CardActions& m_actions;
};

// Every door's outcome is recorded for the card, however the push ends.
bool CardActions::PushTickets(bool enable)
{
    TimerAccessPointZQCursor points(m_dm);
    TimerAccessTicketZQCursor tickets(m_dm);
    m_pushBegan = true;
    return PushRecorded(m_link, m_pending, m_card, enable, points, tickets);
}

// Gives the card its tickets and writes it into every all-access point: on its first use one new
// ticket per point, afterwards its own tickets re-pointed, to the visit when there is one, else to
// the employee. Existing tickets are neither added to nor removed. False when a point could not be
// reached (the operator has been told).
bool CardActions::AdmitAtPoints(int cardId, int employeeId, double cardCode, std::optional<int> timerGuestId)
{
    // The tickets are written in the session that holds the card's lock, or not at all.
    m_dm.CardLock.Require();
    ReopenAccessPoints();
    OpenTickets(cardId);
    data::TZQuery& tickets = m_dm.TimerAccessTicketZQ;
    if (tickets.IsEmpty()) {
        AppendTickets(cardId, employeeId, cardCode, timerGuestId);
    } else {
        tickets.First();
        while (!tickets.Eof()) {
            tickets.Edit();
            if (timerGuestId) {
                m_dm.TimerAccessTicketZQtimerguestid.SetAsInteger(*timerGuestId);
            } else if (employeeId > 0) {
                m_dm.TimerAccessTicketZQemployeeid.SetAsInteger(employeeId);
            }
            tickets.Post();
            tickets.Next();
        }
    }
    OpenTickets(cardId); // again, for the new tickets' keys
    if (!PushTickets(true)) {
        // The rows are written, yet the list is left as it was and shows the card free: the next
        // action reads it again first, so that it never lends the card or starts a visit on it twice.
        m_dm.ListsStale = true;
        return false;
    }
    return true;
}

// AdmitAtPoints for a card whose rows the dialog has written: should the action end before its push
// began, no door has the card, and every all-access point is recorded as not sent.
bool CardActions::AdmitRecorded(const PendingCard& card, int employeeId, double cardCode,
                                std::optional<int> timerGuestId)
{
    const RecordedCard recorded(*this, card);
    try {
        if (!AdmitAtPoints(card.CardId, employeeId, cardCode, timerGuestId)) {
            return false;
        }
    } catch (...) {
        if (m_pending != nullptr && !m_pushBegan) {
            m_pending->RecordNotSent(card, m_dm.TimerAccessPointZQ.Active() ? AllAccessPoints(m_dm) : m_knownPoints);
        }
        throw;
    }
    // Told under a lock lost meanwhile, the doors may admit a card another desk has taken back since.
    ConfirmPushUnderLock(m_dm.CardLock, m_link, m_pending, card);
    return true;
}

// Withdraws the card from every all-access point; a card without tickets has nothing to withdraw.
// False when a point could not be reached (the operator has been told).
bool CardActions::WithdrawFromPoints(const PendingCard& card)
{
    m_pushBegan = false;
    ReopenAccessPoints();
    OpenTickets(card.CardId);
    m_dm.TimerAccessTicketZQ.First();
    if (m_dm.TimerAccessTicketZQ.IsEmpty()) {
        return true;
    }
    const RecordedCard recorded(*this, card);
    return PushTickets(false);
}

// The card's write failed after its push told the doors: they now hold what the database may not (a
// session lost with the lock writes nothing, and another desk may have written the card since).
void CardActions::OweDatabaseState(const PendingCard& card)
{
    if (m_pushBegan) {
        RecordTold(m_pending, card, m_link.LastDelivery());
    }
}

void CardActions::ConnectButtonClick()
{
    Act(CardList::Spare, &CardActions::LendSelectedCard);
}

void CardActions::RemoveButtonClick()
{
    Act(CardList::Spare, &CardActions::ReturnSelectedCard);
}

void CardActions::StartButtonClick()
{
    Act(CardList::Guest, &CardActions::StartVisitOnSelectedCard);
}

void CardActions::StopButtonClick()
{
    Act(CardList::Guest, &CardActions::EndVisitOnSelectedCard);
}

void CardActions::Act(CardList list, void (CardActions::*body)())
{
    // Outside the guard: when stale lists cannot be read, that failure is all there is to report.
    if (!SelectCurrentCard(list)) {
        return;
    }
    // No box of the doors waits for the porter while the card is held: they come once the locks below
    // have gone, however the action ends (and before the box that reports a failure).
    const device::OwedBoxesAtEnd doorBoxes(m_link);
    // The card's locks, taken by the body or its dialog, go however the action ends.
    const data::CardLock::Scope locks(m_dm.CardLock);
    try {
        (this->*body)();
    } catch (const data::DatabaseError&) {
        // Rows written before the failure, or a write whose outcome is unknown: only the database
        // can say what the lists show now. They are read after the failure has been reported (the
        // server may not answer at all), and before anything else is done with them.
        m_dm.ListsStale = true;
        throw;
    }
}

bool CardActions::CardAsShown(CardList list, CardAction action)
{
    const bool spare = list == CardList::Spare;
    const int cardId = (spare ? m_dm.SpareCardZQemployeecardid : m_dm.GuestCardZQemployeecardid).AsInteger();
    const data::CardState shown = ShownCardState(m_dm, list, cardId);
    std::optional<std::string_view> refusal;
    if (action == CardAction::Lend || action == CardAction::StartVisit) {
        // The dialog may stay open for minutes: the card is locked only when it is written.
        refusal = RefusalOf(action, shown, data::ReadCardState(m_dm.ZConnection, KindOf(list), cardId));
    } else {
        // Held until the card is withdrawn from the doors and written free, so that no other desk
        // hands the card out in between. Another desk writing the card keeps this one waiting: the
        // hourglass shows meanwhile.
        std::optional<data::LockedCardState> locked;
        {
            const auto waitCursor = m_operator.ShowWaitCursor();
            locked = m_dm.CardLock.Take(KindOf(list), cardId, std::nullopt);
        }
        refusal = locked->Locked ? RefusalOf(action, shown, locked->State) : CardChangedElsewhereText;
        if (!refusal) {
            m_dm.CardLock.Locked();
        }
    }
    if (!refusal) {
        return true;
    }
    Refuse(*refusal);
    return false;
}

void CardActions::Refuse(std::string_view text)
{
    m_dm.CardLock.Release();
    // The card stays selected when it is still listed.
    RereadLists(m_dm);
    m_operator.ShowMessage(std::string(text));
}

bool CardActions::SelectCurrentCard(CardList list)
{
    data::TZQuery& query = list == CardList::Spare ? m_dm.SpareCardZQ : m_dm.GuestCardZQ;
    data::TField& key = list == CardList::Spare ? m_dm.SpareCardZQemployeecardid : m_dm.GuestCardZQemployeecardid;
    const bool selected = SelectCard(m_operator, list, query);
    if (!m_dm.ListsStale) {
        return selected;
    }
    // Also with nothing selected: a list whose reading failed is empty until it is read again.
    const std::string card = selected ? key.AsString() : std::string();
    RereadLists(m_dm);
    // The list read anew no longer holds the card the porter chose: nothing to act on.
    return selected && query.Active() && !query.IsEmpty() && key.AsString() == card;
}

void CardActions::LendSelectedCard()
{
    if (!CardAsShown(CardList::Spare, CardAction::Lend)) {
        return;
    }
    if (!m_dm.SpareCardZQename.AsString().empty()) {
        m_operator.ShowMessage(std::string(CardAlreadyLentText));
        return;
    }

    m_dm.EmployeeChosen = false;
    m_dm.CardLock.TakeRefusal();
    m_operator.RunEmployeeDialog();
    if (!m_dm.EmployeeChosen) {
        // A refused post of the card row leaves it being edited with the employee set.
        DropPendingEdit(m_dm.SpareCardZQ);
        if (const std::optional<std::string> refusal = m_dm.CardLock.TakeRefusal()) {
            Refuse(*refusal);
            return;
        }
        TryRereadInSession(m_dm);
        return;
    }

    auto waitCursor = m_operator.ShowWaitCursor();
    // The dialog has posted the chosen employee into the card row.
    const PendingCard card{m_dm.SpareCardZQemployeecardid.AsInteger(), CardList::Spare,
                           m_dm.SpareCardZQname.AsString()};
    if (!AdmitRecorded(card, m_dm.SpareCardZQemployeeid.AsInteger(),
                       static_cast<double>(m_dm.SpareCardZQcardcode.AsLargeInt()), std::nullopt)) {
        return;
    }
    m_dm.CardLock.Release();
    m_dm.SpareCardZQ.Refresh();
    waitCursor.reset();
    m_operator.ShowMessage(std::string(CardAddedText));
}

void CardActions::ReturnSelectedCard()
{
    if (!CardAsShown(CardList::Spare, CardAction::Return)) {
        return;
    }
    if (m_dm.SpareCardZQename.AsString().empty()) {
        m_dm.CardLock.Release();
        m_operator.ShowMessage(std::string(CardNotLentText));
        return;
    }

    auto waitCursor = m_operator.ShowWaitCursor();
    const int cardId = m_dm.SpareCardZQemployeecardid.AsInteger();
    const PendingCard card{cardId, CardList::Spare, m_dm.SpareCardZQname.AsString()};
    // The card stays lent in the database unless every point has been told.
    if (!WithdrawFromPoints(card)) {
        return;
    }
    waitCursor.reset();

    const std::string key = std::to_string(cardId);
    try {
        m_dm.CardLock.Execute("UPDATE employeecard SET employeeid = NULL WHERE employeecardid = " + key);
        m_dm.CardLock.Execute("UPDATE timeraccessticket SET employeeid = NULL WHERE employeecardid = " + key);
    } catch (const data::DatabaseError&) {
        OweDatabaseState(card);
        throw;
    }
    m_dm.CardLock.Release();
    m_dm.SpareCardZQ.Refresh();
    m_operator.ShowMessage(std::string(CardRemovedText));
}

void CardActions::StartVisitOnSelectedCard()
{
    if (!CardAsShown(CardList::Guest, CardAction::StartVisit)) {
        return;
    }
    if (!m_dm.GuestCardZQename.AsString().empty()) {
        m_operator.ShowMessage(std::string(CardAlreadyLentText));
        return;
    }

    // Re-opening drops a row an earlier dialog left unposted.
    m_dm.GuestZQ.Close();
    m_dm.GuestZQ.Open();
    m_dm.GuestZQ.Append();

    m_dm.GuestAccepted = false;
    m_dm.CardLock.TakeRefusal();
    m_operator.RunGuestDialog();
    if (!m_dm.GuestAccepted) {
        DropPendingEdit(m_dm.GuestZQ);
        if (const std::optional<std::string> refusal = m_dm.CardLock.TakeRefusal()) {
            Refuse(*refusal);
            return;
        }
        // A visit row whose outcome is unknown closed the dialog: the list shows whether it was written.
        TryRereadInSession(m_dm);
        return;
    }

    auto waitCursor = m_operator.ShowWaitCursor();
    const PendingCard card{m_dm.GuestCardZQemployeecardid.AsInteger(), CardList::Guest,
                           m_dm.GuestCardZQname.AsString()};
    if (!AdmitRecorded(card, m_dm.GuestCardZQemployeeid.AsInteger(),
                       static_cast<double>(m_dm.GuestCardZQcardcode.AsLargeInt()),
                       m_dm.GuestZQtimerguestid.AsInteger())) {
        return;
    }
    m_dm.CardLock.Release();
    m_dm.GuestCardZQ.Refresh();
    waitCursor.reset();
    m_operator.ShowMessage(std::string(CardAddedText));
}

void CardActions::EndVisitOnSelectedCard()
{
    if (!CardAsShown(CardList::Guest, CardAction::EndVisit)) {
        return;
    }
    if (m_dm.GuestCardZQename.AsString().empty()) {
        m_dm.CardLock.Release();
        m_operator.ShowMessage(std::string(CardNotLentText));
        return;
    }

    auto waitCursor = m_operator.ShowWaitCursor();
    const int cardId = m_dm.GuestCardZQemployeecardid.AsInteger();
    const PendingCard card{cardId, CardList::Guest, m_dm.GuestCardZQname.AsString()};
    // The visit stays open unless every point has been told.
    if (!WithdrawFromPoints(card)) {
        return;
    }
    waitCursor.reset();

    // Taken now, after the push and its pauses.
    const std::string endTime = m_clock.Now().ToString();
    try {
        m_dm.CardLock.Execute("UPDATE timerguest SET employeecardid = NULL, enddatetime = '" + endTime +
                              "' WHERE employeecardid = " + std::to_string(cardId));
    } catch (const data::DatabaseError&) {
        OweDatabaseState(card);
        throw;
    }
    m_dm.CardLock.Release();
    m_dm.GuestCardZQ.Refresh();
    m_operator.ShowMessage(std::string(CardRemovedText));
}

} // namespace selvo::workflows
