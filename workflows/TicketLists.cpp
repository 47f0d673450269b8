/*
 * Re-reads the access points and a card's tickets on the data module, and picks out the points
 * that every card reaches.
 */
#include "TicketLists.h"

#include "TavrinReserveGuestDM.h"

namespace selvo::workflows {

void ReopenAccessPoints(data::TTavrinReserveGuestDM& dm)
{
    dm.TimerAccessPointZQ.Close();
    dm.TimerAccessPointZQ.Open();
}

void OpenTickets(data::TTavrinReserveGuestDM& dm, int cardId)
{
    dm.TimerAccessTicketZQ.Close();
    // The query is closed before its parameter changes, so Open reads the new card's tickets
    // rather than the old rows.
    dm.TimerAccessTicketZQ.ParamByName("IDEmployeeCard").SetAsInteger(cardId);
    dm.TimerAccessTicketZQ.Open();
}

std::vector<device::PointDelivery> AllAccessPoints(data::TTavrinReserveGuestDM& dm)
{
    std::vector<device::PointDelivery> points;
    data::TZQuery& list = dm.TimerAccessPointZQ;
    for (list.First(); !list.Eof(); list.Next()) {
        // Points without the all-access flag are skipped; each kept point starts as not sent and
        // carries its key.
        if (dm.TimerAccessPointZQallaccess.AsBoolean()) {
            points.push_back({dm.TimerAccessPointZQname.AsString(), device::DeliveryState::NotSent,
                              dm.TimerAccessPointZQtimeraccesspointid.AsLargeInt()});
        }
    }
    return points;
}

} // namespace selvo::workflows
