// A session that the server has ended (KILL CONNECTION, a restart, the server down for good): noticed
// before the next statement and replaced, never a statement sent twice, the key read-back never in
// another session than its INSERT.
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mysql.h>

#include "DataModuleFixture.h"
#include "PrivateServer.h"
#include "SessionRelay.h"

namespace selvo::data::test {
namespace {

using selvo::test::LineEnds;
using ::testing::AnyOf;
using ::testing::StartsWith;
using Strings = std::vector<std::string>;

bool IsShow(const std::string& statement)
{
    return statement.rfind("SHOW ", 0) == 0;
}

Strings Without(const Strings& statements, const std::function<bool(const std::string&)>& drop)
{
    Strings kept;
    for (const auto& statement : statements) {
        if (!drop(statement)) {
            kept.push_back(statement);
        }
    }
    return kept;
}

class ReconnectTest : public DataModuleFixture
{
protected:
    // Ends the module's session from another one, as an administrator's KILL CONNECTION does.
    unsigned long KillSession()
    {
        const unsigned long thread = Dm.ZConnection.ThreadId();
        Db.KillConnection(thread);
        return thread;
    }

    // Everything the module's present session has sent (trailing CR LF dropped).
    Strings SessionStatements() { return Db.StatementsOf(Dm.ZConnection.ThreadId(), LineEnds::Drop); }
};

struct Beginning
{
    const char* Name;
    std::function<void(TTavrinReserveGuestDM&)> Run;
    const char* Statement;        // the one statement sent (start of it)
    std::size_t DescriptionReads; // SHOW statements: the tables of a query opened anew, once each
};

// A write that a named lock guards goes out in the lock's session or nowhere: once that session has
// ended, every statement under the pin fails with nothing sent, and no new session is opened for it
// (the connect bound, for nothing); once the pin goes, the next statement opens one as usual.
TEST_F(ReconnectTest, APinnedSessionThatEndedIsNeverReplaced)
{
    SeedCards();
    Dm.ZConnection.Connect();
    const std::uint64_t session = Dm.ZConnection.Session();
    {
        const TZConnection::SessionPin pin(Dm.ZConnection, session);
        KillSession();
        const std::string lost = "SQL Error: " + std::string(TZConnection::PinnedSessionLostText);
        for (int attempt = 0; attempt < 2; ++attempt) {
            Dm.UpdateZQ.SetSQL("UPDATE employeecard SET comment = 'GOST 4' WHERE employeecardid = 7");
            EXPECT_EQ(FailureOf([&] { Dm.UpdateZQ.ExecSQL(); }), lost);
            EXPECT_EQ(FailureOf([&] { Dm.TimerAccessPointZQ.Open(); }), lost);
        }
        EXPECT_EQ(Dm.ZConnection.Session(), session);
        EXPECT_FALSE(Dm.ZConnection.Connected());
    }
    EXPECT_EQ(Db.Scalar("SELECT comment FROM employeecard WHERE employeecardid = 7"),
              std::optional<std::string>("GOST 3"));

    Dm.TimerAccessPointZQ.Open();
    EXPECT_EQ(Dm.ZConnection.Session(), session + 1);
}

TEST_F(ReconnectTest, EveryWayAnActionBeginsGoesOnInANewSessionAfterAKill)
{
    SeedCards();
    const Beginning beginnings[] = {
        {"list refresh", [](TTavrinReserveGuestDM& dm) { dm.SpareCardZQ.Refresh(); }, "SELECT ec.* ", 6},
        {"query opening", [](TTavrinReserveGuestDM& dm) { dm.TimerAccessPointZQ.Open(); }, "SELECT ", 3},
        {"posted row",
         [](TTavrinReserveGuestDM& dm) {
             dm.SpareCardZQ.First();
             dm.SpareCardZQ.Edit();
             dm.SpareCardZQemployeeid.SetAsInteger(12);
             dm.SpareCardZQ.Post();
         },
         "UPDATE employeecard SET employeeid=12 WHERE employeecardid=5", 0},
        {"ad hoc statement",
         [](TTavrinReserveGuestDM& dm) {
             dm.UpdateZQ.SetSQL("UPDATE employeecard SET comment = 'GOST 4' WHERE employeecardid = 7");
             dm.UpdateZQ.ExecSQL();
         },
         "UPDATE employeecard SET comment = 'GOST 4' WHERE employeecardid = 7", 0},
    };
    for (const auto& beginning : beginnings) {
        SCOPED_TRACE(beginning.Name);
        Dm.TimerAccessPointZQ.Close();
        OpenSpareList();
        const std::uint64_t session = Dm.ZConnection.Session();
        const unsigned long killed = KillSession();

        ASSERT_NO_THROW(beginning.Run(Dm));

        EXPECT_NE(Dm.ZConnection.ThreadId(), killed);
        EXPECT_EQ(Dm.ZConnection.Session(), session + 1);
        const Strings sent = SessionStatements();
        const Strings statements = Without(sent, IsShow);
        ASSERT_EQ(statements.size(), 1U) << ::testing::PrintToString(sent);
        EXPECT_THAT(statements[0], StartsWith(beginning.Statement));
        const Strings shows = Without(sent, [](const std::string& s) { return !IsShow(s); });
        EXPECT_EQ(shows.size(), beginning.DescriptionReads);
        EXPECT_EQ(std::set<std::string>(shows.begin(), shows.end()).size(), shows.size()) << "each table once";
        EXPECT_TRUE(Dm.SpareCardZQ.Active());
        EXPECT_EQ(Dm.SpareCardZQ.RecordCount(), 2);
    }
    EXPECT_EQ(Db.Scalar("SELECT employeeid FROM employeecard WHERE employeecardid = 5"), "12");
    EXPECT_EQ(Db.Scalar("SELECT comment FROM employeecard WHERE employeecardid = 7"), "GOST 4");
}

// The server ends a session idle for longer than wait_timeout (a long lunch break at the desk).
TEST_F(ReconnectTest, ASessionIdleBeyondWaitTimeoutIsReplacedBeforeTheNextStatement)
{
    SeedCards();
    Dm.UpdateZQ.SetSQL("SET SESSION wait_timeout = 1");
    Dm.UpdateZQ.ExecSQL();
    const unsigned long idle = Dm.ZConnection.ThreadId();
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ended =
            Db.Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(idle)) == "0";
    }
    ASSERT_TRUE(ended);

