/*
 * Implements the test doubles and the database desk that the workflow tests drive. The scripted
 * operator records each message, dialog, cursor change and pause as a text event under a mutex, so
 * a test can check afterwards in what order the work, the hourglass and the messages came. The
 * clock sleeper advances a fake clock and logs the cursor depth at each pause. Desk opens one
 * connection on a fresh test database, inserts fixtures with quoted literals and reads back each
 * new key as the column's MAX. It can also mark a connection's statement history, so a test sees
 * only what a workflow sent, with or without the guard's statements.
 */
#include "WorkflowTestSupport.h"

#include "EmployeeSearch.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace selvo::workflows::test {

// Converts the fake time to a UTC moment with timegm, adds the seconds and splits it back with
// gmtime_r, so day and month roll over. For example, 2026-03-31 23:59:30 plus 45 s becomes
// 2026-04-01 00:00:15. The tm fields take zero-based months and years counted from 1900, hence the
// offsets.
void FakeClock::Advance(std::chrono::seconds seconds)
{
    std::tm parts{};
    parts.tm_year = Time.Year - 1900;
    parts.tm_mon = Time.Month - 1;
    parts.tm_mday = Time.Day;
    parts.tm_hour = Time.Hour;
    parts.tm_min = Time.Minute;
    parts.tm_sec = Time.Second;
    const std::time_t moved = ::timegm(&parts) + static_cast<std::time_t>(seconds.count());
    std::tm out{};
    ::gmtime_r(&moved, &out);
    Time = {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec};
}

// Construction raises the operator's cursor depth and records "cursor on"; destruction lowers it
// and records "cursor off". Nested cursors therefore show as a depth above 1 in pause events.
// Copying is deleted, so each cursor object counts exactly once.
class ScriptedOperator::Cursor final : public WaitCursor
{
public:
    explicit Cursor(ScriptedOperator& op) : m_operator(op)
    {
        ++m_operator.m_cursorDepth;
        m_operator.Record("cursor on");
    }
    ~Cursor() override
    {
        --m_operator.m_cursorDepth;
        m_operator.Record("cursor off");
    }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

private:
    ScriptedOperator& m_operator;
};

void ScriptedOperator::ShowMessage(const std::string& text)
{
    // Recorded before the hook runs, so the message is in the log even if the hook throws or reads
    // the events itself.
    Record("message:" + text);
    if (WhileMessage) {
        WhileMessage(text);
    }
}

std::unique_ptr<WaitCursor> ScriptedOperator::ShowWaitCursor()
{
    return std::make_unique<Cursor>(*this);
}

void ScriptedOperator::RunEmployeeDialog()
{
    Record("employee dialog");
    if (EmployeeDialog) {
        EmployeeDialog();
    }
}

void ScriptedOperator::RunGuestDialog()
{
    Record("guest dialog");
    if (GuestDialog) {
        GuestDialog();
    }
}

std::optional<int> ScriptedOperator::SelectedCard(CardList list)
{
    // Returns the list query's current record number, not a card id; a closed or empty query gives
    // nothing.
    data::TZQuery& query = list == CardList::Spare ? m_dm.SpareCardZQ : m_dm.GuestCardZQ;
    if (!query.Active() || query.IsEmpty()) {
        return std::nullopt;
    }
    return query.RecNo();
}

void ScriptedOperator::Record(std::string event)
{
    // Record and Events both take the mutex, so events may be recorded and copied from different
    // threads.
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
}

std::vector<std::string> ScriptedOperator::Events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<std::string> ScriptedOperator::Messages() const
{
    std::vector<std::string> messages;
    for (const std::string& event : Events()) {
        // Keeps only message events and strips the 8-character prefix: "message:Gotovo" gives
        // "Gotovo".
        if (event.rfind("message:", 0) == 0) {
            messages.push_back(event.substr(8));
        }
    }
    return messages;
}

