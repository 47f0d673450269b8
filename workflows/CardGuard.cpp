/*
 * Checks a selected card against the database, both before an action starts and when it writes.
 * ShownCardState rebuilds the card's state from the rows its list now holds. RefusalOf compares
 * that state with one read fresh from the database and picks the refusal text. WriteRefusalOf
 * judges the state read under the card's lock. An empty result lets the action go on.
 */
#include "CardGuard.h"

#include <algorithm>
#include <string>
#include <vector>

#include "TavrinReserveGuestDM.h"
#include "WorkflowTexts.h"

namespace selvo::workflows {

data::CardKind KindOf(CardList list)
{
    // The spare list maps to the spare kind; every other list maps to the guest kind.
    return list == CardList::Spare ? data::CardKind::Spare : data::CardKind::Guest;
}

data::CardState ShownCardState(data::TTavrinReserveGuestDM& dm, CardList list, int cardId)
{
    const bool spare = list == CardList::Spare;
    const data::TZQuery& query = spare ? dm.SpareCardZQ : dm.GuestCardZQ;
    const data::TField& key = spare ? dm.SpareCardZQemployeecardid : dm.GuestCardZQemployeecardid;
    const data::TField& employee = spare ? dm.SpareCardZQemployeeid : dm.GuestCardZQemployeeid;
    const data::TField& ename = spare ? dm.SpareCardZQename : dm.GuestCardZQename;
    data::CardState shown;
    // An inactive query gives an empty state with no lines.
    if (!query.Active()) {
        return shown;
    }
    const std::string card = std::to_string(cardId);
    for (int row = 0; row < query.RecordCount(); ++row) {
        // Keys are matched as decimal text; card 42 matches cells reading "42".
        if (query.CellText(row, key) == card) {
            shown.Lines.push_back({query.CellText(row, employee), query.CellText(row, ename)});
        }
    }
    // Lines are sorted by employee id, then by name, so they come out in one fixed order whatever
    // the query's row order.
    std::sort(shown.Lines.begin(), shown.Lines.end(), [](const data::CardLine& a, const data::CardLine& b) {
        return a.EmployeeId != b.EmployeeId ? a.EmployeeId < b.EmployeeId : a.Ename < b.Ename;
    });
    return shown;
}

std::optional<std::string_view> RefusalOf(CardAction action, const data::CardState& shown,
                                          const data::CardState& inDatabase)
{
    if (shown == inDatabase) {
        return std::nullopt;
    }
    if (!inDatabase.Listed()) {
        return CardChangedElsewhereText;
    }
    // Lending and starting a visit hand the card out; a return or a visit end needs it out.
    const bool handsOut = action == CardAction::Lend || action == CardAction::StartVisit;
    if (handsOut && inDatabase.Out()) {
        return CardAlreadyLentText;
    }
    if (!handsOut && !inDatabase.Out()) {
        return CardNotLentText;
    }
    // Out to someone else than shown, out while shown free, or free while shown out.
    return CardChangedElsewhereText;
}

std::optional<std::string_view> WriteRefusalOf(const data::LockedCardState& locked, std::optional<int> employeeId)
{
    // A lock that was not taken, or a card missing from the database, refuses the write.
    if (!locked.Locked || !locked.State.Listed()) {
        return CardChangedElsewhereText;
    }
    if (!locked.State.Out()) {
        return std::nullopt;
    }
    const std::vector<data::CardLine>& lines = locked.State.Lines;
    // Ids are compared as text: binding employee 7 passes only when the single line's id reads
    // "7".
    if (employeeId && lines.size() == 1 && lines.front().EmployeeId == std::to_string(*employeeId)) {
        return std::nullopt;
    }
    return CardAlreadyLentText;
}

} // namespace selvo::workflows
