// The lists' look beside the desk: it runs on the probe's own thread over a connection of its own, so a
// server that stops answering holds neither the caller nor a closing desk, its rows never replace what
// an action has in hand, and over TLS it crosses the network encrypted like the desk's own session.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "ChangeProbe.h"
#include "SessionRelay.h"
#include "TestServer.h"
#include "WorkflowTestSupport.h"

namespace selvo::workflows::test {
namespace {

using namespace std::chrono_literals;
using Cut = selvo::test::SessionRelay::Cut;
using SteadyClock = std::chrono::steady_clock;

// Waits until `done` holds (at most `limit`).
template <typename Condition> bool WaitFor(Condition done, std::chrono::milliseconds limit = 10s)
{
    const auto until = SteadyClock::now() + limit;
    while (!done()) {
        if (SteadyClock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A desk whose sessions, the look's included, go through a relay that can hold one of them.
class ChangeProbeTest : public ::testing::Test, public Desk
{
public:
    ChangeProbeTest()
    {
        Holder = AddEmployee("Petrovic", "Ana");
        Spare = AddCard("R1", 1234567, "REZERVA");
        AddCard("G1", 7654321, "GOST");
        OpenLists();
        Dm.ZConnection.HostName = "127.0.0.1";
        Dm.ZConnection.Port = Relay.Port();
        Db.KillConnection(Dm.ZConnection.ThreadId());
    }

    // The name the spare list shows beside the card.
    std::string Shown()
    {
        for (int row = 0; row < Dm.SpareCardZQ.RecordCount(); ++row) {
            if (Dm.SpareCardZQ.CellText(row, Dm.SpareCardZQemployeecardid) == std::to_string(Spare)) {
                return Dm.SpareCardZQ.CellText(row, Dm.SpareCardZQename);
            }
        }
        return "(not listed)";
    }
    void LendElsewhere()
    {
        Db.Exec("UPDATE employeecard SET employeeid = " + std::to_string(Holder) +
                " WHERE employeecardid = " + std::to_string(Spare));
    }
    // The start of the spare list's statement as it is sent, and of the look's probe.
    std::string ListStatement() { return Dm.SpareCardZQ.ProcessedSQL().substr(0, 40); }
    static constexpr const char* ProbeStatement = "SELECT (SELECT CONCAT";

    selvo::test::SessionRelay Relay{Db.Server().Port};
    int Holder = 0;
    int Spare = 0;
};

// The server answers the probe, which finds a change, and then stops answering the lists' reading. The
// caller is back at once; the look ends unanswered within the probe's bounds, the lists keep their rows,
// and the notice says since when. Once the server answers again, the next look reads the change.
TEST_F(ChangeProbeTest, AServerThatStopsAfterTheProbeNeverHoldsTheCaller)
{
    ChangeProbe probe(Dm, TestClock);
    ASSERT_EQ(probe.Look(), ChangeProbe::Outcome::Reread);
    LendElsewhere();
    Relay.CutAt(ListStatement(), Cut::Hold);
    std::atomic<bool> answered = false;

    const auto begun = SteadyClock::now();
    ASSERT_TRUE(probe.Begin([&answered] { answered = true; }));
    EXPECT_LT(SteadyClock::now() - begun, 200ms);
    ASSERT_TRUE(WaitFor([this] { return Relay.Cuts() == 1; }));
    EXPECT_FALSE(answered);
    EXPECT_EQ(Shown(), "");

    ASSERT_TRUE(WaitFor([&answered] { return answered.load(); }, ChangeProbe::ProbeBounds.Statement + 5s));
    EXPECT_EQ(probe.Finish(), ChangeProbe::Outcome::Unreachable);
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(Dm.SpareCardZQ.RecordCount(), 1);
    EXPECT_EQ(probe.Notice(), "Baza podataka nije dostupna od 14:07:09; spiskovi su od tada nepromenjeni.");

    EXPECT_EQ(probe.Look(), ChangeProbe::Outcome::Reread);
    EXPECT_EQ(Shown(), "Petrovic Ana");
    EXPECT_EQ(probe.Notice(), "");
}

// Stop() while the probe waits for a server that has stopped: it returns within the half second it
// waits, whatever the server does, and the look, left to end by itself when the server's side goes,
// never calls back nor touches the probe or the data module, both gone by then.
TEST_F(ChangeProbeTest, StopWhileALookWaitsForAStoppedServerReturnsAtOnce)
{
    auto relay = std::make_unique<selvo::test::SessionRelay>(Db.Server().Port);
    Dm.ZConnection.Port = relay->Port();
    auto probe = std::make_unique<ChangeProbe>(Dm, TestClock);
    relay->CutAt(ProbeStatement, Cut::Hold);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(probe->Begin([answered] { *answered = true; }));
    ASSERT_TRUE(WaitFor([&relay] { return relay->Cuts() == 1; }));

    const auto stopping = SteadyClock::now();
    probe->Stop();
    const auto took = SteadyClock::now() - stopping;
    EXPECT_LT(took, 1s);
    EXPECT_GE(took, ChangeProbe::StopWait);
    EXPECT_FALSE(probe->Looking());
    probe.reset();

    relay.reset(); // the look's session ends: its probe fails now
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(*answered);
}

// An action begins while a look is under way: it edits a row of a list (its dialog and push run in
// nested event loops, where a look's answer may arrive), or it reads the lists itself. The look's rows
// are dropped: the edit stays pending, never cancelled, and the lists keep what the action gave them.
// The next look, once the action is over, reads the change.
TEST_F(ChangeProbeTest, ALooksRowsAreDroppedWhileAnActionHasTheLists)
{
    struct Case
    {
        const char* Name;
        bool Edit;
    };
    for (const Case c : {Case{"edit pending", true}, Case{"lists read by the action", false}}) {
        SCOPED_TRACE(c.Name);
        Db.Exec("UPDATE employeecard SET employeeid = NULL");
        OpenLists();
        ChangeProbe probe(Dm, TestClock);
        ASSERT_EQ(probe.Look(), ChangeProbe::Outcome::Reread);
        LendElsewhere();
        std::atomic<bool> answered = false;
        ASSERT_TRUE(probe.Begin([&answered] { answered = true; }));
        if (c.Edit) {
            Select(CardList::Spare, Spare);
            Dm.SpareCardZQ.Edit();
        }
        ASSERT_TRUE(WaitFor([&answered] { return answered.load(); }));
        if (!c.Edit) {
            Db.Exec("UPDATE employeecard SET employeeid = NULL");
            OpenLists(); // the action's own reading, newer than the look's
        }

        EXPECT_EQ(probe.Finish(), ChangeProbe::Outcome::Dropped);
        EXPECT_EQ(Shown(), "");
        if (c.Edit) {
            EXPECT_EQ(Dm.SpareCardZQ.State(), data::DataSetState::Edit);
            Dm.SpareCardZQ.Cancel();
            EXPECT_EQ(probe.Look(), ChangeProbe::Outcome::Reread);
            EXPECT_EQ(Shown(), "Petrovic Ana");
        } else {
            EXPECT_EQ(probe.Look(), ChangeProbe::Outcome::Reread);
            EXPECT_EQ(Shown(), "");
        }
    }
}

// A look reads the lists, then an action of the desk writes the card and fails before it reads them again
// (the lists are stale): the look's rows are older than the write, and do not make the lists fresh. The
// next look reads the write.
TEST_F(ChangeProbeTest, ALookBegunBeforeAFailedActionsWriteIsDropped)
{
    ChangeProbe probe(Dm, TestClock);
    ASSERT_EQ(probe.Look(), ChangeProbe::Outcome::Reread);
    Db.Exec("UPDATE employeecard SET comment = 'REZERVA 2'");
    std::atomic<bool> answered = false;
    ASSERT_TRUE(probe.Begin([&answered] { answered = true; }));
    ASSERT_TRUE(WaitFor([&answered] { return answered.load(); }));
    Dm.ZConnection.Execute("UPDATE employeecard SET employeeid = " + std::to_string(Holder) +
                           " WHERE employeecardid = " + std::to_string(Spare));
    Dm.ListsStale = true; // the action's failure

    EXPECT_EQ(probe.Finish(), ChangeProbe::Outcome::Dropped);

    EXPECT_TRUE(Dm.ListsStale);
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(probe.Look(), ChangeProbe::Outcome::Reread);
    EXPECT_EQ(Shown(), "Petrovic Ana");
    EXPECT_FALSE(Dm.ListsStale);
}

// The look's own session to a server that requires TLS uses the desk's TLS settings: on the network,
// seen by a relay in between, neither its probe nor the rows it reads are clear text.
TEST(ChangeProbeTls, ALookOverTlsShowsNoClearTextOnTheNetwork)
{
    selvo::test::TestDatabase db(selvo::test::TlsTestServer(), selvo::test::TestDatabase::UniqueName());
    db.Exec("INSERT INTO employee (employeeid, lastname, firstname, active) VALUES (1, 'Petrovic', 'Ana', 'Y')");
    db.Exec("INSERT INTO employeecard (employeecardid, employeeid, cardcode, name, active, comment) VALUES "
            "(1, NULL, 1234567, 'REZ-77', 'Y', 'REZERVA'), (2, NULL, 7654321, 'GOST-77', 'Y', 'GOST')");
    selvo::test::SessionRelay relay(db.Server().Port);
    data::TTavrinReserveGuestDM dm;
    db.Configure(dm.ZConnection);
    dm.ZConnection.HostName = "127.0.0.1";
    dm.ZConnection.Port = relay.Port();
    dm.ZConnection.Tls = {"VERIFY_IDENTITY", db.Server().Certificates + "/ca.pem", "", ""};
    dm.SpareCardZQ.SetSQL(std::string(data::SpareCardListSql));
    dm.GuestCardZQ.SetSQL(std::string(data::GuestCardListSql));
    OpenCardLists(dm);
    FakeClock clock;
    ChangeProbe probe(dm, clock);
    const std::size_t before = relay.Passed().size();

    ASSERT_EQ(probe.Look(), ChangeProbe::Outcome::Reread);
    db.Exec("UPDATE employeecard SET employeeid = 1 WHERE employeecardid = 1");
    ASSERT_EQ(probe.Look(), ChangeProbe::Outcome::Reread);
    ASSERT_EQ(dm.SpareCardZQ.CellText(0, dm.SpareCardZQename), "Petrovic Ana");

    const std::string passed = relay.Passed().substr(before);
    EXPECT_GT(passed.size(), 1000U); // the look's session went through the relay
    for (const char* clear : {"SELECT", "employeecard", "REZ-77", "Petrovic"}) {
        EXPECT_EQ(passed.find(clear), std::string::npos) << clear;
    }
}

} // namespace
} // namespace selvo::workflows::test
