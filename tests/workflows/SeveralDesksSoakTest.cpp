// Several desks, each on a thread and a connection of its own, act at random on a few shared cards for a
// bounded time, now and then sending again what the doors did not confirm. Two desks share one machine's
// outstanding list, a third has a machine of its own, and a second account on the first machine keeps
// its own list until it starts again halfway and its list joins the machine's. The doors answer from
// their own addresses, some lose frames, and datagrams from elsewhere come in place of lost answers;
// halfway, a door misses a card that the installation then retires. What must hold is the database's:
// no card ever gets a second open visit, no lending replaces another without a return, no employee
// holds two cards, every action either completes or is refused with one of the system's texts, and once
// the desks are done no lock of theirs is held while they are still connected; and the doors': every
// door whose last frame for a card disagrees with the card's state in the database is in some list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <thread>
#include <utility>

#include "CardState.h"
#include "DeliveryResend.h"
#include "DeviceFrame.h"
#include "EmployeeSearch.h"
#include "GuestRegistration.h"
#include "ChangeProbe.h"
#include "PendingDeliveries.h"
#include "PosixUdpEndpoint.h"
#include "UdpEndpoint.h"
#include "WorkflowTestSupport.h"
#include "WorkflowTexts.h"

namespace selvo::workflows::test {
namespace {

using Strings = std::vector<std::string>;

// The doors as the desks' frames leave them: for each door (by address) and ticket, the card code and the
// enable flag of the last frame that reached it. Some doors lose frames. Shared by every desk.
class SoakDoors
{
public:
    static constexpr std::uint32_t StrayHost = 0xC612'0063; // 198.18.0.99, another controller's host

    // The door at the host loses one frame in `oneIn` (0: none).
    void Add(const std::string& host, unsigned oneIn) { m_doors[Address(host)].LosesOneIn = oneIn; }
    static std::uint32_t Address(const std::string& host) { return device::Ipv4AddressOf(host).value(); }

    enum class Fate
    {
        Answered,
        AnswerLost, // the door took the frame, its answer was lost
        FrameLost,  // the door never saw the frame
        Deaf,       // the door is deaf: it never sees a frame, and both kinds of stray answer come
    };
    // What becomes of a frame to the door: a lost one was lost on its way or its answer was. A door made
    // deaf takes nothing.
    Fate Deliver(std::uint32_t address, std::span<const std::uint8_t> frame, std::mt19937& random)
    {
        const std::lock_guard lock(m_mutex);
        Door& door = m_doors[address];
        ++door.Frames;
        if (door.Deaf) {
            return Fate::Deaf;
        }
        const bool lost = door.LosesOneIn != 0 && random() % door.LosesOneIn == 0;
        if (lost && random() % 2 == 0) {
            return Fate::FrameLost;
        }
        const device::UserWriteRecord record = device::DecodeUserWrite(frame);
        door.Tickets[record.TicketId] = {record.CardCode, record.Enable != 0};
        return lost ? Fate::AnswerLost : Fate::Answered;
    }

    bool Admits(const std::string& host, std::uint32_t cardCode)
    {
        const std::lock_guard lock(m_mutex);
        const auto& tickets = m_doors[Address(host)].Tickets;
        return std::any_of(tickets.begin(), tickets.end(), [&](const auto& ticket) {
            return ticket.second.CardCode == cardCode && ticket.second.Enabled;
        });
    }

    int FramesTo(const std::string& host)
    {
        const std::lock_guard lock(m_mutex);
        return m_doors[Address(host)].Frames;
    }

    void SetDeaf(const std::string& host, bool deaf)
    {
        const std::lock_guard lock(m_mutex);
        m_doors[Address(host)].Deaf = deaf;
    }

private:
    struct Ticket
    {
        std::uint32_t CardCode = 0;
        bool Enabled = false;
    };
    struct Door
    {
        unsigned LosesOneIn = 0;
        bool Deaf = false;
        int Frames = 0;
        std::map<std::uint32_t, Ticket> Tickets;
    };

