#include "RereadLists.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "TavrinReserveGuestDM.h"

namespace selvo::workflows {

namespace {

// Replaces a list's rows by `reopen`, keeping the current card current where it is still listed.
template <typename Reopen> void Reread(data::TZQuery& list, data::TField& cardKey, Reopen reopen)
{
    if (list.SQL().empty()) {
        return;
    }
    std::optional<std::string> card;
    if (list.Active()) {
        if (list.State() == data::DataSetState::Edit || list.State() == data::DataSetState::Insert) {
            list.Cancel();
        }
        if (!list.IsEmpty() && list.RecNo() >= 0) {
            card = list.CellText(list.RecNo(), cardKey);
        }
    }
    // A reading that fails keeps the rows the porter sees.
    reopen();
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
    Reread(dm.SpareCardZQ, dm.SpareCardZQemployeecardid, [&dm] { dm.SpareCardZQ.Reopen(); });
    Reread(dm.GuestCardZQ, dm.GuestCardZQemployeecardid, [&dm] { dm.GuestCardZQ.Reopen(); });
    dm.ListsStale = false;
}

void TakeListRows(data::TTavrinReserveGuestDM& dm, data::FetchedRows spare, data::FetchedRows guest)
{
    Reread(dm.SpareCardZQ, dm.SpareCardZQemployeecardid, [&] { dm.SpareCardZQ.Reopen(std::move(spare)); });
    Reread(dm.GuestCardZQ, dm.GuestCardZQemployeecardid, [&] { dm.GuestCardZQ.Reopen(std::move(guest)); });
    dm.ListsStale = false;
}

void TryRereadStaleLists(data::TTavrinReserveGuestDM& dm) noexcept
{
    if (!dm.ListsStale) {
        return;
    }
    try {
        RereadLists(dm);
    } catch (...) {
        // Tried again before the next action.
    }
}

} // namespace selvo::workflows
