#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "DateTime.h"
#include "TDataSource.h"
#include "TZConnection.h"

namespace selvo::data {
class TTavrinReserveGuestDM;
}

namespace selvo::workflows {

class Clock;

// Keeps an idle desk's two card lists as the database holds them, whoever changed it: each look sends
// one small probe (ProbeCardLists) and reads the lists again only when its answer differs from the one
// taken when they were last read, keeping each list's current card. A look never raises: a server that
// does not answer leaves the lists as they are and is told by Notice(), until a look reaches it again,
// which reads the lists.
//
// A look runs on a thread of the probe's own, over a connection of its own with short bounds: the probe
// and, when its answer differs, the reading of both lists. The UI thread only takes the rows in, so a
// server that answers the probe and then stalls never holds the window. UI thread only, but for the
// look's own thread, which touches nothing but the look's connection and what the look hands back.
class ChangeProbe final : private data::DataSourceListener
{
public:
    enum class Outcome
    {
        Unchanged,   // nothing was read but the probe
        Reread,      // the lists were read again
        Unreachable, // the server did not answer; the lists are as they were
        Dropped,     // rows were read, but the lists were read meanwhile, the desk sent a write meanwhile, or a
                     // row of them is being edited: they keep what they have, and the next look asks again
    };

    // The probe's bounds: far above what the probe takes on a healthy server with 10 000 cards a list.
    static constexpr data::WaitBounds ProbeBounds{std::chrono::seconds(3), std::chrono::seconds(5)};
    // The longest Stop() waits for a look under way before leaving it to end by itself.
    static constexpr std::chrono::milliseconds StopWait{500};

    ChangeProbe(data::TTavrinReserveGuestDM& dm, const Clock& clock);
    ~ChangeProbe() override;
    ChangeProbe(const ChangeProbe&) = delete;
    ChangeProbe& operator=(const ChangeProbe&) = delete;

    // One look, waited for. Lists without their text (a start without a connection) are not watched.
    Outcome Look();

    // A look in two halves, for a window that must not wait for the server. Begin starts it on the
    // probe's thread and returns at once; `answered` is called on that thread when the look is done (never
    // after Stop), and Finish then takes it in. False, with nothing started, when the lists are not watched
    // or a look is under way.
    bool Begin(std::function<void()> answered);
    bool Looking() const { return m_look != nullptr; }
    // Takes in the look that has answered: the rows it read replace the lists' (kept current cards, as
    // RereadLists), unless the lists were read meanwhile, the desk sent a write since the look began (an
    // action that failed after it), or a row of them is being edited (an action's pending change is never
    // cancelled by a look). Unchanged when no look was begun.
    Outcome Finish();
    // Leaves a look that has answered without taking anything in (the window was busy when it came).
    void Drop();
    // Leaves a look under way: waits at most StopWait for it, and otherwise lets it end on its own within
    // its bounds, its answer dropped (a server that stopped answering never holds a closing window).
    void Stop();

    // Since when the server has not answered; nothing while it answers.
    const std::optional<data::DateTime>& UnreachableSince() const { return m_unreachableSince; }
    // The bottom panel's notice while the server does not answer (Windows-1250 bytes); empty otherwise.
    std::string Notice() const;

private:
    struct Pending;

    void RowsReloaded(data::TDataSource& source) override;
    void Unreachable();
    static void Run(const std::shared_ptr<Pending>& look) noexcept;

    data::TTavrinReserveGuestDM& m_dm;
    const Clock& m_clock;
    // Shared with a look under way, which may outlive the probe after Stop().
    std::shared_ptr<data::TZConnection> m_probe;
    std::shared_ptr<Pending> m_look;
    std::thread m_thread;
    std::optional<std::string> m_known; // the probe's answer when the lists were last read by a look
    std::optional<data::DateTime> m_unreachableSince;
    std::uint64_t m_readElsewhere = 0; // counts the readings of the lists by anyone but the probe
    bool m_rereading = false;
};

} // namespace selvo::workflows
