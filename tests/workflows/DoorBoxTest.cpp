// The doors' boxes and the card's locks: a box waits for the porter, a card held for an action never
// waits with it. Against the test database and a simulated door, with a reply box that stays open until
// what the test does meanwhile (another desk, the server's lock table) is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CardLock.h"
#include "CardState.h"
#include "DeliveryResend.h"
#include "DeviceError.h"
#include "DeviceTexts.h"
#include "GuestRegistration.h"
#include "PendingDeliveries.h"
#include "PendingDeliveryFile.h"
#include "TempFolder.h"
#include "WorkflowTestSupport.h"
#include "WorkflowTexts.h"

namespace selvo::workflows::test {
namespace {

using Strings = std::vector<std::string>;

const std::string Refusal = "Error: " + std::string(device::UserWriteRefusedText);

// What the server and the desk showed while a door's box was open.
struct WhileTheBox
{
    bool Held = true;
    std::string CardHolder = "?";
    std::string EmployeeHolder = "?";
};

class NetDoorBoxTest : public ::testing::Test, public NetDesk
{
protected:
    void SetUp() override
    {
        SELVO_REQUIRE_DOOR_HOSTS(Hosts, 1);
        // Every answer of the door must come while its endpoint is open, also on a busy machine: the
        // boxes are counted.
        Pauses.DuringPause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };
        Ana = AddEmployee("Petrovic", "Ana");
        Actions.SetPendingDeliveries(&Pending);
    }

    std::string Holder(const std::string& lock) { return Value("SELECT IS_USED_LOCK('" + lock + "')"); }

    // Each box, while it is open: the porter's event, whether the desk holds a card, and who holds the
    // cards' and Ana's locks as another session sees them; then `meanwhile`.
    void WatchTheBoxes(std::vector<int> cards, const std::function<void()>& meanwhile = {})
    {
        ReplyBox.WhileOpen = [this, cards, meanwhile](const std::string& text) {
            Porter.Record("box:" + text);
            std::string cardHolders;
            for (const int card : cards) {
                cardHolders += Holder(data::CardLockName(Db.Name(), card));
            }
            Seen.push_back({Dm.CardLock.Held(), cardHolders, Holder(data::EmployeeLockName(Db.Name(), Ana))});
            if (meanwhile) {
                meanwhile();
            }
        };
    }

    // The porter's boxes, the doors' and the action's own, in the order they came.
    Strings Boxes() const
    {
        Strings boxes;
        for (const std::string& event : Porter.Events()) {
            if (event.rfind("box:", 0) == 0 || event.rfind("message:", 0) == 0) {
                boxes.push_back(event);
            }
        }
        return boxes;
    }

    void ExpectNothingHeldWhileTheBoxesWereOpen(std::size_t boxes)
    {
        ASSERT_EQ(Seen.size(), boxes);
        for (const WhileTheBox& seen : Seen) {
            EXPECT_FALSE(seen.Held);
            EXPECT_EQ(seen.CardHolder, "") << "the card's lock was held while the box waited";
            EXPECT_EQ(seen.EmployeeHolder, "") << "the employee's lock was held while the box waited";
        }
    }

