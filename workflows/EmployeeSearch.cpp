#include "EmployeeSearch.h"

#include "CardGuard.h"
#include "CardLock.h"
#include "CardState.h"
#include "TavrinReserveGuestDM.h"

namespace selvo::workflows {

namespace {

// One for the program's UI thread; desks that tests run side by side, one per thread, keep theirs apart.
thread_local std::int32_t g_chosenCardId = 0;

// The value as a LIKE pattern that begins the column: a backslash typed by the operator is a plain
// character (LIKE would take it as its escape), '%' and '_' stay wildcards; then the client library's
// escaping makes the string literal.
std::string LikeLiteral(data::TZConnection& connection, const std::string& value)
{
    std::string pattern;
    pattern.reserve(value.size() + 2);
    for (const char c : value) {
        if (c == '\\') {
            pattern.push_back('\\');
        }
        pattern.push_back(c);
    }
    pattern.push_back('%');
    return connection.Literal(pattern);
}

constexpr SearchKey CriteriaOrder[] = {SearchKey::Ime, SearchKey::Prezime, SearchKey::Kod, SearchKey::JMBG};

constexpr std::string_view SearchBase = " WHERE (e.active != 'n') AND (ec.employeecardid IS NULL)";

std::string SearchStatement(const std::string& condition)
{
    return "SELECT e.* FROM employee AS e LEFT JOIN employeecard AS ec ON ec.employeeid = e.employeeid" + condition +
           " ORDER BY e.firstname ASC";
}

} // namespace

std::string BuildJmbgSearchSql(data::TZConnection& connection, const std::string& jmbg)
{
    return SearchStatement(std::string(SearchBase) + " AND e.personalidentificator = " + connection.Literal(jmbg));
}

std::string BuildSearchSql(data::TZConnection& connection, const SearchValues& values)
{
    std::string condition(SearchBase);
    for (const SearchKey key : CriteriaOrder) {
        const auto index = static_cast<std::size_t>(key);
        if (values[index].empty()) {
            continue;
        }
        condition += " AND ";
        condition += SearchRows[index].CriterionPrefix;
        condition += LikeLiteral(connection, values[index]);
    }
    return SearchStatement(condition);
}

std::int32_t ChosenCardId()
{
    return g_chosenCardId;
}

EmployeeSearch::EmployeeSearch(data::TTavrinReserveGuestDM& dm) : m_dm(dm)
{
    g_chosenCardId = m_dm.SpareCardZQemployeecardid.AsInteger();
}

void EmployeeSearch::FindButtonClick(const SearchValues& values)
{
    Run(BuildSearchSql(m_dm.ZConnection, values));
}

void EmployeeSearch::FindByJmbg(const std::string& jmbg)
{
    Run(BuildJmbgSearchSql(m_dm.ZConnection, jmbg));
}

void EmployeeSearch::FindNobody()
{
    m_lastSearch.reset();
    m_dm.EmployeeZQ.Close();
}

void EmployeeSearch::Run(std::string statement)
{
    m_lastSearch = statement;
    m_dm.EmployeeZQ.SetSQL(std::move(statement));
    m_dm.EmployeeZQ.Open();
}

EmployeeChoice EmployeeSearch::OkButtonClick()
{
    const std::int32_t employeeId = m_dm.EmployeeZQemployeeid.AsInteger();
    if (employeeId <= 0) {
        return EmployeeChoice::None;
    }
    // Another desk may have lent the card, or given the employee a card, since the dialog opened: the
    // card and the employee are read again under their locks, which the lending holds until the
    // doors have the card. Whatever fails lets go of them first: the dialog stays open and other desks
    // are not kept waiting on the card meanwhile.
    data::CardLock& lock = m_dm.CardLock;
    try {
        const data::LockedCardState locked = lock.Take(data::CardKind::Spare, g_chosenCardId, employeeId);
        if (const std::optional<std::string_view> refusal = WriteRefusalOf(locked, employeeId)) {
            lock.Refuse(*refusal);
            return EmployeeChoice::CardRefused;
        }
        if (locked.EmployeeTaken) {
            lock.Release();
            if (m_lastSearch) {
                Run(*m_lastSearch);
            }
            return EmployeeChoice::EmployeeTaken;
        }
        lock.Locked();
        // The card row goes out in the session that holds the locks, or not at all.
        lock.Require();
        if (m_dm.SpareCardZQ.State() == data::DataSetState::Browse) {
            m_dm.SpareCardZQ.Edit();
        }
        m_dm.SpareCardZQemployeeid.SetAsInteger(employeeId);
        m_dm.SpareCardZQ.Post();
        lock.Execute("UPDATE employeecard SET employeeid = " + std::to_string(employeeId) +
                     " WHERE employeecardid = " + std::to_string(g_chosenCardId));
    } catch (const data::DatabaseError& failure) {
        // The card may be bound already; sending the same binding again does no harm, but the list
        // must show what the database holds once the dialog closes.
        if (failure.OutcomeUnknown()) {
            m_dm.ListsStale = true;
        }
        lock.Release();
        throw;
    } catch (...) {
        lock.Release();
        throw;
    }
    m_dm.EmployeeChosen = true;
    return EmployeeChoice::Chosen;
}

} // namespace selvo::workflows
