#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "DeliveryReport.h"

namespace selvo::device {

// Where one all-access point stands while a push runs.
enum class PointStep
{
    Waiting, // not reached yet
    Serving, // its endpoint is open (or about to be): frames and pauses
    Done,    // its endpoint has been closed and its receiving thread has ended: State holds its answer
};

struct ProgressPoint
{
    std::string Name; // the point's `name`, Windows-1250 bytes
    PointStep Step = PointStep::Waiting;
    DeliveryState State = DeliveryState::NotSent; // what it made of the card, once Done

    bool operator==(const ProgressPoint&) const = default;
};

// The running push as the porter follows it. The push knows before its first frame how many pauses it
// will make: one after every frame and one more for every point it serves.
struct PushProgress
{
    std::size_t Pauses = 0;            // frames to send plus points to serve
    std::size_t PausesDone = 0;        // pauses that have ended
    std::vector<ProgressPoint> Points; // every all-access point, in the push's order
    std::optional<std::string> Card;   // as the lists name it, when the caller said which card it is

    bool operator==(const PushProgress&) const = default;
};

// The seconds a push still takes at 2 s a pause, whole.
std::size_t PushSecondsLeft(const PushProgress& progress);

// "<done> / <all> (još oko <s> s)", for example "3 / 7 (još oko 8 s)" (Windows-1250 bytes).
std::string PushProgressText(const PushProgress& progress);

// The delivery line while the push runs, as entries: the same lead (naming the card when it is known)
// and "name: state" entries joined by "; " as the finished report, a point still to come reading
// "čeka", the point being served "šalje se", and a point that is done its own state, which wants
// attention as in the finished report.
std::vector<DeliveryEntry> PushProgressEntries(const PushProgress& progress);

// Told by the ticket push as it goes: when it has counted its pauses (before its first frame), when it is
// about to open the endpoint for a point, at the end of each pause, and when a point is done (its
// receiving thread has ended, so its replies have been read). PushProgressEnded comes once the push has
// ended, whichever way, before the delivery watcher's PushEnded. UI thread only.
class PushProgressWatcher
{
public:
    virtual ~PushProgressWatcher() = default;
    virtual void PushProgressed(const PushProgress& progress) = 0;
    virtual void PushProgressEnded() = 0;
};

} // namespace selvo::device
