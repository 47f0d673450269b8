// The outstanding list: doors that did not confirm a card, kept after every push, written to the
// store, and the re-send that serves them again. The list's rules on their own, then end to end with
// the data module on the test server and simulated doors in the door hosts.
#include <algorithm>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "DeliveryResend.h"
#include "DeviceTexts.h"
#include "GuestRegistration.h"
#include "PendingDeliveries.h"
#include "WorkflowTestSupport.h"
#include "WorkflowTexts.h"

namespace selvo::workflows::test {
namespace {

using device::DeliveryState;
using Strings = std::vector<std::string>;

// A store in memory that can be told to fail.
class MemoryStore final : public PendingStore
{
public:
    std::vector<PendingDelivery> Load() override
    {
        if (Unreadable) {
            throw PendingStoreUnreadable{"pending.json.unreadable-20261213-011500"};
        }
        if (!NotRead.empty()) {
            throw PendingStoreNotRead{NotRead};
        }
        if (Busy) {
            throw PendingStoreBusy{};
        }
        return Stored;
    }
    std::size_t UnknownEntries() const override { return Unknown; }
    std::vector<PendingDelivery> Apply(const PendingChange& change) override
    {
        ++Writes;
        if (!NotRead.empty()) {
            throw PendingStoreNotRead{NotRead};
        }
        if (FailWrites > 0) {
            --FailWrites;
            throw PendingStoreFailure{"disk full"};
        }
        Stored = ApplyPendingChange(Stored, change);
        return Stored;
    }

