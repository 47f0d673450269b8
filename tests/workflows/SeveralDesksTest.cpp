// Two gates' desks on one database, each with its own data module and connection: an action decides on
// the card as the database holds it, never on a list the other desk has made untrue.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "CardGuard.h"
#include "CardState.h"
#include "EmployeeSearch.h"
#include "GuestRegistration.h"
#include "ChangeProbe.h"
#include "WorkflowTestSupport.h"
#include "WorkflowTexts.h"

namespace selvo::workflows::test {
namespace {

using Strings = std::vector<std::string>;

void SelectRow(data::TZQuery& query, const data::TField& key, int id)
{
    for (query.First(); !query.Eof(); query.Next()) {
        if (key.AsInteger() == id) {
            return;
        }
    }
    throw std::runtime_error("no row " + std::to_string(id));
}

class SeveralDesksTest : public ::testing::Test, public Desk
{
public:
    SeveralDesksTest()
    {
        Ana = AddEmployee("Petrovic", "Ana");
        Bora = AddEmployee("Jovanovic", "Bora");
        Spare = AddCard("R1", 1234567, "REZERVA");
        Guest = AddCard("G1", 7654321, "GOST");
    }

    void LendAt(OtherDesk& desk, const std::string& lastName)
    {
        desk.OpenLists();
        desk.Select(CardList::Spare, Spare);
        desk.Porter.EmployeeDialog = ChooseEmployee(desk.Dm, lastName);
        desk.Actions.ConnectButtonClick();
    }
    void ReturnAt(OtherDesk& desk)
    {
        desk.OpenLists();
        desk.Select(CardList::Spare, Spare);
        desk.Actions.RemoveButtonClick();
    }
    void StartAt(OtherDesk& desk, const std::string& lastName)
    {
        desk.OpenLists();
        desk.Select(CardList::Guest, Guest);
        desk.Porter.GuestDialog = [&desk, lastName] {
            GuestRegistration(desk.Dm, desk.TestClock).OkButtonClick({lastName, "Gost", "", "AB1", ""});
        };
        desk.Actions.StartButtonClick();
    }
    void EndAt(OtherDesk& desk)
    {
        desk.OpenLists();
        desk.Select(CardList::Guest, Guest);
        desk.Actions.StopButtonClick();
    }
    void OpenVisit(const std::string& lastName)
    {
        Db.Exec(
            "INSERT INTO timerguest (firstname, lastname, regcode, startdatetime, employeecardid) VALUES ('Gost','" +
            lastName + "','AB1','2026-03-05 10:00:00'," + std::to_string(Guest) + ")");
    }

    // The rows the actions write.
    std::vector<selvo::test::Row> Snapshot()
    {
        std::vector<selvo::test::Row> rows = Rows("SELECT employeecardid, employeeid, comment FROM employeecard");
        for (auto& row : Rows("SELECT timerguestid, employeecardid, lastname, enddatetime FROM timerguest")) {
            rows.push_back(row);
        }
        for (auto& row : Rows("SELECT timeraccessticketid, employeeid, timerguestid FROM timeraccessticket")) {
            rows.push_back(row);
        }
        return rows;
    }

    // Runs this desk's action, holding it between its card's check and its write while the other gate
    // (on a thread of its own, as it would be a program of its own) accepts the same card and waits
    // for the card's lock.
    void RaceTheOtherGate(void (CardActions::*action)(), const std::function<void()>& otherGate)
    {
        std::jthread gate;
        Dm.CardLock.AfterLocked = [&] {
            if (gate.joinable()) {
                return; // once
            }
            gate = std::jthread(otherGate);
            AwaitLockWait(Gate.Dm.ZConnection.ThreadId());
        };
        (Actions.*action)();
        Dm.CardLock.AfterLocked = nullptr;
        gate.join();
    }

