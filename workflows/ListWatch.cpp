#include "ListWatch.h"

#include <string_view>

#include "CardState.h"
#include "Clock.h"
#include "ListRereading.h"
#include "TavrinReserveGuestDM.h"
#include "WorkflowTexts.h"

namespace selvo::workflows {

ListWatch::ListWatch(data::TTavrinReserveGuestDM& dm, const Clock& clock) : m_dm(dm), m_clock(clock)
{
    m_probe.Bounds = ProbeBounds;
    m_dm.SpareCardDS.AddListener(*this);
    m_dm.GuestCardDS.AddListener(*this);
}

ListWatch::~ListWatch()
{
    m_dm.GuestCardDS.RemoveListener(*this);
    m_dm.SpareCardDS.RemoveListener(*this);
}

// Read by anyone else (an action's refresh, a posted row): what the lists show is no longer known
// to match the last answer, so the next look reads them.
void ListWatch::RowsReloaded(data::TDataSource& /*source*/)
{
    if (!m_rereading) {
        m_known.reset();
    }
}

void ListWatch::Unreachable()
{
    if (!m_unreachableSince) {
        m_unreachableSince = m_clock.Now();
    }
}

ListWatch::Outcome ListWatch::Look()
{
    if (!Prepare()) {
        return Outcome::Unchanged;
    }
    return Apply(Probe());
}

bool ListWatch::Prepare()
{
    if (m_dm.SpareCardZQ.SQL().empty() || m_dm.GuestCardZQ.SQL().empty()) {
        return false;
    }
    if (!m_probe.Connected()) {
        m_probe.UseServerOf(m_dm.ZConnection);
    }
    return true;
}

std::optional<std::string> ListWatch::Probe() noexcept
{
    try {
        return data::ProbeCardLists(m_probe);
    } catch (...) {
        return std::nullopt;
    }
}

ListWatch::Outcome ListWatch::Apply(const std::optional<std::string>& probed)
{
    if (!probed) {
        Unreachable();
        return Outcome::Unreachable;
    }
    const std::string& answer = *probed;
    if (!m_unreachableSince && !m_dm.ListsStale && m_known == answer) {
        return Outcome::Unchanged;
    }
    m_rereading = true;
    try {
        RereadLists(m_dm);
    } catch (const data::DatabaseError&) {
        m_rereading = false;
        m_known.reset();
        Unreachable();
        return Outcome::Unreachable;
    }
    m_rereading = false;
    // Taken before the reading: a change in between makes the next look read them once more.
    m_known = answer;
    m_unreachableSince.reset();
    return Outcome::Reread;
}

std::string ListWatch::Notice() const
{
    if (!m_unreachableSince) {
        return {};
    }
    // "yyyy-mm-dd hh:mm:ss": the time of day.
    const std::string time = m_unreachableSince->ToString().substr(11, 8);
    const std::size_t at = DatabaseUnreachableText.find("%s");
    return std::string(DatabaseUnreachableText.substr(0, at)) + time +
           std::string(DatabaseUnreachableText.substr(at + 2));
}

} // namespace selvo::workflows