    std::mutex m_mutex;
    std::map<std::uint32_t, Door> m_doors;
};

// One desk's socket to the doors. A door that takes a frame answers it at once from its own address: the
// frame echoed with status "OK", as the controllers answer. When a frame is lost (on its way or its
// answer's), sometimes a datagram from elsewhere comes instead: another controller's "OK" to the same
// frame, or a late duplicate of the door's answer to an earlier frame; to a deaf door's frames, both.
// A late duplicate for the very ticket awaited is left out: the report knows a frame's answer by the
// door's address and the ticket, and such a duplicate could only be left over from an earlier push,
// whose endpoint has closed since.
class AnsweringDoors final : public device::UdpEndpoint
{
public:
    AnsweringDoors(SoakDoors& doors, unsigned seed) : m_doors(doors), m_random(seed) {}
    void SetDefaultPort(std::int32_t port) override { m_port = static_cast<std::uint16_t>(port); }
    void SetOnUDPRead(DatagramHandler handler) override { m_handler = std::move(handler); }
    void SetBroadcastEnabled(bool) override {}
    void Open() override { m_open = true; }
    bool IsOpen() const override { return m_open; }
    void Send(const std::string& host, std::int32_t, std::span<const std::uint8_t> bytes) override
    {
        ++Sent;
        const std::uint32_t address = SoakDoors::Address(host);
        device::DeviceFrame answer{};
        std::copy_n(bytes.begin(), answer.size(), answer.begin());
        answer[device::StatusOffset] = 'O';
        answer[device::StatusOffset + 1] = 'K';
        device::StoreCrc(answer);
        const SoakDoors::Fate fate = m_doors.Deliver(address, bytes, m_random);
        if (fate == SoakDoors::Fate::Answered) {
            ++Answered;
            Answer(answer, address);
            m_answers[address][device::DecodeUserWrite(answer).TicketId] = answer;
            return;
        }
        const bool deaf = fate == SoakDoors::Fate::Deaf;
        const bool stray = deaf || m_random() % 2 == 0;
        if (stray) {
            Answer(answer, SoakDoors::StrayHost);
        }
        const std::map<std::uint32_t, device::DeviceFrame>& earlier = m_answers[address];
        const auto other = std::find_if(earlier.begin(), earlier.end(), [&](const auto& ticket) {
            return ticket.first != device::DecodeUserWrite(bytes).TicketId;
        });
        if ((deaf || !stray) && other != earlier.end()) {
            Answer(other->second, address);
        }
    }
    void Close() override { m_open = false; }

    // Frames sent, and those their door answered.
    int Sent = 0;
    int Answered = 0;

private:
    // The handler runs here, on the pushing thread, which then stands for the receiving one.
    void Answer(const device::DeviceFrame& answer, std::uint32_t from)
    {
        if (m_open && m_handler) {
            m_handler(answer, device::DatagramSource{from, m_port});
        }
    }

    SoakDoors& m_doors;
    std::mt19937 m_random;
    DatagramHandler m_handler;
    bool m_open = false;
    std::uint16_t m_port = 0;
    // The door's last answer for each ticket, by door.
    std::map<std::uint32_t, std::map<std::uint32_t, device::DeviceFrame>> m_answers;
};

class NoPause final : public device::Sleeper
{
public:
    void Sleep(std::chrono::milliseconds) override {}
};

// An outstanding list kept in memory: a desk machine's, shared by the desks that run on it, each on its
// own thread, or an account's own from before the machine's list.
class MemoryStore final : public PendingStore
{
public:
    std::vector<PendingDelivery> Load() override
    {
        const std::lock_guard lock(m_mutex);
        return m_stored;
    }
    std::vector<PendingDelivery> Apply(const PendingChange& change) override
    {
        const std::lock_guard lock(m_mutex);
        m_stored = ApplyPendingChange(std::move(m_stored), change);
        return m_stored;
    }
    // The list taken away, as a merged account's file is moved aside.
    std::vector<PendingDelivery> Take()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_stored, {});
    }

private:
    std::mutex m_mutex;
    std::vector<PendingDelivery> m_stored;
};

