// A card's lock has one owner: a write the lock guards goes out in the session that holds it or not at
// all, nobody holds it across a message box, and however an action ends the server holds no lock of the
// desk's. Every check of a lock is made on the server from another connection: a desk can always take
// its own lock again, so it would never notice one it failed to release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CardLock.h"
#include "CardState.h"
#include "DeliveryResend.h"
#include "DeviceTexts.h"
#include "EmployeeSearch.h"
#include "GuestRegistration.h"
#include "PendingDeliveries.h"
#include "PrivateServer.h"
#include "WorkflowTestSupport.h"
#include "WorkflowTexts.h"

namespace selvo::workflows::test {
namespace {

using Strings = std::vector<std::string>;
using RowList = std::vector<selvo::test::Row>;

const std::string SessionLost = "SQL Error: " + std::string(data::TZConnection::PinnedSessionLostText);
const std::string LockLost = "SQL Error: " + std::string(data::CardLock::LockLostText);

// The desk's outstanding list, kept in memory.
class MemoryStore final : public PendingStore
{
public:
    std::vector<PendingDelivery> Load() override { return m_stored; }
    std::vector<PendingDelivery> Apply(const PendingChange& change) override
    {
        m_stored = ApplyPendingChange(std::move(m_stored), change);
        return m_stored;
    }

private:
    std::vector<PendingDelivery> m_stored;
};

// The doors the outstanding list says are owed a card, as "card/point" ("card/point!" for a door whose
// entry is not "nije poslato").
Strings Owed(const PendingDeliveries& pending)
{
    Strings owed;
    for (const PendingDelivery& entry : pending.Entries()) {
        owed.push_back(entry.Card.Card + "/" + std::to_string(entry.PointId) +
                       (entry.State == device::DeliveryState::NotSent ? "" : "!"));
    }
    return owed;
}

// The desk with its outstanding list, as the window wires it, and a second desk's connection: the test
// database's admin connection.
class LockDesk : public NetDesk
{
public:
    LockDesk()
    {
        Ana = AddEmployee("Petrovic", "Ana");
        Bora = AddEmployee("Jovanovic", "Bora");
        Actions.SetPendingDeliveries(&Pending);
    }

    // Who holds the lock, as the server sees it from another connection ("" for nobody).
    std::string CardLockHolder(int card) { return Value("SELECT IS_USED_LOCK('" + CardLock(card) + "')"); }
    std::string EmployeeLockHolder(int employee)
    {
        return Value("SELECT IS_USED_LOCK('" + data::EmployeeLockName(Db.Name(), employee) + "')");
    }
    std::string CardLock(int card) { return data::CardLockName(Db.Name(), card); }

    // The server ends this desk's session, and another desk then writes the card, taking its lock as a
    // desk does: it must be free, since it went with the session.
    void LoseTheSessionAndLetAnotherDeskWrite(int card, const std::string& writes)
    {
        Db.KillConnection(Dm.ZConnection.ThreadId());
        ASSERT_EQ(Value("SELECT GET_LOCK('" + CardLock(card) + "', 0)"), "1") << "the lock went with the session";
        Db.Exec(writes);
        Value("SELECT RELEASE_LOCK('" + CardLock(card) + "')");
    }

    // The action's failure text; "" when it did not fail.
    std::string FailureOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const data::DatabaseError& failure) {
            return failure.what();
        }
        return "";
    }

    MemoryStore Store;
    PendingDeliveries Pending{Store};
    DeliveryResend Resend{Dm, Link, Porter, Pending};
    int Ana = 0;
    int Bora = 0;
};

class CardLockTest : public ::testing::Test, public LockDesk
{
};

class NetCardLockTest : public ::testing::Test, public LockDesk
{
protected:
    void SetUp() override { SELVO_REQUIRE_DOOR_HOSTS(Hosts, 1); }
};

