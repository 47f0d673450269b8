#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace selvo::device {

// What became of a card at one all-access point during a push, as far as the push and the reply
// listener can tell. The listener decides which frame a reply belongs to; nothing here matches
// replies on its own.
enum class DeliveryState
{
    Confirmed,   // every frame sent got an intact "OK" reply
    Refused,     // at least one frame got "NO"
    Unclear,     // at least one reply had another status, none was "NO"
    NoReply,     // at least one frame went unanswered while the point's endpoint was open
    NoTicket,    // the card has no ticket for the point: nothing was sent
    Unreachable, // the endpoint could not be opened for the point, or a send to it failed
    NotSent,     // the push ended before it reached the point
    // The door owed the card a delivery and the card has no ticket for it now (or the door is no longer
    // all-access): nothing was sent, yet the door may still hold what it last got.
    TicketGone,
    // The endpoint could not be opened because the desk's own local port was taken or not permitted;
    // the door itself was not tried.
    LocalPortBusy,
};

struct PointDelivery
{
    std::string Name; // the point's `name`, Windows-1250 bytes
    DeliveryState State = DeliveryState::NotSent;
    std::int64_t PointId = 0;   // the point's `timeraccesspointid`
    std::int32_t LocalPort = 0; // for LocalPortBusy: the port that could not be bound

    bool operator==(const PointDelivery&) const = default;
};

// One entry per all-access point the push was to serve, in the push's order.
using DeliveryReport = std::vector<PointDelivery>;

// What joins the line's entries, and a point's name to its state.
inline constexpr std::string_view DeliveryEntrySeparator = "; ";
inline constexpr std::string_view DeliveryNameSeparator = ": ";

// One piece of the delivery line, drawn in its own colour: in the window text colour, or in the colour
// that asks the porter to look.
struct DeliveryEntry
{
    std::string Text; // Windows-1250 bytes
    bool Attention = false;

    bool operator==(const DeliveryEntry&) const = default;
};

// The state as the porter reads it (Windows-1250 bytes).
std::string_view DeliveryStateText(DeliveryState state);

// "Uređaji: " and one "name: state" entry per point, joined by "; " (Windows-1250 bytes).
std::string DeliveryReportText(const DeliveryReport& report);

// The line that reports a push of the card: its lead and one "name: state" entry per point, joined by
// "; " (Windows-1250 bytes).
std::string DeliveryReportText(const DeliveryReport& report, std::string_view card);

// "name: state", one point's entry of the line (Windows-1250 bytes); a busy local port names its number.
std::string DeliveryEntryText(const PointDelivery& point);

// "Uređaji (<card>): ", the lead of the line that reports a push of the card (Windows-1250 bytes).
std::string DeliveryReportLead(std::string_view card);

// The line as entries: the lead, then the points' entries joined by separator entries.
std::vector<DeliveryEntry> DeliveryLineEntries(std::string lead, std::vector<DeliveryEntry> points);

// The line that reports a push of the card as entries, as DeliveryReportText(report, card) reads: each
// point's "name: state" wants attention unless the point needs nothing more.
std::vector<DeliveryEntry> DeliveryReportEntries(const DeliveryReport& report, std::string_view card);

// True for a confirmation or no ticket: the point needs nothing more for the card.
bool DeliveryComplete(DeliveryState state);

// Told by the ticket push when it begins and when it has ended, whichever way it ended (a point that
// could not be reached, an error). The report is complete: every receiving thread has ended by then.
// UI thread only.
class DeliveryWatcher
{
public:
    virtual ~DeliveryWatcher() = default;
    virtual void PushBegins() = 0;
    virtual void PushEnded(const DeliveryReport& report) = 0;
};

} // namespace selvo::device
