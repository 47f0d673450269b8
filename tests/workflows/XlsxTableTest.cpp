// The visit log's and the roster's .xlsx workbooks as another program reads them (openpyxl): cell types,
// the header row, sheets past the size limit, a workbook that cannot be written and one whose temporary
// folder fills up. Also the roster's CSV.
#include "XlsxTable.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RosterTable.h"
#include "SmallTemporaryFolder.h"
#include "VisitXlsx.h"
#include "WorkflowTestSupport.h"

namespace selvo::workflows::test {
namespace {

namespace fs = std::filesystem;
using selvo::test::OpenFiles;
using selvo::test::SmallTemporaryFolder;

std::string Unhex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// A sheet as openpyxl read it. A cell is "" when it has no value, else its type and value: "s:" and the
// text (UTF-8), "d:2026-03-10T08:05:00@dd.mm.yyyy. hh:mm", "n:..." or "f:" and the formula; "*" first
// when it is bold.
struct Sheet
{
    std::string Name;
    std::string Freeze;
    std::string Filter;
    std::vector<std::vector<std::string>> Rows;
};

std::vector<Sheet> ReadWithOpenpyxl(const fs::path& file)
{
    std::vector<Sheet> sheets;
    std::istringstream lines(CommandOutput(std::string(SELVO_READ_XLSX) + " '" + file.string() + "' 2>&1"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "sheet") {
            Sheet sheet;
            std::string freeze;
            std::string filter;
            words >> word >> freeze >> filter;
            sheet.Name = Unhex(word);
            sheet.Freeze = freeze.substr(freeze.find('=') + 1);
            sheet.Filter = filter.substr(filter.find('=') + 1);
            sheets.push_back(sheet);
            continue;
        }
        if (sheets.empty()) {
            ADD_FAILURE() << "openpyxl: " << line;
            continue;
        }
        std::vector<std::string> cells;
        for (std::istringstream cellWords(line); cellWords >> word;) {
            const std::size_t colon = word.find(':');
            if (word == "-") {
                cells.emplace_back();
            } else if (word[colon - 1] == 's' || word[colon - 1] == 'f') {
                cells.push_back(word.substr(0, colon + 1) + Unhex(word.substr(colon + 1)));
            } else if (const std::size_t at = word.find('@'); at != std::string::npos) {
                cells.push_back(word.substr(0, at + 1) + Unhex(word.substr(at + 1)));
            } else {
                cells.push_back(word);
            }
        }
        sheets.back().Rows.push_back(cells);
    }
    return sheets;
}

const std::vector<std::string> HeaderCells = {"*s:Kartica",
                                              "*s:Prezime",
                                              "*s:Ime",
                                              "*s:JMBG",
                                              "*s:Broj li\xC4\x8D"
                                              "ne karte",
                                              "*s:Po\xC4\x8D"
                                              "etak",
                                              "*s:Kraj",
                                              "*s:Opis"};

class XlsxFileTest : public ::testing::Test
{
protected:
    void SetUp() override { fs::create_directories(Folder); }
    void TearDown() override { fs::remove_all(Folder); }

    fs::path WriteVisits(const std::vector<Visit>& visits, std::uint32_t sheetRows = XlsxSheetRows)
    {
        const fs::path file = Folder / "posete.xlsx";
        VisitXlsx book(file.string(), sheetRows);
        for (const Visit& visit : visits) {
            book.Append(visit);
        }
        book.Close();
        return file;
    }

