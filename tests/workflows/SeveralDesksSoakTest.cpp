// Several desks, each on a thread and a connection of its own, act at random on a few shared cards for a
// bounded time, now and then sending again what the doors did not confirm. Desks on one machine would
// share the doors' ports, so the doors are a recording stand-in that never answers; what must hold is the
// database's: no card ever gets a second open visit, no lending replaces another without a return, no
// employee holds two cards, every action either completes or is refused with one of the system's texts,
// and once the desks are done no lock of theirs is held while they are still connected.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <thread>
#include <utility>

#include "CardState.h"
#include "DeliveryResend.h"
#include "EmployeeSearch.h"
#include "GuestRegistration.h"
#include "ListWatch.h"
#include "PendingDeliveries.h"
#include "UdpEndpoint.h"
#include "WorkflowTestSupport.h"
#include "WorkflowTexts.h"

namespace selvo::workflows::test {
namespace {

using Strings = std::vector<std::string>;

// The doors: every frame counted, none answered.
class RecordingDoors final : public device::UdpEndpoint
{
public:
    explicit RecordingDoors(std::atomic<int>& frames) : m_frames(frames) {}
    void SetDefaultPort(std::int32_t) override {}
    void SetOnUDPRead(DatagramHandler) override {}
    void SetBroadcastEnabled(bool) override {}
    void Open() override { m_open = true; }
    bool IsOpen() const override { return m_open; }
    void Send(const std::string&, std::int32_t, std::span<const std::uint8_t>) override { ++m_frames; }
    void Close() override { m_open = false; }

private:
    std::atomic<int>& m_frames;
    bool m_open = false;
};

class NoPause final : public device::Sleeper
{
public:
    void Sleep(std::chrono::milliseconds) override {}
};

// A desk's outstanding list, kept in memory.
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

// One gate: its own data module and connection, porter, doors, actions and look for changes.
struct SoakDesk
{
    SoakDesk(const selvo::test::TestDatabase& db, std::atomic<int>& frames)
        : Link(Porter, Replies, Pauses, std::make_unique<RecordingDoors>(frames))
    {
        db.Configure(Dm.ZConnection);
        Dm.ZConnection.Connect();
        Dm.SpareCardZQ.SetSQL(std::string(data::SpareCardListSql));
        Dm.GuestCardZQ.SetSQL(std::string(data::GuestCardListSql));
        OpenCardLists(Dm);
        Actions.SetPendingDeliveries(&Pending);
    }