void ClockSleeper::Sleep(std::chrono::milliseconds duration)
{
    Pauses.push_back(duration);
    // Logs the cursor depth at the moment of the pause, which ExpectCursorAroundTheWork later
    // requires to be 1.
    m_operator.Record("pause " + std::to_string(duration.count()) +
                      " cursor=" + std::to_string(m_operator.CursorDepth()));
    // The duration is truncated to whole seconds, so 1500 ms moves the clock 1 s and 999 ms moves
    // it not at all.
    m_clock.Advance(std::chrono::duration_cast<std::chrono::seconds>(duration));
    if (DuringPause) {
        DuringPause();
    }
    // Long enough for a reply to come back while the endpoint is open.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void RecordingReplyBox::ShowError(const std::string& text, const std::string& caption)
{
    {
        std::lock_guard lock(m_mutex);
        m_texts.push_back(caption + ": " + text);
    }
    if (WhileOpen) {
        WhileOpen(text);
    }
}

std::vector<std::string> RecordingReplyBox::Texts() const
{
    std::lock_guard lock(m_mutex);
    return m_texts;
}

Desk::Desk()
{
    OpenDesk();
}

// Each desk database gets a unique name, so tests do not share tables.
DeskDatabase::DeskDatabase(const selvo::test::ServerAddress& server)
    : Db(server, selvo::test::TestDatabase::UniqueName())
{
}

Desk::Desk(const selvo::test::ServerAddress& server) : DeskDatabase(server)
{
    OpenDesk();
}

// Configures and connects the connection first, then only sets the two card lists' SQL; the lists
// stay closed until OpenLists.
void Desk::OpenDesk()
{
    Db.Configure(Dm.ZConnection);
    Dm.ZConnection.Connect();
    Dm.SpareCardZQ.SetSQL(std::string(data::SpareCardListSql));
    Dm.GuestCardZQ.SetSQL(std::string(data::GuestCardListSql));
}

namespace {

std::string Quoted(const std::string& text)
{
    // Puts a backslash before each quote and backslash and wraps the text in single quotes: O'Hara
    // becomes 'O\'Hara'.
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out + "'";
}

std::string OrNull(std::optional<int> value)
{
    return value ? std::to_string(*value) : "NULL";
}

} // namespace

int Desk::AddEmployee(const std::string& lastName, const std::string& firstName, const char* active,
                      const std::string& code, const std::string& personalId)
{
    // Empty personal id and code, and a null active flag, are stored as NULL. The new id is read
    // as MAX(employeeid), which holds while no other session inserts in between.
    Db.Exec("INSERT INTO employee (lastname, firstname, personalidentificator, code, active) VALUES (" +
            Quoted(lastName) + "," + Quoted(firstName) + "," + (personalId.empty() ? "NULL" : Quoted(personalId)) +
            "," + (code.empty() ? "NULL" : Quoted(code)) + "," +
            (active == nullptr ? std::string("NULL") : Quoted(active)) + ")");
    return std::stoi(Value("SELECT MAX(employeeid) FROM employee"));
}

int Desk::AddCard(const std::string& name, std::int64_t cardCode, const std::string& comment,
                  std::optional<int> employeeId)
{
    // Every card is stored active ('Y'); a missing employee id is stored as NULL.
    Db.Exec("INSERT INTO employeecard (employeeid, cardcode, name, active, comment) VALUES (" + OrNull(employeeId) +
            "," + std::to_string(cardCode) + "," + Quoted(name) + ",'Y'," + Quoted(comment) + ")");
    return std::stoi(Value("SELECT MAX(employeecardid) FROM employeecard"));
}

int Desk::AddPoint(const std::string& localIp, int udpPort, bool allAccess)
{
    // Fixed name, zero MAC and public address, TCP port 0; only the local IP, UDP port and
    // allaccess flag vary.
    Db.Exec("INSERT INTO timeraccesspoint (name, macaddress, localip, publicip, udpport, tcpport, currentdeviceindex, "
            "active, allaccess, readaccess, outdoor) VALUES ('Vrata','00:00:00:00:00:00'," +
            Quoted(localIp) + ",'0.0.0.0'," + std::to_string(udpPort) + ",0,0,'Y'," + (allAccess ? "'Y'" : "'N'") +
            ",'Y','N')");
    return std::stoi(Value("SELECT MAX(timeraccesspointid) FROM timeraccesspoint"));
}

int Desk::AddTicket(int pointId, int cardId, std::optional<int> employeeId, std::optional<int> guestId)
{
    Db.Exec("INSERT INTO timeraccessticket (timeraccesspointid, employeecardid, employeeid, timerguestid, active) "
            "VALUES (" +
            std::to_string(pointId) + "," + std::to_string(cardId) + "," + OrNull(employeeId) + "," + OrNull(guestId) +
            ",'Y')");
    return std::stoi(Value("SELECT MAX(timeraccessticketid) FROM timeraccessticket"));
}

void OpenCardLists(data::TTavrinReserveGuestDM& dm)
{
    // Closing before opening reruns each query, so the lists include rows added since they were
    // last opened.
    dm.SpareCardZQ.Close();
    dm.SpareCardZQ.Open();
    dm.GuestCardZQ.Close();
    dm.GuestCardZQ.Open();
}

void SelectCard(data::TTavrinReserveGuestDM& dm, CardList list, int cardId)
{
    data::TZQuery& query = list == CardList::Spare ? dm.SpareCardZQ : dm.GuestCardZQ;
    data::TField& key = list == CardList::Spare ? dm.SpareCardZQemployeecardid : dm.GuestCardZQemployeecardid;
    // Walks from the first record and returns with the query left on the matching card. An absent
    // card leaves the query at Eof and throws.
    for (query.First(); !query.Eof(); query.Next()) {
        if (key.AsInteger() == cardId) {
            return;
        }
    }
    throw std::runtime_error("card " + std::to_string(cardId) + " is not in its list");
}

void Desk::OpenLists()
{
    OpenCardLists(Dm);
}

void Desk::Select(CardList list, int cardId)
{
    SelectCard(Dm, list, cardId);
}

OtherDesk::OtherDesk(const selvo::test::TestDatabase& db)
{
    db.Configure(Dm.ZConnection);
    Dm.ZConnection.Connect();
    Dm.SpareCardZQ.SetSQL(std::string(data::SpareCardListSql));
    Dm.GuestCardZQ.SetSQL(std::string(data::GuestCardListSql));
    OpenLists();
}

void OtherDesk::OpenLists()
{
    OpenCardLists(Dm);
}

void OtherDesk::Select(CardList list, int cardId)
{
    SelectCard(Dm, list, cardId);
}

void Desk::Mark()
{
    // Thread id 0 means the connection is not connected; the mark is then 0 and the history is not
    // queried.
    m_markThread = Dm.ZConnection.ThreadId();
    m_mark = m_markThread == 0 ? 0 : Db.StatementsOf(m_markThread).size();
}

std::vector<std::string> Desk::StatementsSinceMark()
{
    // The statements of the connection marked, after the mark; after a reconnection also every
    // statement of the new connection.
    std::vector<std::string> sent;
    if (m_markThread != 0) {
        std::vector<std::string> all = Db.StatementsOf(m_markThread, selvo::test::LineEnds::Drop);
        // The min clamps the mark, so a history shorter than the mark yields nothing rather than
        // an iterator past the end.
        sent.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_mark, all.size())), all.end());
    }
    const unsigned long now = Dm.ZConnection.ThreadId();
    if (now != 0 && now != m_markThread) {
        std::vector<std::string> all = Db.StatementsOf(now, selvo::test::LineEnds::Drop);
        sent.insert(sent.end(), all.begin(), all.end());
    }
    return sent;
}

