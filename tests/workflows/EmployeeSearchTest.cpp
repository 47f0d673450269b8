// The employee search dialog's logic against the test server: the statement, what it finds, confirming.
#include "EmployeeSearch.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "WorkflowTestSupport.h"

namespace selvo::workflows::test {
namespace {

using ::testing::TestWithParam;
using ::testing::ValuesIn;

// The fixed start of every search statement. Only rows whose active flag is not 'n' pass, and only
// employees with no card of any kind, found through the LEFT JOIN whose card side is NULL. A NULL
// active value makes the comparison NULL, so such rows drop out too.
constexpr const char* SearchHead =
    "SELECT e.* FROM employee AS e LEFT JOIN employeecard AS ec ON ec.employeeid = e.employeeid WHERE (e.active != "
    "'n') AND (ec.employeecardid IS NULL)";
// Appended after any criteria, so rows come back in first-name order; the tests compare the whole
// statement text exactly.
constexpr const char* SearchTail = " ORDER BY e.firstname ASC";

// Takes the last name first, like the search's own values; any field left out stays empty and adds
// no criterion.
SearchValues Values(std::string lastName, std::string firstName = {}, std::string code = {}, std::string jmbg = {})
{
    return {std::move(lastName), std::move(firstName), std::move(code), std::move(jmbg)};
}

// The last names the open EmployeeZQ lists, in its order.
std::vector<std::string> Found(data::TTavrinReserveGuestDM& dm)
{
    std::vector<std::string> names;
    // Walks the whole open dataset from its first row, so afterwards the cursor sits past the last
    // row.
    for (dm.EmployeeZQ.First(); !dm.EmployeeZQ.Eof(); dm.EmployeeZQ.Next()) {
        names.push_back(dm.EmployeeZQlastname.AsString());
    }
    return names;
}

class EmployeeSearchTest : public ::testing::Test, public Desk
{
};

TEST_F(EmployeeSearchTest, AllValuesEmptyListsActiveEmployeesWithoutAnyCardByFirstName)
{
    AddEmployee("Zec", "Vera");
    AddEmployee("Nikolic", "Ana", "Y");
    AddEmployee("Neaktivan", "Boris", "N");
    AddEmployee("Bezoznake", "Cedomir", nullptr);
    const int withOwnCard = AddEmployee("Imakarticu", "Dejan");
    AddCard("K1", 100, "RADNIK", withOwnCard);
    const int withSpareCard = AddEmployee("Pozajmio", "Goran");
    AddCard("R1", 101, "REZERVA", withSpareCard);

    // Expected: Nikolic (Ana) before Zec (Vera) by first name. Neaktivan's "N" and Bezoznake's
    // NULL flag are both excluded, and Dejan and Goran are out because a worker card and a spare
    // card count alike.
    EmployeeSearch search(Dm);
    // Marked after the dialog is built, so only the SELECT issued by the click is compared.
    Mark();
    search.FindButtonClick(Values(""));

    EXPECT_EQ(Found(Dm), (std::vector<std::string>{"Nikolic", "Zec"}));
    EXPECT_EQ(StartingWith(StatementsSinceMark(), "SELECT e.*"),
              std::vector<std::string>{std::string(SearchHead) + SearchTail});
}

TEST_F(EmployeeSearchTest, CriteriaFollowFirstNameLastNameCodePersonalNumberWhateverTheEditorOrder)
{
    // The criteria always come out as first name, last name, code, then personal number, although
    // Values takes the last name first. Empty fields are skipped. Only the first-name clause has a
    // space after LIKE, and the text must match exactly.
    EXPECT_EQ(BuildSearchSql(Dm.ZConnection, Values("Pe", "Ana", "K7", "0101")),
              std::string(SearchHead) +
                  " AND e.firstname LIKE 'Ana%' AND e.lastname LIKE'Pe%' AND e.code LIKE'K7%' AND "
                  "e.personalidentificator LIKE'0101%'" +
                  SearchTail);
    EXPECT_EQ(BuildSearchSql(Dm.ZConnection, Values("", "Ana", "", "0101")),
              std::string(SearchHead) + " AND e.firstname LIKE 'Ana%' AND e.personalidentificator LIKE'0101%'" +
                  SearchTail);
    // Not trimmed: the blank is part of what the column begins with.
    EXPECT_EQ(BuildSearchSql(Dm.ZConnection, Values(" Pe")),
              std::string(SearchHead) + " AND e.lastname LIKE' Pe%'" + SearchTail);
}

TEST_F(EmployeeSearchTest, EachValueNarrowsToRowsWhoseColumnBeginsWithIt)
{
    AddEmployee("Petrovic", "Ana", "Y", "K100", "0101990");
    AddEmployee("Peric", "Marko", "Y", "K200", "0202990");
    AddEmployee("Jovic", "Anastasija", "Y", "K101", "0101991");

    EmployeeSearch search(Dm);
    // Each click replaces the list: "Pe" begins Petrovic and Peric, listed Ana before Marko.
    search.FindButtonClick(Values("Pe"));
    EXPECT_EQ(Found(Dm), (std::vector<std::string>{"Petrovic", "Peric"}));
    // "Ana" also begins Anastasija, so Jovic comes back along with Petrovic.
    search.FindButtonClick(Values("", "Ana"));
    EXPECT_EQ(Found(Dm), (std::vector<std::string>{"Petrovic", "Jovic"}));
    search.FindButtonClick(Values("", "", "K10"));
    EXPECT_EQ(Found(Dm), (std::vector<std::string>{"Petrovic", "Jovic"}));
    // Two values are joined with AND: of the two Anas, only Jovic's number begins with 0101991.
    search.FindButtonClick(Values("", "Ana", "", "0101991"));
    EXPECT_EQ(Found(Dm), (std::vector<std::string>{"Jovic"}));
    // Matching is by prefix only, so text found inside the names finds nobody.
    search.FindButtonClick(Values("ovic"));
    EXPECT_TRUE(Found(Dm).empty());
}

// Values with quotes and backslashes: each finds only the names its text means (the operator's % and _
// still act as wildcards), and none breaks the statement or leaves its literal.
struct PayloadCase
{
    // Suffix for the generated test's name.
    const char* Name;
    // Typed into the last-name field alone.
    const char* LastName;
    // The last names the search must return, in sorted order.
    std::vector<std::string> Expected;
};

// Traces: "x' OR 'a'='a" stays inside the literal, so a name would have to begin with all of it,
// and none does. "_'N" finds O'Neil because _ stands for the O. "Back\s" finds only Back\slash
// because the backslash matches itself instead of escaping the s. "O''Neil" keeps both quotes, so
// it finds nothing.
const PayloadCase PayloadCases[] = {
    {"Apostrophe", "O'Neil", {"O'Neil"}},
    {"QuoteOrTrue", "x' OR 'a'='a", {}},
    {"BackslashQuoteComment", "\\' OR 1=1 -- ", {"\\' OR 1=1 -- Z"}},
    {"BackslashBeforeLetter", "\\O", {}},
    {"TrailingBackslash", "Back\\", {"Back\\slash"}},
    {"BackslashIsNoEscape", "Back\\s", {"Back\\slash"}},
    {"QuoteAndColon", "O':x", {}},
    {"PercentIsWildcard", "%son", {"Jefferson"}},
    {"UnderscoreIsWildcard", "_'N", {"O'Neil"}},
    {"DoubledQuote", "O''Neil", {}},
};

// Makes gtest print a case by its name.
void PrintTo(const PayloadCase& payload, std::ostream* out)
{
    *out << payload.Name;
}

class EmployeeSearchPayloadTest : public TestWithParam<PayloadCase>, public Desk
{
};

TEST_P(EmployeeSearchPayloadTest, FindsOnlyWhatItsTextMeans)
{
    // Six employees, none with a card, so each is a candidate; one name itself begins with a
    // quoting payload.
    for (const char* name : {"O'Neil", "Jefferson", "Backslash", "Back\\slash", "\\' OR 1=1 -- Z", "Nobody"}) {
        AddEmployee(name, "Ime");
    }
    EmployeeSearch search(Dm);
    search.FindButtonClick(Values(GetParam().LastName));
    std::vector<std::string> found = Found(Dm);
    // Sorted so the comparison does not depend on the order rows come back in; all six share the
    // first name Ime.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, GetParam().Expected);
    // The table still holds its six rows, so no value changed the data.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM employee"), "6");
}

// Uses each case's Name as the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Payloads, EmployeeSearchPayloadTest, ValuesIn(PayloadCases),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(EmployeeSearchTest, TheLiteralIsMadeByTheClientLibrarysEscaping)
{
    // The apostrophe is sent as a backslash and a quote: O\'Neil.
    EXPECT_EQ(BuildSearchSql(Dm.ZConnection, Values("O'Neil")),
              std::string(SearchHead) + " AND e.lastname LIKE'O\\'Neil%'" + SearchTail);
    // A backslash is doubled for LIKE first, then escaped for the literal.
    EXPECT_EQ(BuildSearchSql(Dm.ZConnection, Values("a\\")),
              std::string(SearchHead) + " AND e.lastname LIKE'a\\\\\\\\%'" + SearchTail);

    // And the server receives it so (a colon in the value makes the query tokenise its text).
    EmployeeSearch search(Dm);
    Mark();
    // This value combines the quote, the colon and the trailing backslash; the captured statement
    // shows the same escaping as above.
    search.FindButtonClick(Values("O':x\\"));
    EXPECT_EQ(StartingWith(StatementsSinceMark(), "SELECT e.*"),
              std::vector<std::string>{std::string(SearchHead) + " AND e.lastname LIKE'O\\':x\\\\\\\\%'" + SearchTail});
}

TEST_F(EmployeeSearchTest, ConfirmingBindsTheEmployeeToTheCardSelectedWhenTheDialogOpened)
{
    // Two spare cards, with the second one selected, show that the selected card is bound and not
    // the first in the list.
    const int employee = AddEmployee("Petrovic", "Ana");
    AddCard("R1", 500, "REZERVA");
    const int card = AddCard("R2", 501, "REZERVA");
    OpenLists();
    Select(CardList::Spare, card);

    EmployeeSearch search(Dm);
    // The chosen card is already fixed once the dialog is built, before any search.
    EXPECT_EQ(ChosenCardId(), card);
    search.FindButtonClick(Values("Pet"));
    // Marked after the search, so only the statements from confirming are compared.
    Mark();
    EXPECT_EQ(search.OkButtonClick(), EmployeeChoice::Chosen);

    EXPECT_TRUE(Dm.EmployeeChosen);
    const std::string key = std::to_string(card);
    const std::string who = std::to_string(employee);
    // Two UPDATEs of the same card row in this order, differing only in spacing, both setting the
    // found employee.
    EXPECT_EQ(StartingWith(StatementsSinceMark(), "UPDATE"),
              (std::vector<std::string>{
                  "UPDATE employeecard SET employeeid=" + who + " WHERE employeecardid=" + key,
                  "UPDATE employeecard SET employeeid = " + who + " WHERE employeecardid = " + key,
              }));
    EXPECT_EQ(Value("SELECT employeeid FROM employeecard WHERE employeecardid = " + key), who);
    // Only one card holds an employee, so R1 was left alone.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM employeecard WHERE employeeid IS NOT NULL"), "1");
    // The spare-card list is back in Browse, with no edit pending.
    EXPECT_EQ(Dm.SpareCardZQ.State(), data::DataSetState::Browse);
}

// A card's JMBG finds the one employee whose number it is, never one whose number merely begins with it
// or holds its characters as wildcards; a card without one empties the list, and confirming does nothing.
TEST_F(EmployeeSearchTest, TheCardsJmbgFindsExactlyItsEmployeeAndNoJmbgFindsNobody)
{
    // Prefiks's number begins with Petrovic's, and Nula's holds a percent sign, so equality can be
    // told apart from prefix or wildcard matching.
    AddEmployee("Petrovic", "Ana", "Y", "1", "0101990710008");
    AddEmployee("Prefiks", "Bora", "Y", "2", "01019907100081");
    AddEmployee("Bezbroja", "Cica", "Y", "3", "");
    AddEmployee("Nula", "Dule", "Y", "4", "0101%");
    const int card = AddCard("R1", 500, "REZERVA");
    OpenLists();
    Select(CardList::Spare, card);

    EmployeeSearch search(Dm);
    Mark();
    // The captured statement compares with = instead of LIKE.
    search.FindByJmbg("0101990710008");
    EXPECT_EQ(Found(Dm), std::vector<std::string>{"Petrovic"});
    EXPECT_EQ(StartingWith(StatementsSinceMark(), "SELECT e.*"),
              std::vector<std::string>{std::string(SearchHead) + " AND e.personalidentificator = '0101990710008'" +
                                       SearchTail});
    // The percent sign is taken literally, so only the row holding exactly "0101%" matches.
    search.FindByJmbg("0101%");
    EXPECT_EQ(Found(Dm), std::vector<std::string>{"Nula"}) << "a literal, not a pattern";

    // The list ends up closed and its key field reads 0, so OK has no row to bind.
    search.FindNobody();
    EXPECT_FALSE(Dm.EmployeeZQ.Active());
    EXPECT_EQ(Dm.EmployeeZQemployeeid.AsInteger(), 0);
    EXPECT_EQ(search.OkButtonClick(), EmployeeChoice::None);
    EXPECT_FALSE(Dm.EmployeeChosen);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM employeecard WHERE employeeid IS NOT NULL"), "0");
}

TEST_F(EmployeeSearchTest, ConfirmingWithoutAnEmployeeRowDoesNothing)
{
    AddEmployee("Petrovic", "Ana");
    const int card = AddCard("R1", 500, "REZERVA");
    OpenLists();
    Select(CardList::Spare, card);

    EmployeeSearch search(Dm);
    Mark();
    // Before any search the list was never opened.
    EXPECT_EQ(search.OkButtonClick(), EmployeeChoice::None) << "before any search";
    search.FindButtonClick(Values("Nobody"));
    EXPECT_EQ(search.OkButtonClick(), EmployeeChoice::None) << "after a search that found nobody";

    EXPECT_FALSE(Dm.EmployeeChosen);
    // Neither click sent any UPDATE.
    EXPECT_EQ(StartingWith(StatementsSinceMark(), "UPDATE").size(), 0U);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM employeecard WHERE employeeid IS NOT NULL"), "0");
}

TEST_F(EmployeeSearchTest, ARefusedSearchFailsAndLeavesTheListClosed)
{
    AddEmployee("Petrovic", "Ana");
    EmployeeSearch search(Dm);
    search.FindButtonClick(Values(""));
    ASSERT_TRUE(Dm.EmployeeZQ.Active());
    // Dropping the card table makes the next search's join fail on the server.
    Db.Exec("DROP TABLE employeecard");

    EXPECT_THROW(search.FindButtonClick(Values("Pe")), data::DatabaseError);
    // The list is left closed instead of showing the earlier result.
    EXPECT_FALSE(Dm.EmployeeZQ.Active());
    EXPECT_EQ(Dm.EmployeeZQemployeeid.AsInteger(), 0);
}

TEST_F(EmployeeSearchTest, TheSearchResultOutlivesTheDialog)
{
    AddEmployee("Petrovic", "Ana");
    AddCard("R1", 500, "REZERVA");
    OpenLists();
    {
        // The inner scope ends the first dialog before the next one is built.
        EmployeeSearch first(Dm);
        first.FindButtonClick(Values("Pe"));
    }
    EmployeeSearch next(Dm);
    // The rows live in the shared dataset, so building another dialog neither reruns nor clears
    // them.
    EXPECT_EQ(Found(Dm), std::vector<std::string>{"Petrovic"});
}

} // namespace
} // namespace selvo::workflows::test
