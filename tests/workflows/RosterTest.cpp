// The roster of who is on site, read against the test server: which visits and spare cards it lists,
// in which order, and that reading it writes nothing and leaves the lists alone.
#include "Roster.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WorkflowTestSupport.h"

namespace selvo::workflows::test {
namespace {

using ::testing::TestWithParam;
using ::testing::ValuesIn;

// Every letter of the language beyond ASCII, small and capital, in Windows-1250:
// c caron, c acute, s caron, z caron, d stroke.
constexpr const char* Letters = "\xE8\xE6\x9A\x9E\xF0\xC8\xC6\x8A\x8E\xD0";

constexpr const char* Cards =
    "INSERT INTO employeecard (employeecardid, employeeid, cardcode, name, active, comment) VALUES "
    "(1, NULL, 1001, 'G-02', 'Y', 'GOST'), (2, NULL, 1002, 'G-01', 'Y', 'GOST 3'),"
    "(3, NULL, 1003, 'R-02', 'Y', 'REZERVNA'), (4, NULL, 1004, 'R-01', 'Y', 'REZERVNA kartica'),"
    "(5, NULL, 1005, 'K-01', 'Y', 'RADNIK');";

struct RosterCase
{
    const char* Name;
    std::string Setup; // statements after Cards
    std::vector<RosterGuest> Guests;
    std::vector<RosterEmployee> Employees;
};

data::DateTime At(int day, int hour, int minute)
{
    return {2026, 3, day, hour, minute, 0};
}

const std::vector<RosterCase>& Cases()
{
    static const std::vector<RosterCase> cases = {
        {"EmptySite", "", {}, {}},
        {"TwoOpenVisitsOnOneCardByStartThenTheOtherCard",
         "INSERT INTO timerguest (timerguestid, firstname, lastname, regcode, startdatetime, description, "
         "employeecardid) VALUES (1, 'Ana', 'Kasni', 'LK2', '2026-03-05 11:30:00', 'Drugi', 2),"
         "(2, 'Ivo', 'Rani', NULL, '2026-03-05 09:15:00', 'Prvi\r\nvi\x9A"
         "e redova', 2),"
         "(3, 'Eva', 'Sama', 'LK3', '2026-03-04 08:00:00', NULL, 1)",
         {{"G-01", "Rani Ivo", "", At(5, 9, 15), "Prvi"},
          {"G-01", "Kasni Ana", "LK2", At(5, 11, 30), "Drugi"},
          {"G-02", "Sama Eva", "LK3", At(4, 8, 0), ""}},
         {}},
        {"EndedVisitsAreGone",
         // As the desk ends a visit (the card let go), and as another program might (the card kept).
         "INSERT INTO timerguest (firstname, lastname, startdatetime, enddatetime, employeecardid) VALUES "
         "('Bio', 'Otisao', '2026-03-05 08:00:00', '2026-03-05 09:00:00', NULL),"
         "('Bio', 'Zadrzao', '2026-03-05 08:00:00', '2026-03-05 09:00:00', 1),"
         "('Jos', 'Tu', NULL, NULL, 1)",
         {{"G-02", "Tu Jos", "", std::nullopt, ""}},
         {}},
        {"LentSpareCardsOnlyByCard",
         "INSERT INTO employee (employeeid, lastname, firstname, active) VALUES (7, 'Vlasnik', 'Ema', 'Y'),"
         "(8, 'Drugi', 'Pera', 'Y'), (9, 'Svoja', 'Kartica', 'Y');"
         "UPDATE employeecard SET employeeid = 7 WHERE employeecardid = 3;"
         "UPDATE employeecard SET employeeid = 8 WHERE employeecardid = 4;"
         "UPDATE employeecard SET employeeid = 9 WHERE employeecardid = 5;"
         // A spare card naming an employee who no longer exists counts as free, as in the list.
         "INSERT INTO employeecard (employeecardid, employeeid, cardcode, name, active, comment) VALUES "
         "(6, 99, 1006, 'R-00', 'Y', 'REZERVNA'), (7, NULL, 1007, 'R-03', 'Y', 'REZERVNA')",
         {},
         {{"R-01", "Drugi Pera"}, {"R-02", "Vlasnik Ema"}}},
        {"OpenVisitOnACardThatIsNoGuestCardIsNotListed",
         "INSERT INTO timerguest (firstname, lastname, startdatetime, employeecardid) VALUES "
         "('Na', 'Rezervnoj', '2026-03-05 08:00:00', 3), ('Na', 'Radnickoj', '2026-03-05 08:00:00', 5)",
         {},
         {}},
        {"EveryLetterOfTheLanguageComesBackAsStored",
         std::string("INSERT INTO employee (employeeid, lastname, firstname, active) VALUES (7, 'Z") + Letters +
             "', '" + Letters +
             "', 'Y');UPDATE employeecard SET employeeid = 7 WHERE employeecardid = 3;"
             "INSERT INTO timerguest (firstname, lastname, regcode, startdatetime, description, employeecardid) "
             "VALUES ('" +
             Letters + "', 'G" + Letters + "', '" + Letters + "', '2026-03-05 10:00:00', '" + Letters + "', 2)",
         {{"G-01", std::string("G") + Letters + " " + Letters, Letters, At(5, 10, 0), Letters}},
         {{"R-02", std::string("Z") + Letters + " " + Letters}}},
    };
    return cases;
}

class RosterTest : public TestWithParam<RosterCase>, public Desk
{
};

TEST_P(RosterTest, ListsOpenVisitsAndLentSpareCardsAsTheListsClassifyThem)
{
    Db.Exec(std::string(Cards) + GetParam().Setup);
    const Roster roster = ReadRoster(Dm, TestClock);
    EXPECT_EQ(roster.ReadAt, TestClock.Time);
    EXPECT_EQ(roster.Guests, GetParam().Guests);
    EXPECT_EQ(roster.Employees, GetParam().Employees);
}

INSTANTIATE_TEST_SUITE_P(Cases, RosterTest, ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RosterCase>& tested) { return tested.param.Name; });

class RosterReadingTest : public ::testing::Test, public Desk
{
};

// The grids keep the rows they showed: the roster is read anew, only with SELECTs (and the table
// descriptions those need), and the lists' queries and current rows are left as they were.
TEST_F(RosterReadingTest, ReadsFreshWithSelectsOnlyAndLeavesTheListsAlone)
{
    Db.Exec(std::string(Cards) + "INSERT INTO timerguest (firstname, lastname, startdatetime, employeecardid) "
                                 "VALUES ('Prvi', 'Gost', '2026-03-05 08:00:00', 1)");
    OpenLists();
    Dm.GuestCardZQ.MoveTo(1);
    // Behind the lists' back: a visit starts that the grid does not show yet.
    Db.Exec("INSERT INTO timerguest (firstname, lastname, startdatetime, employeecardid) VALUES "
            "('Drugi', 'Gost', '2026-03-05 09:00:00', 2)");
    Mark();

    const Roster roster = ReadRoster(Dm, TestClock);

    ASSERT_EQ(roster.Guests.size(), 2U);
    EXPECT_EQ(roster.Guests[0].Name, "Gost Drugi");
    EXPECT_EQ(Dm.GuestCardZQ.RecNo(), 1);
    EXPECT_EQ(Dm.GuestCardZQ.RecordCount(), 2);
    EXPECT_EQ(Dm.GuestCardZQename.AsString(), "Gost Prvi");
    const std::vector<std::string> sent = StatementsSinceMark();
    for (const std::string& statement : sent) {
        EXPECT_TRUE(statement.starts_with("SELECT ") || statement.starts_with("SHOW ")) << statement;
    }
    EXPECT_EQ(StartingWith(sent, "SELECT ec.name"),
              (std::vector<std::string>{std::string(RosterGuestsSql), std::string(RosterEmployeesSql)}));
}

TEST(RosterFirstLine, EndsAtTheFirstLineBreakOfEitherKind)
{
    EXPECT_EQ(FirstLine("jedan\r\ndva"), "jedan");
    EXPECT_EQ(FirstLine("jedan\ndva"), "jedan");
    EXPECT_EQ(FirstLine("jedan\rdva"), "jedan");
    EXPECT_EQ(FirstLine("\ndva"), "");
    EXPECT_EQ(FirstLine("samo jedan"), "samo jedan");
}

} // namespace
} // namespace selvo::workflows::test