// *Ukini* and *Kraj*: the server ends the session while the withdraw frames go to the door, and another
// desk lends the card again (starts a new visit on it). The return's or the visit end's write must not
// go out in a new session, where it would wipe the other desk's work; the door that was told is owed
// the card's state in the database.
TEST_F(NetCardLockTest, ASessionLostDuringTheWithdrawWritesNothingAndTheDoorIsOwedTheCard)
{
    struct Case
    {
        const char* Name;
        CardList List;
        void (CardActions::*Action)();
        std::string Check;
        std::string Expected;
    };
    const Door& door = AddDoor(true);
    const int spare = AddCard("R1", 1234567, "REZERVA", Ana);
    const int guest = AddCard("G1", 700, "GOST");
    Db.Exec("INSERT INTO timerguest (firstname, lastname, regcode, startdatetime, employeecardid) VALUES "
            "('Mila','Ilic','AB1','2026-03-05 10:00:00'," +
            std::to_string(guest) + ")");
    AddTicket(door.PointId, spare, Ana);
    AddTicket(door.PointId, guest, std::nullopt, std::stoi(Value("SELECT MAX(timerguestid) FROM timerguest")));
    const std::string key[] = {std::to_string(spare), std::to_string(guest)};
    const Case cases[] = {
        {"return", CardList::Spare, &CardActions::RemoveButtonClick,
         "SELECT CONCAT(employeecard.employeeid, ':', timeraccessticket.employeeid) FROM employeecard JOIN "
         "timeraccessticket USING (employeecardid) WHERE employeecardid = " +
             key[0],
         std::to_string(Bora) + ":" + std::to_string(Bora)},
        {"visit end", CardList::Guest, &CardActions::StopButtonClick,
         "SELECT GROUP_CONCAT(lastname, ':', IFNULL(enddatetime, 'open') ORDER BY timerguestid) FROM timerguest",
         "Ilic:2026-03-05 11:00:00,Zoric:open"},
    };
    const std::string writes[] = {
        "UPDATE employeecard SET employeeid = " + std::to_string(Bora) + " WHERE employeecardid = " + key[0] +
            "; UPDATE timeraccessticket SET employeeid = " + std::to_string(Bora) + " WHERE employeecardid = " + key[0],
        "UPDATE timerguest SET employeecardid = NULL, enddatetime = '2026-03-05 11:00:00' WHERE employeecardid = " +
            key[1] +
            "; INSERT INTO timerguest (firstname, lastname, regcode, startdatetime, employeecardid) VALUES "
            "('Iva','Zoric','AB2','2026-03-05 11:00:00'," +
            key[1] + ")",
    };
    Strings owed;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Name);
        const int card = c.List == CardList::Spare ? spare : guest;
        OpenLists();
        Select(c.List, card);
        const std::uint64_t session = Dm.ZConnection.Session();
        bool lost = false;
        Pauses.DuringPause = [&] {
            if (!std::exchange(lost, true)) {
                LoseTheSessionAndLetAnotherDeskWrite(card, writes[i]);
            }
        };

        EXPECT_EQ(FailureOf([&] { (Actions.*c.Action)(); }), SessionLost) << "the porter is told";

        Pauses.DuringPause = nullptr;
        ASSERT_TRUE(lost);
        EXPECT_EQ(Value(c.Check), c.Expected) << "the other desk's rows stand";
        owed.push_back((c.List == CardList::Spare ? "R1/" : "G1/") + std::to_string(door.PointId));
        EXPECT_EQ(Owed(Pending), owed) << "the door told is owed the card's state";
        EXPECT_TRUE(Dm.ListsStale);
        EXPECT_EQ(Dm.ZConnection.Session(), session) << "no new session, to write or to release";
        EXPECT_EQ(CardLockHolder(card), "");
        EXPECT_EQ(Porter.Messages(), Strings{});
    }
}