    Dm.TimerAccessPointZQ.Open();

    EXPECT_NE(Dm.ZConnection.ThreadId(), idle);
    EXPECT_EQ(Dm.TimerAccessPointZQ.RecordCount(), 3);
}

// The open list's stored rows and table descriptions outlive the session that read them; a new session
// reads the descriptions again for a query it opens, once.
TEST_F(ReconnectTest, AnOpenListKeepsItsRowsAndItsPendingEditAcrossTheNewSession)
{
    SeedCards();
    OpenSpareList();
    Dm.SpareCardZQ.Last();
    Dm.SpareCardZQ.Edit();
    Dm.SpareCardZQcomment.SetAsString("REZERVNA 2");
    KillSession();

    Dm.TimerAccessPointZQ.Open();
    Dm.TimerAccessPointZQ.Close();
    Dm.TimerAccessPointZQ.Open();
    Dm.SpareCardZQ.Post();

    EXPECT_EQ(Db.Scalar("SELECT comment FROM employeecard WHERE employeecardid = 6"), "REZERVNA 2");
    const Strings sent = SessionStatements();
    EXPECT_EQ(Without(sent, [](const std::string& s) { return !IsShow(s); }).size(), 3U)
        << "timeraccesspoint described once: " << ::testing::PrintToString(sent);
    EXPECT_EQ(sent.back(), "UPDATE employeecard SET comment='REZERVNA 2' WHERE employeecardid=6");
    EXPECT_EQ(Dm.SpareCardZQ.CellText(0, Dm.SpareCardZQname), "R05");
    EXPECT_EQ(Dm.SpareCardZQ.CellText(1, Dm.SpareCardZQename), "Jovic Marko");
    Dm.SpareCardZQ.First();
    EXPECT_EQ(Dm.SpareCardZQcardcode.AsInteger(), 100005);
    // The stored result made by the ended session is freed after its handle (AddressSanitizer watches).
    Dm.SpareCardZQ.Close();
    Dm.ZConnection.Disconnect();
    EXPECT_FALSE(Dm.TimerAccessPointZQ.Active());
}