    std::vector<PendingDelivery> Stored;
    bool Unreadable = false;
    std::string NotRead;
    bool Busy = false;
    std::size_t Unknown = 0;
    int FailWrites = 0;
    int Writes = 0;
};

const PendingCard Spare1{11, CardList::Spare, "REZ-01"};
const PendingCard Guest1{21, CardList::Guest, "G-01"};

// What the list holds, as "card/point/state" in its order.
Strings Held(const PendingDeliveries& list)
{
    Strings held;
    for (const PendingDelivery& entry : list.Entries()) {
        held.push_back(entry.Card.Card + "/" + std::to_string(entry.PointId) + "/" +
                       std::string(device::DeliveryStateText(entry.State)));
    }
    return held;
}

const std::string Gone = "nema tiketa, proverite karticu u instalaciji";

TEST(PendingList, ConfirmationsRemoveEntriesMissingTicketsMarkThemEveryOtherStateSetsThem)
{
    MemoryStore store;
    PendingDeliveries list(store);
    list.Record(Spare1, {{"Ulaz", DeliveryState::Confirmed, 1},
                         {"Kapija", DeliveryState::Refused, 2},
                         {"Sever", DeliveryState::Unclear, 3},
                         {"Jug", DeliveryState::NoReply, 4},
                         {"Garaza", DeliveryState::NoTicket, 5},
                         {"Magacin", DeliveryState::Unreachable, 6},
                         {"Hol", DeliveryState::NotSent, 7}});
    EXPECT_EQ(Held(list), (Strings{"REZ-01/2/odbijeno", "REZ-01/3/nejasan odgovor", "REZ-01/4/bez odgovora",
                                   "REZ-01/6/nije dostupan", "REZ-01/7/nije poslato"}));
    EXPECT_EQ(store.Stored, list.Entries()) << "written at once";

    // The next push of the card: door 2 confirms, door 3 has no ticket now (it may still hold the card:
    // its entry stays, marked, and so does the line's entry), door 4 still silent, door 6 refuses. Doors
    // outside this push keep their entries.
    list.Record(Spare1, {{"Kapija", DeliveryState::Confirmed, 2},
                         {"Sever", DeliveryState::NoTicket, 3},
                         {"Jug", DeliveryState::NoReply, 4},
                         {"Magacin", DeliveryState::Refused, 6}});
    EXPECT_EQ(Held(list),
              (Strings{"REZ-01/3/" + Gone, "REZ-01/4/bez odgovora", "REZ-01/6/odbijeno", "REZ-01/7/nije poslato"}));
    EXPECT_EQ(store.Stored, list.Entries());
    EXPECT_EQ(device::DeliveryReportText(list.LastReport(), "REZ-01"), "Ure\xf0"
                                                                       "aji (REZ-01): Kapija: potvr\xf0"
                                                                       "eno; Sever: " +
                                                                           Gone +
                                                                           "; Jug: bez odgovora; Magacin: odbijeno");

    // Still no ticket: still kept. Only the porter's choice takes it off.
    list.Record(Spare1, {{"Sever", DeliveryState::NoTicket, 3}});
    EXPECT_EQ(Held(list).front(), "REZ-01/3/" + Gone);
    list.Drop(Spare1, 3);
    EXPECT_EQ(Held(list), (Strings{"REZ-01/4/bez odgovora", "REZ-01/6/odbijeno", "REZ-01/7/nije poslato"}));
    EXPECT_EQ(store.Stored, list.Entries());

    // Another card's push leaves this card's entries alone.
    list.Record(Guest1, {{"Jug", DeliveryState::Confirmed, 4}});
    EXPECT_EQ(Held(list), (Strings{"REZ-01/4/bez odgovora", "REZ-01/6/odbijeno", "REZ-01/7/nije poslato"}));
    ASSERT_NE(list.LastCard(), nullptr);
    EXPECT_EQ(*list.LastCard(), Guest1);
}

// Two programs of one desk on one store: each change starts from what the other has stored, so a
// door the other listed is cleared by this one's confirmation and marked by its missing ticket, and
// neither loses the other's doors.
TEST(PendingList, TwoProgramsOnOneStoreWorkOnEachOthersEntries)
{
    MemoryStore store;
    PendingDeliveries day(store);
    PendingDeliveries night(store);
    day.Load();
    night.Load();

    day.Record(Spare1, {{"Ulaz", DeliveryState::NoReply, 1}, {"Izlaz", DeliveryState::NoReply, 2}});
    night.Refresh();
    EXPECT_EQ(Held(night), (Strings{"REZ-01/1/bez odgovora", "REZ-01/2/bez odgovora"})) << "seen while idle";
    night.Record(Guest1, {{"Ulaz", DeliveryState::Refused, 1}});
    EXPECT_EQ(Held(night), (Strings{"REZ-01/1/bez odgovora", "REZ-01/2/bez odgovora", "G-01/1/odbijeno"}));

    night.Record(Spare1, {{"Ulaz", DeliveryState::Confirmed, 1}, {"Izlaz", DeliveryState::NoTicket, 2}});
    EXPECT_EQ(Held(night), (Strings{"REZ-01/2/" + Gone, "G-01/1/odbijeno"}));
    EXPECT_EQ(store.Stored, night.Entries());

    // The day program's next change starts from there: its own old view of REZ-01 comes back nowhere.
    day.Drop(Guest1, 1);
    EXPECT_EQ(Held(day), Strings{"REZ-01/2/" + Gone});
    EXPECT_EQ(store.Stored, day.Entries());
}

TEST(PendingList, TheSecondLineListsCardsAsTheirEntriesAroseAndPointsByKey)
{
    MemoryStore store;
    PendingDeliveries list(store);
    EXPECT_EQ(list.PendingText(), "");
    list.Record(Guest1, {{"Sever", DeliveryState::NoReply, 3}});
    list.Record(Spare1, {{"Jug", DeliveryState::NoReply, 4}, {"Ulaz", DeliveryState::NotSent, 1}});
    // A newer state for an older entry keeps its place; a new door of the card sorts by its key.
    list.Record(Guest1, {{"Sever", DeliveryState::Refused, 3}, {"Kapija", DeliveryState::Unreachable, 2}});

    EXPECT_EQ(list.PendingText(), "Na \xe8"
                                  "ekanju: G-01: Kapija, Sever; REZ-01: Ulaz, Jug");
    const std::vector<PendingCard> cards = list.Cards();
    EXPECT_EQ(cards, (std::vector<PendingCard>{Guest1, Spare1}));

    // Across a restart the order holds, and new entries come after the old ones.
    PendingDeliveries again(store);
    again.Load();
    again.Record(PendingCard{12, CardList::Spare, "REZ-02"}, {{"Ulaz", DeliveryState::NoReply, 1}});
    EXPECT_EQ(again.PendingText(), "Na \xe8"
                                   "ekanju: G-01: Kapija, Sever; REZ-01: Ulaz, Jug; REZ-02: Ulaz");
}

TEST(PendingList, AFailedWriteKeepsTheEntriesAndTheNextChangeWritesThemAgain)
{
    MemoryStore store;
    store.FailWrites = 1;
    PendingDeliveries list(store);
    list.Record(Spare1, {{"Jug", DeliveryState::NoReply, 4}});

    EXPECT_EQ(list.Notice(), "Spisak neposlatih nije mogu\xe6"
                             "e sa\xe8"
                             "uvati: disk full");
    EXPECT_EQ(Held(list), Strings{"REZ-01/4/bez odgovora"});
    EXPECT_TRUE(store.Stored.empty());

    // Even a push that changes nothing writes what the failed write could not.
    list.Record(Spare1, {{"Jug", DeliveryState::NoReply, 4}});
    EXPECT_EQ(list.Notice(), "");
    EXPECT_EQ(store.Stored, list.Entries());
    const int writes = store.Writes;
    list.Record(Spare1, {{"Jug", DeliveryState::NoReply, 4}});
    EXPECT_EQ(store.Writes, writes) << "nothing changed, nothing to write";
}

// A store that cannot be read now (permissions) keeps the list as last read and says why on the line;
// a change made meanwhile waits in memory; once the store reads again, the notice goes and the change
// is written. A store busy with another program's mending is simply read at the next look.
TEST(PendingList, AStoreThatCannotBeReadKeepsTheLastListAndSaysWhy)
{
    MemoryStore store;
    store.Stored = {{Spare1, 2, "Izlaz", DeliveryState::NoReply, 1}};
    PendingDeliveries list(store);
    list.Load();
    store.NotRead = "/var/lib/tavrin-selvo/pending-deliveries.json: Permission denied";
    list.Refresh();
    const std::string notice = "nije mogu\xe6"
                               "e pro\xe8"
                               "itati /var/lib/tavrin-selvo/pending-deliveries.json: Permission denied; da li je "
                               "nalog u grupi tavrin-selvo?";
    EXPECT_EQ(list.Notice(), notice);
    EXPECT_EQ(Held(list), Strings{"REZ-01/2/bez odgovora"});
    list.Record(Guest1, {{"Ulaz", DeliveryState::Refused, 1}});
    EXPECT_EQ(list.Notice(), notice);
    EXPECT_EQ(Held(list), (Strings{"REZ-01/2/bez odgovora", "G-01/1/odbijeno"}));

    store.NotRead.clear();
    store.Busy = true;
    list.Refresh();
    EXPECT_EQ(list.Notice(), notice);
    store.Busy = false;
    list.Refresh();
    EXPECT_EQ(list.Notice(), "");
    list.Drop(Spare1, 2);
    EXPECT_EQ(Held(list), Strings{"G-01/1/odbijeno"});
    EXPECT_EQ(store.Stored.size(), 1U);
}

// Entries the store keeps but does not understand show on the second line, after the cards; they do
// not count as doors to re-send.
TEST(PendingList, EntriesNotUnderstoodShowAsUnknown)
{
    MemoryStore store;
    store.Unknown = 2;
    PendingDeliveries list(store);
    list.Load();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.PendingText(), "Na \xe8"
                                  "ekanju: nepoznat zapis; nepoznat zapis");
    store.Stored = {{Spare1, 2, "Izlaz", DeliveryState::NoReply, 1}};
    store.Unknown = 1;
    list.Refresh();
    EXPECT_EQ(list.PendingText(), "Na \xe8"
                                  "ekanju: REZ-01: Izlaz; nepoznat zapis");
}

TEST(PendingList, AnUnreadableStoreGivesAnEmptyListAndSaysWhereTheFileWent)
{
    MemoryStore store;
    store.Unreadable = true;
    PendingDeliveries list(store);
    list.Load();

    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.Notice(), "Spisak neposlatih nije \xe8"
                             "itljiv; sa\xe8"
                             "uvan je kao pending.json.unreadable-20261213-011500");
}