// A lending's or a visit's row is written, then the session ends before the tickets: another desk has
// the card meanwhile. The tickets are not written in a new session: they stay the other desk's.
TEST_F(CardLockTest, ASessionLostBeforeTheTicketsWritesNoTicket)
{
    struct Case
    {
        const char* Name;
        CardList List;
        void (CardActions::*Action)();
    };
    const int point = AddPoint("198.18.0.2", 4001, true);
    const int spare = AddCard("R1", 1234567, "REZERVA");
    const int guest = AddCard("G1", 700, "GOST");
    AddTicket(point, spare, std::nullopt);
    AddTicket(point, guest, std::nullopt);
    const Case cases[] = {
        {"lending", CardList::Spare, &CardActions::ConnectButtonClick},
        {"visit start", CardList::Guest, &CardActions::StartButtonClick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const int card = c.List == CardList::Spare ? spare : guest;
        const std::string key = std::to_string(card);
        const std::string writes =
            c.List == CardList::Spare
                ? "UPDATE employeecard SET employeeid = " + std::to_string(Bora) + " WHERE employeecardid = " + key +
                      "; UPDATE timeraccessticket SET employeeid = " + std::to_string(Bora) +
                      " WHERE employeecardid = " + key
                : "UPDATE timerguest SET employeecardid = NULL, enddatetime = '2026-03-05 11:00:00' WHERE "
                  "employeecardid = " +
                      key +
                      "; INSERT INTO timerguest (firstname, lastname, regcode, startdatetime, employeecardid) VALUES "
                      "('Iva','Zoric','AB2','2026-03-05 11:00:00'," +
                      key +
                      "); UPDATE timeraccessticket SET timerguestid = LAST_INSERT_ID() WHERE employeecardid = " + key;
        OpenLists();
        Select(c.List, card);
        Porter.EmployeeDialog = [&] {
            ChooseEmployee(Dm, "Pet")();
            LoseTheSessionAndLetAnotherDeskWrite(card, writes);
        };
        Porter.GuestDialog = [&] {
            GuestRegistration(Dm, TestClock).OkButtonClick({"Ilic", "Mila", "", "AB1", ""});
            LoseTheSessionAndLetAnotherDeskWrite(card, writes);
        };

        EXPECT_EQ(FailureOf([&] { (Actions.*c.Action)(); }), SessionLost);

        if (c.List == CardList::Spare) {
            EXPECT_EQ(Rows("SELECT employeeid FROM timeraccessticket WHERE employeecardid = " + key),
                      (RowList{{std::to_string(Bora)}}));
        } else {
            EXPECT_EQ(Rows("SELECT g.lastname FROM timeraccessticket AS t JOIN timerguest AS g USING (timerguestid) "
                           "WHERE t.employeecardid = " +
                           key),
                      (RowList{{std::string("Zoric")}}));
        }
        EXPECT_EQ(CardLockHolder(card), "");
        EXPECT_TRUE(Dm.ListsStale);
    }
}

// *Ponovi slanje* reads the card's state and pushes it under the card's lock: when the session ends
// there, the other desk's change stands, nothing is pushed and the door stays owed the card.
TEST_F(CardLockTest, AResendWhoseSessionIsLostUnderTheLockPushesNothing)
{
    const int point = AddPoint("198.18.0.2", 4001, true);
    const int card = AddCard("R1", 1234567, "REZERVA", Ana);
    AddTicket(point, card, Ana);
    const PendingCard pending{card, CardList::Spare, "R1"};
    Pending.RecordNotSent(pending, {{"Ulaz", device::DeliveryState::NotSent, point}});
    bool lost = false;
    Dm.CardLock.AfterLocked = [&] {
        lost = true;
        LoseTheSessionAndLetAnotherDeskWrite(card, "UPDATE employeecard SET employeeid = NULL WHERE employeecardid = " +
                                                       std::to_string(card));
    };

    EXPECT_EQ(FailureOf([&] { Resend.ResendButtonClick(); }), SessionLost);

    EXPECT_TRUE(lost) << "the resend took the card's lock";
    EXPECT_EQ(Owed(Pending), Strings{"R1/" + std::to_string(point)});
    EXPECT_EQ(Pauses.Pauses.size(), 0U) << "no frame went out";
    EXPECT_EQ(Value("SELECT employeeid FROM employeecard"), "");
    EXPECT_EQ(CardLockHolder(card), "");
}

// The card's lock came, then the wait for the employee's was aborted (KILL QUERY, max_statement_time):
// the card's lock is free again as soon as the dialog shows the failure, not held until the program ends.
TEST_F(CardLockTest, ALockWhoseSecondWaitIsAbortedLeavesTheCardFree)
{
    const int card = AddCard("R1", 1234567, "REZERVA");
    OtherDesk gate(Db);
    gate.Dm.ZConnection.Select("SELECT GET_LOCK(" +
                               gate.Dm.ZConnection.Literal(data::EmployeeLockName(Db.Name(), Ana)) + ", 0)");
    OpenLists();
    Select(CardList::Spare, card);
    std::string failure;
    std::string holderInTheDialog = "not looked at";
    Porter.EmployeeDialog = [&] {
        EmployeeSearch search(Dm);
        search.FindButtonClick({"Pet", "", "", ""});
        const unsigned long thread = Dm.ZConnection.ThreadId();
        std::jthread abort([&, thread] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < until &&
                   Db.Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                             std::to_string(thread) + " AND STATE = 'User lock'") != "1") {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            Db.Exec("KILL QUERY " + std::to_string(thread));
        });
        failure = FailureOf([&] { search.OkButtonClick(); });
        abort.join();
        // The dialog shows the failure and stays open.
        holderInTheDialog = CardLockHolder(card);
    };

    Actions.ConnectButtonClick();

    EXPECT_NE(failure, "");
    EXPECT_EQ(holderInTheDialog, "");
    EXPECT_EQ(CardLockHolder(card), "");
    EXPECT_EQ(Value("SELECT employeeid FROM employeecard"), "");
}

