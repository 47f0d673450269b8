#pragma once

#include <vector>

#include "DeliveryReport.h"

namespace selvo::data {
class TTavrinReserveGuestDM;
}

namespace selvo::workflows {

// The two lists a push walks, opened as every action opens them. UI thread only.

// Re-reads TimerAccessPointZQ: all access points, ascending key.
void ReopenAccessPoints(data::TTavrinReserveGuestDM& dm);
// Re-reads TimerAccessTicketZQ for the card.
void OpenTickets(data::TTavrinReserveGuestDM& dm, int cardId);
// The all-access points of the open TimerAccessPointZQ, in its order, each "nije poslato"; the
// list's cursor is left past its end.
std::vector<device::PointDelivery> AllAccessPoints(data::TTavrinReserveGuestDM& dm);

} // namespace selvo::workflows
