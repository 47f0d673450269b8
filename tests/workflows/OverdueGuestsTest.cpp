// Guest cards out longer than the site's hours: counted on the server's clock from a start in the site's
// local time, read with each reading of the guest list by one statement beside it, and by the lists' look
// on its own thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ChangeProbe.h"
#include "OpenVisits.h"
#include "OverdueGuests.h"
#include "Roster.h"
#include "WorkflowTestSupport.h"

namespace selvo::workflows::test {
namespace {

// The process's time zone set for a test's length.
class ScopedTimeZone final
{
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old) {
            setenv("TZ", m_old->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_old;
};

data::OpenVisit Visit(const std::string& card, data::DateTime start)
{
    return {card == "GOST-07" ? "7" : card == "GOST-02" ? "2" : "9", card, "Petrovi\xe6 Marko", "LK1", start};
}

// A site in Belgrade (CET, and CEST from the last Sunday of March to the last Sunday of October). The
// server's clock is UTC; the start is the desk's local time.
TEST(OverdueRule, HoursOutAreTheRealHoursOnBothSidesOfTheLimitAndAcrossADaylightSavingChange)
{
    const ScopedTimeZone belgrade("Europe/Belgrade");
    struct Case
    {
        const char* What;
        data::DateTime Start;
        data::DateTime ServerUtc;
        std::int64_t Seconds;
        bool Overdue;
    };
    const Case cases[] = {
        // 02:08:09 CET is 01:08:09 UTC.
        {"11:59 out", {2026, 3, 5, 2, 8, 9}, {2026, 3, 5, 13, 7, 9}, 11 * 3600 + 59 * 60, false},
        {"12:00 out", {2026, 3, 5, 2, 8, 9}, {2026, 3, 5, 13, 8, 9}, 12 * 3600, true},
        // 20:00 CET (19:00 UTC) to 08:00 CEST (06:00 UTC): twelve hours on the wall, eleven out.
        {"night the clocks go forward", {2026, 3, 28, 20, 0, 0}, {2026, 3, 29, 6, 0, 0}, 11 * 3600, false},
        // 21:00 CEST (19:00 UTC) to 08:00 CET (07:00 UTC): eleven hours on the wall, twelve out.
        {"night the clocks go back", {2026, 10, 24, 21, 0, 0}, {2026, 10, 25, 7, 0, 0}, 12 * 3600, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SecondsOut(c.Start, c.ServerUtc), c.Seconds) << c.What;
        const data::OpenVisits visits{{Visit("GOST-07", c.Start)}, c.ServerUtc};
        const std::vector<OverdueGuest> overdue = OverdueOf(visits, 12);
        EXPECT_EQ(overdue.size(), c.Overdue ? 1U : 0U) << c.What;
        EXPECT_TRUE(OverdueOf(visits, 0).empty()) << c.What << ": 0 turns the rule off";
    }
}

TEST(OverdueRule, TheLineCountsEachCardOnceAndNamesTheOldest)
{
    const ScopedTimeZone utc("UTC");
    const data::DateTime now{2026, 3, 6, 13, 0, 0};
    const data::OpenVisits visits{{Visit("GOST-07", {2026, 3, 5, 10, 0, 0}), Visit("GOST-02", {2026, 3, 5, 20, 0, 0}),
                                   Visit("GOST-02", {2026, 3, 5, 22, 30, 0}), Visit("GOST-09", {2026, 3, 6, 12, 0, 0})},
                                  now};
    const std::vector<OverdueGuest> overdue = OverdueOf(visits, 12);
    ASSERT_EQ(overdue.size(), 3U);
    EXPECT_EQ(overdue[0].Hours, 27);
    EXPECT_EQ(OverdueLine(overdue), "Nevra\xe6"
                                    "ene kartice: 2 (najstarija GOST-07, 27 h)");
    EXPECT_EQ(OverdueLine({}), "");
}

// The desk's local time of the server's clock less `back` seconds, as a desk would have stamped a start.
std::string LocalStartBefore(Desk& desk, long back)
{
    const data::DateTime utc = *data::DateTime::Parse(desk.Value("SELECT UTC_TIMESTAMP()"));
    const auto start = static_cast<std::time_t>(utc.UtcSeconds() - back);
    std::tm local{};
    localtime_r(&start, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

class OverdueWatchTest : public ::testing::Test, public Desk
{
public:
    OverdueWatchTest()
    {
        Late = AddCard("GOST-07", 7000007, "GOST");
        Early = AddCard("GOST-02", 7000002, "GOST");
        AddCard("GOST-03", 7000003, "GOST");
        StartVisit(Late, "Petrovi\xe6", "Marko", 12 * 3600);
        StartVisit(Early, "Jovi\xe6", "Ana", 11 * 3600 + 59 * 60);
        OpenLists();
    }
    void StartVisit(int card, const std::string& last, const std::string& first, long out)
    {
        Db.Exec("INSERT INTO timerguest (firstname, lastname, regcode, startdatetime, employeecardid) VALUES ('" +
                first + "', '" + last + "', 'LK" + std::to_string(card) + "', '" + LocalStartBefore(*this, out) +
                "', " + std::to_string(card) + ")");
    }
    int Late = 0;
    int Early = 0;
};

// Each reading of the guest list is followed by the one statement of the visits, and the card out twelve
// hours is overdue while the one out 11:59 is not; with the hours at 0 nothing more is sent.
TEST_F(OverdueWatchTest, EachReadingOfTheGuestListReadsTheVisitsWithOneStatement)
{
    OverdueWatch watch(Dm, 12);
    int changed = 0;
    watch.Changed = [&changed] { ++changed; };
    Mark();
    Dm.GuestCardZQ.Refresh();
    EXPECT_EQ(StatementsSinceMark(),
              (std::vector<std::string>{std::string(data::GuestCardListSql), std::string(data::OpenVisitsSql)}));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(watch.HoursOf(std::to_string(Late)), 12);
    EXPECT_EQ(watch.HoursOf(std::to_string(Early)), std::nullopt);
    ASSERT_EQ(watch.Overdue().size(), 1U);
    EXPECT_EQ(watch.Overdue()[0].Visit.Guest, "Petrovi\xe6 Marko");
    EXPECT_EQ(watch.Overdue()[0].Visit.RegCode, "LK" + std::to_string(Late));
    EXPECT_EQ(watch.Line(), "Nevra\xe6"
                            "ene kartice: 1 (najstarija GOST-07, 12 h)");

    // Ended elsewhere: the next reading no longer has it.
    Db.Exec("UPDATE timerguest SET enddatetime = NOW() WHERE employeecardid = " + std::to_string(Late));
    Dm.GuestCardZQ.Refresh();
    EXPECT_TRUE(watch.Overdue().empty());
    EXPECT_EQ(watch.Line(), "");
}

// On an idle desk nothing is read again, yet the card out 11:59 passes the limit a minute later: the
// hours are counted again for the time since the reading, without a statement.
TEST_F(OverdueWatchTest, ACardPassesTheLimitWhileTheListsAreNotReadAgain)
{
    OverdueWatch watch(Dm, 12);
    int changed = 0;
    watch.Changed = [&changed] { ++changed; };
    Dm.GuestCardZQ.Refresh();
    ASSERT_EQ(watch.Overdue().size(), 1U);
    Mark();
    watch.Tick(std::chrono::steady_clock::now());
    EXPECT_EQ(changed, 1) << "nothing changed yet";
    watch.Tick(std::chrono::steady_clock::now() + std::chrono::minutes(2));
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(watch.HoursOf(std::to_string(Early)), 12);
    EXPECT_EQ(watch.HoursOf(std::to_string(Late)), 12);
    EXPECT_EQ(watch.Line(), "Nevra\xe6"
                            "ene kartice: 2 (najstarija GOST-07, 12 h)");
    EXPECT_TRUE(StatementsSinceMark().empty());
}

TEST_F(OverdueWatchTest, HoursAtZeroSendNothingMore)
{
    const OverdueWatch watch(Dm, 0);
    Mark();
    Dm.GuestCardZQ.Refresh();
    EXPECT_EQ(StatementsSinceMark(), (std::vector<std::string>{std::string(data::GuestCardListSql)}));
    EXPECT_TRUE(watch.Overdue().empty());
}

// The lists' look reads the visits on its own thread beside the lists; the desk's connection sends nothing.
TEST_F(OverdueWatchTest, TheListsLookReadsTheVisitsBesideTheLists)
{
    OverdueWatch watch(Dm, 12);
    ChangeProbe probe(Dm, TestClock);
    probe.ReadVisitsFor(watch);
    StartVisit(AddCard("GOST-11", 7000011, "GOST"), "Novi", "Gost", 30 * 3600);
    Mark();
    EXPECT_EQ(probe.Look(), ChangeProbe::Outcome::Reread);
    EXPECT_TRUE(StatementsSinceMark().empty());
    ASSERT_EQ(watch.Overdue().size(), 2U);
    EXPECT_EQ(watch.Overdue()[0].Visit.Card, "GOST-11");
    EXPECT_EQ(watch.Overdue()[0].Hours, 30);
    EXPECT_EQ(watch.Line(), "Nevra\xe6"
                            "ene kartice: 2 (najstarija GOST-11, 30 h)");
}

// The roster marks the guest out twelve hours with them, not the one out 11:59; without the hours it reads
// no visits and marks no one.
TEST_F(OverdueWatchTest, TheRosterMarksTheGuestsOutTooLong)
{
    Mark();
    const Roster roster = ReadRoster(Dm, TestClock, 12);
    ASSERT_EQ(roster.Guests.size(), 2U);
    EXPECT_EQ(roster.Guests[0].Card, "GOST-02");
    EXPECT_EQ(roster.Guests[0].HoursOut, std::nullopt);
    EXPECT_EQ(roster.Guests[1].Card, "GOST-07");
    EXPECT_EQ(roster.Guests[1].HoursOut, 12);
    EXPECT_EQ(OverdueCount(roster.Guests), 1U);
    const std::vector<std::string> sent = StatementsSinceMark();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string(data::OpenVisitsSql)), 1);

    Mark();
    const Roster unmarked = ReadRoster(Dm, TestClock);
    EXPECT_EQ(OverdueCount(unmarked.Guests), 0U);
    const std::vector<std::string> plain = StatementsSinceMark();
    EXPECT_EQ(std::count(plain.begin(), plain.end(), std::string(data::OpenVisitsSql)), 0);
}

} // namespace
} // namespace selvo::workflows::test