// *Ukini* or *Kraj* on a card that turns out free: while the porter reads "Kartica nije ni dodeljena!",
// another desk hands the card out at once, without waiting for this desk's lock.
TEST_F(CardLockTest, ARefusalBoxOpenHereLetsAnotherDeskHandTheCardOutAtOnce)
{
    const int spare = AddCard("R1", 1234567, "REZERVA");
    const int guest = AddCard("G1", 700, "GOST");
    struct Case
    {
        const char* Name;
        CardList List;
        int Card;
        void (CardActions::*Here)();
        void (CardActions::*There)();
    };
    const Case cases[] = {
        {"return", CardList::Spare, spare, &CardActions::RemoveButtonClick, &CardActions::ConnectButtonClick},
        {"visit end", CardList::Guest, guest, &CardActions::StopButtonClick, &CardActions::StartButtonClick},
    };
    OtherDesk gate(Db);
    gate.Porter.EmployeeDialog = ChooseEmployee(gate.Dm, "Jov");
    gate.Porter.GuestDialog = [&] {
        GuestRegistration(gate.Dm, gate.TestClock).OkButtonClick({"Zoric", "Iva", "", "A", ""});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenLists();
        Select(c.List, c.Card);
        std::chrono::steady_clock::duration took{};
        Porter.WhileMessage = [&](const std::string& text) {
            ASSERT_EQ(text, S(CardNotLentText));
            const auto began = std::chrono::steady_clock::now();
            std::jthread([&] {
                gate.OpenLists();
                gate.Select(c.List, c.Card);
                (gate.Actions.*c.There)();
            }).join();
            took = std::chrono::steady_clock::now() - began;
        };

        (Actions.*c.Here)();

        Porter.WhileMessage = nullptr;
        EXPECT_EQ(gate.Porter.Messages().back(), S(CardAddedText));
        EXPECT_LT(took, std::chrono::seconds(5)) << "the other desk waited for this desk's lock";
    }
}

// However an action ends, the server holds none of its locks; where it ends in a box, not while the box
// is open either.
TEST_F(NetCardLockTest, APushEndedByADoorThatWillNotOpenHoldsNoLockUnderItsBox)
{
    const int card = AddCard("R1", 1234567, "REZERVA");
    const Door& door = AddDoor(true);
    OpenLists();
    Select(CardList::Spare, card);
    Porter.EmployeeDialog = ChooseEmployee(Dm, "Pet");
    Strings holders;
    Porter.WhileMessage = [&](const std::string& text) {
        EXPECT_EQ(text, S(device::ConnectionErrorText));
        holders = {CardLockHolder(card), EmployeeLockHolder(Ana)};
    };
    {
        PortBlocker taken(door.Port);
        Actions.ConnectButtonClick();
    }

    EXPECT_EQ(Porter.Messages(), Strings{S(device::ConnectionErrorText)});
    EXPECT_EQ(holders, (Strings{"", ""}));
    EXPECT_EQ(CardLockHolder(card), "");
}

