// An INSERT whose outcome the program cannot know (sent, then its answer or the new key lost) is never
// repeated by the porter's next step, and the lists show what the database holds as soon as it
// answers again. The sessions go through a relay that ends them right after a chosen statement has
// reached the server; a frozen server bounds every wait.
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GuestRegistration.h"
#include "PrivateServer.h"
#include "SessionRelay.h"
#include "RereadLists.h"
#include "WorkflowTestSupport.h"
#include "WorkflowTexts.h"

namespace selvo::workflows::test {
namespace {

using Cut = selvo::test::SessionRelay::Cut;
using Strings = std::vector<std::string>;
using ::testing::StartsWith;

struct LostInsert
{
    const char* Name;
    CardList List;
    const char* Statement; // the INSERT whose session ends
    int Occurrence;        // which one of the action's INSERTs of that kind
    Cut Where;
};

void PrintTo(const LostInsert& lost, std::ostream* out)
{
    *out << lost.Name;
}

const LostInsert LostInserts[] = {
    {"VisitRowBeforeItsAnswer", CardList::Guest, "INSERT INTO timerguest", 1, Cut::BeforeAnswer},
    {"VisitRowAfterItsAnswer", CardList::Guest, "INSERT INTO timerguest", 1, Cut::AfterAnswer},
    {"VisitsSecondTicketBeforeItsAnswer", CardList::Guest, "INSERT INTO timeraccessticket", 2, Cut::BeforeAnswer},
    {"VisitsSecondTicketAfterItsAnswer", CardList::Guest, "INSERT INTO timeraccessticket", 2, Cut::AfterAnswer},
    {"LendingsSecondTicketBeforeItsAnswer", CardList::Spare, "INSERT INTO timeraccessticket", 2, Cut::BeforeAnswer},
    {"LendingsSecondTicketAfterItsAnswer", CardList::Spare, "INSERT INTO timeraccessticket", 2, Cut::AfterAnswer},
    // Not an INSERT: the employee dialog binds the card, and sending that again would do no harm; but
    // the list must show the card lent all the same.
    {"LendingsCardRowBeforeItsAnswer", CardList::Spare, "UPDATE employeecard SET employeeid=", 1, Cut::BeforeAnswer},
};

class UnknownOutcomeTest : public ::testing::TestWithParam<LostInsert>, public Desk
{
protected:
    UnknownOutcomeTest()
    {
        Employee = AddEmployee("Petrovic", "Ana");
        SpareCard = AddCard("R1", 1234567, "REZERVA");
        GuestCard = AddCard("G1", 700, "GOST");
        // Two all-access points of three: a card gets two tickets. No push is reached here.
        AddPoint("198.18.0.2", 4001, true);
        AddPoint("198.18.0.6", 4002, false);
        AddPoint("198.18.0.10", 4003, true);
        OpenLists();
        // From the next statement on, the desk's sessions go through the relay.
        Dm.ZConnection.HostName = "127.0.0.1";
        Dm.ZConnection.Port = Relay.Port();
        Db.KillConnection(Dm.ZConnection.ThreadId());

        Porter.EmployeeDialog = ChooseEmployee(Dm, "Pet");
        // The porter accepts, and presses "U redu" once more should the dialog stay open (the window
        // closes it).
        Porter.GuestDialog = [this] {
            GuestRegistration registration(Dm, TestClock);
            try {
                registration.OkButtonClick({"Ilic", "Mila", "", "AB123", ""});
                return;
            } catch (const data::DatabaseError& failure) {
                Failures.push_back(failure.what() + std::string(failure.OutcomeUnknown() ? " (unknown)" : ""));
            }
            try {
                registration.OkButtonClick({"Ilic", "Mila", "", "AB123", ""});
                SecondPress = "accepted";
            } catch (const data::DatabaseError& failure) {
                SecondPress = failure.what();
            }
        };
    }

    // The action on the selected card of the case's list; a failure that leaves it is recorded.
    void Act(CardList list)
    {
        const bool spare = list == CardList::Spare;
        Select(list, spare ? SpareCard : GuestCard);
        try {
            if (spare) {
                Actions.ConnectButtonClick();
            } else {
                Actions.StartButtonClick();
            }
        } catch (const data::DatabaseError& failure) {
            Failures.push_back(failure.what() + std::string(failure.OutcomeUnknown() ? " (unknown)" : ""));
        }
        // As the window's look does after an action that left the lists stale, once the failure's box
        // has gone (the action itself never opens a new session for them).
        TryRereadStaleLists(Dm);
    }

    // The card's name in its list as the list stands now (without moving its cursor).
    std::string ListedHolder(CardList list)
    {
        data::TZQuery& query = list == CardList::Spare ? Dm.SpareCardZQ : Dm.GuestCardZQ;
        data::TField& key = list == CardList::Spare ? Dm.SpareCardZQemployeecardid : Dm.GuestCardZQemployeecardid;
        data::TField& name = list == CardList::Spare ? Dm.SpareCardZQename : Dm.GuestCardZQename;
        const int card = list == CardList::Spare ? SpareCard : GuestCard;
        for (int row = 0; row < query.RecordCount(); ++row) {
            if (query.CellText(row, key) == std::to_string(card)) {
                return query.CellText(row, name);
            }
        }
        return "(not listed)";
    }

