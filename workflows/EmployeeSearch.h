#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selvo::data {
class TTavrinReserveGuestDM;
class TZConnection;
} // namespace selvo::data

namespace selvo::workflows {

// The rows of the search editor SearchVLE, in the order it shows them.
enum class SearchKey
{
    Prezime,
    Ime,
    Kod,
    JMBG,
};

struct SearchRow
{
    std::string_view Key;             // the row's key as the editor shows it
    std::string_view CriterionPrefix; // what the literal follows directly
};

inline constexpr std::array<SearchRow, 4> SearchRows = {{
    {"Prezime", "e.lastname LIKE"},
    {"Ime", "e.firstname LIKE "},
    {"Kod", "e.code LIKE"},
    {"JMBG", "e.personalidentificator LIKE"},
}};

// The four values typed into SearchVLE (Windows-1250 bytes), indexed by SearchKey.
using SearchValues = std::array<std::string, SearchRows.size()>;

// The employee search statement: active employees to whom no card row refers, narrowed by each filled
// value (the value begins the column; '%' and '_' typed by the operator act as wildcards), criteria in
// the order first name, last name, code, personal number, sorted by first name. The literals are made
// with the connection's own escaping, so no value can leave its literal.
std::string BuildSearchSql(data::TZConnection& connection, const SearchValues& values);
// The search by an identity card's JMBG: the same employees, whose personal number is exactly the JMBG.
std::string BuildJmbgSearchSql(data::TZConnection& connection, const std::string& jmbg);

// The employeecardid of the spare card selected when the last employee dialog was created: one value
// for the program (its UI thread), not one per dialog.
std::int32_t ChosenCardId();

// What confirming an employee came to.
enum class EmployeeChoice
{
    None,          // no usable employee row: nothing done, the dialog stays open
    Chosen,        // the employee is bound to the card: the dialog closes
    EmployeeTaken, // the employee got a card at another desk meanwhile: nothing written, the search run
                   // again; the porter is to be shown EmployeeTakenText and the dialog stays open
    CardRefused,   // another desk changed the card meanwhile: nothing written, the refusal kept by the
                   // card lock (CardLock::Refuse); the
                   // dialog closes and the lending tells the porter
};

// The logic of the employee search dialog TGetEmployeeForm over the data module. Database failures
// propagate to the caller. UI thread only.
class EmployeeSearch final
{
public:
    // The dialog's FormCreate: takes the key of the current row of SpareCardZQ as ChosenCardId.
    explicit EmployeeSearch(data::TTavrinReserveGuestDM& dm);
    EmployeeSearch(const EmployeeSearch&) = delete;
    EmployeeSearch& operator=(const EmployeeSearch&) = delete;

    // Replaces the text of EmployeeZQ with the search statement and opens it.
    void FindButtonClick(const SearchValues& values);
    // The search by a card's JMBG (exact), and the list emptied for a card without one: no row is current.
    void FindByJmbg(const std::string& jmbg);
    void FindNobody();

    // Binds the selected employee (the current row of EmployeeZQ) to the card: reads the card and the
    // employee again under their locks (CardLock.h), then posts the card row, runs the UPDATE of
    // employeecard, sets EmployeeChosen. The locks stay held for the lending, which releases them.
    EmployeeChoice OkButtonClick();

private:
    void Run(std::string statement);

    data::TTavrinReserveGuestDM& m_dm;
    std::optional<std::string> m_lastSearch; // the statement, run again when the chosen employee is taken
};

} // namespace selvo::workflows