TEST_F(CardLockTest, AConfirmationRefusedWithTheDialogStillOpenHoldsNoLock)
{
    const int card = AddCard("R1", 1234567, "REZERVA");
    AddCard("R2", 1234568, "REZERVA");
    OpenLists();
    Select(CardList::Spare, card);
    Strings holders;
    Porter.EmployeeDialog = [&] {
        EmployeeSearch search(Dm);
        search.FindButtonClick({"Pet", "", "", ""});
        // Another desk lends Ana R2 while she is offered here: her confirmation is refused.
        Db.Exec("UPDATE employeecard SET employeeid = " + std::to_string(Ana) + " WHERE name = 'R2'");
        ASSERT_EQ(search.OkButtonClick(), EmployeeChoice::EmployeeTaken);
        holders = {CardLockHolder(card), EmployeeLockHolder(Ana)};
    };

    Actions.ConnectButtonClick();

    EXPECT_EQ(holders, (Strings{"", ""}));
    EXPECT_EQ(Value("SELECT employeeid FROM employeecard WHERE name = 'R1'"), "");
}

// Another desk writes the card for a while and holds the employee's lock throughout: the lending's two
// waits together stay within the one wait on this desk's clock, whatever the server's clock functions
// say; released, the card's lock is free again. The card's wait took more than 2 s of 3: the employee's,
// in the server's whole seconds, is left none.
TEST_F(CardLockTest, TheCardsAndTheEmployeesWaitsTogetherStayWithinTheWait)
{
    const int card = AddCard("R1", 1234567, "REZERVA");
    OtherDesk gate(Db);
    data::TZConnection& other = gate.Dm.ZConnection;
    other.Select("SELECT GET_LOCK(" + other.Literal(CardLock(card)) + ", 0), GET_LOCK(" +
                 other.Literal(data::EmployeeLockName(Db.Name(), Ana)) + ", 0)");
    std::jthread letGoOfTheCard([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        other.Select("SELECT RELEASE_LOCK(" + other.Literal(CardLock(card)) + ")");
    });
    const auto began = std::chrono::steady_clock::now();

    const data::LockedCardState locked = Dm.CardLock.Take(data::CardKind::Spare, card, Ana, std::chrono::seconds(3));

    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_FALSE(locked.Locked);
    EXPECT_GE(took, std::chrono::seconds(2)) << "the card's lock was waited for";
    EXPECT_LT(took, std::chrono::milliseconds(3900));
    const Strings employeeWait = StartingWith(Db.StatementsOf(Dm.ZConnection.ThreadId(), selvo::test::LineEnds::Drop),
                                              "SELECT l.got, (SELECT COUNT(*)");
    ASSERT_EQ(employeeWait.size(), 1U);
    EXPECT_NE(employeeWait[0].find(",0) AS got LIMIT 1"), std::string::npos) << employeeWait[0];
    Dm.CardLock.Release();
    EXPECT_EQ(CardLockHolder(card), "");
}

// The server ends a lending's session during its push, and another desk takes the card back meanwhile (its
// withdrawal at the doors done): the push goes on and admits the card at the doors left. The lending must
// not report success: it fails with the lost lock, and every door it told is owed the card's state in the
// database, which *Ponovi slanje* then gives them: withdrawn.
TEST_F(NetCardLockTest, ALockLostDuringALendingsPushFailsItAndItsDoorsAreOwedTheCardsState)
{
    const Door& first = AddDoor(true);
    const Door& second = AddDoor(true);
    const int card = AddCard("R1", 1234567, "REZERVA");
    const std::string key = std::to_string(card);
    OpenLists();
    Select(CardList::Spare, card);
    Porter.EmployeeDialog = ChooseEmployee(Dm, "Pet");
    bool lost = false;
    Pauses.DuringPause = [&] {
        if (!std::exchange(lost, true)) {
            LoseTheSessionAndLetAnotherDeskWrite(
                card, "UPDATE employeecard SET employeeid = NULL WHERE employeecardid = " + key +
                          "; UPDATE timeraccessticket SET employeeid = NULL WHERE employeecardid = " + key);
        }
    };

    EXPECT_EQ(FailureOf([&] { Actions.ConnectButtonClick(); }), LockLost);

    Pauses.DuringPause = nullptr;
    ASSERT_TRUE(lost);
    EXPECT_EQ(Porter.Messages(), Strings{}) << "no success box";
    EXPECT_EQ(second.Frames(1).back().Enable, 1) << "the door after the loss was told the lending";
    EXPECT_EQ(Owed(Pending), (Strings{"R1/" + std::to_string(first.PointId), "R1/" + std::to_string(second.PointId)}));
    EXPECT_TRUE(Dm.ListsStale);
    EXPECT_EQ(CardLockHolder(card), "");

    Resend.ResendButtonClick();

    EXPECT_EQ(first.Frames(2).back().Enable, 0);
    EXPECT_EQ(second.Frames(2).back().Enable, 0);
    EXPECT_EQ(Owed(Pending), Strings{});
    EXPECT_EQ(Value("SELECT employeeid FROM employeecard"), "") << "the other desk's return stands";
}

