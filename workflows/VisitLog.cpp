#include "VisitLog.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>

#include "DatabaseError.h"
#include "StreamedRows.h"
#include "TZConnection.h"

namespace selvo::workflows {

namespace {

// Where a word ends inside a field: the same characters split the search text.
constexpr std::string_view WordBreaks = " \t\r\n-,./()\"";

// The texts are Windows-1250 bytes, which the latin1 columns pass through as they are but compare as
// latin1: there S and Z with caron have no small letters. So a field is compared as the bytes the desk
// reads (its latin1 form), taken for what they are, under the server's Croatian collation, whose
// alphabet is the Serbian Latin one: letter case never counts, and c, c caron and c acute stay apart.
constexpr std::string_view Collation = "cp1250_croatian_ci";

std::string AsWindows1250(std::string_view expression)
{
    return "CONVERT(BINARY CONVERT(" + std::string(expression) + " USING latin1) USING cp1250)";
}

// A field with every word break made a blank and one blank before it, so "a word starts with w" is
// LIKE '% w%'.
std::string WordsOf(std::string_view column)
{
    std::string expression = AsWindows1250(column);
    for (const char c : WordBreaks) {
        if (c == ' ') {
            continue;
        }
        // CHAR() rather than '\t': a server whose sql_mode has NO_BACKSLASH_ESCAPES reads that as two
        // characters.
        const std::string breakLiteral = std::isprint(static_cast<unsigned char>(c)) != 0
                                             ? std::string("'") + c + "'"
                                             : "CHAR(" + std::to_string(static_cast<int>(c)) + " USING cp1250)";
        expression = "REPLACE(" + expression + ", " + breakLiteral + ", ' ')";
    }
    return "CONCAT(' ', " + expression + ") COLLATE " + std::string(Collation);
}

// LIKE's own wildcards and its escape character, taken literally.
std::string LikeEscaped(std::string_view word)
{
    std::string escaped;
    for (const char c : word) {
        if (c == '\\' || c == '%' || c == '_') {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    return escaped;
}

constexpr const char* SearchedColumns[] = {"v.lastname", "v.firstname", "v.personalidentificator",
                                           "v.regcode",  "v.card",      "v.description"};

std::string Text(const data::StreamedRows& rows, unsigned column)
{
    return std::string(rows.Value(column).value_or(std::string_view()));
}

std::optional<data::DateTime> Moment(const data::StreamedRows& rows, unsigned column)
{
    const std::optional<std::string_view> value = rows.Value(column);
    if (!value) {
        return std::nullopt;
    }
    std::optional<data::DateTime> moment = data::DateTime::Parse(*value);
    if (moment && moment->IsZero()) {
        return std::nullopt;
    }
    return moment;
}

Visit VisitOf(const data::StreamedRows& rows)
{
    return {Text(rows, 0), Text(rows, 1),   Text(rows, 2),   Text(rows, 3),
            Text(rows, 4), Moment(rows, 5), Moment(rows, 6), Text(rows, 7)};
}

data::DateTime DayStart(const data::DateTime& day)
{
    return {day.Year, day.Month, day.Day, 0, 0, 0};
}

// The start of the day after `day`; none after 9999-12-31, where the server's dates end (a bound
// beyond it would be NULL, and the range empty).
std::optional<data::DateTime> NextDayStart(const data::DateTime& day)
{
    using namespace std::chrono;
    const year_month_day next{sys_days{year{day.Year} / month{static_cast<unsigned>(day.Month)} /
                                       std::chrono::day{static_cast<unsigned>(day.Day)}} +
                              days{1}};
    if (static_cast<int>(next.year()) > 9999) {
        return std::nullopt;
    }
    const auto part = [](unsigned value) { return static_cast<int>(value); };
    return data::DateTime{static_cast<int>(next.year()), part(unsigned{next.month()}), part(unsigned{next.day()})};
}

} // namespace

std::vector<std::string> SearchWords(std::string_view search)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < search.size()) {
        const std::size_t start = search.find_first_not_of(WordBreaks, at);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(search.find_first_of(WordBreaks, start), search.size());
        words.emplace_back(search.substr(start, end - start));
        at = end;
    }
    return words;
}

std::string GroupedNumber(std::int64_t number)
{
    const std::string digits = std::to_string(number < 0 ? -number : number);
    std::string grouped = number < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped.push_back(' ');
        }
        grouped.push_back(digits[i]);
    }
    return grouped;
}

std::string VisitLogCountText(const VisitLogPage& page)
{
    return "Poseta: " + GroupedNumber(page.Total);
}

std::string VisitLogCapNotice(const VisitLogPage& page)
{
    if (!page.Capped()) {
        return {};
    }
    return "prikazano " + GroupedNumber(static_cast<std::int64_t>(page.Visits.size())) + " od " +
           GroupedNumber(page.Total) + "; suzite pretragu";
}