    fs::path Folder = fs::temp_directory_path() / ("xlsx-test-" + std::to_string(::getpid()));
};

Visit Numbered(int number)
{
    return {"G-" + std::to_string(number),
            "Gost" + std::to_string(number),
            "Ana",
            "",
            "",
            data::DateTime{2026, 3, 1, 8, number % 60, 0},
            data::DateTime{2026, 3, 1, 9, 0, 0},
            ""};
}

TEST_F(XlsxFileTest, TextsStayTextsAndTimesAreDateTimes)
{
    // Windows-1250: C caron, c acute, S caron, D stroke, d stroke, z caron.
    const Visit open{"007",
                     "\xC8oli\xE6-\x8A"
                     "arac",
                     "\xD0or\xF0"
                     "e",
                     "0101990715003",
                     "009934567",
                     data::DateTime{2026, 3, 10, 8, 5, 7},
                     std::nullopt,
                     "=1+1"};
    const Visit ended{"",
                      "+381",
                      "@SUM(A1)",
                      "",
                      "",
                      std::nullopt,
                      data::DateTime{2026, 3, 9, 23, 59, 0},
                      "Prvi red\r\ndrugi \x9Euti\rkraj"};
    const std::vector<Sheet> sheets = ReadWithOpenpyxl(WriteVisits({open, ended}));

    ASSERT_EQ(sheets.size(), 1U);
    EXPECT_EQ(sheets[0].Name, "Posete");
    EXPECT_EQ(sheets[0].Freeze, "A2");
    EXPECT_EQ(sheets[0].Filter, "A1:H3");
    ASSERT_EQ(sheets[0].Rows.size(), 3U);
    EXPECT_EQ(sheets[0].Rows[0], HeaderCells);
    EXPECT_EQ(sheets[0].Rows[1],
              (std::vector<std::string>{"s:007",
                                        "s:\xC4\x8Coli\xC4\x87-\xC5\xA0"
                                        "arac",
                                        "s:\xC4\x90or\xC4\x91"
                                        "e",
                                        "s:0101990715003", "s:009934567", "d:2026-03-10T08:05:07@dd.mm.yyyy. hh:mm",
                                        "s:na lokaciji", "s:=1+1"}));
    EXPECT_EQ(sheets[0].Rows[2], (std::vector<std::string>{"", "s:+381", "s:@SUM(A1)", "", "", "",
                                                           "d:2026-03-09T23:59:00@dd.mm.yyyy. hh:mm",
                                                           "s:Prvi red\ndrugi \xC5\xBEuti\nkraj"}));
}

// A small sheet size stands for the 1 048 576 rows of a real one: every visit is there, in order, and
// every sheet starts with the header row, frozen and filtered over its own rows.
TEST_F(XlsxFileTest, RowsPastASheetGoOnInTheNextWithTheHeaderAgain)
{
    std::vector<Visit> visits;
    for (int number = 1; number <= 7; ++number) {
        visits.push_back(Numbered(number));
    }
    const std::vector<Sheet> sheets = ReadWithOpenpyxl(WriteVisits(visits, 4));

    ASSERT_EQ(sheets.size(), 3U);
    const char* const names[] = {"Posete", "Posete 2", "Posete 3"};
    const char* const filters[] = {"A1:H4", "A1:H4", "A1:H2"};
    int next = 1;
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        EXPECT_EQ(sheets[s].Name, names[s]);
        EXPECT_EQ(sheets[s].Freeze, "A2");
        EXPECT_EQ(sheets[s].Filter, filters[s]);
        ASSERT_FALSE(sheets[s].Rows.empty());
        EXPECT_EQ(sheets[s].Rows[0], HeaderCells);
        for (std::size_t row = 1; row < sheets[s].Rows.size(); ++row) {
            EXPECT_EQ(sheets[s].Rows[row].at(1), "s:Gost" + std::to_string(next++));
        }
    }
    EXPECT_EQ(next, 8);