// *Ponovi slanje* loses its session during its push while another desk takes the card back: the doors it
// told, the one that confirmed included, stay owed the card.
TEST_F(NetCardLockTest, ALockLostDuringAResendsPushKeepsItsDoorsOwed)
{
    const Door& first = AddDoor(true);
    const Door& second = AddDoor(true);
    const int card = AddCard("R1", 1234567, "REZERVA", Ana);
    AddTicket(first.PointId, card, Ana);
    AddTicket(second.PointId, card, Ana);
    Pending.RecordNotSent({card, CardList::Spare, "R1"}, {{"Ulaz", device::DeliveryState::NotSent, first.PointId},
                                                          {"Izlaz", device::DeliveryState::NotSent, second.PointId}});
    bool lost = false;
    Pauses.DuringPause = [&] {
        if (!std::exchange(lost, true)) {
            LoseTheSessionAndLetAnotherDeskWrite(
                card, "UPDATE employeecard SET employeeid = NULL WHERE employeecardid = " + std::to_string(card));
        }
    };

    EXPECT_EQ(FailureOf([&] { Resend.ResendButtonClick(); }), LockLost);

    ASSERT_TRUE(lost);
    EXPECT_EQ(first.Frames(1).back().Enable, 1);
    EXPECT_EQ(second.Frames(1).back().Enable, 1);
    EXPECT_EQ(Owed(Pending), (Strings{"R1/" + std::to_string(first.PointId), "R1/" + std::to_string(second.PointId)}));
    EXPECT_EQ(CardLockHolder(card), "");
}

// Whether a server's sessions hold one named lock at most, from the version its greeting gives.
TEST(CardLockServers, OneNamedLockPerSessionIsDecidedFromTheServersVersion)
{
    const std::pair<const char*, bool> cases[] = {
        {"3.23.58", true},
        {"4.1.22-community-log", true},
        {"5.0.96", true},
        {"5.1.73-old", true},
        {"5.5.62-log", true},
        {"5.6.51", true},
        {"5.7.4-m14", true},
        {"5.7.5-m15", false},
        {"5.7.44-log", false},
        {"8.0.36", false},
        {"5.5.68-MariaDB", true},
        {"10.0.1-MariaDB", true},
        {"10.0.2-MariaDB", false},
        {"5.5.5-10.0.1-MariaDB-log", true},
        {"5.5.5-10.11.19-MariaDB-0+deb12u1", false},
        {"10.11.19-MariaDB-0+deb12u1", false},
        {"11.4.2-MariaDB", false},
        {"5.5.5-log", true},
        {"", true},
        {"unknown", true},
    };
    for (const auto& [version, one] : cases) {
        EXPECT_EQ(data::OneNamedLockPerSession(version), one) << version;
    }
}

