#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"

namespace selvo::data {
class StreamedRows;
class TZConnection;
} // namespace selvo::data

namespace selvo::workflows {

// What the porter asks the visit log: the visits on site at any moment from the start of day `From` to
// the end of day `To` (only the dates count), whose fields have a word starting with every word of
// `Search` (Windows-1250 bytes as typed; blank means every visit).
struct VisitLogQuery
{
    data::DateTime From;
    data::DateTime To;
    std::string Search;
};

// One visit as the log shows it. Texts are Windows-1250 bytes as the database holds them.
struct Visit
{
    std::string Card; // the card's `name`; empty where the database no longer says which card it was
    std::string LastName;
    std::string FirstName;
    std::string PersonalId; // JMBG
    std::string RegCode;    // the identity card number
    std::optional<data::DateTime> Start;
    std::optional<data::DateTime> End; // none while the visit is open
    std::string Description;

    friend bool operator==(const Visit&, const Visit&) = default;
};

// The grid shows at most this many visits, the newest; the file and the print take them all.
inline constexpr int VisitLogGridRows = 10000;

// The newest visits of a search and how many there are in all, read in one statement.
struct VisitLogPage
{
    std::vector<Visit> Visits; // newest first, at most VisitLogGridRows
    std::int64_t Total = 0;
    bool Capped() const { return Total > static_cast<std::int64_t>(Visits.size()); }
};

// "Poseta: 731 204", the number of visits a search found.
std::string VisitLogCountText(const VisitLogPage& page);
// "prikazano 10 000 od 731 204; suzite pretragu" when the grid holds fewer than were found, else empty.
std::string VisitLogCapNotice(const VisitLogPage& page);
// A whole number with its thousands set apart by blanks: 731 204.
std::string GroupedNumber(std::int64_t number);

// The statement of a search, newest visit first; with `limit`, only that many rows and one more column,
// the number of matching visits in all. Values go in as the connection's literals (so it connects
// when closed).
std::string VisitLogSql(data::TZConnection& connection, const VisitLogQuery& query, std::optional<int> limit);

// The words a search text matches, as the fields are split into words: at blanks, line breaks, tabs and
// the punctuation between parts of names and numbers.
std::vector<std::string> SearchWords(std::string_view search);

// Reads the newest VisitLogGridRows visits of a search and their total. Writes nothing; database
// failures propagate. UI thread only.
VisitLogPage ReadVisitLog(data::TZConnection& connection, const VisitLogQuery& query);

// Hands every visit of a search to `each`, newest first, as the server sends them: the log is never held
// whole. Nothing else may use `connection` until it returns. Returns the number of visits. Database
// failures and `each`'s own propagate. UI thread only.
std::int64_t ForEachVisit(data::TZConnection& connection, const VisitLogQuery& query,
                          const std::function<void(const Visit&)>& each);

// Every visit of a search for a document laid out once and painted once: the rows are streamed, and
// read again from the start whenever an earlier one is asked for, so they are never held. Both readings
// see the same visits: the cursor reads inside one consistent snapshot (a transaction that only reads,
// ended when the cursor goes) and counts them in it. A session lost in between fails the reading rather
// than go on with another state of the table. The connection is the cursor's alone while it lives.
// Database failures propagate. UI thread only.
class VisitCursor final
{
public:
    VisitCursor(data::TZConnection& connection, VisitLogQuery query);
    ~VisitCursor();
    VisitCursor(const VisitCursor&) = delete;
    VisitCursor& operator=(const VisitCursor&) = delete;

    std::int64_t Count() const { return m_count; }
    // The visit at `row` (0 the newest); nothing past the last.
    const Visit* At(std::int64_t row);
    // How often the reading started from the first visit.
    int Readings() const { return m_readings; }

private:
    void Restart();

    data::TZConnection& m_connection;
    std::string m_sql;
    std::uint64_t m_session = 0;
    std::int64_t m_count = 0;
    std::unique_ptr<data::StreamedRows> m_rows;
    std::int64_t m_row = -1;
    bool m_end = false;
    Visit m_visit;
    int m_readings = 0;
};

} // namespace selvo::workflows
