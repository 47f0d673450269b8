// The visit log against the test server: which visits a range and a search find, in which order and
// with which card, the grid's cap, every row streamed; and the CSV file as a spreadsheet reads it.
#include "VisitLog.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "DatabaseError.h"
#include "VisitCsv.h"
#include "WorkflowTestSupport.h"

namespace selvo::workflows::test {
namespace {

using ::testing::TestWithParam;
using ::testing::ValuesIn;

data::DateTime Day(int month, int day)
{
    return {2026, month, day, 0, 0, 0};
}

// Windows-1250: C caron, c acute, S caron, D stroke, d stroke, Z caron, z caron, s caron.
const std::string ColicSarac = "\xC8oli\xE6-\x8A"
                               "arac";
const std::string Djordje = "\xD0or\xF0"
                            "e";
const std::string Zana = "\x8E"
                         "ana";
const std::string Note = "Dostava\r\n\x9Eurno; \"hitno\" \x9A"
                         "ifra";

// Visits in March for the range, in April for the search. Each is in the table once; the cases below
// name them by last name.
class VisitLogDesk : public Desk
{
public:
    VisitLogDesk()
    {
        K7 = AddCard("K7", 7007, "GOST");
        K8 = AddCard("K8", 7008, "GOST");
        K9 = AddCard("K9", 7009, "GOST");
        const int door = AddPoint("10.0.0.1", 5000, true);
        Db.Exec("INSERT INTO timerguest (lastname, firstname, startdatetime, enddatetime, employeecardid) VALUES "
                "('Pre', 'A', '2026-03-09 08:00:00', '2026-03-10 09:00:00', NULL),"
                "('Otvoren', 'A', '2026-03-01 08:00:00', NULL, " +
                std::to_string(K9) +
                "),"
                "('Sekund', 'A', '2026-03-09 10:00:00', '2026-03-09 23:59:59', NULL),"
                "('Ponoc', 'A', '2026-03-09 10:00:00', '2026-03-10 00:00:00', NULL),"
                "('Kasni', 'A', '2026-03-12 23:59:59', '2026-03-13 01:00:00', NULL),"
                "('Posle', 'A', '2026-03-13 00:00:00', '2026-03-13 01:00:00', NULL),"
                "('Unutra', 'A', '2026-03-11 10:00:00', '2026-03-11 11:00:00', NULL),"
                "('Preko', 'A', '2026-03-01 10:00:00', '2026-03-20 11:00:00', NULL),"
                "('Kasnije', 'A', '2026-03-13 10:00:00', NULL, NULL)");
        Colic = Insert(ColicSarac, Djordje, "0101990710011", "LK 556677", "2026-04-01 10:00:00", "NULL", Note, K7);
        Markovic = Insert("Markovi\xE6", Zana, "1202985715123", "009988", "2026-04-01 11:00:00",
                          "'2026-04-01 12:00:00'", "sastanak kod direktora", std::nullopt);
        Petrovic = Insert("Petrovi\xE6", "Ana", "", "", "2026-04-01 09:00:00", "'2026-04-01 09:30:00'", "servis klime",
                          std::nullopt);
        const int later =
            Insert("Docnije", "Ana", "", "", "2026-05-01 09:00:00", "'2026-05-01 09:30:00'", "", std::nullopt);
        // A name with a quote and a note with backslashes, a LIKE wildcard and a tab.
        Insert("O'Hara", "Ana", "", "", "2026-06-01 09:00:00", "'2026-06-01 10:00:00'", "Servis\tC:\\temp\\a_b 100%",
               std::nullopt);
        // K8's tickets still name Markovic's visit; K9's were re-pointed from Petrovic's to a later one.
        AddTicket(door, K8, std::nullopt, Markovic);
        AddTicket(door, K9, std::nullopt, later);
    }

