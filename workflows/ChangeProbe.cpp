#include "ChangeProbe.h"

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <utility>

#include "CardState.h"
#include "Clock.h"
#include "OverdueGuests.h"
#include "RereadLists.h"
#include "TavrinReserveGuestDM.h"
#include "WorkflowTexts.h"

namespace selvo::workflows {

// One look, shared by the probe and the thread that makes it. The thread alone touches the connection
// and the results until Done is set; the probe reads them only after that.
struct ChangeProbe::Pending
{
    std::shared_ptr<data::TZConnection> Probe;
    // What the lists showed at the start: the answer that needs no reading (nothing: read them anyway).
    std::optional<std::string> Known;
    std::string SpareSql;
    std::string GuestSql;
    std::uint64_t ReadElsewhere = 0;
    std::uint64_t Executed = 0;  // the desk's statements that may write, when the look began
    unsigned long Unsettled = 0; // the desk's session that may still apply a write (TZConnection::UnsettledThread)

    std::optional<std::string> Answer; // nothing: the server did not answer the probe
    std::optional<data::FetchedRows> Spare;
    std::optional<data::FetchedRows> Guest;
    bool ReadVisits = false;
    std::optional<data::OpenVisits> Visits;
    bool ReadingFailed = false;

    std::mutex Mutex;
    std::condition_variable Finished;
    std::function<void()> Answered;
    bool Done = false;
    bool Left = false; // Stop() no longer waits for it
};

ChangeProbe::ChangeProbe(data::TTavrinReserveGuestDM& dm, const Clock& clock) : m_dm(dm), m_clock(clock)
{
    m_dm.SpareCardDS.AddListener(*this);
    m_dm.GuestCardDS.AddListener(*this);
}

ChangeProbe::~ChangeProbe()
{
    Stop();
    m_dm.GuestCardDS.RemoveListener(*this);
    m_dm.SpareCardDS.RemoveListener(*this);
}

// Read by anyone else (an action's refresh, a posted row): what the lists show is no longer known
// to match the last answer, so the next look reads them, and rows a look read before are older.
void ChangeProbe::RowsReloaded(data::TDataSource& /*source*/)
{
    if (!m_rereading) {
        m_known.reset();
        ++m_readElsewhere;
    }
}

void ChangeProbe::Unreachable()
{
    if (!m_unreachableSince) {
        m_unreachableSince = m_clock.Now();
    }
}

ChangeProbe::Outcome ChangeProbe::Look()
{
    if (!Begin({})) {
        return Outcome::Unchanged;
    }
    {
        std::unique_lock lock(m_look->Mutex);
        m_look->Finished.wait(lock, [this] { return m_look->Done; });
    }
    return Finish();
}

bool ChangeProbe::Begin(std::function<void()> answered)
{
    if (m_look || m_dm.SpareCardZQ.SQL().empty() || m_dm.GuestCardZQ.SQL().empty()) {
        return false;
    }
    if (!m_probe) {
        m_probe = std::make_shared<data::TZConnection>();
        m_probe->Bounds = ProbeBounds;
    }
    if (!m_probe->Connected()) {
        m_probe->UseServerOf(m_dm.ZConnection);
    }
    auto look = std::make_shared<Pending>();
    look->Probe = m_probe;
    if (!m_unreachableSince && !m_dm.ListsStale) {
        look->Known = m_known;
    }
    look->SpareSql = m_dm.SpareCardZQ.ProcessedSQL();
    look->GuestSql = m_dm.GuestCardZQ.ProcessedSQL();
    look->ReadElsewhere = m_readElsewhere;
    look->ReadVisits = m_watch != nullptr && m_watch->On();
    look->Executed = m_dm.ZConnection.Executed();
    look->Unsettled = m_dm.ZConnection.UnsettledThread();
    look->Answered = std::move(answered);
    m_thread = std::thread(&ChangeProbe::Run, look);
    m_look = std::move(look);
    return true;
}

void ChangeProbe::Run(const std::shared_ptr<Pending>& look) noexcept
{
    try {
        // A write of the desk's whose session was lost may still land: nothing is read before it has.
        look->Probe->WaitForSessionEnd(look->Unsettled);
        look->Answer = data::ProbeCardLists(*look->Probe);
    } catch (...) {
        // Unanswered: the lists stay as they are.
    }
    if (look->Answer && look->Answer != look->Known) {
        try {
            look->Spare = data::TZQuery::Fetch(*look->Probe, look->SpareSql);
            look->Guest = data::TZQuery::Fetch(*look->Probe, look->GuestSql);
            if (look->ReadVisits) {
                look->Visits = data::ReadOpenVisits(*look->Probe);
            }
        } catch (...) {
            look->Spare.reset();
            look->Guest.reset();
            look->Visits.reset();
            look->ReadingFailed = true;
        }
    }
    const std::lock_guard lock(look->Mutex);
    look->Done = true;
    if (!look->Left && look->Answered) {
        look->Answered();
    }
    look->Finished.notify_all();
}

ChangeProbe::Outcome ChangeProbe::Finish()
{
    if (!m_look) {
        return Outcome::Unchanged;
    }
    const std::shared_ptr<Pending> look = std::move(m_look);
    m_thread.join();
    if (look->Answer) {
        m_dm.ZConnection.ForgetSettled(look->Unsettled);
    }
    if (!look->Answer || look->ReadingFailed) {
        if (look->ReadingFailed) {
            m_known.reset();
        }
        Unreachable();
        return Outcome::Unreachable;
    }
    if (!look->Spare) {
        return Outcome::Unchanged;
    }
    const auto editing = [](const data::TZQuery& list) {
        return list.State() == data::DataSetState::Edit || list.State() == data::DataSetState::Insert;
    };
    // An action that wrote since the look began and then failed has not read the lists again: the look's
    // rows may be older than its write.
    if (look->ReadElsewhere != m_readElsewhere || look->Executed != m_dm.ZConnection.Executed() ||
        editing(m_dm.SpareCardZQ) || editing(m_dm.GuestCardZQ)) {
        return Outcome::Dropped;
    }
    m_rereading = true;
    try {
        if (look->Visits && m_watch != nullptr) {
            m_watch->TakeWith(std::move(*look->Visits),
                              [&] { TakeListRows(m_dm, std::move(*look->Spare), std::move(*look->Guest)); });
        } else {
            TakeListRows(m_dm, std::move(*look->Spare), std::move(*look->Guest));
        }
    } catch (const data::DatabaseError&) {
        m_rereading = false;
        m_known.reset();
        Unreachable();
        return Outcome::Unreachable;
    }
    m_rereading = false;
    // Taken before the reading: a change in between makes the next look read them once more.
    m_known = look->Answer;
    m_unreachableSince.reset();
    return Outcome::Reread;
}

void ChangeProbe::Drop()
{
    if (m_look) {
        m_look.reset();
        m_thread.join();
    }
}

void ChangeProbe::Stop()
{
    if (!m_look) {
        return;
    }
    const std::shared_ptr<Pending> look = std::move(m_look);
    bool done = false;
    {
        std::unique_lock lock(look->Mutex);
        done = look->Finished.wait_for(lock, StopWait, [&look] { return look->Done; });
        look->Left = true;
    }
    if (done) {
        m_thread.join();
        return;
    }
    // The look holds its connection and its results itself, and ends within its bounds.
    m_thread.detach();
    m_probe.reset();
}

std::string ChangeProbe::Notice() const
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