// The desk with the outstanding list in memory, wired as the window wires it.
class PendingDesk : public NetDesk
{
public:
    PendingDesk()
    {
        Actions.SetPendingDeliveries(&Pending);
        Porter.EmployeeDialog = ChooseEmployee(Dm, "Pet");
    }

    Strings Held() const { return test::Held(Pending); }

    // Statements of the re-send, without the table descriptions a first opening may ask for.
    Strings Reads()
    {
        Strings reads = StatementsSinceMark();
        std::erase_if(reads, [](const std::string& statement) { return statement.rfind("SHOW ", 0) == 0; });
        return reads;
    }

    // The simulated door behind a point answers in another way from now on; its log starts afresh.
    void Answer(Door& door, const std::string& mode)
    {
        const std::size_t index = static_cast<std::size_t>(
            std::find_if(Doors.begin(), Doors.end(), [&](const auto& d) { return d.get() == &door; }) - Doors.begin());
        door.Sim.reset();
        door.Sim = std::make_unique<device::test::SimulatedAccessPoint>(Hosts[index % Hosts.size()], door.Port, mode);
    }

    MemoryStore Store;
    PendingDeliveries Pending{Store};
    DeliveryResend Resend{Dm, Link, Porter, Pending};
};

// Without doors: a lending whose rows were written and that failed before its push.
class PendingDeliveryTest : public ::testing::Test, public PendingDesk
{
};