// A server that reports a version from before MySQL 5.7.5: a lending holds one lock for the whole
// installation, named after the database, and neither the card's nor the employee's; another desk's
// action on another card waits for it.
TEST(CardLockServers, OnAServerOfOneLockPerSessionALendingHoldsTheInstallationsLock)
{
    selvo::test::PrivateServer server({"--version=5.1.73-old"});
    Desk desk(server.Address());
    const int ana = desk.AddEmployee("Petrovic", "Ana");
    const int card = desk.AddCard("R1", 1234567, "REZERVA");
    const int other = desk.AddCard("R2", 1234568, "REZERVA");
    desk.OpenLists();
    desk.Select(CardList::Spare, card);
    ASSERT_EQ(desk.Dm.ZConnection.ServerVersion(), "5.1.73-old");
    OtherDesk gate(desk.Db);
    const std::string database = desk.Db.Name();
    Strings holders;
    bool otherCardLocked = true;
    desk.Porter.EmployeeDialog = [&] {
        ChooseEmployee(desk.Dm, "Pet")();
        holders = {desk.Value("SELECT IS_USED_LOCK('selvo.site." + database + "')"),
                   desk.Value("SELECT IS_USED_LOCK('selvo.card." + database + "." + std::to_string(card) + "')"),
                   desk.Value("SELECT IS_USED_LOCK('selvo.employee." + database + "." + std::to_string(ana) + "')")};
        otherCardLocked =
            gate.Dm.CardLock.Take(data::CardKind::Spare, other, std::nullopt, std::chrono::seconds(0)).Locked;
        gate.Dm.CardLock.Release();
    };

    desk.Actions.ConnectButtonClick();

    EXPECT_EQ(holders, (Strings{std::to_string(desk.Dm.ZConnection.ThreadId()), "", ""}));
    EXPECT_FALSE(otherCardLocked) << "another card waits for the installation's lock";
    EXPECT_EQ(desk.Porter.Messages(), Strings{S(CardAddedText)});
    EXPECT_EQ(desk.Value("SELECT IS_USED_LOCK('selvo.site." + database + "')"), "");
    EXPECT_TRUE(gate.Dm.CardLock.Take(data::CardKind::Spare, other, std::nullopt, std::chrono::seconds(0)).Locked);
}

// Two desks on one database of a server that folds the names of databases (lower_case_table_names=1),
// their settings spelling it with a capital and a small letter outside ASCII (Windows-1250 0xC8 and 0xE8):
// one card has one lock, one employee has one lock.
TEST(CardLockServers, DesksSpellingTheDatabaseDifferentlyShareOneLockPerCard)
{
    selvo::test::PrivateServer server({"--lower-case-table-names=1"});
    const std::string name = selvo::test::TestDatabase::UniqueName() + "_\xe8";
    std::string shouted = name;
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), [](char c) {
        return c == '\xe8' ? '\xc8' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    selvo::test::TestDatabase db(server.Address(), name);
    db.Exec("INSERT INTO employee (lastname, firstname, active) VALUES ('Petrovic', 'Ana', 'Y')");
    db.Exec("INSERT INTO employeecard (name, cardcode, comment) VALUES ('R1', 1234567, 'REZERVA'), "
            "('R2', 1234568, 'REZERVA')");
    const int ana = std::stoi(*db.Scalar("SELECT MAX(employeeid) FROM employee"));
    const int r1 = std::stoi(*db.Scalar("SELECT MIN(employeecardid) FROM employeecard"));
    const int r2 = std::stoi(*db.Scalar("SELECT MAX(employeecardid) FROM employeecard"));
    OtherDesk here(db);
    OtherDesk there(db);
    there.Dm.ZConnection.Disconnect();
    there.Dm.ZConnection.Database = shouted;
    there.Dm.ZConnection.Connect();
    there.OpenLists();
    ASSERT_EQ(there.Dm.SpareCardZQ.RecordCount(), 2) << "one database";
    const auto take = [](OtherDesk& desk, int card, std::optional<int> employee) {
        return desk.Dm.CardLock.Take(data::CardKind::Spare, card, employee, std::chrono::seconds(0)).Locked;
    };

    ASSERT_TRUE(take(here, r1, ana));
    EXPECT_FALSE(take(there, r1, std::nullopt)) << "the card's lock";
    EXPECT_FALSE(take(there, r2, ana)) << "the employee's lock";
    here.Dm.CardLock.Release();
    EXPECT_TRUE(take(there, r1, ana));
    EXPECT_FALSE(take(here, r1, std::nullopt));
}

} // namespace
} // namespace selvo::workflows::test