std::string Desk::Value(const std::string& sql)
{
    // A NULL result or no row gives an empty string.
    return Db.Scalar(sql).value_or("");
}

PortBlocker::PortBlocker(int port)
{
    // Binds UDP on all interfaces so no other socket can take the port while this object lives. On
    // failure the descriptor is closed before throwing.
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        throw std::runtime_error("cannot hold UDP port " + std::to_string(port));
    }
}

PortBlocker::~PortBlocker()
{
    ::close(m_fd);
}

std::vector<device::test::SimFrame> Door::Frames(std::size_t count) const
{
    if (count == 0) {
        // Asked for none: give a stray frame time to arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Waits at most 3 s for the requested number of frames.
    return Sim->Frames(count, std::chrono::milliseconds(3000));
}

Door& NetDesk::AddDoor(bool allAccess, const std::string& mode)
{
    if (Hosts.empty()) {
        throw std::runtime_error("no door hosts");
    }
    auto door = std::make_unique<Door>();
    std::vector<std::uint16_t> taken;
    for (const auto& other : Doors) {
        taken.push_back(other->Port);
    }
    // Repeats until the port differs from every port this desk's doors already hold.
    do {
        door->Port = device::test::FreeUdpPort();
    } while (std::find(taken.begin(), taken.end(), door->Port) != taken.end());
    // Hosts are used round-robin: with two hosts, the third door (Doors.size() == 2) goes to
    // Hosts[0].
    const device::test::DoorHost& host = Hosts[Doors.size() % Hosts.size()];
    door->Sim = std::make_unique<device::test::SimulatedAccessPoint>(host, door->Port, mode);
    door->PointId = AddPoint(host.DoorAddress, door->Port, allAccess);
    Doors.push_back(std::move(door));
    return *Doors.back();
}

// The porter's events of a successful action: every pause under the hourglass, the message after it.
void ExpectCursorAroundTheWork(const ScriptedOperator& porter)
{
    const std::vector<std::string> events = porter.Events();
    EXPECT_EQ(porter.CursorDepth(), 0);
    // Tracks whether a cursor is on. Every pause must fall under it at depth 1, every message must
    // come after it is off, and it must end off.
    bool on = false;
    for (const std::string& event : events) {
        if (event == "cursor on") {
            on = true;
        } else if (event == "cursor off") {
            on = false;
        } else if (event.rfind("pause", 0) == 0) {
            EXPECT_TRUE(on) << event;
            EXPECT_NE(event.find("cursor=1"), std::string::npos) << event;
        } else if (event.rfind("message:", 0) == 0) {
            EXPECT_FALSE(on) << "the closing message comes with the cursor back";
        }
    }
    EXPECT_FALSE(on);
}

bool IsGuardStatement(const std::string& statement)
{
    // Matches the guard's statements by prefix, plus one exact statement; WithoutGuard and
    // GuardOnly split a history with it.
    return statement.rfind("SELECT ec.employeeid, CONCAT(", 0) == 0 || statement.rfind("SELECT l.got,", 0) == 0 ||
           statement.rfind("SELECT RELEASE_LOCK(", 0) == 0 || statement.rfind("SELECT IS_USED_LOCK(", 0) == 0 ||
           statement == "SELECT BINARY DATABASE()";
}

std::vector<std::string> WithoutGuard(const std::vector<std::string>& statements)
{
    std::vector<std::string> kept;
    std::copy_if(statements.begin(), statements.end(), std::back_inserter(kept),
                 [](const std::string& statement) { return !IsGuardStatement(statement); });
    return kept;
}

std::vector<std::string> GuardOnly(const std::vector<std::string>& statements)
{
    std::vector<std::string> kept;
    std::copy_if(statements.begin(), statements.end(), std::back_inserter(kept), IsGuardStatement);
    return kept;
}

std::vector<std::string> StartingWith(const std::vector<std::string>& statements, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& statement : statements) {
        if (statement.rfind(prefix, 0) == 0) {
            found.push_back(statement);
        }
    }
    return found;
}

std::function<void()> ChooseEmployee(data::TTavrinReserveGuestDM& dm, std::string lastName)
{
    // dm is captured by reference, so it must outlive the returned function; lastName is copied.
    // Searching by last name and pressing OK chooses the found employee.
    return [&dm, lastName] {
        EmployeeSearch search(dm);
        search.FindButtonClick({lastName, "", "", ""});
        search.OkButtonClick();
    };
}

std::string CommandOutput(const std::string& command)
{
    // pclose is the deleter, so the pipe is closed on return. A failed popen yields an empty
    // output, since the loop never reads.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        output += buffer;
    }
    return output;
}

} // namespace selvo::workflows::test