// One gate: its own data module and connection, porter, doors, actions, outstanding list and look for
// changes.
struct SoakDesk
{
    SoakDesk(const selvo::test::TestDatabase& db, SoakDoors& doors, unsigned seed, PendingStore& store)
        : Link(Porter, Replies, Pauses, [&] {
              auto endpoint = std::make_unique<AnsweringDoors>(doors, seed);
              Doors = endpoint.get();
              return endpoint;
          }())
    {
        db.Configure(Dm.ZConnection);
        Dm.ZConnection.Connect();
        Dm.SpareCardZQ.SetSQL(std::string(data::SpareCardListSql));
        Dm.GuestCardZQ.SetSQL(std::string(data::GuestCardListSql));
        OpenCardLists(Dm);
        UseStore(store);
    }

    // The program starts on the store: it takes the list there and pushes and re-sends through it.
    void UseStore(PendingStore& store)
    {
        Actions.SetPendingDeliveries(nullptr);
        Resend.reset();
        Pending.emplace(store);
        Pending->Load();
        Actions.SetPendingDeliveries(&*Pending);
        Resend.emplace(Dm, Link, Porter, *Pending);
    }

    data::TTavrinReserveGuestDM Dm;
    ScriptedOperator Porter{Dm};
    FakeClock Clock;
    NoPause Pauses;
    RecordingReplyBox Replies;
    AnsweringDoors* Doors = nullptr;
    device::DeviceLink Link;
    CardActions Actions{Dm, Link, Porter, Clock};
    ChangeProbe Probe{Dm, Clock};
    std::optional<PendingDeliveries> Pending;
    std::optional<DeliveryResend> Resend;
};

// What one desk did: per action the texts the porter was told and whether the action was the one its
// list suggested; failures that left an action; what its re-sends sent and got answered.
struct DeskRun
{
    std::vector<Strings> Told;
    std::vector<bool> AsListed;
    Strings Failures;
    int Looks = 0;
    int Resends = 0;
    int ResentFrames = 0;
    int ResentAnswered = 0;
    int Frames = 0;
};

struct SoakCard
{
    CardList List = CardList::Spare;
    int Id = 0;
    std::uint32_t Code = 0;
    std::string Name;
};

// The holder the desk's list shows for its selected card; empty when the card is free.
std::string ShownHolder(data::TTavrinReserveGuestDM& dm, CardList list)
{
    return (list == CardList::Spare ? dm.SpareCardZQename : dm.GuestCardZQename).AsString();
}

// Gives the selected card out or takes it back, as the list's buttons do; says which.
std::string Act(SoakDesk& desk, CardList list, bool handOut)
{
    if (list == CardList::Spare) {
        handOut ? desk.Actions.ConnectButtonClick() : desk.Actions.RemoveButtonClick();
        return handOut ? "lend" : "return";
    }
    handOut ? desk.Actions.StartButtonClick() : desk.Actions.StopButtonClick();
    return handOut ? "start" : "end";
}

// Starts a visit on a free guest card other than `taken` (ending one first when every such card is out)
// while the door at deafHost loses every frame: that door owes the card from then on. Returns the card.
int GiveOutPastDeafDoor(SoakDesk& desk, SoakDoors& doors, const std::string& deafHost,
                        const std::vector<SoakCard>& cards, int taken)
{
    OpenCardLists(desk.Dm);
    const SoakCard* free = nullptr;
    for (const SoakCard& card : cards) {
        if (card.List == CardList::Guest && card.Id != taken && free == nullptr) {
            SelectCard(desk.Dm, card.List, card.Id);
            if (ShownHolder(desk.Dm, card.List).empty()) {
                free = &card;
            }
        }
    }
    if (free == nullptr) {
        free = &*std::find_if(cards.begin(), cards.end(),
                              [&](const SoakCard& card) { return card.List == CardList::Guest && card.Id != taken; });
        SelectCard(desk.Dm, free->List, free->Id);
        Act(desk, free->List, false);
        OpenCardLists(desk.Dm);
    }
    doors.SetDeaf(deafHost, true);
    SelectCard(desk.Dm, free->List, free->Id);
    Act(desk, free->List, true);
    doors.SetDeaf(deafHost, false);
    return free->Id;
}