// Reading a list again when its session has ended and no new one can be had: the reading fails and the
// list keeps the rows, the fields and the current row the porter sees; once the server is there again the
// same reading replaces them.
TEST_F(ReconnectTest, AListReadAgainWithoutAServerKeepsItsRows)
{
    SeedCards();
    OpenSpareList();
    Dm.SpareCardZQ.MoveTo(1);
    const int rows = Dm.SpareCardZQ.RecordCount();
    const std::string name = Dm.SpareCardZQname.AsString();
    const int port = Dm.ZConnection.Port;
    KillSession();
    Dm.ZConnection.Port = 1; // nothing listens there: the new session is refused

    EXPECT_THROW(Dm.SpareCardZQ.Reopen(), DatabaseError);
    EXPECT_TRUE(Dm.SpareCardZQ.Active());
    EXPECT_EQ(Dm.SpareCardZQ.RecordCount(), rows);
    EXPECT_EQ(Dm.SpareCardZQ.RecNo(), 1);
    EXPECT_EQ(Dm.SpareCardZQname.AsString(), name);
    EXPECT_EQ(Dm.SpareCardZQ.CellText(0, Dm.SpareCardZQname), "R05");

    Dm.ZConnection.Port = port;
    Db.Exec("UPDATE employeecard SET name = 'R05b' WHERE name = 'R05'");
    Dm.SpareCardZQ.Reopen();
    EXPECT_EQ(Dm.SpareCardZQ.RecordCount(), rows);
    EXPECT_EQ(Dm.SpareCardZQ.CellText(0, Dm.SpareCardZQname), "R05b");
}

// The statement reached the server, then the session ended under it: its outcome is unknown to the
// program, so it fails with the library's text and is not sent again in a new session.
TEST_F(ReconnectTest, AStatementWhoseSessionEndsAfterItWasSentFailsAndIsNotSentAgain)
{
    SeedCards();
    Dm.ZConnection.Connect();
    const unsigned long thread = Dm.ZConnection.ThreadId();
    const std::uint64_t session = Dm.ZConnection.Session();
    Db.Exec("LOCK TABLES employeecard WRITE");
    std::string failure;
    std::thread desk([&] {
        failure = FailureOf([&] {
            Dm.UpdateZQ.SetSQL("UPDATE employeecard SET employeeid = 12 WHERE employeecardid = 5");
            Dm.UpdateZQ.ExecSQL();
        });
    });
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
        auto state = Db.Scalar("SELECT IFNULL(STATE, '') FROM information_schema.PROCESSLIST WHERE ID = " +
                               std::to_string(thread));
        waiting = state && state->find("lock") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Db.KillConnection(thread);
    desk.join();
    Db.Exec("UNLOCK TABLES");

    EXPECT_TRUE(waiting);
    EXPECT_THAT(failure, AnyOf(StartsWith("SQL Error: Lost connection"), StartsWith("SQL Error: Connection was killed"),
                               StartsWith("SQL Error: Server has gone away")));
    EXPECT_EQ(Dm.ZConnection.Session(), session) << "no new session during the failed statement";

    Dm.UpdateZQ.SetSQL("UPDATE employeecard SET comment = 'GOST 4' WHERE employeecardid = 7");
    Dm.UpdateZQ.ExecSQL();
    // The new session first makes sure the killed one has ended, then sends the next statement only.
    EXPECT_EQ(SessionStatements(),
              (Strings{"SHOW PROCESSLIST", "UPDATE employeecard SET comment = 'GOST 4' WHERE employeecardid = 7"}));
    EXPECT_EQ(Db.Scalar("SELECT IFNULL(employeeid, 0) FROM employeecard WHERE employeecardid = 5"), "0");
    EXPECT_EQ(Db.Scalar("SELECT COUNT(*) FROM mysql.general_log WHERE argument LIKE "
                        "'UPDATE employeecard SET employeeid = 12 WHERE employeecardid = 5%' AND thread_id IN (" +
                        std::to_string(thread) + "," + std::to_string(Dm.ZConnection.ThreadId()) + ")"),
              "1");
}

// A write whose session was lost on its way back may still be under way at the server. The new session
// reads nothing before the old one has ended, or the desk would see the row as it was before the write
// and act on it. (The write takes two seconds at the server: any reading without the wait comes first.)
TEST_F(ReconnectTest, AReadingAfterALostWriteWaitsUntilTheServerHasEndedTheWritesSession)
{
    SeedCards();
    selvo::test::SessionRelay relay(Db.Server().Port);
    Dm.ZConnection.HostName = "127.0.0.1";
    Dm.ZConnection.Port = relay.Port();
    Dm.ZConnection.Connect();
    const unsigned long writeThread = Dm.ZConnection.ThreadId();
    relay.CutAt("UPDATE employeecard", selvo::test::SessionRelay::Cut::BeforeAnswer);
    const std::string failure = FailureOf([&] {
        Dm.UpdateZQ.SetSQL("UPDATE employeecard SET employeeid = 12 WHERE employeecardid = 5 AND SLEEP(2) = 0");
        Dm.UpdateZQ.ExecSQL();
    });
    ASSERT_THAT(failure, StartsWith("SQL Error: "));
    ASSERT_EQ(Dm.ZConnection.UnsettledThread(), writeThread);

    MysqlResult read = Dm.ZConnection.Select("SELECT IFNULL(employeeid, 0) FROM employeecard WHERE employeecardid = 5");
    MYSQL_ROW row = mysql_fetch_row(read.get());
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row[0], "12") << "read before the lost write was applied";
    EXPECT_NE(Dm.ZConnection.ThreadId(), writeThread);
    EXPECT_EQ(Dm.ZConnection.UnsettledThread(), 0U);
    EXPECT_EQ(
        Db.Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(writeThread)),
        "0");
}