    // Waits until a session waits for a named lock (at most 10 s).
    void AwaitLockWait(unsigned long thread)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (Value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(thread) +
                      " AND STATE = 'User lock'") == "1") {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the other desk never waited for the card's lock";
    }

    int CurrentKey(CardList list)
    {
        data::TZQuery& query = list == CardList::Spare ? Dm.SpareCardZQ : Dm.GuestCardZQ;
        data::TField& key = list == CardList::Spare ? Dm.SpareCardZQemployeecardid : Dm.GuestCardZQemployeecardid;
        return query.Active() && !query.IsEmpty() ? key.AsInteger() : 0;
    }

    OtherDesk Gate{Db};
    int Ana = 0;
    int Bora = 0;
    int Spare = 0;
    int Guest = 0;
};

struct GuardCase
{
    const char* Name;
    CardList List;
    void (CardActions::*Action)();
    // What this desk's list shows, set up before it reads its lists.
    std::function<void(SeveralDesksTest&)> Before;
    // What the other gate does meanwhile.
    std::function<void(SeveralDesksTest&)> Meanwhile;
    std::string_view Text;
    bool StillListed = true;
};

class GuardCaseTest : public SeveralDesksTest, public ::testing::WithParamInterface<GuardCase>
{
public:
    static void Lent(SeveralDesksTest& t) { t.LendAt(t.Gate, "Pet"); }
    static void InUse(SeveralDesksTest& t) { t.StartAt(t.Gate, "Ilic"); }
};

const GuardCase GuardCases[] = {
    {"LendACardLentMeanwhile", CardList::Spare, &CardActions::ConnectButtonClick, nullptr, GuardCaseTest::Lent,
     CardAlreadyLentText},
    {"LendACardShownLentButReturnedMeanwhile", CardList::Spare, &CardActions::ConnectButtonClick, GuardCaseTest::Lent,
     [](SeveralDesksTest& t) { t.ReturnAt(t.Gate); }, CardChangedElsewhereText},
    {"ReturnACardReturnedMeanwhile", CardList::Spare, &CardActions::RemoveButtonClick, GuardCaseTest::Lent,
     [](SeveralDesksTest& t) { t.ReturnAt(t.Gate); }, CardNotLentText},
    {"ReturnACardLentToSomeoneElseMeanwhile", CardList::Spare, &CardActions::RemoveButtonClick, GuardCaseTest::Lent,
     [](SeveralDesksTest& t) {
         t.ReturnAt(t.Gate);
         t.LendAt(t.Gate, "Jov");
     },
     CardChangedElsewhereText},
    {"ReturnACardShownFreeButLentMeanwhile", CardList::Spare, &CardActions::RemoveButtonClick, nullptr,
     GuardCaseTest::Lent, CardChangedElsewhereText},
    {"ReturnACardNoLongerASpareCard", CardList::Spare, &CardActions::RemoveButtonClick, GuardCaseTest::Lent,
     [](SeveralDesksTest& t) { t.Db.Exec("UPDATE employeecard SET comment = 'OTPIS' WHERE name = 'R1'"); },
     CardChangedElsewhereText, false},
    {"StartOnACardInUseMeanwhile", CardList::Guest, &CardActions::StartButtonClick, nullptr, GuardCaseTest::InUse,
     CardAlreadyLentText},
    {"StartOnACardShownInUseButEndedMeanwhile", CardList::Guest, &CardActions::StartButtonClick, GuardCaseTest::InUse,
     [](SeveralDesksTest& t) { t.EndAt(t.Gate); }, CardChangedElsewhereText},
    {"EndAVisitEndedMeanwhile", CardList::Guest, &CardActions::StopButtonClick, GuardCaseTest::InUse,
     [](SeveralDesksTest& t) { t.EndAt(t.Gate); }, CardNotLentText},
    // The guest came in through the other gate and leaves through this one.
    {"EndOnACardShownFreeButInUseMeanwhile", CardList::Guest, &CardActions::StopButtonClick, nullptr,
     GuardCaseTest::InUse, CardChangedElsewhereText},
    {"EndAVisitReplacedByAnotherMeanwhile", CardList::Guest, &CardActions::StopButtonClick, GuardCaseTest::InUse,
     [](SeveralDesksTest& t) {
         t.EndAt(t.Gate);
         t.StartAt(t.Gate, "Zoric");
     },
     CardChangedElsewhereText},
};

// Nothing is written and no dialog opened; the lists are read again with the card still selected and
// showing what the database holds; then the porter is told.
TEST_P(GuardCaseTest, RefusesAndShowsTheCardAsTheDatabaseHoldsIt)
{
    const GuardCase& c = GetParam();
    if (c.Before) {
        c.Before(*this);
    }
    const int card = c.List == CardList::Spare ? Spare : Guest;
    OpenLists();
    Select(c.List, card);
    const data::CardState shownBefore = ShownCardState(Dm, c.List, card);
    c.Meanwhile(*this);
    ASSERT_NE(data::ReadCardState(Dm.ZConnection, KindOf(c.List), card), shownBefore) << "the other gate changed it";
    const auto before = Snapshot();
    Mark();

    (Actions.*c.Action)();

    // A return and a visit end lock the card at once, under the hourglass; a lending and a visit start
    // only read it before their dialog.
    const bool locks = c.Action == &CardActions::RemoveButtonClick || c.Action == &CardActions::StopButtonClick;
    const Strings seen =
        locks ? Strings{"cursor on", "cursor off", "message:" + S(c.Text)} : Strings{"message:" + S(c.Text)};
    EXPECT_EQ(Porter.Events(), seen) << "no dialog";
    EXPECT_EQ(Snapshot(), before);
    const Strings sent = StatementsSinceMark();
    EXPECT_EQ(WithoutGuard(sent), (Strings{S(data::SpareCardListSql), S(data::GuestCardListSql)}));
    // Besides the server's name of the database, read once a session for the locks' names.
    EXPECT_LE(GuardOnly(sent).size() - StartingWith(sent, "SELECT BINARY DATABASE()").size(), 2u);
    EXPECT_EQ(ShownCardState(Dm, c.List, card), data::ReadCardState(Dm.ZConnection, KindOf(c.List), card));
    if (c.StillListed) {
        EXPECT_EQ(CurrentKey(c.List), card) << "the card stays selected";
    }
    EXPECT_FALSE(Dm.CardLock.Held());
    EXPECT_EQ(Value("SELECT IS_USED_LOCK('" + data::CardLockName(Db.Name(), card) + "')"), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardCaseTest, ::testing::ValuesIn(GuardCases),
                         [](const ::testing::TestParamInfo<GuardCase>& param) { return param.param.Name; });

// With the card as shown, each action goes on with its own statements as they always were; the guard
// adds at most four (a lending and a visit start confirm the lock after the push), the server's name of
// the database is read once in the session, and no lock is left held.
TEST_F(SeveralDesksTest, ACardAsShownGoesThroughWithAtMostFourStatementsMore)
{
    struct Step
    {
        CardList List;
        void (CardActions::*Action)();
        std::size_t Guard;
    };
    Porter.EmployeeDialog = ChooseEmployee(Dm, "Pet");
    Porter.GuestDialog = [this] { GuestRegistration(Dm, TestClock).OkButtonClick({"Ilic", "Mila", "", "AB1", ""}); };
    std::size_t databaseReads = 0;
    for (const Step& step : {Step{CardList::Spare, &CardActions::ConnectButtonClick, 4},
                             Step{CardList::Spare, &CardActions::RemoveButtonClick, 2},
                             Step{CardList::Guest, &CardActions::StartButtonClick, 4},
                             Step{CardList::Guest, &CardActions::StopButtonClick, 2}}) {
        OpenLists();
        Select(step.List, step.List == CardList::Spare ? Spare : Guest);
        Mark();
        (Actions.*step.Action)();
        const Strings sent = StatementsSinceMark();
        const std::size_t reads = StartingWith(sent, "SELECT BINARY DATABASE()").size();
        databaseReads += reads;
        EXPECT_EQ(GuardOnly(sent).size() - reads, step.Guard);
        EXPECT_TRUE(IsGuardStatement(sent.front()));
        EXPECT_FALSE(Dm.CardLock.Held());
    }
    EXPECT_EQ(databaseReads, 1U);
    EXPECT_EQ(Porter.Messages(), (Strings{S(CardAddedText), S(CardRemovedText), S(CardAddedText), S(CardRemovedText)}));
    EXPECT_EQ(Value("SELECT employeeid FROM employeecard WHERE name = 'R1'"), "");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM timerguest WHERE enddatetime IS NULL"), "0");
}

// The employee chosen got a card at the other gate while the dialog was open: refused with its own
// text, the search run again without him, the dialog still open; the porter chooses another.
TEST_F(SeveralDesksTest, AnEmployeeGivenACardMeanwhileIsRefusedAndTheDialogSearchesAgain)
{
    const int other = AddCard("R2", 1234568, "REZERVA");
    Gate.OpenLists();
    OpenLists();
    Select(CardList::Spare, Spare);
    EmployeeChoice first = EmployeeChoice::None;
    bool anaListedAgain = true;
    Porter.EmployeeDialog = [&] {
        EmployeeSearch search(Dm);
        search.FindButtonClick({"", "", "", ""});
        // Ana is the one the porter picks; meanwhile the other gate lends her R2.
        SelectRow(Dm.EmployeeZQ, Dm.EmployeeZQemployeeid, Ana);
        // The other gate is a desk of its own: its own thread, as it would be its own program.
        std::thread([&] {
            Gate.Select(CardList::Spare, other);
            Gate.Porter.EmployeeDialog = ChooseEmployee(Gate.Dm, "Pet");
            Gate.Actions.ConnectButtonClick();
        }).join();
        ASSERT_EQ(Gate.Porter.Messages(), Strings{S(CardAddedText)});
        first = search.OkButtonClick();
        anaListedAgain = false;
        for (int row = 0; row < Dm.EmployeeZQ.RecordCount(); ++row) {
            anaListedAgain |= Dm.EmployeeZQ.CellText(row, Dm.EmployeeZQemployeeid) == std::to_string(Ana);
        }
        SelectRow(Dm.EmployeeZQ, Dm.EmployeeZQemployeeid, Bora);
        EXPECT_EQ(search.OkButtonClick(), EmployeeChoice::Chosen);
    };

    Actions.ConnectButtonClick();

    EXPECT_EQ(first, EmployeeChoice::EmployeeTaken);
    EXPECT_FALSE(anaListedAgain);
    EXPECT_EQ(Value("SELECT employeeid FROM employeecard WHERE employeecardid = " + std::to_string(Spare)),
              std::to_string(Bora));
    EXPECT_EQ(Value("SELECT employeeid FROM employeecard WHERE employeecardid = " + std::to_string(other)),
              std::to_string(Ana));
    EXPECT_EQ(Porter.Messages(), Strings{S(CardAddedText)});
}

// Both gates accept the same free card at the same moment: this desk is held between its check and its
// write while the other accepts; exactly one lending (one open visit) is written, the other refused.
TEST_F(SeveralDesksTest, TwoDesksAcceptingTheSameCardWriteOneLending)
{
    OpenLists();
    Select(CardList::Spare, Spare);
    Porter.EmployeeDialog = ChooseEmployee(Dm, "Pet");

    RaceTheOtherGate(&CardActions::ConnectButtonClick, [this] { LendAt(Gate, "Jov"); });

    EXPECT_EQ(Value("SELECT employeeid FROM employeecard WHERE employeecardid = " + std::to_string(Spare)),
              std::to_string(Ana));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM employeecard WHERE employeeid IS NOT NULL"), "1");
    EXPECT_EQ(Porter.Messages(), Strings{S(CardAddedText)});
    EXPECT_EQ(Gate.Porter.Messages(), Strings{S(CardAlreadyLentText)});
    // The other gate's list shows the lending, its card still selected.
    EXPECT_EQ(Gate.Dm.SpareCardZQemployeecardid.AsInteger(), Spare);
    EXPECT_EQ(Gate.Dm.SpareCardZQemployeeid.AsInteger(), Ana);
}

TEST_F(SeveralDesksTest, TwoDesksAcceptingTheSameCardWriteOneVisit)
{
    OpenLists();
    Select(CardList::Guest, Guest);
    Porter.GuestDialog = [this] { GuestRegistration(Dm, TestClock).OkButtonClick({"Ilic", "Mila", "", "AB1", ""}); };

    RaceTheOtherGate(&CardActions::StartButtonClick, [this] { StartAt(Gate, "Zoric"); });

    EXPECT_EQ(Rows("SELECT lastname FROM timerguest WHERE enddatetime IS NULL"),
              (std::vector<selvo::test::Row>{{std::string("Ilic")}}));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM timerguest"), "1") << "the refused visit's row is never written";
    EXPECT_EQ(Porter.Messages(), Strings{S(CardAddedText)});
    EXPECT_EQ(Gate.Porter.Messages(), Strings{S(CardAlreadyLentText)});
    EXPECT_EQ(Gate.Dm.GuestCardZQename.AsString(), "Ilic Mila");
}

// The server ends this desk's session between the card's lock and its write (a restart, a KILL): the
// lock went with the session, and the other gate takes the card meanwhile. The write must not go out in
// a new session, where it would overwrite the other gate's lending or add a second open visit.
TEST_F(SeveralDesksTest, ASessionLostBetweenTheLockAndTheWriteWritesNothing)
{
    struct Case
    {
        const char* Name;
        CardList List;
        void (CardActions::*Action)();
        std::function<void()> OtherGate;
        const char* Holders;
    };
    const Case cases[] = {
        {"lending", CardList::Spare, &CardActions::ConnectButtonClick, [this] { LendAt(Gate, "Jov"); },
         "SELECT CONCAT(COUNT(*), ':', MAX(employeeid)) FROM employeecard WHERE employeeid IS NOT NULL"},
        {"visit start", CardList::Guest, &CardActions::StartButtonClick, [this] { StartAt(Gate, "Zoric"); },
         "SELECT CONCAT(COUNT(*), ':', MAX(lastname)) FROM timerguest WHERE enddatetime IS NULL"},
    };
    const std::string expected[] = {"1:" + std::to_string(Bora), "1:Zoric"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Name);
        OpenLists();
        Select(c.List, c.List == CardList::Spare ? Spare : Guest);
        Porter.EmployeeDialog = ChooseEmployee(Dm, "Pet");
        Porter.GuestDialog = [this] {
            GuestRegistration(Dm, TestClock).OkButtonClick({"Ilic", "Mila", "", "AB1", ""});
        };
        bool once = false;
        Dm.CardLock.AfterLocked = [&] {
            if (once) {
                return;
            }
            once = true;
            Db.KillConnection(Dm.ZConnection.ThreadId());
            std::jthread(c.OtherGate).join();
        };
        EXPECT_THROW((Actions.*c.Action)(), data::DatabaseError);
        Dm.CardLock.AfterLocked = nullptr;
        EXPECT_TRUE(once);
        EXPECT_EQ(Value(c.Holders), expected[i]) << "only the other gate's write is in the database";
    }
}

// Two cards change hands between two looks: each one's holder is now the other's (cards, holders and
// visits of the same widths, as a site's keys and codes mostly are). What the probe sums must still
// differ, or the list keeps showing each card with the wrong holder.
TEST_F(SeveralDesksTest, ALookSeesTwoCardsThatSwappedHolders)
{
    const int spare2 = AddCard("R2", 1234568, "REZERVA");
    const int guest2 = AddCard("G2", 7654322, "GOST");
    const std::string lend = "UPDATE employeecard SET employeeid = CASE employeecardid WHEN " + std::to_string(Spare) +
                             " THEN %1 WHEN " + std::to_string(spare2) + " THEN %2 END WHERE employeecardid IN (" +
                             std::to_string(Spare) + "," + std::to_string(spare2) + ")";
    const auto swapped = [](std::string sql, int a, int b) {
        sql.replace(sql.find("%1"), 2, std::to_string(a));
        sql.replace(sql.find("%2"), 2, std::to_string(b));
        return sql;
    };
    Db.Exec(swapped(lend, Ana, Bora));
    OpenVisit("Ilic");
    Db.Exec("INSERT INTO timerguest (firstname, lastname, regcode, startdatetime, employeecardid) VALUES "
            "('Gost','Ivic','AB1','2026-03-05 10:00:00'," +
            std::to_string(guest2) + ")");
    OpenLists();
    ChangeProbe probe(Dm, TestClock);
    ASSERT_EQ(probe.Look(), ChangeProbe::Outcome::Reread); // the first look reads the lists
    ASSERT_EQ(probe.Look(), ChangeProbe::Outcome::Unchanged);

    struct Step
    {
        const char* Name;
        std::string Sql;
        CardList List;
        int Card;
        std::string Shown;
    };
    const Step steps[] = {
        {"holders", swapped(lend, Bora, Ana), CardList::Spare, Spare, "Jovanovic Bora"},
        {"visits",
         "UPDATE timerguest SET employeecardid = IF(employeecardid = " + std::to_string(Guest) + ", " +
             std::to_string(guest2) + ", " + std::to_string(Guest) + ")",
         CardList::Guest, Guest, "Ivic Gost"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        Db.Exec(step.Sql);
        EXPECT_EQ(probe.Look(), ChangeProbe::Outcome::Reread);
        const data::CardState shown = ShownCardState(Dm, step.List, step.Card);
        ASSERT_EQ(shown.Lines.size(), 1U);
        EXPECT_EQ(shown.Lines.front().Ename, step.Shown);
    }
}

// The other gate is lending this very card to this very employee and holds both their locks (its push
// ended in a box the porter has not closed). The lending here waits for the card once and is refused;
// it must not wait for the employee as well, which together ran past the statement bound and cost the
// desk its connection and a failure box instead of the refusal.
TEST_F(SeveralDesksTest, ALendingWaitsForALockedCardOnceAndIsRefused)
{
    Gate.Dm.ZConnection.Select(
        "SELECT GET_LOCK(" + Gate.Dm.ZConnection.Literal(data::CardLockName(Gate.Dm.ZConnection.Database, Spare)) +
        ",0), GET_LOCK(" + Gate.Dm.ZConnection.Literal(data::EmployeeLockName(Gate.Dm.ZConnection.Database, Ana)) +
        ",0)");
    OpenLists();
    Select(CardList::Spare, Spare);
    Porter.EmployeeDialog = ChooseEmployee(Dm, "Pet");
    const std::uint64_t session = Dm.ZConnection.Session();

    EXPECT_NO_THROW(Actions.ConnectButtonClick());

    EXPECT_EQ(Porter.Messages(), Strings{S(CardChangedElsewhereText)});
    EXPECT_EQ(Dm.ZConnection.Session(), session);
    EXPECT_FALSE(Dm.CardLock.Held());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM employeecard WHERE employeeid IS NOT NULL"), "0");
}

} // namespace
} // namespace selvo::workflows::test