TEST_F(PendingDeliveryTest, ALendingThatEndsBeforeItsPushRecordsEveryAllAccessDoorAsNotSent)
{
    AddEmployee("Petrovic", "Ana");
    const int card = AddCard("R1", 1234567, "REZERVA");
    const int first = AddPoint("198.18.0.2", 4001, true);
    AddPoint("198.18.0.3", 4002, false);
    const int third = AddPoint("198.18.0.4", 4003, true);
    OpenLists();
    Select(CardList::Spare, card);
    Db.Exec("DROP TABLE timeraccessticket");

    EXPECT_THROW(Actions.ConnectButtonClick(), data::DatabaseError);

    EXPECT_EQ(Held(), (Strings{"R1/" + std::to_string(first) + "/nije poslato",
                               "R1/" + std::to_string(third) + "/nije poslato"}));
    EXPECT_EQ(Store.Stored, Pending.Entries());
}

TEST_F(PendingDeliveryTest, AnActionThatEndsBeforeWritingRecordsNothing)
{
    AddEmployee("Petrovic", "Ana");
    const int card = AddCard("R1", 1234567, "REZERVA");
    AddPoint("198.18.0.2", 4001, true);
    OpenLists();
    Select(CardList::Spare, card);
    Porter.EmployeeDialog = nullptr; // cancelled
    Db.Exec("DROP TABLE timeraccessticket");

    Actions.ConnectButtonClick();

    EXPECT_TRUE(Pending.Empty());
    EXPECT_EQ(Store.Writes, 0);
}

class NetPendingDeliveryTest : public ::testing::Test, public PendingDesk
{
protected:
    void SetUp() override { SELVO_REQUIRE_DOOR_HOSTS(Hosts, 1); }

    // A spare card lent to Petrovic Ana with a ticket at both doors; the second door is silent while
    // the card is taken back.
    void ReturnWithTheSecondDoorSilent()
    {
        employee = AddEmployee("Petrovic", "Ana");
        card = AddCard("R1", 1234567, "REZERVA", employee);
        first = &AddDoor(true);
        second = &AddDoor(true, "silent");
        ticket1 = AddTicket(first->PointId, card, employee);
        ticket2 = AddTicket(second->PointId, card, employee);
        OpenLists();
        Select(CardList::Spare, card);
        Actions.RemoveButtonClick();
        ASSERT_EQ(Porter.Messages(), Strings{S(CardRemovedText)});
        ASSERT_EQ(Held(), Strings{"R1/" + std::to_string(second->PointId) + "/bez odgovora"});
        ASSERT_EQ(Store.Stored, Pending.Entries());
        ASSERT_EQ(first->Frames(1).size(), 1U);
        ASSERT_EQ(second->Frames(1).size(), 1U);
    }