    // Exactly full: no empty sheet after it.
    visits.pop_back();
    EXPECT_EQ(ReadWithOpenpyxl(WriteVisits(visits, 4)).size(), 2U);
}

// The sheets are packed at zlib's fastest level (the local header's flag bits 1 and 2 both set), which
// keeps a log of a million visits within its time.
TEST_F(XlsxFileTest, SheetsArePackedAtTheFastestLevel)
{
    const fs::path file = WriteVisits({Numbered(1)});
    EXPECT_EQ(
        CommandOutput("/usr/bin/python3 -c \"import sys, zipfile; "
                      "print(zipfile.ZipFile(sys.argv[1]).getinfo('xl/worksheets/sheet1.xml').flag_bits & 6)\" '" +
                      file.string() + "'"),
        "6\n");
}

TEST_F(XlsxFileTest, AnEmptyLogIsTheHeaderAlone)
{
    const std::vector<Sheet> sheets = ReadWithOpenpyxl(WriteVisits({}));
    ASSERT_EQ(sheets.size(), 1U);
    EXPECT_EQ(sheets[0].Filter, "A1:H1");
    EXPECT_EQ(sheets[0].Rows, (std::vector<std::vector<std::string>>{HeaderCells}));
}

// The file is made only by Close(); one that cannot be made says why in one line and leaves nothing on
// standard error (the command's line is the only one).
TEST_F(XlsxFileTest, AWorkbookThatCannotBeWrittenSaysWhyAndOnlyThere)
{
    const fs::path missing = Folder / "nema" / "posete.xlsx";
    ::testing::internal::CaptureStderr();
    std::string why;
    try {
        VisitXlsx book(missing.string());
        book.Append(Numbered(1));
        book.Close();
    } catch (const XlsxError& error) {
        why = error.what();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(why, "No such file or directory");

    {
        VisitXlsx given(Folder.string() + "/given-up.xlsx");
        given.Append(Numbered(1));
    }
    EXPECT_TRUE(fs::is_empty(Folder));
}

// Texts that look like the format's escapes of characters read back as they were written, not as the
// characters they would stand for.
TEST_F(XlsxFileTest, TextsThatLookLikeEscapesReadBackAsWritten)
{
    const std::vector<std::string> texts = {"_x0041_", "Ana_x",  "_x",        "_x005F_", "a_x00e9_b_x0041_",
                                            "_X0041_", "_x004_", "__x0041__", "_x0041"};
    std::vector<Visit> visits;
    for (const std::string& text : texts) {
        Visit visit = Numbered(1);
        visit.LastName = text;
        visit.Description = text;
        visits.push_back(visit);
    }
    const std::vector<Sheet> sheets = ReadWithOpenpyxl(WriteVisits(visits));

    ASSERT_EQ(sheets.size(), 1U);
    ASSERT_EQ(sheets[0].Rows.size(), texts.size() + 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(sheets[0].Rows[i + 1].at(1), "s:" + texts[i]);
        EXPECT_EQ(sheets[0].Rows[i + 1].at(7), "s:" + texts[i]);
    }
}

// A row without a value has no element in the sheet: the workbook still reads back whole, and the rows
// after it stay in their places.
TEST_F(XlsxFileTest, ARowWithoutValuesKeepsItsPlace)
{
    const fs::path file = Folder / "prazno.xlsx";
    const std::array<XlsxColumn, 2> columns = {{{"A", 10}, {"B", 10}}};
    XlsxTable table(file.string(), "Prazno", columns);
    const std::array<XlsxCell, 2> first = {std::string_view("a"), std::string_view()};
    const std::array<XlsxCell, 2> empty = {};
    const std::array<XlsxCell, 2> last = {std::string_view(), std::string_view("b")};
    table.AppendRow(first);
    table.AppendRow(empty);
    table.AppendRow(last);
    table.Close();
    const std::vector<Sheet> sheets = ReadWithOpenpyxl(file);

    ASSERT_EQ(sheets.size(), 1U);
    EXPECT_EQ(sheets[0].Filter, "A1:B4");
    EXPECT_EQ(sheets[0].Rows,
              (std::vector<std::vector<std::string>>{{"*s:A", "*s:B"}, {"s:a", ""}, {"", ""}, {"", "s:b"}}));
}

// A table given up after its rows leaves no file open, nor does one that could not be packed.
TEST_F(XlsxFileTest, AGivenUpTableLeavesNoFileOpen)
{
    const std::map<std::string, std::string> before = OpenFiles();
    {
        VisitXlsx given((Folder / "given-up.xlsx").string(), 3);
        for (int number = 1; number <= 5; ++number) {
            given.Append(Numbered(number));
        }
        EXPECT_EQ(given.Sheets(), 3);
    }
    EXPECT_EQ(OpenFiles(), before);
    EXPECT_TRUE(fs::is_empty(Folder));
}

// ---- A temporary folder that fills up ----

// A temporary folder too small for the rows, or for the rows and a sheet's copy while it is packed: each
// export either fails saying that the temporary folder is full, leaving no file open, or writes a
// workbook with every row. The sizes go from half the peak (about the rows alone) to the peak.
TEST_F(XlsxFileTest, AFullTemporaryFolderFailsTheWorkbookOrLeavesItWhole)
{
    constexpr int Visits = 4000;
    std::uint64_t peak = 0;
    {
        VisitXlsx book((Folder / "measured.xlsx").string(), 3000);
        for (int number = 1; number <= Visits; ++number) {
            book.Append(Numbered(number));
        }
        book.Close();
        peak = book.PeakTemporaryBytes();
    }
    ASSERT_GT(peak, 400U * Visits) << "the rows and a sheet's copy";

    SmallTemporaryFolder tmpfs;
    SELVO_REQUIRE_TMPFS(tmpfs);
    const std::string full = "nema dovoljno mesta za privremene datoteke u " + tmpfs.Path().string();
    int failed = 0;
    int written = 0;
    for (const double share : {0.5, 0.6, 0.75, 0.9, 1.0, 1.2}) {
        const auto size = static_cast<std::uint64_t>(static_cast<double>(peak) * share) + 64 * 1024;
        ASSERT_TRUE(tmpfs.Mount(size)) << tmpfs.Unavailable();
        const fs::path file = Folder / ("posete-" + std::to_string(size) + ".xlsx");
        const std::map<std::string, std::string> before = OpenFiles();
        std::string why;
        try {
            VisitXlsx book(file.string(), 3000);
            for (int number = 1; number <= Visits; ++number) {
                book.Append(Numbered(number));
            }
            book.Close();
        } catch (const XlsxError& error) {
            why = error.what();
        }
        EXPECT_EQ(OpenFiles(), before) << size << " bytes";
        EXPECT_TRUE(fs::is_empty(tmpfs.Path())) << size << " bytes";
        if (!why.empty()) {
            ++failed;
            EXPECT_EQ(why, full) << size << " bytes";
            continue;
        }
        ++written;
        const std::vector<Sheet> sheets = ReadWithOpenpyxl(file);
        ASSERT_EQ(sheets.size(), 2U) << size << " bytes";
        EXPECT_EQ(sheets[0].Rows.size() + sheets[1].Rows.size(), Visits + 2U) << size << " bytes";
        EXPECT_EQ(sheets[1].Rows.back().at(1), "s:Gost" + std::to_string(Visits)) << size << " bytes";
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(written, 0);
}

// ---- The roster as a table ----

Roster SmallRoster()
{
    Roster roster;
    roster.ReadAt = {2026, 3, 10, 12, 0, 0};
    roster.Guests = {{"G-01", "\xC8oli\xE6 Ana", "009934567", data::DateTime{2026, 3, 10, 8, 5, 0}, "=HITNO; \"lift\""},
                     {"G-02", "Peri\xE6 Ivo", "", std::nullopt, ""}};
    roster.Employees = {{"REZ-02", "Mari\xE6 Mara"}};
    return roster;
}

TEST_F(XlsxFileTest, TheRosterAsAWorkbookIsOneTableOfGuestsThenEmployees)
{
    const fs::path file = Folder / "lica.xlsx";
    WriteRosterXlsx(SmallRoster(), file.string());
    const std::vector<Sheet> sheets = ReadWithOpenpyxl(file);

    ASSERT_EQ(sheets.size(), 1U);
    EXPECT_EQ(sheets[0].Name, "Lica na lokaciji");
    EXPECT_EQ(sheets[0].Freeze, "A2");
    EXPECT_EQ(sheets[0].Filter, "A1:F4");
    EXPECT_EQ(sheets[0].Rows, (std::vector<std::vector<std::string>>{
                                  {"*s:Vrsta", "*s:Kartica", "*s:Prezime i ime",
                                   "*s:Broj li\xC4\x8D"
                                   "ne karte",
                                   "*s:Od", "*s:Opis"},
                                  {"s:gost", "s:G-01", "s:\xC4\x8Coli\xC4\x87 Ana", "s:009934567",
                                   "d:2026-03-10T08:05:00@dd.mm.yyyy. hh:mm", "s:=HITNO; \"lift\""},
                                  {"s:gost", "s:G-02", "s:Peri\xC4\x87 Ivo", "", "", ""},
                                  {"s:zaposleni", "s:REZ-02", "s:Mari\xC4\x87 Mara", "", "", ""},
                              }));
}

TEST(RosterCsv, IsTheLogsCsvFormWithTheSameColumns)
{
    EXPECT_EQ(RosterCsv(SmallRoster()), "\xEF\xBB\xBFVrsta;Kartica;Prezime i ime;Broj li\xC4\x8D"
                                        "ne karte;Od;Opis\r\n"
                                        "gost;G-01;\xC4\x8Coli\xC4\x87 Ana;009934567;2026-03-10 08:05:00;"
                                        "\"'=HITNO; \"\"lift\"\"\"\r\n"
                                        "gost;G-02;Peri\xC4\x87 Ivo;;;\r\n"
                                        "zaposleni;REZ-02;Mari\xC4\x87 Mara;;;\r\n");
}

} // namespace
} // namespace selvo::workflows::test