// LAST_INSERT_ID() of a new session is 0: the visit would get key 0 and its tickets would point at no
// visit. The post fails instead, the row stays written, and the read-back is never sent.
TEST_F(ReconnectTest, AKeyReadBackAfterTheSessionEndedFailsInsteadOfReadingAnotherSessionsKey)
{
    SeedCards();
    selvo::test::SessionRelay relay(Db.Server().Port);
    Dm.ZConnection.HostName = "127.0.0.1";
    Dm.ZConnection.Port = relay.Port();
    Dm.GuestZQ.Open();
    Dm.GuestZQ.Append();
    Dm.GuestZQlastname.SetAsString("Petrovic");
    Dm.GuestZQfirstname.SetAsString("Ana");
    Dm.GuestZQemployeecardid.SetAsInteger(7);
    const unsigned long insertThread = Dm.ZConnection.ThreadId();
    relay.CutAt("INSERT INTO timerguest", selvo::test::SessionRelay::Cut::AfterAnswer);

    EXPECT_EQ(FailureOf([&] { Dm.GuestZQ.Post(); }), TZConnection::InsertKeyLostText);

    EXPECT_EQ(Db.Scalar("SELECT COUNT(*) FROM timerguest WHERE lastname = 'Petrovic'"), "1") << "written once";
    const Strings insertSession = Db.StatementsOf(insertThread, LineEnds::Drop);
    ASSERT_FALSE(insertSession.empty());
    EXPECT_THAT(insertSession.back(), StartsWith("INSERT INTO timerguest"));
    EXPECT_EQ(Dm.ZConnection.ThreadId(), insertThread) << "the read-back opens no session of its own";
    EXPECT_EQ(Dm.GuestZQ.State(), DataSetState::Insert) << "the rows stay as they were";
    Dm.GuestZQ.Cancel();
    // The next statement works in a new session, which was never asked for the key.
    Dm.UpdateZQ.SetSQL("UPDATE timerguest SET regcode = 'AB1' WHERE lastname = 'Petrovic'");
    Dm.UpdateZQ.ExecSQL();
    EXPECT_NE(Dm.ZConnection.ThreadId(), insertThread);
    EXPECT_EQ(Db.Scalar("SELECT regcode FROM timerguest"), "AB1");
    EXPECT_EQ(Db.Scalar("SELECT COUNT(*) FROM mysql.general_log WHERE argument LIKE 'SELECT LAST_INSERT_ID()%' AND "
                        "thread_id = " +
                        std::to_string(Dm.ZConnection.ThreadId())),
              "0");
}

// The session ends exactly between the INSERT and the key read-back: the read-back is never sent in
// another session, whose LAST_INSERT_ID() would give the new row key 0.
TEST_F(ReconnectTest, ASessionEndedBetweenTheInsertAndItsKeyReadBackFailsThePostWithoutAKey)
{
    SeedCards();
    Dm.GuestZQ.Open();
    Dm.GuestZQ.Append();
    Dm.GuestZQlastname.SetAsString("Petrovic");
    Dm.GuestZQfirstname.SetAsString("Ana");
    Dm.GuestZQemployeecardid.SetAsInteger(7);
    const std::uint64_t session = Dm.ZConnection.Session();
    int seamRuns = 0;
    Dm.ZConnection.BeforeKeyReadBack = [&] {
        ++seamRuns;
        KillSession();
    };

    bool unknown = false;
    std::string failure = "no failure";
    try {
        Dm.GuestZQ.Post();
    } catch (const DatabaseError& error) {
        failure = error.what();
        unknown = error.OutcomeUnknown();
    }

    EXPECT_EQ(seamRuns, 1);
    EXPECT_EQ(failure, TZConnection::InsertKeyLostText);
    EXPECT_TRUE(unknown) << "the row is written: the post must not be repeated";
    EXPECT_EQ(Dm.ZConnection.Session(), session) << "no session opened between the INSERT and the read-back";
    EXPECT_EQ(Db.Scalar("SELECT COUNT(*) FROM timerguest WHERE lastname = 'Petrovic'"), "1");
    EXPECT_EQ(Dm.GuestZQ.State(), DataSetState::Insert);
    EXPECT_TRUE(Dm.GuestZQtimerguestid.IsNull()) << "no key taken";
}

