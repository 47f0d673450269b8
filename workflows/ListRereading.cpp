/*
 * Re-reads the spare-card and guest-card lists, keeping the porter on the same card row where it
 * still exists. The lists are reported fresh only after both re-reads have succeeded.
 */
#include "ListRereading.h"

#include <cstdint>
#include <optional>
#include <string>

#include "TavrinReserveGuestDM.h"

namespace selvo::workflows {

namespace {

void Reread(data::TZQuery& list, data::TField& cardKey)
{
    // A list that was never given a statement is not opened.
    if (list.SQL().empty()) {
        return;
    }
    std::optional<std::string> card;
    if (list.Active()) {
        // A pending edit or insert is dropped so the reopen cannot post it.
        if (list.State() == data::DataSetState::Edit || list.State() == data::DataSetState::Insert) {
            list.Cancel();
        }
        // The current card's key text is remembered, so the same card can be found among the new
        // rows.
        if (!list.IsEmpty() && list.RecNo() >= 0) {
            card = list.CellText(list.RecNo(), cardKey);
        }
    }
    // A reading that fails keeps the rows the porter sees.
    list.Reopen();
    // When nothing was current, or the card is gone, the position is left where the reopen put it.
    if (!card) {
        return;
    }
    for (int row = 0; row < list.RecordCount(); ++row) {
        if (list.CellText(row, cardKey) == *card) {
            list.MoveTo(row);
            return;
        }
    }
}

} // namespace

void RereadLists(data::TTavrinReserveGuestDM& dm)
{
    Reread(dm.SpareCardZQ, dm.SpareCardZQemployeecardid);
    Reread(dm.GuestCardZQ, dm.GuestCardZQemployeecardid);
    // ListsStale is cleared only after both re-reads return; a throw leaves it set.
    dm.ListsStale = false;
}

void TryRereadStaleLists(data::TTavrinReserveGuestDM& dm) noexcept
{
    if (!dm.ListsStale) {
        return;
    }
    // Failures are swallowed here because the function is noexcept; ListsStale stays set.
    try {
        RereadLists(dm);
    } catch (...) {
        // Tried again before the next action.
    }
}

} // namespace selvo::workflows
