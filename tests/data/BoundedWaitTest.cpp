// Every wait of the data module on the server is bounded: against a server process that is stopped
// (frozen: its connections stay open and nothing answers) a statement and a connect fail as a lost
// connection fails, nothing is sent again, and after the thaw the next statement works in a new
// session. The bounds are made short here; one test shows what the connection sets by default.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mysql.h>

#include "DataModuleFixture.h"
#include "PrivateServer.h"

namespace selvo::data::test {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using namespace std::chrono_literals;

class ProductionBoundsTest : public DataModuleFixture
{
};

TEST_F(ProductionBoundsTest, TheConnectionSetsTenSecondsToConnectAndThirtyForEachSendAndRead)
{
    Dm.ZConnection.Connect();
    MYSQL* handle = Dm.ZConnection.Handle();
    const std::pair<mysql_option, unsigned> options[] = {
        {MYSQL_OPT_CONNECT_TIMEOUT, 10},
        {MYSQL_OPT_READ_TIMEOUT, 30},
        {MYSQL_OPT_WRITE_TIMEOUT, 30},
    };
    for (const auto& [option, seconds] : options) {
        unsigned set = 0;
        ASSERT_EQ(mysql_get_option(handle, option, &set), 0);
        EXPECT_EQ(set, seconds) << "option " << option;
    }
}

// A server of the test's own, frozen and thawed; the module's bounds one second each.
class FrozenServerTest : public ::testing::Test
{
protected:
    FrozenServerTest()
    {
        Db.Configure(Dm.ZConnection);
        Dm.ZConnection.Bounds = {1s, 1s};
        Db.Exec("INSERT INTO employeecard (employeecardid, cardcode, name, active, comment) VALUES "
                "(5, 100005, 'R05', 'Y', 'REZERVNA'), (6, 100006, 'R06', 'Y', 'REZERVNA')");
        Dm.SpareCardZQ.SetSQL(std::string(SpareCardListSql));
        Dm.SpareCardZQ.Open();
    }

    ~FrozenServerTest() override
    {
        if (m_frozen) {
            Server.Thaw();
        }
    }

    void Freeze()
    {
        Server.Freeze();
        m_frozen = true;
    }

    void Thaw()
    {
        Server.Thaw();
        m_frozen = false;
    }

    // What one step did: "ok", or the failure's text with "(outcome unknown)" when it says so.
    static std::string Run(const std::function<void()>& step)
    {
        try {
            step();
        } catch (const DatabaseError& error) {
            return std::string(error.what()) + (error.OutcomeUnknown() ? " (outcome unknown)" : "");
        }
        return "ok";
    }

    // How often the general log holds a statement, in any session.
    int TimesLogged(const std::string& statement)
    {
        int times = 0;
        for (const auto& row : Db.Query("SELECT argument FROM mysql.general_log WHERE command_type = 'Query'")) {
            times += row[0] && row[0]->rfind(statement, 0) == 0 ? 1 : 0;
        }
        return times;
    }

    selvo::test::PrivateServer Server;
    selvo::test::TestDatabase Db{Server.Address(), selvo::test::TestDatabase::UniqueName()};
    TTavrinReserveGuestDM Dm;

private:
    bool m_frozen = false;
};

TEST_F(FrozenServerTest, AStatementAndAConnectFailWithinTheirBoundsAndTheFirstStatementAfterTheThawWorks)
{
    const std::string write = "UPDATE employeecard SET comment = 'REZERVNA 1' WHERE employeecardid = 5";
    const std::string next = "UPDATE employeecard SET comment = 'REZERVNA 2' WHERE employeecardid = 6";
    const std::uint64_t session = Dm.ZConnection.Session();
    const unsigned long frozenThread = Dm.ZConnection.ThreadId();
    std::vector<std::string> events;

    Freeze();
    Dm.UpdateZQ.SetSQL(write);
    events.push_back("frozen statement: " + Run([this] { Dm.UpdateZQ.ExecSQL(); }));
    events.push_back("frozen list refresh: " + Run([this] { Dm.SpareCardZQ.Refresh(); }));
    events.push_back(std::string("connected: ") + (Dm.ZConnection.Connected() ? "yes" : "no"));
    Thaw();
    Dm.UpdateZQ.SetSQL(next);
    events.push_back("after the thaw: " + Run([this] { Dm.UpdateZQ.ExecSQL(); }));
    events.push_back("list after the thaw: " + Run([this] { Dm.SpareCardZQ.Open(); }));

    EXPECT_THAT(events,
                ElementsAre(
                    // The statement was sent: whether the server applies it is unknown to the program.
                    "frozen statement: SQL Error: Lost connection to server during query (outcome unknown)",
                    // The next statement needs a new session, and the frozen server never greets.
                    StartsWith("frozen list refresh: SQL Error: Lost connection to server at 'handshake: reading"),
                    "connected: no", "after the thaw: ok", "list after the thaw: ok"));
    EXPECT_EQ(Dm.ZConnection.Session(), session + 1) << "one new session, after the thaw";
    EXPECT_EQ(Dm.SpareCardZQ.RecordCount(), 2);
    EXPECT_EQ(Db.Scalar("SELECT comment FROM employeecard WHERE employeecardid = 6"), "REZERVNA 2");
    // Nothing was sent twice. The frozen server finds the first statement waiting when it goes on,
    // runs it and then ends the session the program has left.
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        ended = Db.Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                          std::to_string(frozenThread)) == "0";
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(TimesLogged(write), 1);
    EXPECT_EQ(TimesLogged(next), 1);
}

} // namespace
} // namespace selvo::data::test
