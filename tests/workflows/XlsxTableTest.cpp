// The visit log's and the roster's .xlsx workbooks as another program reads them (openpyxl): cell types,
// the header row, sheets past the size limit, and a workbook that cannot be written. Also the roster's CSV.
#include "XlsxTable.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RosterTable.h"
#include "VisitXlsx.h"
#include "WorkflowTestSupport.h"

namespace selvo::workflows::test {
namespace {

namespace fs = std::filesystem;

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
