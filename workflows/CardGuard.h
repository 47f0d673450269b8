#pragma once

#include <optional>
#include <string_view>

#include "CardState.h"
#include "Operator.h"

namespace selvo::data {
class TTavrinReserveGuestDM;
}

namespace selvo::workflows {

// Several desks work on one database: a desk's list may show a card as another desk has long since
// changed it. Before an action opens its dialog or tells a door anything, the card is read again by
// its list's own rules and compared with what the list shows; at the moment the lending's card row
// or the visit's row is written, the card is read once more under its named lock (CardLock.h), which
// the action holds until it has written the card and told the doors. UI thread only.

enum class CardAction
{
    Lend,
    Return,
    StartVisit,
    EndVisit,
};

data::CardKind KindOf(CardList list);

// The card as the list shows it: every line of the list with the card's key.
data::CardState ShownCardState(data::TTavrinReserveGuestDM& dm, CardList list, int cardId);

// The text the action is refused with when the card in the database is not as shown; nothing when
// the two agree (the action's own checks then decide).
std::optional<std::string_view> RefusalOf(CardAction action, const data::CardState& shown,
                                          const data::CardState& inDatabase);

// At the write of a lending or a visit: the text the write is refused with when the card is no longer
// free in the database, or its lock did not come in time; nothing when it may be written. A card lent
// already to the employee being bound (an earlier confirmation that failed half-way) takes the same
// binding again.
std::optional<std::string_view> WriteRefusalOf(const data::LockedCardState& locked,
                                               std::optional<int> employeeId = std::nullopt);

} // namespace selvo::workflows