    // The statements a re-send of the card sends: the actions' two lists and the card's state, the
    // tickets and the state read under the card's lock, which is confirmed after the push and released last.
    void ExpectResendReads(const std::string& cardState)
    {
        const Strings reads = Reads();
        EXPECT_EQ(WithoutGuard(reads), (Strings{"SELECT * FROM timeraccesspoint ORDER BY timeraccesspointid",
                                                Dm.TimerAccessTicketZQ.ProcessedSQL(), cardState}));
        ASSERT_EQ(reads.size(), 6U);
        EXPECT_EQ(reads[1].rfind("SELECT l.got,", 0), 0U) << reads[1];
        EXPECT_EQ(reads[4].rfind("SELECT IS_USED_LOCK(", 0), 0U) << reads[4];
        EXPECT_EQ(reads[5].rfind("SELECT RELEASE_LOCK(", 0), 0U) << reads[5];
    }

    int employee = 0;
    int card = 0;
    int ticket1 = 0;
    int ticket2 = 0;
    Door* first = nullptr;
    Door* second = nullptr;
};

TEST_F(NetPendingDeliveryTest, AResendWithdrawsTheCardAtTheDoorThatMissedItsReturnOnly)
{
    ReturnWithTheSecondDoorSilent();
    Answer(*second, "ok");
    Mark();
    const std::size_t pausesBefore = Pauses.Pauses.size();

    Resend.ResendButtonClick();

    const auto frames = second->Frames(1);
    ASSERT_EQ(frames.size(), 1U);
    EXPECT_EQ(frames[0].Enable, 0);
    EXPECT_EQ(frames[0].Ticket, static_cast<std::uint32_t>(ticket2));
    EXPECT_EQ(frames[0].Card, 1234567U);
    EXPECT_EQ(frames[0].FromPort, second->Port);
    EXPECT_EQ(first->Frames(1).size(), 1U) << "the door that confirmed hears nothing more";
    EXPECT_TRUE(Pending.Empty());
    EXPECT_TRUE(Store.Stored.empty());
    ExpectResendReads("SELECT employeeid FROM employeecard WHERE employeecardid = " + std::to_string(card));
    EXPECT_EQ(Pauses.Pauses.size() - pausesBefore, 2U) << "one frame, one point: the push's own pauses";
    ASSERT_NE(Pending.LastCard(), nullptr);
    EXPECT_EQ(Pending.LastCard()->Card, "R1");
    ExpectCursorAroundTheWork(Porter);
}

TEST_F(NetPendingDeliveryTest, ACardLentAgainElsewhereIsAdmittedByTheResend)
{
    ReturnWithTheSecondDoorSilent();
    // Another desk lends the card again before the re-send.
    Db.Exec("UPDATE employeecard SET employeeid = " + std::to_string(employee) +
            " WHERE employeecardid = " + std::to_string(card));

    Resend.ResendButtonClick();

    const auto frames = second->Frames(2);
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[1].Enable, 1);
    EXPECT_EQ(first->Frames(1).size(), 1U);
    EXPECT_EQ(Held(), Strings{"R1/" + std::to_string(second->PointId) + "/bez odgovora"}) << "still silent";
}

// A door no longer all-access gets no frame, and a door the card has no ticket for now (the card
// retired and its tickets deleted by the installation) sends nothing; either door may still admit the
// card, so both keep their entries with their mark until a door confirms or the porter drops them.
TEST_F(NetPendingDeliveryTest, ADoorNoLongerAllAccessKeepsItsEntryMarkedWithoutAFrame)
{
    ReturnWithTheSecondDoorSilent();
    Db.Exec("UPDATE timeraccesspoint SET allaccess = 'N' WHERE timeraccesspointid = " +
            std::to_string(second->PointId));
    Mark();

    Resend.ResendButtonClick();

    EXPECT_EQ(Held(), Strings{"R1/" + std::to_string(second->PointId) + "/" + Gone});
    EXPECT_EQ(Store.Stored, Pending.Entries());
    EXPECT_EQ(second->Frames().size(), 1U) << "only the return's frame";
    EXPECT_EQ(Reads(), Strings{"SELECT * FROM timeraccesspoint ORDER BY timeraccesspointid"});
    const device::DeliveryReport report = Pending.LastReport();
    EXPECT_TRUE(std::any_of(report.begin(), report.end(), [](const device::PointDelivery& point) {
        return !device::DeliveryComplete(point.State);
    })) << "the door's entry still wants the porter's attention";
}