    int Insert(const std::string& last, const std::string& first, const std::string& id, const std::string& reg,
               const std::string& start, const std::string& end, const std::string& note, std::optional<int> card)
    {
        Db.Exec("INSERT INTO timerguest (lastname, firstname, personalidentificator, regcode, startdatetime, "
                "enddatetime, description, employeecardid) VALUES ('" +
                Escape(last) + "', '" + Escape(first) + "', '" + id + "', '" + reg + "', '" + start + "', " + end +
                ", '" + Escape(note) + "', " + (card ? std::to_string(*card) : std::string("NULL")) + ")");
        return std::stoi(Value("SELECT MAX(timerguestid) FROM timerguest"));
    }

    static std::string Escape(const std::string& text)
    {
        std::string escaped;
        for (const char c : text) {
            if (c == '\'' || c == '\\') {
                escaped.push_back('\\');
            }
            escaped += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        return escaped;
    }

    std::vector<std::string> LastNames(const VisitLogQuery& query)
    {
        std::vector<std::string> names;
        for (const Visit& visit : ReadVisitLog(Dm.ZConnection, query).Visits) {
            names.push_back(visit.LastName);
        }
        return names;
    }

    int K7 = 0;
    int K8 = 0;
    int K9 = 0;
    int Colic = 0;
    int Markovic = 0;
    int Petrovic = 0;
};

struct LogCase
{
    const char* Name;
    data::DateTime From;
    data::DateTime To;
    std::string Search;
    std::vector<std::string> LastNames; // newest first
};

const std::vector<LogCase>& Cases()
{
    static const std::vector<LogCase> cases = {
        // On site at any moment from the start of the 10th to the end of the 12th.
        {"RangeAtItsEdges", Day(3, 10), Day(3, 12), "", {"Kasni", "Unutra", "Pre", "Preko", "Otvoren"}},
        {"OneDay", Day(3, 11), Day(3, 11), "", {"Unutra", "Preko", "Otvoren"}},
        {"OpenVisitsStayAfterTheRangeTheyBeganIn", Day(3, 14), Day(3, 14), "", {"Kasnije", "Preko", "Otvoren"}},
        {"LowerCaseFindsCapitalCaron", Day(4, 1), Day(4, 1), "\xE8ol", {ColicSarac}},
        {"WordAfterAHyphenInCapitals",
         Day(4, 1),
         Day(4, 1),
         "\x8A"
         "AR",
         {ColicSarac}},
        {"InsideAWordFindsNothing", Day(4, 1), Day(4, 1), "arac", {}},
        {"DStrokeSmallForCapital", Day(4, 1), Day(4, 1), "\xF0or\xF0", {ColicSarac}},
        {"FirstNameCapitalZCaron",
         Day(4, 1),
         Day(4, 1),
         "\x8E"
         "ANA",
         {"Markovi\xE6"}},
        {"PersonalId", Day(4, 1), Day(4, 1), "0101", {ColicSarac}},
        {"SecondWordOfTheIdentityCard", Day(4, 1), Day(4, 1), "556", {ColicSarac}},
        {"CardOfAnOpenVisit", Day(4, 1), Day(4, 1), "k7", {ColicSarac}},
        {"CardFoundThroughTickets", Day(4, 1), Day(4, 1), "K8", {"Markovi\xE6"}},
        {"NoteWordAfterALineBreak", Day(4, 1), Day(4, 1), "\x8EURNO", {ColicSarac}},
        {"NoteWordInQuotes", Day(4, 1), Day(4, 1), "hitno", {ColicSarac}},
        {"NoteSmallSCaronByCapital",
         Day(4, 1),
         Day(4, 1),
         "\x8A"
         "IFRA",
         {ColicSarac}},
        {"EveryWordMustMatch", Day(4, 1), Day(4, 1), "petrovi\xE6 ana", {"Petrovi\xE6"}},
        {"WordsOfTwoVisitsMatchNone",
         Day(4, 1),
         Day(4, 1),
         "Petrovi\xE6 \x9E"
         "ana",
         {}},
        {"WildcardsAreLetters", Day(4, 1), Day(4, 1), "%", {}},
        {"UnderscoreIsALetter", Day(4, 1), Day(4, 1), "_", {}},
        {"QuoteAndBackslashAreLetters", Day(4, 1), Day(4, 1), "a'\\", {}},
        {"QuoteStartsAWordLikeALetter", Day(6, 1), Day(6, 1), "o'h", {"O'Hara"}},
        {"BackslashesAndUnderscoreAfterATabAreLetters", Day(6, 1), Day(6, 1), "c:\\temp\\a_b", {"O'Hara"}},
        {"PercentSignIsALetter", Day(6, 1), Day(6, 1), "100%", {"O'Hara"}},
        {"PercentSignIsNoWildcard", Day(6, 1), Day(6, 1), "10%", {}},
        // The last day the server's dates hold: every visit still on site from "Od" on, to this day.
        {"ToTheLastDayADateHolds",
         Day(5, 1),
         {9999, 12, 31, 0, 0, 0},
         "",
         {"O'Hara", "Docnije", ColicSarac, "Kasnije", "Otvoren"}},
        {"BlankSearchFindsAllNewestFirst",
         Day(4, 1),
         Day(4, 1),
         "  ",
         {"Markovi\xE6", ColicSarac, "Petrovi\xE6", "Kasnije", "Otvoren"}},
    };
    return cases;
}

class VisitLogTest : public TestWithParam<LogCase>, public VisitLogDesk
{
};

TEST_P(VisitLogTest, FindsTheVisitsOnSiteInTheRangeWhoseWordsStartWithTheSearch)
{
    const LogCase& tested = GetParam();
    EXPECT_EQ(LastNames({tested.From, tested.To, tested.Search}), tested.LastNames);
}

// A server may be set to take backslashes in literals as letters: the statement means the same there.
TEST_P(VisitLogTest, FindsTheSameWhereTheServerTakesBackslashesAsLetters)
{
    Dm.ZConnection.Execute("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
    const LogCase& tested = GetParam();
    EXPECT_EQ(LastNames({tested.From, tested.To, tested.Search}), tested.LastNames);
}

INSTANTIATE_TEST_SUITE_P(Cases, VisitLogTest, ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LogCase>& tested) { return tested.param.Name; });

class VisitLogCardTest : public ::testing::Test, public VisitLogDesk
{
};

// The open visit names its card; the ended one is found through K8's tickets; Petrovic's card gave its
// tickets to a later visit, so nothing says which card it was; nor when two cards' tickets name a visit.
TEST_F(VisitLogCardTest, CardOfTheVisitOrEmptyWhereTheDatabaseNoLongerSaysIt)
{
    const int door = std::stoi(Value("SELECT MIN(timeraccesspointid) FROM timeraccesspoint"));
    const int twice = Insert("Dvostruki", "A", "", "", "2026-04-01 08:00:00", "'2026-04-01 08:10:00'", "", {});
    AddTicket(door, K7, std::nullopt, twice);
    AddTicket(door, K8, std::nullopt, twice);

    const VisitLogPage page = ReadVisitLog(Dm.ZConnection, {Day(4, 1), Day(4, 1), ""});
    ASSERT_EQ(page.Visits.size(), 6U);
    EXPECT_EQ(page.Total, 6);
    EXPECT_FALSE(page.Capped());
    const Visit& markovic = page.Visits[0];
    EXPECT_EQ(markovic.Card, "K8");
    EXPECT_EQ(markovic.FirstName, Zana);
    EXPECT_EQ(markovic.PersonalId, "1202985715123");
    EXPECT_EQ(markovic.RegCode, "009988");
    EXPECT_EQ(markovic.Start, (data::DateTime{2026, 4, 1, 11, 0, 0}));
    EXPECT_EQ(markovic.End, (data::DateTime{2026, 4, 1, 12, 0, 0}));
    const Visit& colic = page.Visits[1];
    EXPECT_EQ(colic.Card, "K7");
    EXPECT_EQ(colic.End, std::nullopt);
    EXPECT_EQ(colic.Description, Note);
    EXPECT_EQ(page.Visits[2].Card, "");
    EXPECT_EQ(page.Visits[2].LastName, "Petrovi\xE6");
    EXPECT_EQ(page.Visits[3].Card, "");
    EXPECT_EQ(page.Visits[3].LastName, "Dvostruki");
    EXPECT_EQ(page.Visits[5].LastName, "Otvoren");
    EXPECT_EQ(page.Visits[5].Card, "K9");
}

class VisitLogScaleTest : public ::testing::Test, public Desk
{
};

// 10 001 visits: the grid takes the newest 10 000 and knows there are more; streaming gives them all.
TEST_F(VisitLogScaleTest, GridTakesTheNewestTenThousandAndTheStreamEveryRow)
{
    Db.Exec("INSERT INTO timerguest (lastname, firstname, startdatetime, enddatetime) SELECT CONCAT('Gost', seq), "
            "'A', '2026-03-01 00:00:00' + INTERVAL seq SECOND, NULL FROM seq_1_to_10001");
    const VisitLogQuery all{Day(3, 1), Day(3, 1), ""};

    const VisitLogPage page = ReadVisitLog(Dm.ZConnection, all);
    ASSERT_EQ(page.Visits.size(), 10000U);
    EXPECT_EQ(page.Total, 10001);
    EXPECT_TRUE(page.Capped());
    EXPECT_EQ(page.Visits.front().LastName, "Gost10001");
    EXPECT_EQ(page.Visits.back().LastName, "Gost2");
    EXPECT_EQ(VisitLogCountText(page), "Poseta: 10 001");
    EXPECT_EQ(VisitLogCapNotice(page), "prikazano 10 000 od 10 001; suzite pretragu");

    std::int64_t seen = 0;
    std::string last;
    const std::int64_t count = ForEachVisit(Dm.ZConnection, all, [&](const Visit& visit) {
        ++seen;
        last = visit.LastName;
    });
    EXPECT_EQ(count, 10001);
    EXPECT_EQ(seen, 10001);
    EXPECT_EQ(last, "Gost1");
    // The connection is free again for the desk's own statements.
    EXPECT_EQ(ReadVisitLog(Dm.ZConnection, {Day(3, 1), Day(3, 1), "Gost10001"}).Total, 1);
}

// A reading given up midway (the file could not be written; the session was killed) leaves the
// connection ready for the desk's next statement, never "Commands out of sync".
TEST_F(VisitLogScaleTest, ReadingGivenUpMidwayLeavesTheConnectionReady)
{
    Db.Exec("INSERT INTO timerguest (lastname, firstname, startdatetime, enddatetime) SELECT CONCAT('Gost', seq), "
            "'A', '2026-03-01 00:00:00' + INTERVAL seq SECOND, NULL FROM seq_1_to_10001");
    const VisitLogQuery all{Day(3, 1), Day(3, 1), ""};
    EXPECT_THROW(ForEachVisit(Dm.ZConnection, all, [](const Visit&) { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
    EXPECT_EQ(ReadVisitLog(Dm.ZConnection, {Day(3, 1), Day(3, 1), "Gost10001"}).Total, 1);

    std::int64_t seen = 0;
    try {
        ForEachVisit(Dm.ZConnection, all, [&](const Visit&) {
            if (++seen == 1) {
                Db.KillConnection(Dm.ZConnection.ThreadId());
            }
        });
    } catch (const data::DatabaseError&) {
        // The rows already on their way may all have come; either way the session is gone.
    }
    EXPECT_GE(seen, 1);
    EXPECT_EQ(ReadVisitLog(Dm.ZConnection, {Day(3, 1), Day(3, 1), "Gost10001"}).Total, 1);
}

// A document reads the visits twice (layout, then paint): the second reading gives what the first gave,
// though a desk has started a visit in between, and the count is that of the readings.
TEST_F(VisitLogScaleTest, CursorReadsTheSameVisitsAgainFromOneSnapshot)
{
    Db.Exec("INSERT INTO timerguest (lastname, firstname, startdatetime) SELECT CONCAT('Gost', seq), 'A', "
            "'2026-03-01 08:00:00' + INTERVAL seq MINUTE FROM seq_1_to_5");
    VisitCursor cursor(Dm.ZConnection, {Day(3, 1), Day(3, 1), ""});
    ASSERT_EQ(cursor.Count(), 5);
    std::vector<std::string> first;
    for (std::int64_t row = 0; row < cursor.Count(); ++row) {
        first.push_back(cursor.At(row)->LastName);
        EXPECT_EQ(cursor.At(row)->LastName, first.back()); // the same row again reads nothing more
    }
    EXPECT_EQ(cursor.At(5), nullptr);
    Db.Exec("INSERT INTO timerguest (lastname, firstname, startdatetime) VALUES ('Novi', 'A', '2026-03-01 09:00:00')");

    std::vector<std::string> second;
    for (std::int64_t row = 0; row < cursor.Count(); ++row) {
        second.push_back(cursor.At(row)->LastName);
    }
    EXPECT_EQ(first, (std::vector<std::string>{"Gost5", "Gost4", "Gost3", "Gost2", "Gost1"}));
    EXPECT_EQ(second, first);
    EXPECT_EQ(cursor.At(5), nullptr);
    EXPECT_EQ(cursor.Readings(), 2);
}

// The snapshot ends with the cursor: the desk's next reading sees the new visit.
TEST_F(VisitLogScaleTest, CursorEndsItsSnapshotWhenItGoes)
{
    {
        VisitCursor cursor(Dm.ZConnection, {Day(3, 1), Day(3, 1), ""});
        EXPECT_EQ(cursor.Count(), 0);
        Db.Exec("INSERT INTO timerguest (lastname, firstname, startdatetime) VALUES ('Novi', 'A', '2026-03-01 09:00')");
        EXPECT_EQ(cursor.At(0), nullptr);
    }
    EXPECT_EQ(ReadVisitLog(Dm.ZConnection, {Day(3, 1), Day(3, 1), ""}).Total, 1);
}

// A session lost between the readings fails the second one: a new session would read another table.
TEST_F(VisitLogScaleTest, CursorFailsRatherThanReadAnotherState)
{
    Db.Exec("INSERT INTO timerguest (lastname, firstname, startdatetime) VALUES ('Prvi', 'A', '2026-03-01 09:00'), "
            "('Drugi', 'A', '2026-03-01 10:00')");
    VisitCursor cursor(Dm.ZConnection, {Day(3, 1), Day(3, 1), ""});
    ASSERT_NE(cursor.At(1), nullptr);
    Db.KillConnection(Dm.ZConnection.ThreadId());
    EXPECT_THROW(cursor.At(0), data::DatabaseError);
}

// A cursor whose session the server ended goes without opening a new one (the connect bound, for a
// ROLLBACK of a snapshot that went with the session).
TEST_F(VisitLogScaleTest, ACursorWhoseSessionEndedGoesWithoutConnecting)
{
    std::uint64_t session = 0;
    {
        VisitCursor cursor(Dm.ZConnection, {Day(3, 1), Day(3, 1), ""});
        session = Dm.ZConnection.Session();
        Db.KillConnection(Dm.ZConnection.ThreadId());
    }
    EXPECT_EQ(Dm.ZConnection.Session(), session);
}

TEST(VisitLogTexts, CountAndNoticeGroupThousandsWithABlank)
{
    VisitLogPage page;
    page.Visits.resize(12);
    page.Total = 12;
    EXPECT_EQ(VisitLogCountText(page), "Poseta: 12");
    EXPECT_EQ(VisitLogCapNotice(page), "");
    page.Visits.resize(10000);
    page.Total = 731204;
    EXPECT_EQ(VisitLogCountText(page), "Poseta: 731 204");
    EXPECT_EQ(VisitLogCapNotice(page), "prikazano 10 000 od 731 204; suzite pretragu");
    page.Total = 1234567;
    EXPECT_EQ(VisitLogCountText(page), "Poseta: 1 234 567");
}

// ---- The CSV file ----

// What the spreadsheet read: whether the file began with the mark, and its records' fields (UTF-8).
struct CsvRead
{
    bool Bom = false;
    std::vector<std::vector<std::string>> Records;
};

std::string Unhex(const std::string& hex)
{
    if (hex == "-") {
        return {};
    }
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

CsvRead ReadWithPython(const std::filesystem::path& file)
{
    const std::string output = CommandOutput(std::string(SELVO_READ_CSV) + " '" + file.string() + "'");
    CsvRead read;
    std::istringstream lines(output);
    std::string line;
    std::getline(lines, line);
    read.Bom = line == "bom";
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            fields.push_back(Unhex(word));
        }
        read.Records.push_back(fields);
    }
    return read;
}

class VisitCsvTest : public ::testing::Test
{
protected:
    std::filesystem::path Write(const std::vector<Visit>& visits)
    {
        std::string bytes = VisitCsvHeader();
        for (const Visit& visit : visits) {
            AppendVisitCsvRecord(visit, bytes);
        }
        std::ofstream(File, std::ios::binary) << bytes;
        return File;
    }
    std::filesystem::path File =
        std::filesystem::temp_directory_path() / ("visit-csv-" + std::to_string(::getpid()) + ".csv");
    void TearDown() override { std::filesystem::remove(File); }
};

TEST_F(VisitCsvTest, EveryFieldComesBackAsTheSpreadsheetReadsIt)
{
    const Visit visit{"K7",
                      ColicSarac,
                      Djordje,
                      "0101990710011",
                      "LK; 5\"5",
                      data::DateTime{2026, 4, 1, 9, 5, 7},
                      std::nullopt,
                      "Prvi red\r\ndrugi; \"tre\xE6i\"\n\x9A"
                      "esti"};
    const Visit ended{"", "Jovi\xE6", "Ana", "", "", std::nullopt, data::DateTime{2026, 4, 2, 23, 0, 0}, ""};
    const CsvRead read = ReadWithPython(Write({visit, ended}));

    EXPECT_TRUE(read.Bom);
    ASSERT_EQ(read.Records.size(), 3U);
    EXPECT_EQ(read.Records[0], (std::vector<std::string>{"Kartica", "Prezime", "Ime", "JMBG",
                                                         "Broj li\xC4\x8D"
                                                         "ne karte",
                                                         "Po\xC4\x8D"
                                                         "etak",
                                                         "Kraj", "Opis"}));
    EXPECT_EQ(read.Records[1],
              (std::vector<std::string>{"K7",
                                        "\xC4\x8Coli\xC4\x87-\xC5\xA0"
                                        "arac",
                                        "\xC4\x90or\xC4\x91"
                                        "e",
                                        "0101990710011", "LK; 5\"5", "2026-04-01 09:05:07", "na lokaciji",
                                        "Prvi red\r\ndrugi; \"tre\xC4\x87i\"\n\xC5\xA1"
                                        "esti"}));
    EXPECT_EQ(read.Records[2],
              (std::vector<std::string>{"", "Jovi\xC4\x87", "Ana", "", "", "", "2026-04-02 23:00:00", ""}));
}

TEST_F(VisitCsvTest, RecordsEndInCrLfAndQuotesAreDoubled)
{
    std::string bytes;
    AppendVisitCsvRecord({"K1", "A", "B", "", "", std::nullopt, std::nullopt, "x\"y"}, bytes);
    EXPECT_EQ(bytes, "K1;A;B;;;;na lokaciji;\"x\"\"y\"\r\n");
}

struct GuardCase
{
    const char* Field;
    const char* Written;
};

// A field a spreadsheet would take for a formula starts with a quote sign; the rest are left as typed.
TEST(VisitCsvGuard, FormulaStartsGetALeadingApostrophe)
{
    const GuardCase cases[] = {
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+381 11", "'+381 11"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTab", "'\tTab"},
        {"\rCR", "\"'\rCR\""},
        {"a=b", "a=b"},
        {"'", "'"},
        {"", ""},
    };
    for (const GuardCase& tested : cases) {
        std::string written;
        AppendCsvField(tested.Field, written);
        EXPECT_EQ(written, tested.Written) << tested.Field;
    }
}

} // namespace
} // namespace selvo::workflows::test
