// Lending and return of a spare card, end to end: the data module on the test server, the device link
// on real sockets, simulated doors in the door hosts, a scripted porter.
#include <gtest/gtest.h>

#include "DeviceError.h"
#include "DeviceTexts.h"
#include "EmployeeSearch.h"
#include "WorkflowTestSupport.h"
#include "WorkflowTexts.h"

namespace selvo::workflows::test {
namespace {

using Strings = std::vector<std::string>;

// Builds the exact INSERT text a lending is expected to send for one ticket, so the captured
// statements can be compared string for string. The key is left to the database as NULL, the guest
// column is NULL and the ticket is active. For point 5, card 2 and employee 1 it yields "...
// VALUES (NULL,5,2,1,NULL,'Y',NULL)".
std::string TicketInsert(int pointId, int cardId, int employeeId)
{
    return "INSERT INTO timeraccessticket (timeraccessticketid,timeraccesspointid,employeecardid,employeeid,"
           "timerguestid,active,comment) VALUES (NULL," +
           std::to_string(pointId) + "," + std::to_string(cardId) + "," + std::to_string(employeeId) +
           ",NULL,'Y',NULL)";
}

// Adds nothing of its own: through Desk each test reaches Dm, Actions, Porter, Pauses, Db and the
// statement capture used below.
class SpareCardTest : public ::testing::Test, public Desk
{
};

// The only point is not all-access, so the lending binds the card to the employee but creates no
// ticket and contacts no point. The card-added message is shown all the same.
TEST_F(SpareCardTest, LendingWithoutAllAccessPointsMakesNoTicketsAndStillSucceeds)
{
    const int employee = AddEmployee("Petrovic", "Ana");
    const int card = AddCard("R1", 1234567, "REZERVA");
    AddPoint("198.18.0.2", 4001, false);
    OpenLists();
    Select(CardList::Spare, card);
    Porter.EmployeeDialog = ChooseEmployee(Dm, "Pet");

    Actions.ConnectButtonClick();

    EXPECT_EQ(Porter.Messages(), Strings{S(CardAddedText)});
    // Pauses are recorded per frame and per point served, so an empty record means no point was
    // contacted.
    EXPECT_TRUE(Pauses.Pauses.empty()) << "no point served";
    EXPECT_EQ(Value("SELECT COUNT(*) FROM timeraccessticket"), "0");
    EXPECT_EQ(Value("SELECT employeeid FROM employeecard"), std::to_string(employee));
    ExpectCursorAroundTheWork(Porter);
}

// A card that already has an employee is refused before any write: the porter sees only the
// message, and the captured statements, once WithoutGuard is applied, are empty.
TEST_F(SpareCardTest, LendingALentCardOnlySaysSo)
{
    const int employee = AddEmployee("Petrovic", "Ana");
    const int card = AddCard("R1", 1234567, "REZERVA", employee);
    OpenLists();
    Select(CardList::Spare, card);
    // Mark sets where StatementsSinceMark starts collecting, so the setup's own SQL is left out of
    // the check.
    Mark();

    Actions.ConnectButtonClick();

    EXPECT_EQ(Porter.Events(), Strings{"message:" + S(CardAlreadyLentText)});
    EXPECT_TRUE(WithoutGuard(StatementsSinceMark()).empty()) << "only the card read again";
}

// Cancelling after a search must write nothing. Every statement since Mark starts with SELECT, and
// neither table changes.
TEST_F(SpareCardTest, CancellingTheEmployeeDialogWritesNothing)
{
    AddEmployee("Petrovic", "Ana");
    const int card = AddCard("R1", 1234567, "REZERVA");
    AddPoint("198.18.0.2", 4001, true);
    OpenLists();
    Select(CardList::Spare, card);
    // The porter searches, then cancels.
    Porter.EmployeeDialog = [this] { EmployeeSearch(Dm).FindButtonClick({"Pet", "", "", ""}); };
    Mark();

    Actions.ConnectButtonClick();

    EXPECT_EQ(Porter.Events(), Strings{"employee dialog"}) << "no message, the cursor never changed";
    for (const std::string& statement : StatementsSinceMark()) {
        // rfind from position 0 only tests for a prefix: it returns 0 on a match and npos
        // otherwise.
        EXPECT_EQ(statement.rfind("SELECT", 0), 0U) << statement;
    }
    EXPECT_EQ(Value("SELECT COUNT(*) FROM employeecard WHERE employeeid IS NOT NULL"), "0");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM timeraccessticket"), "0");
}

// The card row's post is refused, the porter cancels: the employee set in the row must not be written
// by a later move of the list (which would lend the card without tickets or doors).
TEST_F(SpareCardTest, ARefusedBindingThenCancelLeavesNothingToBeWrittenLater)
{
    AddEmployee("Petrovic", "Ana");
    const int card = AddCard("R1", 1234567, "REZERVA");
    AddCard("R2", 1234568, "REZERVA");
    OpenLists();
    Select(CardList::Spare, card);
    // The trigger makes every UPDATE on employeecard fail with SQLSTATE 45000. The dialog's OK,
    // which binds the card, therefore throws DatabaseError inside the script.
    Db.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON employeecard FOR EACH ROW "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
    bool refused = false;
    Porter.EmployeeDialog = [this, &refused] {
        EmployeeSearch search(Dm);
        search.FindButtonClick({"Pet", "", "", ""});
        try {
            search.OkButtonClick();
        } catch (const data::DatabaseError&) {
            refused = true; // the dialog reports it and stays open; the porter then cancels
        }
    };

    Actions.ConnectButtonClick();
    // The trigger is dropped before the list moves. If the refused row were still pending, Next,
    // First or Refresh would now post it successfully, and the count below would show a bound
    // card.
    Db.Exec("DROP TRIGGER refuse");
    Dm.SpareCardZQ.Next();
    Dm.SpareCardZQ.First();
    Dm.SpareCardZQ.Refresh();

    EXPECT_TRUE(refused);
    // Browse rather than Edit shows that the refused edit was cancelled, not left waiting to be
    // posted.
    EXPECT_EQ(Dm.SpareCardZQ.State(), data::DataSetState::Browse);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM employeecard WHERE employeeid IS NOT NULL"), "0");
    EXPECT_TRUE(Porter.Messages().empty());
}

// The card is lent but has no ticket rows, so the return contacts no point and no pause is
// recorded. It still issues both unbinding UPDATEs, the card row first and then the tickets.
TEST_F(SpareCardTest, ReturningACardWithoutTicketsSkipsThePush)
{
    const int employee = AddEmployee("Petrovic", "Ana");
    const int card = AddCard("R1", 1234567, "REZERVA", employee);
    AddPoint("198.18.0.2", 4001, true);
    OpenLists();
    Select(CardList::Spare, card);
    Mark();

    Actions.RemoveButtonClick();

    EXPECT_TRUE(Pauses.Pauses.empty());
    const std::string key = std::to_string(card);
    EXPECT_EQ(StartingWith(StatementsSinceMark(), "UPDATE"),
              (Strings{"UPDATE employeecard SET employeeid = NULL WHERE employeecardid = " + key,
                       "UPDATE timeraccessticket SET employeeid = NULL WHERE employeecardid = " + key}));
    EXPECT_EQ(Value("SELECT employeeid FROM employeecard"), "");
    EXPECT_EQ(Porter.Messages(), Strings{S(CardRemovedText)});
    // Selecting the card again reads the row as the list now holds it: the holder name is empty
    // after the return.
    Select(CardList::Spare, card);
    EXPECT_EQ(Dm.SpareCardZQename.AsString(), "");
    ExpectCursorAroundTheWork(Porter);
}

TEST_F(SpareCardTest, ReturningAFreeCardOnlySaysSo)
{
    const int card = AddCard("R1", 1234567, "REZERVA");
    OpenLists();
    Select(CardList::Spare, card);
    Mark();

    Actions.RemoveButtonClick();

    // The hourglass only while the card's lock is waited for.
    EXPECT_EQ(Porter.Events(), (Strings{"cursor on", "cursor off", "message:" + S(CardNotLentText)}));
    // A free card is only read again; WithoutGuard leaves no statement, so nothing was written.
    EXPECT_TRUE(WithoutGuard(StatementsSinceMark()).empty()) << "only the card read again";
}

// Each of the four buttons must do nothing while no card row is selected. This is checked twice,
// first with the lists never opened and then with an open but empty list. Either dialog fails the
// test if it opens.
TEST_F(SpareCardTest, WithoutASelectedCardNoActionDoesAnything)
{
    AddPoint("198.18.0.2", 4001, true);
    Porter.EmployeeDialog = [] { ADD_FAILURE() << "dialog opened"; };
    Porter.GuestDialog = [] { ADD_FAILURE() << "dialog opened"; };
    const auto runAll = [this] {
        Actions.ConnectButtonClick();
        Actions.RemoveButtonClick();
        Actions.StartButtonClick();
        Actions.StopButtonClick();
    };

    Mark();
    runAll(); // the lists were never opened (no connection at start-up)
    EXPECT_TRUE(Porter.Events().empty());
    EXPECT_TRUE(StatementsSinceMark().empty());

    OpenLists();
    // ASSERT makes sure the second round really runs against an empty list.
    ASSERT_TRUE(Dm.SpareCardZQ.IsEmpty());
    Mark();
    runAll(); // open, but empty

    EXPECT_TRUE(Porter.Events().empty());
    EXPECT_TRUE(StatementsSinceMark().empty());
}

// Dropping the ticket table makes the ticket write fail. The DatabaseError leaves the click, yet
// the cursor depth is back at 0, the last event is "cursor off" and no message is shown.
TEST_F(SpareCardTest, ADatabaseErrorEndsTheLendingWithTheCursorRestored)
{
    AddEmployee("Petrovic", "Ana");
    const int card = AddCard("R1", 1234567, "REZERVA");
    AddPoint("198.18.0.2", 4001, true);
    OpenLists();
    Select(CardList::Spare, card);
    Porter.EmployeeDialog = ChooseEmployee(Dm, "Pet");
    Db.Exec("DROP TABLE timeraccessticket");

    EXPECT_THROW(Actions.ConnectButtonClick(), data::DatabaseError);

    EXPECT_EQ(Porter.CursorDepth(), 0);
    EXPECT_EQ(Porter.Events().back(), "cursor off");
    EXPECT_TRUE(Porter.Messages().empty());
}

// A point without an address: the send fails before anything leaves the host.
TEST_F(SpareCardTest, ADeviceErrorEndsTheLendingWithTheCursorRestored)
{
    AddEmployee("Petrovic", "Ana");
    const int card = AddCard("R1", 1234567, "REZERVA");
    // An all-access point with an empty host on a free UDP port: the lending writes its one ticket
    // and then fails at the send.
    AddPoint("", device::test::FreeUdpPort(), true);
    OpenLists();
    Select(CardList::Spare, card);
    Porter.EmployeeDialog = ChooseEmployee(Dm, "Pet");

    EXPECT_THROW(Actions.ConnectButtonClick(), device::DeviceError);

    EXPECT_EQ(Porter.CursorDepth(), 0);
    EXPECT_EQ(Porter.Events().back(), "cursor off");
    EXPECT_TRUE(Porter.Messages().empty());
    // No rollback happens: the ticket inserted before the failed send stays in the table.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM timeraccessticket"), "1") << "what was written stays written";
    // The UDP server is not left open after the failed send.
    EXPECT_FALSE(Link.IdUDPServer1().IsOpen());
}

class NetSpareCardTest : public ::testing::Test, public NetDesk
{
protected:
    // Calls SELVO_REQUIRE_DOOR_HOSTS with Hosts and 1 before each test, ahead of any AddDoor.
    void SetUp() override { SELVO_REQUIRE_DOOR_HOSTS(Hosts, 1); }
};

// Of three doors, the first and third are all-access. Two tickets are inserted in point order, and
// each of those two doors receives one "SE" frame with its ticket key, the card number and Enable
// 1, sent from the door's port. The second door receives nothing.
TEST_F(NetSpareCardTest, LendingANeverLentCardGivesItTicketsAtTheAllAccessPointsAndWritesThem)
{
    const int employee = AddEmployee("Petrovic", "Ana");
    AddEmployee("Jovic", "Marko");
    const int card = AddCard("R1", 1234567, "REZERVA");
    Door& first = AddDoor(true);
    Door& second = AddDoor(false);
    Door& third = AddDoor(true);
    OpenLists();
    Select(CardList::Spare, card);
    Porter.EmployeeDialog = ChooseEmployee(Dm, "Pet");
    Mark();

    Actions.ConnectButtonClick();

    EXPECT_EQ(Porter.Messages(), Strings{S(CardAddedText)});
    EXPECT_EQ(StartingWith(StatementsSinceMark(), "INSERT"),
              (Strings{TicketInsert(first.PointId, card, employee), TicketInsert(third.PointId, card, employee)}));
    const auto tickets = Rows("SELECT timeraccessticketid, timeraccesspointid, employeecardid, employeeid, "
                              "timerguestid, active FROM timeraccessticket ORDER BY timeraccesspointid");
    ASSERT_EQ(tickets.size(), 2U);
    const std::vector<const Door*> served = {&first, &third};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(tickets[i][1], std::to_string(served[i]->PointId));
        EXPECT_EQ(tickets[i][2], std::to_string(card));
        EXPECT_EQ(tickets[i][3], std::to_string(employee));
        EXPECT_EQ(tickets[i][4], std::nullopt);
        EXPECT_EQ(tickets[i][5], "Y");
        const auto frames = served[i]->Frames(1);
        ASSERT_EQ(frames.size(), 1U) << "point " << i;
        EXPECT_EQ(frames[0].Command, "SE");
        EXPECT_TRUE(frames[0].CrcOk);
        // The frame carries the key the database assigned to the ticket, so the insert must
        // complete before the frame is sent.
        EXPECT_EQ(std::to_string(frames[0].Ticket), tickets[i][0]);
        EXPECT_EQ(frames[0].Card, 1234567U);
        EXPECT_EQ(frames[0].Enable, 1);
        EXPECT_EQ(frames[0].FromPort, served[i]->Port);
    }
    EXPECT_TRUE(second.Frames().empty());
    // Two frames and two points, each followed by the fixed pause.
    EXPECT_EQ(Pauses.Pauses.size(), 4U);
    ExpectCursorAroundTheWork(Porter);
    EXPECT_TRUE(ReplyBox.Texts().empty());
    Select(CardList::Spare, card);
    // The list names the holder as surname followed by first name.
    EXPECT_EQ(Dm.SpareCardZQename.AsString(), "Petrovic Ana");
}

// After a return the three ticket rows stay with a NULL employee. Lending the card again updates
// those rows rather than inserting new ones, and frames go only to points that are still
// all-access.
TEST_F(NetSpareCardTest, LendingAReturnedCardRepointsItsTicketsAndSendsOnlyAllAccessOnes)
{
    AddEmployee("Petrovic", "Ana");
    const int second = AddEmployee("Jovic", "Marko");
    const int card = AddCard("R1", 1234567, "REZERVA");
    Door& doorA = AddDoor(true);
    Door& doorB = AddDoor(true);
    Door& doorC = AddDoor(true);
    OpenLists();
    Select(CardList::Spare, card);
    Porter.EmployeeDialog = ChooseEmployee(Dm, "Pet");
    Actions.ConnectButtonClick();
    Select(CardList::Spare, card);
    Actions.RemoveButtonClick();
    ASSERT_EQ(Porter.Messages(), (Strings{S(CardAddedText), S(CardRemovedText)}));
    ASSERT_EQ(Value("SELECT COUNT(*) FROM timeraccessticket WHERE employeeid IS NULL"), "3");
    ASSERT_EQ(doorB.Frames(2).size(), 2U);
    // Door B stops being all-access between the two lendings, so it must get no third frame even
    // though its ticket is repointed.
    Db.Exec("UPDATE timeraccesspoint SET allaccess = 'N' WHERE timeraccesspointid = " + std::to_string(doorB.PointId));

    Select(CardList::Spare, card);
    Porter.EmployeeDialog = ChooseEmployee(Dm, "Jov");
    Mark();
    Actions.ConnectButtonClick();

    const Strings statements = StatementsSinceMark();
    EXPECT_TRUE(StartingWith(statements, "INSERT").empty());
    const auto tickets = Rows("SELECT timeraccessticketid, employeeid, active FROM timeraccessticket "
                              "ORDER BY timeraccesspointid");
    ASSERT_EQ(tickets.size(), 3U);
    Strings expectedUpdates;
    for (const auto& ticket : tickets) {
        EXPECT_EQ(ticket[1], std::to_string(second));
        EXPECT_EQ(ticket[2], "Y");
        // Expected UPDATE for each ticket, in point order. value_or gives an empty key only if the
        // id column were NULL.
        expectedUpdates.push_back("UPDATE timeraccessticket SET employeeid=" + std::to_string(second) +
                                  " WHERE timeraccessticketid=" + ticket[0].value_or(""));
    }
    EXPECT_EQ(StartingWith(statements, "UPDATE timeraccessticket"), expectedUpdates);
    // Lent, returned, lent again at A and C; B, no longer all-access, kept its two frames.
    const auto framesA = doorA.Frames(3);
    ASSERT_EQ(framesA.size(), 3U);
    EXPECT_EQ(framesA[2].Enable, 1);
    // A's third frame carries the ticket key created by the first lending, now repointed to the
    // second employee.
    EXPECT_EQ(std::to_string(framesA[2].Ticket), tickets[0][0]);
    EXPECT_EQ(doorC.Frames(3).size(), 3U);
    EXPECT_EQ(doorB.Frames().size(), 2U);
    EXPECT_EQ(Porter.Messages().back(), S(CardAddedText));
    Select(CardList::Spare, card);
    EXPECT_EQ(Dm.SpareCardZQename.AsString(), "Jovic Marko");
}

// The return first sends each ticketed point a frame with Enable 0, that point's ticket key and
// the card number. Only then does it unbind the card and the tickets with two UPDATEs.
TEST_F(NetSpareCardTest, ReturningWithdrawsTheCardFromThePointsThenUnbindsIt)
{
    const int employee = AddEmployee("Petrovic", "Ana");
    // 3000000000 exceeds 2147483647, so it does not fit a signed 32-bit int. The frame check below
    // expects it unchanged as an unsigned value.
    const int card = AddCard("R1", 3000000000, "REZERVA", employee);
    Door& first = AddDoor(true);
    Door& second = AddDoor(true);
    const int ticket1 = AddTicket(first.PointId, card, employee);
    const int ticket2 = AddTicket(second.PointId, card, employee);
    OpenLists();
    Select(CardList::Spare, card);
    Mark();

    Actions.RemoveButtonClick();

    const std::vector<std::pair<const Door*, int>> expected = {{&first, ticket1}, {&second, ticket2}};
    for (const auto& [door, ticket] : expected) {
        const auto frames = door->Frames(1);
        ASSERT_EQ(frames.size(), 1U);
        EXPECT_EQ(frames[0].Enable, 0);
        EXPECT_EQ(frames[0].Ticket, static_cast<std::uint32_t>(ticket));
        EXPECT_EQ(frames[0].Card, 3000000000U);
    }
    const std::string key = std::to_string(card);
    EXPECT_EQ(StartingWith(StatementsSinceMark(), "UPDATE"),
              (Strings{"UPDATE employeecard SET employeeid = NULL WHERE employeecardid = " + key,
                       "UPDATE timeraccessticket SET employeeid = NULL WHERE employeecardid = " + key}));
    EXPECT_EQ(Value("SELECT employeeid FROM employeecard"), "");
    // The tickets lose their employee but stay active ('Y'), ready to be repointed by the next
    // lending.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM timeraccessticket WHERE employeeid IS NULL AND active = 'Y'"), "2");
    EXPECT_EQ(Porter.Messages(), Strings{S(CardRemovedText)});
    ExpectCursorAroundTheWork(Porter);
}

// The second door's port is taken while the return runs. The first point has already received its
// withdrawal frame, but the failure ends the return: the third door gets nothing, no UPDATE is
// sent, the card stays lent and the connection-error message is shown.
TEST_F(NetSpareCardTest, AReturnFailingAtTheSecondPointLeavesTheCardLent)
{
    const int employee = AddEmployee("Petrovic", "Ana");
    const int card = AddCard("R1", 1234567, "REZERVA", employee);
    Door& first = AddDoor(true);
    Door& second = AddDoor(true);
    Door& third = AddDoor(true);
    for (const Door* door : {&first, &second, &third}) {
        AddTicket(door->PointId, card, employee);
    }
    OpenLists();
    Select(CardList::Spare, card);
    Mark();
    {
        // The blocker is scoped so that the port is released as soon as the click returns.
        PortBlocker taken(second.Port);
        Actions.RemoveButtonClick();
    }

    const auto frames = first.Frames(1);
    ASSERT_EQ(frames.size(), 1U);
    EXPECT_EQ(frames[0].Enable, 0);
    EXPECT_TRUE(second.Frames().empty());
    EXPECT_TRUE(third.Frames().empty());
    EXPECT_EQ(Porter.Messages(), Strings{S(device::ConnectionErrorText)});
    EXPECT_TRUE(StartingWith(StatementsSinceMark(), "UPDATE").empty());
    EXPECT_EQ(Value("SELECT employeeid FROM employeecard"), std::to_string(employee));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM timeraccessticket WHERE employeeid = " + std::to_string(employee)), "3");
    EXPECT_EQ(Porter.CursorDepth(), 0);
    EXPECT_EQ(Porter.Events().back(), "cursor off");
    Select(CardList::Spare, card);
    EXPECT_EQ(Dm.SpareCardZQename.AsString(), "Petrovic Ana");
}

} // namespace
} // namespace selvo::workflows::test