// A server of the test's own, stopped and started on the same port and data folder.
class ServerRestartTest : public ::testing::Test
{
protected:
    ServerRestartTest()
    {
        Db.Configure(Dm.ZConnection);
        Db.Exec("INSERT INTO employeecard (employeecardid, cardcode, name, active, comment) VALUES "
                "(5, 100005, 'R05', 'Y', 'REZERVNA'), (6, 100006, 'R06', 'Y', 'REZERVNA')");
        Dm.SpareCardZQ.SetSQL(std::string(SpareCardListSql));
        Dm.SpareCardZQ.Open();
    }

    // The server's statements from a session, after a restart began the log anew.
    Strings StatementsOf(unsigned long thread) { return Db.StatementsOf(thread, LineEnds::Drop); }

    // Restarting renumbers the sessions: the log of the earlier run goes.
    void AfterRestart()
    {
        Db.Reconnect();
        Db.Exec("TRUNCATE TABLE mysql.general_log");
    }

    selvo::test::PrivateServer Server;
    selvo::test::TestDatabase Db{Server.Address(), selvo::test::TestDatabase::UniqueName()};
    TTavrinReserveGuestDM Dm;
};

TEST_F(ServerRestartTest, TheFirstStatementAfterARestartGoesOnInANewSession)
{
    const std::uint64_t session = Dm.ZConnection.Session();
    Server.Restart();
    AfterRestart();

    Dm.UpdateZQ.SetSQL("UPDATE employeecard SET comment = 'REZERVNA 1' WHERE employeecardid = 5");
    Dm.UpdateZQ.ExecSQL();
    Dm.SpareCardZQ.Refresh();

    EXPECT_EQ(Dm.ZConnection.Session(), session + 1);
    EXPECT_EQ(Db.Scalar("SELECT comment FROM employeecard WHERE employeecardid = 5"), "REZERVNA 1");
    const Strings sent = Without(StatementsOf(Dm.ZConnection.ThreadId()), IsShow);
    ASSERT_EQ(sent.size(), 2U) << ::testing::PrintToString(sent);
    EXPECT_EQ(sent[0], "UPDATE employeecard SET comment = 'REZERVNA 1' WHERE employeecardid = 5");
    EXPECT_THAT(sent[1], StartsWith("SELECT ec.* "));
    Dm.SpareCardZQ.First();
    EXPECT_EQ(Dm.SpareCardZQcomment.AsString(), "REZERVNA 1");
}

// Each action while the server is down fails at once with the library's text for a server that
// cannot be reached, without retrying; once it is back the next action works.
TEST_F(ServerRestartTest, WhileTheServerIsDownEachStatementFailsWithTheConnectErrorThenWorksAgain)
{
    Dm.UpdateZQ.SetSQL("UPDATE employeecard SET comment = 'REZERVNA 1' WHERE employeecardid = 5");
    const std::pair<const char*, std::function<void()>> attempts[] = {
        {"list refresh", [this] { Dm.SpareCardZQ.Refresh(); }},
        {"ad hoc statement", [this] { Dm.UpdateZQ.ExecSQL(); }},
        {"query opening", [this] { Dm.SpareCardZQ.Open(); }},
    };
    Server.Stop();
    for (const auto& [name, attempt] : attempts) {
        SCOPED_TRACE(name);
        std::string failure = "no failure";
        try {
            attempt();
        } catch (const DatabaseError& error) {
            failure = error.what();
            EXPECT_NE(error.ErrorCode(), 0U);
        }
        EXPECT_THAT(failure, StartsWith("SQL Error: Can't connect to server on '127.0.0.1'"));
        EXPECT_FALSE(Dm.ZConnection.Connected());
    }

    Server.Start();
    AfterRestart();
    Dm.UpdateZQ.ExecSQL();
    Dm.SpareCardZQ.Open();

    EXPECT_TRUE(Dm.ZConnection.Connected());
    EXPECT_EQ(Db.Scalar("SELECT comment FROM employeecard WHERE employeecardid = 5"), "REZERVNA 1");
    EXPECT_EQ(Dm.SpareCardZQ.RecordCount(), 2);
}

} // namespace
} // namespace selvo::data::test