std::string VisitLogSql(data::TZConnection& connection, const VisitLogQuery& query, std::optional<int> limit)
{
    // The card of a visit: the one it names while open; once ended, the card whose tickets still name
    // it (they do until the card's next visit). Tickets of more than one card naming it say nothing.
    // A visit is in the range when it began before the end of `To` and had not ended by the start of
    // `From`; one without a start time cannot be placed after the range and is kept.
    const std::string from = connection.Literal(DayStart(query.From).ToString());
    const std::optional<data::DateTime> afterTo = NextDayStart(query.To);
    const std::string startBound = afterTo ? " AND (tg.startdatetime IS NULL OR tg.startdatetime < " +
                                                 connection.Literal(afterTo->ToString()) + ")"
                                           : std::string();
    std::string sql = "SELECT v.card, v.lastname, v.firstname, v.personalidentificator, v.regcode, v.startdatetime, "
                      "v.enddatetime, v.description";
    if (limit) {
        sql += ", COUNT(*) OVER () total";
    }
    sql += " FROM (SELECT tg.timerguestid, tg.lastname, tg.firstname, tg.personalidentificator, tg.regcode, "
           "tg.startdatetime, tg.enddatetime, tg.description, CASE WHEN tg.employeecardid IS NOT NULL THEN "
           "ec.name WHEN tk.cards = 1 THEN tc.name END card FROM timerguest AS tg LEFT JOIN employeecard AS ec ON "
           "ec.employeecardid = tg.employeecardid LEFT JOIN (SELECT timerguestid, MIN(employeecardid) "
           "employeecardid, COUNT(DISTINCT employeecardid) cards FROM timeraccessticket WHERE timerguestid IS NOT "
           "NULL GROUP BY timerguestid) AS tk ON tk.timerguestid = tg.timerguestid LEFT JOIN employeecard AS tc ON "
           "tc.employeecardid = tk.employeecardid WHERE (tg.enddatetime IS NULL OR tg.enddatetime > " +
           from + ")" + startBound + ") AS v";
    const std::vector<std::string> words = SearchWords(query.Search);
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string pattern = connection.Literal("% " + LikeEscaped(words[w]) + "%");
        sql += w == 0 ? " WHERE (" : " AND (";
        bool first = true;
        for (const char* column : SearchedColumns) {
            sql += first ? "" : " OR ";
            sql += WordsOf(column) + " LIKE " + AsWindows1250(pattern);
            first = false;
        }
        sql += ")";
    }
    sql += " ORDER BY v.startdatetime DESC, v.timerguestid DESC";
    if (limit) {
        sql += " LIMIT " + std::to_string(*limit);
    }
    return sql;
}

VisitLogPage ReadVisitLog(data::TZConnection& connection, const VisitLogQuery& query)
{
    VisitLogPage page;
    data::StreamedRows rows(connection, VisitLogSql(connection, query, VisitLogGridRows));
    while (rows.Next()) {
        page.Visits.push_back(VisitOf(rows));
        if (page.Total == 0) {
            const std::string_view total = rows.Value(8).value_or("0");
            std::from_chars(total.data(), total.data() + total.size(), page.Total);
        }
    }
    return page;
}

std::int64_t ForEachVisit(data::TZConnection& connection, const VisitLogQuery& query,
                          const std::function<void(const Visit&)>& each)
{
    std::int64_t count = 0;
    data::StreamedRows rows(connection, VisitLogSql(connection, query, std::nullopt));
    while (rows.Next()) {
        each(VisitOf(rows));
        ++count;
    }
    return count;
}

VisitCursor::VisitCursor(data::TZConnection& connection, VisitLogQuery query)
    : m_connection(connection), m_sql(VisitLogSql(connection, query, std::nullopt))
{
    connection.Execute("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
    m_session = connection.Session();
    data::StreamedRows count(connection, "SELECT COUNT(*) FROM (" + m_sql + ") AS log");
    if (count.Next()) {
        const std::string_view value = count.Value(0).value_or("0");
        std::from_chars(value.data(), value.data() + value.size(), m_count);
    }
}

VisitCursor::~VisitCursor()
{
    m_rows.reset();
    try {
        if (m_connection.Connected() && m_connection.Session() == m_session) {
            // Only in the snapshot's own session: one the server has ended fails before anything is
            // sent, instead of a new session opened (the connect bound) to roll back nothing.
            const data::TZConnection::SessionPin pin(m_connection, m_session);
            m_connection.Execute("ROLLBACK");
        }
    } catch (const std::exception&) {
        // A session that ended took its snapshot with it.
    }
}

void VisitCursor::Restart()
{
    m_rows.reset();
    m_rows = std::make_unique<data::StreamedRows>(m_connection, m_sql);
    // A new session would read the table as it is now, not as it was counted.
    if (m_connection.Session() != m_session) {
        m_rows.reset();
        throw data::DatabaseError("The connection to the server was lost while the visits were read");
    }
    m_row = -1;
    m_end = false;
    ++m_readings;
}

const Visit* VisitCursor::At(std::int64_t row)
{
    if (row < 0) {
        return nullptr;
    }
    if (!m_rows || row < m_row) {
        Restart();
    }
    while (m_row < row && !m_end) {
        if (m_rows->Next()) {
            ++m_row;
            if (m_row == row) {
                m_visit = VisitOf(*m_rows);
            }
        } else {
            m_end = true;
        }
    }
    return m_row == row ? &m_visit : nullptr;
}

} // namespace selvo::workflows