TEST_F(NetPendingDeliveryTest, ARetiredCardsEntryIsKeptAfterAResendWithItsMark)
{
    ReturnWithTheSecondDoorSilent();
    Db.Exec("DELETE FROM timeraccessticket WHERE employeecardid = " + std::to_string(card));
    Answer(*second, "ok");

    Resend.ResendButtonClick();

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(second->Frames().empty()) << "nothing to send";
    EXPECT_EQ(Held(), Strings{"R1/" + std::to_string(second->PointId) + "/" + Gone});
    EXPECT_EQ(Store.Stored, Pending.Entries());
    ASSERT_NE(Pending.LastCard(), nullptr);
    ASSERT_EQ(Pending.LastReport().size(), 1U);
    EXPECT_EQ(device::DeliveryReportText(Pending.LastReport(), "R1"), "Ure\xf0"
                                                                      "aji (R1): " +
                                                                          Pending.LastReport()[0].Name + ": " + Gone);

    // Another re-send changes nothing; the porter's choice takes it off.
    Resend.ResendButtonClick();
    EXPECT_EQ(Held(), Strings{"R1/" + std::to_string(second->PointId) + "/" + Gone});
    Pending.Drop(*Pending.LastCard(), second->PointId);
    EXPECT_TRUE(Pending.Empty());
    EXPECT_TRUE(Store.Stored.empty());
}

// A guest card's state is its open visit: one ended while a door was silent is withdrawn there, unless
// a new visit has begun meanwhile.
TEST_F(NetPendingDeliveryTest, AGuestCardIsSentWithTheStateOfItsVisitsAtTheResend)
{
    const int guestCard = AddCard("G1", 7654321, "GOST");
    Door& door = AddDoor(true, "silent");
    Db.Exec("INSERT INTO timerguest (firstname, lastname, startdatetime, employeecardid) VALUES ('Ana', 'Markovic', "
            "'2026-12-10 08:00:00', " +
            std::to_string(guestCard) + ")");
    AddTicket(door.PointId, guestCard, std::nullopt, std::stoi(Value("SELECT MAX(timerguestid) FROM timerguest")));
    OpenLists();
    Select(CardList::Guest, guestCard);
    Actions.StopButtonClick();
    ASSERT_EQ(Held(), Strings{"G1/" + std::to_string(door.PointId) + "/bez odgovora"});
    Mark();

    Resend.ResendButtonClick(); // still silent, visit ended
    ASSERT_EQ(door.Frames(2).size(), 2U);
    EXPECT_EQ(door.Frames(2)[1].Enable, 0);
    ExpectResendReads("SELECT timerguestid FROM timerguest WHERE employeecardid = " + std::to_string(guestCard) +
                      " AND enddatetime IS NULL");

    Db.Exec("INSERT INTO timerguest (firstname, lastname, startdatetime, employeecardid) VALUES ('Iva', 'Peric', "
            "'2026-12-10 09:00:00', " +
            std::to_string(guestCard) + ")");
    Answer(door, "ok");
    Resend.ResendButtonClick();
    const auto frames = door.Frames(1); // the door's log begins with its new answer
    ASSERT_EQ(frames.size(), 1U);
    EXPECT_EQ(frames[0].Enable, 1);
    EXPECT_TRUE(Pending.Empty());
}