    selvo::test::TempFolder Folder;
    PendingDeliveryFile Store{Folder.Path() / "pending.json"};
    PendingDeliveries Pending{Store};
    std::vector<WhileTheBox> Seen;
    int Ana = 0;
};

const std::string BoxNo = "box:" + std::string(device::UserWriteRefusedText);
const std::string Added = "message:" + std::string(CardAddedText);
const std::string Removed = "message:" + std::string(CardRemovedText);

// The door refuses the lending. While "Greska! Upis korisnika NEUSPESAN!" waits for the porter, neither
// the card's nor the employee's lock is held, and another desk's *Ukini* on the card goes through at
// once; the lending's own box comes after the door's.
TEST_F(NetDoorBoxTest, WhileTheDoorsRefusalWaitsNoLockIsHeldAndAnotherDeskReturnsTheCard)
{
    const Door& door = AddDoor(true, "no");
    const int card = AddCard("R1", 1234567, "REZERVA");
    OtherDesk gate(Db);
    WatchTheBoxes({card}, [&] {
        gate.OpenLists();
        gate.Select(CardList::Spare, card);
        gate.Actions.RemoveButtonClick();
    });
    OpenLists();
    Select(CardList::Spare, card);
    Porter.EmployeeDialog = ChooseEmployee(Dm, "Petrovic");

    Actions.ConnectButtonClick();

    ExpectNothingHeldWhileTheBoxesWereOpen(1);
    EXPECT_EQ(gate.Porter.Messages(), Strings{S(CardRemovedText)}) << "the other desk waited for the lock";
    EXPECT_EQ(Value("SELECT IFNULL(employeeid, '') FROM employeecard WHERE employeecardid = " + std::to_string(card)),
              "");
    EXPECT_EQ(Boxes(), (Strings{BoxNo, Added}));
    EXPECT_EQ(ReplyBox.Texts(), Strings{Refusal});
    const auto frames = door.Sim->Frames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Enable, 1);
    EXPECT_EQ(frames[1].Enable, 0) << "the other desk's return reached the door";
}

// The return, a visit's start and end, and a re-send of what the door refused: one box per frame the
// door refused, every one of them with nothing held, before the action's own box.
TEST_F(NetDoorBoxTest, EveryActionShowsTheDoorsBoxesOnceItHasLetGoOfTheCard)
{
    const Door& door = AddDoor(true, "no");
    const int spare = AddCard("R1", 1234567, "REZERVA", Ana);
    AddTicket(door.PointId, spare, Ana);
    AddTicket(door.PointId, spare, Ana); // two frames, two boxes
    const int guest = AddCard("G1", 700, "GOST");
    DeliveryResend resend(Dm, Link, Porter, Pending);

    struct Case
    {
        const char* Name;
        std::vector<int> Cards;
        std::function<void()> Act;
        Strings Boxes;
    };
    const Case cases[] = {
        {"return",
         {spare},
         [&] {
             Select(CardList::Spare, spare);
             Actions.RemoveButtonClick();
         },
         {BoxNo, BoxNo, Removed}},
        {"visit start",
         {guest},
         [&] {
             Select(CardList::Guest, guest);
             Porter.GuestDialog = [&] {
                 GuestRegistration(Dm, TestClock).OkButtonClick({"Ilic", "Mila", "", "AB1", ""});
             };
             Actions.StartButtonClick();
         },
         {BoxNo, Added}},
        {"visit end",
         {guest},
         [&] {
             Select(CardList::Guest, guest);
             Actions.StopButtonClick();
         },
         {BoxNo, Removed}},
        // Both cards are owed the door: the spare card its two frames, the guest card its one.
        {"re-send", {spare, guest}, [&] { resend.ResendButtonClick(); }, {BoxNo, BoxNo, BoxNo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenLists();
        Seen.clear();
        const std::size_t before = Boxes().size();
        WatchTheBoxes(c.Cards);

        c.Act();

        const Strings all = Boxes();
        EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.Boxes);
        ExpectNothingHeldWhileTheBoxesWereOpen(std::count(c.Boxes.begin(), c.Boxes.end(), BoxNo));
    }
}

// A push that ends with an error after a door refused: the door's box comes once the card is let go of,
// and the error then reaches the window's report.
TEST_F(NetDoorBoxTest, APushEndedByAnErrorShowsTheDoorsBoxFirstWithNothingHeld)
{
    AddDoor(true, "no");
    AddPoint("", device::test::FreeUdpPort(), true); // its frame cannot be sent: no host
    const int card = AddCard("R1", 1234567, "REZERVA");
    WatchTheBoxes({card});
    OpenLists();
    Select(CardList::Spare, card);
    Porter.EmployeeDialog = ChooseEmployee(Dm, "Petrovic");

    EXPECT_THROW(Actions.ConnectButtonClick(), device::DeviceError);

    ExpectNothingHeldWhileTheBoxesWereOpen(1);
    EXPECT_EQ(Boxes(), Strings{BoxNo});
}

} // namespace
} // namespace selvo::workflows::test
