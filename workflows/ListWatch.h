#pragma once

#include <optional>
#include <string>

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
// which reads the lists. The probe goes over a connection of its own with short bounds, so that a server
// that has stopped answering holds the desk for seconds, not for the statement bound; the lists are read
// over the data module's connection as always. UI thread only, but for Probe().
class ListWatch final : private data::DataSourceListener
{
public:
    enum class Outcome
    {
        Unchanged,   // nothing was read but the probe
        Reread,      // the lists were read again
        Unreachable, // the server did not answer; the lists are as they were
    };

    // The probe's bounds: far above what the probe takes on a healthy server with 10 000 cards a list.
    static constexpr data::WaitBounds ProbeBounds{std::chrono::seconds(3), std::chrono::seconds(5)};

    ListWatch(data::TTavrinReserveGuestDM& dm, const Clock& clock);
    ~ListWatch() override;
    ListWatch(const ListWatch&) = delete;
    ListWatch& operator=(const ListWatch&) = delete;

    // One look. Lists without their text (a start without a connection) are not watched.
    Outcome Look();

    // A look in three steps, for a window that must not wait for the probe: Prepare and Apply on the
    // UI thread, Probe in between on another thread (it touches nothing but the probe's own connection;
    // one at a time). Look() is the three in a row.
    // Prepare: false when the lists are not watched (then there is nothing to probe).
    bool Prepare();
    // The probe's answer; nothing when the server did not answer.
    std::optional<std::string> Probe() noexcept;
    Outcome Apply(const std::optional<std::string>& answer);

    // Since when the server has not answered; nothing while it answers.
    const std::optional<data::DateTime>& UnreachableSince() const { return m_unreachableSince; }
    // The bottom panel's notice while the server does not answer (Windows-1250 bytes); empty otherwise.
    std::string Notice() const;

private:
    void RowsReloaded(data::TDataSource& source) override;
    void Unreachable();

    data::TTavrinReserveGuestDM& m_dm;
    const Clock& m_clock;
    data::TZConnection m_probe;
    std::optional<std::string> m_known; // the probe's answer when the lists were last read by a look
    std::optional<data::DateTime> m_unreachableSince;
    bool m_rereading = false;
};

} // namespace selvo::workflows