    data::TTavrinReserveGuestDM Dm;
    ScriptedOperator Porter{Dm};
    FakeClock Clock;
    NoPause Pauses;
    RecordingReplyBox Replies;
    device::DeviceLink Link;
    CardActions Actions{Dm, Link, Porter, Clock};
    ListWatch Watch{Dm, Clock};
    MemoryStore Store;
    PendingDeliveries Pending{Store};
    DeliveryResend Resend{Dm, Link, Porter, Pending};
};

// What one desk did: per action the texts the porter was told and whether the action was the one its
// list suggested; failures that left an action.
struct DeskRun
{
    std::vector<Strings> Told;
    std::vector<bool> AsListed;
    Strings Failures;
    int Looks = 0;
    int Resends = 0;
};

class SeveralDesksSoakTest : public ::testing::Test, public Desk
{
};

TEST_F(SeveralDesksSoakTest, DesksActingAtRandomOnSharedCardsKeepTheDatabaseSound)
{
    constexpr int Desks = 4;
    constexpr auto Duration = std::chrono::seconds(8);
    std::vector<int> employees;
    for (const char* name : {"Petrovic", "Jovanovic", "Ilic", "Markovic", "Nikolic", "Lazic"}) {
        employees.push_back(AddEmployee(name, "Ana"));
    }
    std::vector<std::pair<CardList, int>> cards;
    for (const char* name : {"R1", "R2", "R3"}) {
        cards.emplace_back(CardList::Spare, AddCard(name, 1000 + static_cast<int>(cards.size()), "REZERVA"));
    }
    for (const char* name : {"G1", "G2", "G3"}) {
        cards.emplace_back(CardList::Guest, AddCard(name, 2000 + static_cast<int>(cards.size()), "GOST"));
    }
    AddPoint("198.18.0.2", 4001, true);
    // Every change of a card's holder.
    Db.Exec("CREATE TABLE holder_log (card INT, before_id INT, after_id INT)");
    Db.Exec("CREATE TRIGGER holder_log BEFORE UPDATE ON employeecard FOR EACH ROW "
            "INSERT INTO holder_log VALUES (OLD.employeecardid, OLD.employeeid, NEW.employeeid)");

    std::atomic<int> frames{0};
    std::vector<DeskRun> runs(Desks);
    const auto deadline = std::chrono::steady_clock::now() + Duration;
    // A second open visit would be closed again by the next end of a visit on its card: it is watched
    // for while the desks work, by plain reads that take no lock a desk could wait for.
    Strings doubleVisits;
    std::jthread watcher([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            for (const auto& row : Rows("SELECT employeecardid FROM timerguest WHERE enddatetime IS NULL AND "
                                        "employeecardid IS NOT NULL GROUP BY employeecardid HAVING COUNT(*) > 1")) {
                doubleVisits.push_back(row[0].value_or(""));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Once every desk is done, the locks are read on the server while the desks are still connected: a
    // lock left held would be gone with its desk's connection.
    std::latch done(Desks);
    std::latch looked(1);
    Strings heldLocks;
    {
        std::vector<std::jthread> threads;
        for (int d = 0; d < Desks; ++d) {
            threads.emplace_back([&, d] {
                std::optional<SoakDesk> connected;
                try {
                    connected.emplace(Db, frames);
                } catch (const std::exception& failure) {
                    runs[static_cast<std::size_t>(d)].Failures.push_back(std::string("connect: ") + failure.what());
                    done.count_down();
                    return;
                }
                SoakDesk& desk = *connected;
                DeskRun& run = runs[static_cast<std::size_t>(d)];
                std::mt19937 random(static_cast<unsigned>(1234 + d));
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
                while (std::chrono::steady_clock::now() < deadline) {
                    if (random() % 4 == 0) {
                        desk.Watch.Look();
                        ++run.Looks;
                        continue;
                    }
                    if (random() % 6 == 0) {
                        try {
                            desk.Resend.ResendButtonClick();
                        } catch (const std::exception& failure) {
                            run.Failures.push_back(std::string("resend: ") + failure.what());
                        }
                        ++run.Resends;
                        continue;
                    }
                    const auto& [list, card] = cards[random() % cards.size()];
                    const std::size_t told = desk.Porter.Messages().size();
                    std::string what = "select";
                    bool asListed = false;
                    try {
                        SelectCard(desk.Dm, list, card);
                        const bool shownOut =
                            !(list == CardList::Spare ? desk.Dm.SpareCardZQename : desk.Dm.GuestCardZQename)
                                 .AsString()
                                 .empty();
                        // Mostly what the list suggests, sometimes the other action.
                        const bool handOut = (random() % 5 == 0) ? shownOut : !shownOut;
                        asListed = handOut != shownOut;
                        what = std::string(list == CardList::Spare ? (handOut ? "lend" : "return")
                                                                   : (handOut ? "start" : "end"));
                        if (list == CardList::Spare) {
                            handOut ? desk.Actions.ConnectButtonClick() : desk.Actions.RemoveButtonClick();
                        } else {
                            handOut ? desk.Actions.StartButtonClick() : desk.Actions.StopButtonClick();
                        }
                    } catch (const std::exception& failure) {
                        run.Failures.push_back(what + ": " + failure.what());
                    }
                    const Strings all = desk.Porter.Messages();
                    run.Told.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(told), all.end());
                    run.AsListed.push_back(asListed);
                }
                EXPECT_FALSE(desk.Dm.CardLock.Held());
                done.count_down();
                looked.wait();
            });
        }
        done.wait();
        // The admin connection is the watcher's until it has stopped.
        watcher.request_stop();
        watcher.join();
        for (const auto& [list, card] : cards) {
            if (const std::string holder = Value("SELECT IS_USED_LOCK('" + data::CardLockName(Db.Name(), card) + "')");
                !holder.empty()) {
                heldLocks.push_back("card " + std::to_string(card) + " by " + holder);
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
    int resends = 0;
    for (const DeskRun& run : runs) {
        EXPECT_TRUE(run.Failures.empty()) << ::testing::PrintToString(run.Failures);
        resends += run.Resends;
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
    EXPECT_GT(frames.load(), 0);
    EXPECT_GT(resends, 0);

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
