#pragma once

namespace selvo::data {
class TTavrinReserveGuestDM;
}
namespace selvo::device {
class DeviceLink;
}

namespace selvo::workflows {

class Operator;
class PendingDeliveries;
struct PendingCard;

// Sends every card of the outstanding list again to the doors that have not confirmed it, card by card
// with the oldest entry first. Each card's access points and tickets are read as the actions read
// them, and the enable flag is the card's state in the database now: a lent spare card or a guest card
// with an open visit is admitted, any other withdrawn. The push is the actions' own; only the card's
// outstanding doors are served. A door no longer all-access gets no frame, and a door the card has no
// ticket for now gets none either; both keep their entries, marked "nema tiketa, proverite karticu u
// instalaciji", for the porter to look into. Each card is read and pushed under its lock (CardLock.h);
// a card another desk keeps locked past the wait stays outstanding. Writes no row. Database and device
// failures propagate (the window's general error report); a door that will not open ends the re-send
// there, as it ends an action. UI thread only.
class DeliveryResend final
{
public:
    DeliveryResend(data::TTavrinReserveGuestDM& dm, device::DeviceLink& link, Operator& op, PendingDeliveries& pending);
    DeliveryResend(const DeliveryResend&) = delete;
    DeliveryResend& operator=(const DeliveryResend&) = delete;

    void ResendButtonClick();

private:
    // False when a point could not be reached (the operator has been told).
    bool Resend(const PendingCard& card);
    bool CardIsOut(const PendingCard& card);

    data::TTavrinReserveGuestDM& m_dm;
    device::DeviceLink& m_link;
    Operator& m_operator;
    PendingDeliveries& m_pending;
};

} // namespace selvo::workflows