// A door that will not open ends the re-send there, as it ends an action: the porter is told once,
// the card's later doors and later cards wait.
TEST_F(NetPendingDeliveryTest, ADoorThatWillNotOpenEndsTheResend)
{
    ReturnWithTheSecondDoorSilent();
    const int otherCard = AddCard("R2", 2345678, "REZERVA");
    Pending.Record(PendingCard{otherCard, CardList::Spare, "R2"}, {{"Vrata", DeliveryState::NotSent, first->PointId}});
    AddTicket(first->PointId, otherCard, std::nullopt);
    {
        PortBlocker taken(second->Port);
        Resend.ResendButtonClick();
    }

    EXPECT_EQ(Porter.Messages(), (Strings{S(CardRemovedText), S(device::ConnectionErrorText)}));
    EXPECT_EQ(Held(), (Strings{"R1/" + std::to_string(second->PointId) + "/lokalni port je zauzet",
                               "R2/" + std::to_string(first->PointId) + "/nije poslato"}));
    EXPECT_EQ(first->Frames().size(), 1U) << "the later card was not sent";
}

// The four actions send what they sent before the list existed: the same statements on the wire, the
// same frames at the doors, the same pauses, messages and boxes.
TEST(NetPendingDeliveryUnchanged, TheActionsSendTheSameWithAndWithoutTheList)
{
    struct Seen
    {
        Strings Statements;
        std::vector<std::vector<std::string>> Frames;
        Strings Events;
        Strings Boxes;
    };
    const auto run = [](bool withList) {
        PendingDesk desk;
        desk.Hosts = device::test::ReadDoorHosts().Hosts;
        if (!withList) {
            desk.Actions.SetPendingDeliveries(nullptr);
        }
        desk.AddEmployee("Petrovic", "Ana");
        const int spare = desk.AddCard("R1", 1234567, "REZERVA");
        const int guest = desk.AddCard("G1", 7654321, "GOST");
        Door& ok = desk.AddDoor(true);
        Door& silent = desk.AddDoor(true, "silent");
        Door& refusing = desk.AddDoor(true, "no");
        desk.OpenLists();
        desk.Porter.GuestDialog = [&desk] {
            GuestRegistration(desk.Dm, desk.TestClock).OkButtonClick({"Peric", "Iva", "", "AB123", ""});
        };
        desk.Mark();
        desk.Select(CardList::Spare, spare);
        desk.Actions.ConnectButtonClick();
        desk.Select(CardList::Spare, spare);
        desk.Actions.RemoveButtonClick();
        desk.Select(CardList::Guest, guest);
        desk.Actions.StartButtonClick();
        desk.Select(CardList::Guest, guest);
        desk.Actions.StopButtonClick();
        Seen seen{desk.StatementsSinceMark(), {}, desk.Porter.Events(), desk.ReplyBox.Texts()};
        // Each desk has a database of its own.
        for (std::string& statement : seen.Statements) {
            for (std::size_t at = statement.find(desk.Db.Name()); at != std::string::npos;
                 at = statement.find(desk.Db.Name())) {
                statement.replace(at, desk.Db.Name().size(), "<db>");
            }
        }
        for (const Door* door : {&ok, &silent, &refusing}) {
            std::vector<std::string> frames;
            for (const auto& frame : door->Frames(4)) {
                frames.push_back(frame.Command + " " + std::to_string(frame.Ticket) + " " + std::to_string(frame.Card) +
                                 " " + std::to_string(frame.Enable) + " " +
                                 std::to_string(frame.FromPort == door->Port));
            }
            seen.Frames.push_back(frames);
        }
        EXPECT_EQ(desk.Pending.Empty(), !withList) << "the silent and the refusing door are remembered";
        return seen;
    };
    std::vector<device::test::DoorHost> hosts;
    SELVO_REQUIRE_DOOR_HOSTS(hosts, 1);

    const Seen without = run(false);
    const Seen with = run(true);

    EXPECT_EQ(with.Statements, without.Statements);
    EXPECT_EQ(with.Frames, without.Frames);
    EXPECT_EQ(with.Events, without.Events);
    EXPECT_EQ(with.Boxes, without.Boxes);
    ASSERT_EQ(with.Frames.size(), 3U);
    EXPECT_EQ(with.Frames[0].size(), 4U) << "lending, return, visit start, visit end";
}

} // namespace
} // namespace selvo::workflows::test
