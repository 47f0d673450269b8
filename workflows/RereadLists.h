#pragma once

#include "TZQuery.h"

namespace selvo::data {
class TTavrinReserveGuestDM;
}

namespace selvo::workflows {

// After a write whose outcome is unknown, or an action that failed after writing, the card lists may
// show a card as free that the database holds as lent or in use; acting on that picture could write a
// second visit or lending. The data module's ListsStale says so, and the lists are then read again
// from the database, which alone decides what they show. UI thread only.

// Re-reads each card list that has its text (start-up set it), keeping the card that was current as
// the current row when it is still listed. A row left being edited is dropped first, never posted.
// Clears ListsStale when both lists were read; throws the database's failure otherwise (ListsStale
// stays set, and a list whose reading failed is closed).
void RereadLists(data::TTavrinReserveGuestDM& dm);

// RereadLists with rows read elsewhere (the lists' look reads them beside the window): each list takes
// its rows as RereadLists would have read them, and ListsStale is cleared. A list whose text is empty
// takes nothing.
void TakeListRows(data::TTavrinReserveGuestDM& dm, data::FetchedRows spare, data::FetchedRows guest);

// RereadLists when ListsStale is set; a failure is kept quiet (ListsStale stays set, so the next
// action tries again): it comes right after the failure that the porter is shown.
void TryRereadStaleLists(data::TTavrinReserveGuestDM& dm) noexcept;

} // namespace selvo::workflows