class SeveralDesksSoakTest : public ::testing::Test, public Desk
{
};

TEST_F(SeveralDesksSoakTest, DesksActingAtRandomOnSharedCardsKeepTheDatabaseSound)
{
    constexpr int Desks = 4;
    // Desks 0 and 1 run on one machine and desk 2 on another, each machine with its list. Desk 3 is a second
    // account on the first machine whose program kept the list in the account until, halfway, it starts
    // again on the machine's list with its own list merged in.
    constexpr int OtherMachine = 2;
    constexpr int SecondAccount = 3;
    constexpr auto Half = std::chrono::seconds(4);
    std::vector<int> employees;
    for (const char* name : {"Petrovic", "Jovanovic", "Ilic", "Markovic", "Nikolic", "Lazic"}) {
        employees.push_back(AddEmployee(name, "Ana"));
    }
    std::vector<SoakCard> cards;
    for (const char* name : {"R1", "R2", "R3"}) {
        const auto code = static_cast<std::uint32_t>(1000 + cards.size());
        cards.push_back({CardList::Spare, AddCard(name, code, "REZERVA"), code, name});
    }
    for (const char* name : {"G1", "G2", "G3"}) {
        const auto code = static_cast<std::uint32_t>(2000 + cards.size());
        cards.push_back({CardList::Guest, AddCard(name, code, "GOST"), code, name});
    }
    // Three all-access doors: one loses frames, the others never do, except that the last one is deaf
    // halfway. A fourth door is not all-access and never gets a frame.
    SoakDoors doors;
    const std::vector<std::string> hosts = {"198.18.0.2", "198.18.0.3", "198.18.0.4"};
    const std::vector<unsigned> losesOneIn = {0, 2, 0};
    const std::string& deafHost = hosts[2];
    std::vector<int> pointIds;
    for (std::size_t p = 0; p < hosts.size(); ++p) {
        doors.Add(hosts[p], losesOneIn[p]);
        pointIds.push_back(AddPoint(hosts[p], 4001, true));
    }
    const std::string closedHost = "198.18.0.5";
    AddPoint(closedHost, 4001, false);
    // Every change of a card's holder.
    Db.Exec("CREATE TABLE holder_log (card INT, before_id INT, after_id INT)");
    Db.Exec("CREATE TRIGGER holder_log BEFORE UPDATE ON employeecard FOR EACH ROW "
            "INSERT INTO holder_log VALUES (OLD.employeecardid, OLD.employeeid, NEW.employeeid)");

    MemoryStore machine;
    MemoryStore otherMachine;
    MemoryStore account;
    const auto storeOf = [&](int d) -> MemoryStore& {
        return d == OtherMachine ? otherMachine : d == SecondAccount ? account : machine;
    };
    // The admin connection serves one thread at a time.
    std::mutex admin;
    // The doors whose last frame for a card disagrees with the card's state in the database, and that no
    // list holds: nobody would ever send them the card again.
    const auto unlisted = [&](std::initializer_list<MemoryStore*> stores) {
        std::vector<PendingDelivery> listed;
        for (MemoryStore* store : stores) {
            const std::vector<PendingDelivery> entries = store->Load();
            listed.insert(listed.end(), entries.begin(), entries.end());
        }
        Strings found;
        for (const SoakCard& card : cards) {
            const std::string key = std::to_string(card.Id);
            const bool out =
                card.List == CardList::Spare
                    ? !Value("SELECT employeeid FROM employeecard WHERE employeecardid = " + key).empty()
                    : Value("SELECT COUNT(*) FROM timerguest WHERE enddatetime IS NULL AND employeecardid = " + key) !=
                          "0";
            for (std::size_t p = 0; p < hosts.size(); ++p) {
                if (doors.Admits(hosts[p], card.Code) == out ||
                    std::any_of(listed.begin(), listed.end(), [&](const PendingDelivery& entry) {
                        return entry.Card.CardId == card.Id && entry.Card.List == card.List &&
                               entry.PointId == pointIds[p];
                    })) {
                    continue;
                }
                found.push_back(card.Name + " at " + hosts[p] + (out ? ": not admitted" : ": still admitted"));
            }
        }
        return found;
    };

    std::vector<DeskRun> runs(Desks);
    const auto halfway = std::chrono::steady_clock::now() + Half;
    const auto deadline = halfway + Half;
    // A second open visit would be closed again by the next end of a visit on its card: it is watched
    // for while the desks work, by plain reads that take no lock a desk could wait for.
    Strings doubleVisits;
    std::jthread watcher([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            {
                const std::lock_guard lock(admin);
                for (const auto& row : Rows("SELECT employeecardid FROM timerguest WHERE enddatetime IS NULL AND "
                                            "employeecardid IS NOT NULL GROUP BY employeecardid HAVING COUNT(*) > 1")) {
                    doubleVisits.push_back(row[0].value_or(""));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Halfway the desks stop. While the deaf door loses every frame, desk 0 gives out a guest card, which
    // the installation then retires (deletes its tickets; from then on no desk acts on it), and the second
    // account gives out another, listed in its own list only until its program starts again.
    std::latch halfDone(Desks);
    std::latch firstOwed(1);
    std::latch owed(1);
    std::latch resumed(1);
    int retired = 0;
    Strings midway;
    Strings merged;
    // Once every desk is done, the locks are read on the server while the desks are still connected: a
    // lock left held would be gone with its desk's connection.
    std::latch done(Desks);
    std::latch looked(1);
    Strings heldLocks;
    {
        std::vector<std::jthread> threads;
        for (int d = 0; d < Desks; ++d) {
            threads.emplace_back([&, d] {
                DeskRun& run = runs[static_cast<std::size_t>(d)];
                std::optional<SoakDesk> connected;
                try {
                    connected.emplace(Db, doors, static_cast<unsigned>(5678 + d), storeOf(d));
                } catch (const std::exception& failure) {
                    run.Failures.push_back(std::string("connect: ") + failure.what());
                }
                std::mt19937 random(static_cast<unsigned>(1234 + d));
                const auto work = [&](std::chrono::steady_clock::time_point until) {
                    if (!connected) {
                        return;
                    }
                    SoakDesk& desk = *connected;
                    while (std::chrono::steady_clock::now() < until) {
                        if (random() % 4 == 0) {
                            desk.Probe.Look();
                            desk.Pending->Refresh();
                            ++run.Looks;
                            continue;
                        }
                        if (random() % 6 == 0) {
                            const int sent = desk.Doors->Sent;
                            const int answered = desk.Doors->Answered;
                            try {
                                desk.Resend->ResendButtonClick();
                            } catch (const std::exception& failure) {
                                run.Failures.push_back(std::string("resend: ") + failure.what());
                            }
                            ++run.Resends;
                            run.ResentFrames += desk.Doors->Sent - sent;
                            run.ResentAnswered += desk.Doors->Answered - answered;
                            continue;
                        }
                        const SoakCard* card = nullptr;
                        do {
                            card = &cards[random() % cards.size()];
                        } while (card->Id == retired);
                        const std::size_t told = desk.Porter.Messages().size();
                        std::string what = "select";
                        bool asListed = false;
                        try {
                            SelectCard(desk.Dm, card->List, card->Id);
                            const bool shownOut = !ShownHolder(desk.Dm, card->List).empty();
                            // Mostly what the list suggests, sometimes the other action.
                            const bool handOut = (random() % 5 == 0) ? shownOut : !shownOut;
                            asListed = handOut != shownOut;
                            what = Act(desk, card->List, handOut);
                        } catch (const std::exception& failure) {
                            run.Failures.push_back(what + ": " + failure.what());
                        }
                        const Strings all = desk.Porter.Messages();
                        run.Told.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(told), all.end());
                        run.AsListed.push_back(asListed);
                    }
                };
                if (connected) {
                    SoakDesk& desk = *connected;
                    desk.Porter.EmployeeDialog = [&] {
                        EmployeeSearch search(desk.Dm);
                        search.FindButtonClick({"", "", "", ""});
                        for (int attempt = 0; attempt < 4 && !desk.Dm.EmployeeZQ.IsEmpty(); ++attempt) {
                            desk.Dm.EmployeeZQ.MoveTo(static_cast<int>(random() % desk.Dm.EmployeeZQ.RecordCount()));
                            if (search.OkButtonClick() != EmployeeChoice::EmployeeTaken) {
                                return;
                            }
                            desk.Porter.ShowMessage(std::string(EmployeeTakenText));
                        }
                    };
                    desk.Porter.GuestDialog = [&] {
                        GuestRegistration(desk.Dm, desk.Clock)
                            .OkButtonClick({"Gost", "Desk" + std::to_string(d), "", "A1", ""});
                    };
                }
                work(halfway);
                halfDone.arrive_and_wait();
                if (d == 0 || d == SecondAccount) {
                    if (d == SecondAccount) {
                        firstOwed.wait();
                    }
                    if (connected) {
                        try {
                            const int card = GiveOutPastDeafDoor(*connected, doors, deafHost, cards, retired);
                            if (d == 0) {
                                retired = card;
                            }
                        } catch (const std::exception& failure) {
                            run.Failures.push_back(std::string("deaf door: ") + failure.what());
                        }
                    }
                    (d == 0 ? firstOwed : owed).count_down();
                }
                resumed.wait();
                if (d == SecondAccount && connected) {
                    connected->UseStore(machine);
                }
                work(deadline);
                if (connected) {
                    EXPECT_FALSE(connected->Dm.CardLock.Held());
                    run.Frames = connected->Doors->Sent;
                }
                done.count_down();
                looked.wait();
            });
        }
        owed.wait();
        {
            const std::lock_guard lock(admin);
            midway = unlisted({&machine, &otherMachine, &account});
            // The second account's program starts again: its own list joins the machine's, once, and is
            // put aside.
            machine.Apply(AccountListJoining(machine.Load(), account.Take()));
            merged = unlisted({&machine, &otherMachine});
            if (retired != 0) {
                const auto card =
                    std::find_if(cards.begin(), cards.end(), [&](const SoakCard& c) { return c.Id == retired; });
                EXPECT_FALSE(doors.Admits(deafHost, card->Code)) << "the deaf door took the card";
                Db.Exec("DELETE FROM timeraccessticket WHERE employeecardid = " + std::to_string(retired));
            }
        }
        resumed.count_down();
        done.wait();
        // The admin connection is the watcher's until it has stopped.
        watcher.request_stop();
        watcher.join();
        for (const SoakCard& card : cards) {
            if (const std::string holder =
                    Value("SELECT IS_USED_LOCK('" + data::CardLockName(Db.Name(), card.Id) + "')");
                !holder.empty()) {
                heldLocks.push_back("card " + std::to_string(card.Id) + " by " + holder);
            }
        }
        for (const int employee : employees) {
            if (const std::string holder =
                    Value("SELECT IS_USED_LOCK('" + data::EmployeeLockName(Db.Name(), employee) + "')");
                !holder.empty()) {
                heldLocks.push_back("employee " + std::to_string(employee) + " by " + holder);
            }
        }
        looked.count_down();
    }
    EXPECT_TRUE(heldLocks.empty()) << ::testing::PrintToString(heldLocks);

    EXPECT_TRUE(doubleVisits.empty()) << "cards with two open visits: " << ::testing::PrintToString(doubleVisits);

    const Strings endings = {S(CardAddedText), S(CardRemovedText), S(CardAlreadyLentText), S(CardNotLentText),
                             S(CardChangedElsewhereText)};
    int actions = 0;
    int refused = 0;
    int frames = 0;
    int resends = 0;
    int resentFrames = 0;
    int resentAnswered = 0;
    for (const DeskRun& run : runs) {
        EXPECT_TRUE(run.Failures.empty()) << ::testing::PrintToString(run.Failures);
        frames += run.Frames;
        resends += run.Resends;
        resentFrames += run.ResentFrames;
        resentAnswered += run.ResentAnswered;
        for (std::size_t a = 0; a < run.Told.size(); ++a) {
            const Strings& told = run.Told[a];
            ++actions;
            ASSERT_FALSE(told.empty()) << "an action that ended without a word";
            for (std::size_t i = 0; i + 1 < told.size(); ++i) {
                EXPECT_EQ(told[i], S(EmployeeTakenText));
            }
            EXPECT_NE(std::find(endings.begin(), endings.end(), told.back()), endings.end()) << told.back();
            // An action against its own list is refused by its own checks, with no other desk involved.
            if (run.AsListed[a]) {
                refused += told.back() != S(CardAddedText) && told.back() != S(CardRemovedText) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(actions, 40) << "the desks hardly acted";
    EXPECT_GT(refused, 0) << "no desk ever acted on a list another desk had made untrue";
    EXPECT_GT(frames, 0);
    EXPECT_EQ(doors.FramesTo(closedHost), 0) << "a frame to a door without all-access";
    EXPECT_GT(resends, 0);
    EXPECT_GT(resentFrames, 0) << "the re-sends never had a door to send to";
    EXPECT_GT(resentAnswered, 0) << "no re-send ever put a door back in step";

    // No door owes a card that nobody lists: halfway, with the second account's own list and once it has
    // joined the machine's, and at the end.
    EXPECT_TRUE(midway.empty()) << ::testing::PrintToString(midway);
    EXPECT_TRUE(merged.empty()) << "lost with the account's own list: " << ::testing::PrintToString(merged);
    EXPECT_TRUE(unlisted({&machine, &otherMachine}).empty())
        << ::testing::PrintToString(unlisted({&machine, &otherMachine}));
    // The retired card has no ticket left for the deaf door, which still owes it: the re-sends keep it
    // listed, marked.
    ASSERT_NE(retired, 0);
    const std::vector<PendingDelivery> kept = machine.Load();
    const auto retiredEntry = std::find_if(kept.begin(), kept.end(), [&](const PendingDelivery& entry) {
        return entry.Card.CardId == retired && entry.PointId == pointIds[2];
    });
    ASSERT_TRUE(retiredEntry != kept.end()) << "the retired card's door was dropped from the list";
    EXPECT_EQ(retiredEntry->State, device::DeliveryState::TicketGone);

    EXPECT_EQ(Rows("SELECT employeecardid FROM timerguest WHERE enddatetime IS NULL GROUP BY employeecardid "
                   "HAVING COUNT(*) > 1"),
              std::vector<selvo::test::Row>{});
    EXPECT_EQ(Rows("SELECT card, before_id, after_id FROM holder_log WHERE before_id IS NOT NULL AND after_id IS NOT "
                   "NULL AND before_id <> after_id"),
              std::vector<selvo::test::Row>{})
        << "a lending replaced another without a return";
    EXPECT_EQ(Rows("SELECT employeeid FROM employeecard WHERE employeeid IS NOT NULL GROUP BY employeeid "
                   "HAVING COUNT(*) > 1"),
              std::vector<selvo::test::Row>{})
        << "an employee holds two cards";
}

} // namespace
} // namespace selvo::workflows::test