    selvo::test::SessionRelay Relay{Db.Server().Port};
    int Employee = 0;
    int SpareCard = 0;
    int GuestCard = 0;
    Strings Failures;
    std::string SecondPress = "none";
};

TEST_P(UnknownOutcomeTest, NoNextStepWritesASecondRowAndTheListShowsWhatWasWritten)
{
    const LostInsert& lost = GetParam();
    Relay.CutAt(lost.Statement, lost.Where, lost.Occurrence);

    Act(lost.List);

    ASSERT_EQ(Relay.Cuts(), 1);
    ASSERT_EQ(Failures.size(), 1U) << ::testing::PrintToString(Failures);
    EXPECT_THAT(Failures[0], ::testing::EndsWith("(unknown)"));
    EXPECT_EQ(Porter.CursorDepth(), 0);
    EXPECT_FALSE(Dm.ListsStale);
    const std::string holder = lost.List == CardList::Spare ? "Petrovic Ana" : "Ilic Mila";
    EXPECT_EQ(ListedHolder(lost.List), holder) << "the list was read again";
    EXPECT_EQ(Porter.Messages(), Strings{});
    EXPECT_NE(SecondPress, "accepted") << "the dropped row cannot be written again";

    // The same action again on the same card: refused, nothing written.
    Act(lost.List);

    EXPECT_EQ(Porter.Messages(), Strings{S(CardAlreadyLentText)});
    EXPECT_EQ(Failures.size(), 1U) << ::testing::PrintToString(Failures);
    const std::string card = std::to_string(lost.List == CardList::Spare ? SpareCard : GuestCard);
    if (lost.List == CardList::Guest) {
        EXPECT_EQ(Value("SELECT COUNT(*) FROM timerguest WHERE enddatetime IS NULL AND employeecardid = " + card), "1");
    } else {
        EXPECT_EQ(Value("SELECT employeeid FROM employeecard WHERE employeecardid = " + card),
                  std::to_string(Employee));
    }
    const bool ticketsWritten = std::string(lost.Statement) == "INSERT INTO timeraccessticket";
    EXPECT_EQ(Value("SELECT COUNT(*) FROM timeraccessticket WHERE employeecardid = " + card),
              ticketsWritten ? "2" : "0");
    EXPECT_EQ(Value("SELECT COUNT(DISTINCT timeraccesspointid) FROM timeraccessticket"), ticketsWritten ? "2" : "0");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM timeraccessticket WHERE timerguestid = 0"), "0") << "no key 0";
}

INSTANTIATE_TEST_SUITE_P(Lost, UnknownOutcomeTest, ::testing::ValuesIn(LostInserts),
                         [](const ::testing::TestParamInfo<LostInsert>& lost) { return lost.param.Name; });

// A server of the test's own, frozen during an action; the desk's bounds one second each.
class FrozenServerActionTest : public ::testing::Test
{
protected:
    ~FrozenServerActionTest() override
    {
        if (Frozen) {
            Server.Thaw();
        }
    }

    selvo::test::PrivateServer Server;
    bool Frozen = false;
};

// Taking back a card without tickets needs no door. Frozen, the return fails at its first statement
// and writes nothing, and the lists cannot be read again: they stand empty. After the thaw the porter's
// next press reads them again, and the return of the card then chosen works, each write sent once.
TEST_F(FrozenServerActionTest, AnActionOnAFrozenServerFailsAndTheNextOneAfterTheThawWorks)
{
    using namespace std::chrono_literals;
    Desk desk(Server.Address());
    desk.Dm.ZConnection.Bounds = {1s, 1s};
    desk.Dm.ZConnection.Disconnect(); // the bounds apply from the next session on
    const int holder = desk.AddEmployee("Petrovic", "Ana");
    const int card = desk.AddCard("R1", 1234567, "REZERVA", holder);
    desk.OpenLists();
    std::vector<std::string> events;
    const auto giveBack = [&] {
        const std::size_t told = desk.Porter.Messages().size();
        try {
            desk.Actions.RemoveButtonClick();
            events.push_back(desk.Porter.Messages().size() == told ? "nothing done" : desk.Porter.Messages().back());
        } catch (const data::DatabaseError& failure) {
            events.push_back(std::string("failed: ") + failure.what());
        }
        events.push_back(std::string("list ") + (desk.Dm.SpareCardZQ.Active() ? "shown" : "empty") +
                         (desk.Dm.ListsStale ? ", stale" : ""));
    };

    desk.Select(CardList::Spare, card);
    Server.Freeze();
    Frozen = true;
    giveBack();
    Server.Thaw();
    Frozen = false;
    // The list kept its rows and the card its selection: the porter's next press reads the list again
    // and returns the card.
    giveBack();
    giveBack();

    EXPECT_EQ(events, (Strings{"failed: SQL Error: Lost connection to server during query", "list shown, stale",
                               S(CardRemovedText), "list shown", S(CardNotLentText), "list shown"}));
    EXPECT_EQ(desk.Porter.CursorDepth(), 0);
    EXPECT_EQ(desk.Value("SELECT COUNT(*) FROM employeecard WHERE employeeid IS NOT NULL"), "0");
    const std::string key = std::to_string(card);
    for (const std::string& write : {"UPDATE employeecard SET employeeid = NULL WHERE employeecardid = " + key,
                                     "UPDATE timeraccessticket SET employeeid = NULL WHERE employeecardid = " + key}) {
        int times = 0;
        for (const auto& row : desk.Db.Query("SELECT argument FROM mysql.general_log WHERE command_type = 'Query'")) {
            times += row[0] && row[0]->rfind(write, 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(times, 1) << write;
    }
}

} // namespace
} // namespace selvo::workflows::test
