// The guest registration dialog's logic against the test server: the checks, the written visit row.
#include "GuestRegistration.h"

#include <gtest/gtest.h>

#include "WorkflowTestSupport.h"
#include "WorkflowTexts.h"

namespace selvo::workflows::test {
namespace {

// Each test starts with a guest card selected and a new, unposted row appended to GuestZQ.
class GuestRegistrationTest : public ::testing::Test, public Desk
{
protected:
    void SetUp() override
    {
        m_card = AddCard("G1", 700, "GOST");
        OpenLists();
        Select(CardList::Guest, m_card);
        Dm.GuestZQ.Open();
        Dm.GuestZQ.Append();
    }

    // Key of the selected guest card, so tests can check that the written visit is bound to it.
    int m_card = 0;
};

struct CheckCase
{
    const char* Name;
    GuestEntry Entry;
    bool Accepted;
};

// Acceptance needs both names and at least one of the two numbers. A single blank counts as filled
// because nothing is trimmed, and the description plays no part.
const CheckCase CheckCases[] = {
    {"AllFilledIn", {"Petrovic", "Ana", "0101990", "AB123", "opis"}, true},
    {"IdentityCardAloneIsEnough", {"Petrovic", "Ana", "", "AB123", ""}, true},
    {"PersonalNumberAloneIsEnough", {"Petrovic", "Ana", "0101990", "", ""}, true},
    {"BlanksCountAsFilledIn", {" ", " ", " ", "", ""}, true},
    {"NamesOnly", {"Petrovic", "Ana", "", "", "opis"}, false},
    {"NoFirstName", {"Petrovic", "", "0101990", "AB123", ""}, false},
    {"NoLastName", {"", "Ana", "0101990", "AB123", ""}, false},
    {"NothingAtAll", {"", "", "", "", ""}, false},
};

void PrintTo(const CheckCase& check, std::ostream* out)
{
    *out << check.Name;
}

class GuestCheckTest : public GuestRegistrationTest, public ::testing::WithParamInterface<CheckCase>
{
};

TEST_P(GuestCheckTest, WritesTheVisitOnlyWithBothNamesAndOneOfTheNumbers)
{
    GuestRegistration registration(Dm, TestClock);
    const GuestAcceptance result = registration.OkButtonClick(GetParam().Entry);

    // The result, the flag and the row count must agree: there is one row only when the entry is
    // accepted.
    EXPECT_EQ(result == GuestAcceptance::Accepted, GetParam().Accepted);
    EXPECT_EQ(Dm.GuestAccepted, GetParam().Accepted);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM timerguest"), GetParam().Accepted ? "1" : "0");
    if (!GetParam().Accepted) {
        // Still open with everything typed so far: the row is still being inserted.
        EXPECT_EQ(Dm.GuestZQ.State(), data::DataSetState::Insert);
    }
}

INSTANTIATE_TEST_SUITE_P(Checks, GuestCheckTest, ::testing::ValuesIn(CheckCases),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

// A value longer than its column was cut as the row was written: now nothing is written, the row stays
// being inserted, and the first such edit is named with its column's length.
TEST_F(GuestRegistrationTest, AValueLongerThanItsColumnIsRefusedNotCut)
{
    GuestRegistration registration(Dm, TestClock);
    // 31 characters, one over the last-name column's 30.
    const std::string surname31 = "Petrovic-Stankovic-Miloradovici";
    ASSERT_EQ(surname31.size(), 31U);
    EXPECT_EQ(registration.OkButtonClick({surname31, "Ana", "", "AB123", ""}), GuestAcceptance::TooLong);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM timerguest"), "0");
    EXPECT_EQ(Dm.GuestZQ.State(), data::DataSetState::Insert);
    EXPECT_FALSE(Dm.GuestAccepted);

    struct Case
    {
        GuestEntry Entry;
        std::optional<std::string> Text;
    };
    // Fields are checked in the order last name, first name, personal number, ID card number,
    // against limits of 30, 20, 20 and 20. The first case has two fields over their limits, and
    // only the last name is named.
    const Case cases[] = {
        {{surname31, std::string(21, 'A'), "", "AB123", ""},
         "Prezime: najvi\x9a"
         "e 30 znakova"},
        {{"Petrovic", std::string(21, 'A'), "", "AB123", ""},
         "Ime: najvi\x9a"
         "e 20 znakova"},
        {{"Petrovic", "Ana", std::string(21, '1'), "", ""},
         "JMBG: najvi\x9a"
         "e 20 znakova"},
        {{"Petrovic", "Ana", "", std::string(21, '1'), ""},
         "Broj li\xe8ne karte: najvi\x9a"
         "e 20 znakova"},
        {{std::string(30, 'P'), std::string(20, 'A'), std::string(20, '1'), std::string(20, '2'),
          std::string(300, 'o')},
         std::nullopt}, // each at its column's length; the description is kept to its column as before
    };
    // FirstTooLong writes nothing, so the same registration serves every case.
    for (const Case& c : cases) {
        const auto tooLong = registration.FirstTooLong(c.Entry);
        EXPECT_EQ(tooLong.has_value(), c.Text.has_value()) << c.Entry.LastName;
        if (tooLong && c.Text) {
            EXPECT_EQ(TooLongText(*tooLong), *c.Text);
        }
    }
    // Values exactly at their limits are accepted and stored whole.
    EXPECT_EQ(registration.OkButtonClick(cases[4].Entry), GuestAcceptance::Accepted);
    EXPECT_EQ(Value("SELECT CONCAT(lastname, '|', firstname) FROM timerguest"),
              std::string(30, 'P') + "|" + std::string(20, 'A'));
}

TEST_F(GuestRegistrationTest, AcceptingWritesTheRowBoundToTheCardWithTheStartTimeOfAcceptance)
{
    GuestRegistration registration(Dm, TestClock);
    // Moving the clock between opening and accepting shows that the start time is taken at
    // acceptance, not when the dialog is built.
    TestClock.Advance(std::chrono::seconds(75)); // the operator types for a while
    const data::DateTime accepted = TestClock.Now();
    ASSERT_EQ(registration.OkButtonClick({"O'Brien", "Ana", "", "AB123", "Sastanak\r\nsala 2"}),
              GuestAcceptance::Accepted);

    const auto rows = Rows("SELECT timerguestid, lastname, firstname, personalidentificator, regcode, startdatetime, "
                           "enddatetime, description, employeecardid FROM timerguest");
    ASSERT_EQ(rows.size(), 1U);
    const selvo::test::Row& row = rows[0];
    EXPECT_EQ(row[1], "O'Brien");
    EXPECT_EQ(row[2], "Ana");
    // An empty personal number is written as NULL, not as an empty string.
    EXPECT_EQ(row[3], std::nullopt) << "written without a personal identification number";
    EXPECT_EQ(row[4], "AB123");
    EXPECT_EQ(row[5], accepted.ToString());
    EXPECT_EQ(row[6], std::nullopt);
    // Line breaks in the description are kept as typed.
    EXPECT_EQ(row[7], "Sastanak\r\nsala 2");
    EXPECT_EQ(row[8], std::to_string(m_card));
    // The new key is read back for the tickets.
    EXPECT_EQ(std::to_string(Dm.GuestZQtimerguestid.AsInteger()), row[0].value_or(""));
    EXPECT_EQ(Dm.GuestZQ.State(), data::DataSetState::Browse);
}

// The edits' texts are refused when too long (above); the description alone keeps its first 255.
TEST_F(GuestRegistrationTest, TheDescriptionIsKeptToItsColumn)
{
    GuestRegistration registration(Dm, TestClock);
    // The description is not refused when too long: of its 300 characters, the first 255 are
    // stored.
    const std::string description(300, 'd');
    ASSERT_EQ(registration.OkButtonClick({"L", "F", "", "R", description}), GuestAcceptance::Accepted);

    EXPECT_EQ(Value("SELECT description FROM timerguest"), std::string(255, 'd'));
}

TEST_F(GuestRegistrationTest, CancellingDiscardsTheRow)
{
    GuestRegistration registration(Dm, TestClock);
    Dm.GuestZQfirstname.SetAsString("Ana");
    // Marked after typing, so the check shows that cancelling sends nothing to the server.
    Mark();
    registration.CancelButtonClick();

    EXPECT_EQ(Dm.GuestZQ.State(), data::DataSetState::Browse);
    EXPECT_TRUE(Dm.GuestZQ.IsEmpty());
    EXPECT_FALSE(Dm.GuestAccepted);
    EXPECT_TRUE(StatementsSinceMark().empty());
}

TEST_F(GuestRegistrationTest, ARefusedPostLeavesTheRowToBeCorrectedAndAcceptedAgain)
{
    // Making regcode NOT NULL lets the server refuse a visit whose ID card number is empty.
    Db.Exec("ALTER TABLE timerguest MODIFY regcode VARCHAR(20) NOT NULL");
    GuestRegistration registration(Dm, TestClock);
    EXPECT_THROW(registration.OkButtonClick({"Petrovic", "Ana", "0101990", "", ""}), data::DatabaseError);
    EXPECT_FALSE(Dm.GuestAccepted);
    // After the failure the row stays in Insert with its values, so the porter can correct it and
    // confirm again.
    EXPECT_EQ(Dm.GuestZQ.State(), data::DataSetState::Insert);

    // The second click posts the same row, giving exactly one row in all.
    EXPECT_EQ(registration.OkButtonClick({"Petrovic", "Ana", "0101990", "AB1", ""}), GuestAcceptance::Accepted);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM timerguest"), "1");
}

} // namespace
} // namespace selvo::workflows::test
