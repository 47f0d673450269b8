// The program's command line: the roster option, help, and everything else left to the toolkit.
#include "CommandLine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace selvo {
namespace {

// One row of the parameterised table: the words after the program's own name and the action,
// roster file and error text ParseCommandLine must give back; Name becomes the test's suffix
// through the naming lambda, so each must be unique and a valid test name.
struct CommandCase
{
    const char* Name;
    std::vector<const char*> Arguments; // after the program's own name
    CommandLine::Action What;
    std::string RosterFile;
    std::string Error;
};

class CommandLineParse : public testing::TestWithParam<CommandCase>
{
};

// Every row checks all three fields, so an error row also proves RosterFile is left empty.
TEST_P(CommandLineParse, GivesTheActionAndItsFile)
{
    // The first element takes argv[0]'s place, where the program's own name goes; rows list only
    // the words after it.
    std::vector<const char*> argv = {"/usr/bin/tavrin-selvo"};
    argv.insert(argv.end(), GetParam().Arguments.begin(), GetParam().Arguments.end());
    const CommandLine command = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(command.What, GetParam().What);
    EXPECT_EQ(command.RosterFile, GetParam().RosterFile);
    EXPECT_EQ(command.Error, GetParam().Error);
}

using Action = CommandLine::Action;

// --visits takes three words in order; the dates come back as CalendarDay values, a leap day
// included, and the file exactly as written.
TEST(CommandLineVisits, GivesTheRangeAndTheFile)
{
    const char* argv[] = {"Selvo", "--visits", "2024-02-29", "2024-12-31", "/srv/Posete.CSV"};
    const CommandLine command = ParseCommandLine(5, argv);
    // ASSERT stops here when the action is wrong and prints the parser's Error, so the date checks
    // never read an unset result.
    ASSERT_EQ(command.What, Action::Visits) << command.Error;
    EXPECT_EQ(command.VisitsFrom, (CalendarDay{2024, 2, 29}));
    EXPECT_EQ(command.VisitsTo, (CalendarDay{2024, 12, 31}));
    EXPECT_EQ(command.VisitsFile, "/srv/Posete.CSV");
    // The same day as FROM and TO is a valid one-day range.
    const char* sameDay[] = {"Selvo", "--visits", "2026-03-01", "2026-03-01", "a.pdf"};
    EXPECT_EQ(ParseCommandLine(5, sameDay).What, Action::Visits);
    // The extension check ignores case, and the name keeps its capitals.
    const char* workbook[] = {"Selvo", "--visits", "2026-03-01", "2026-03-01", "posete.Xlsx"};
    EXPECT_EQ(ParseCommandLine(5, workbook).VisitsFile, "posete.Xlsx");
}

// Rows cover: toolkit options such as -platform are skipped with their value, also when written
// with "=" or two dashes, while -reverse takes none, so the word after it is stray; --roster takes
// the next word as its file even when it starts with dashes, then checks its extension; -h or
// --help wins over a valid roster; --encode-password refuses any other option and any word after
// it; an error leaves RosterFile empty even after a valid file was read.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineParse,
    testing::ValuesIn(std::vector<CommandCase>{
        {"NothingOpensTheWindow", {}, Action::Window, "", ""},
        {"ToolkitOptionsStayTheToolkits", {"-platform", "xcb", "-style", "fusion"}, Action::Window, "", ""},
        {"RosterWithItsFile", {"--roster", "/srv/share/spisak.pdf"}, Action::Roster, "/srv/share/spisak.pdf", ""},
        {"RosterWithEquals", {"--roster=spisak.pdf"}, Action::Roster, "spisak.pdf", ""},
        {"RosterAmongToolkitOptions", {"-platform", "offscreen", "--roster", "a.pdf"}, Action::Roster, "a.pdf", ""},
        {"FileNamedLikeAnOption", {"--roster", "--help.pdf"}, Action::Roster, "--help.pdf", ""},
        {"RosterAsAWorkbook", {"--roster", "/srv/share/lica.xlsx"}, Action::Roster, "/srv/share/lica.xlsx", ""},
        {"RosterAsCsvInCapitals", {"--roster=LICA.CSV"}, Action::Roster, "LICA.CSV", ""},
        {"RosterOtherExtension",
         {"--roster", "lica.txt"},
         Action::Error,
         "",
         "--roster: FILE must end in .pdf, .xlsx or .csv: lica.txt"},
        {"RosterWithoutExtension",
         {"--roster", "--help"},
         Action::Error,
         "",
         "--roster: FILE must end in .pdf, .xlsx or .csv: --help"},
        {"RosterWithoutAFile", {"--roster"}, Action::Error, "", "--roster needs a file name"},
        {"RosterWithAnEmptyFile", {"--roster="}, Action::Error, "", "--roster needs a file name"},
        {"RosterTwice",
         {"--roster", "a.pdf", "--roster", "b.pdf"},
         Action::Error,
         "",
         "--roster is given more than once"},
        {"Help", {"--help"}, Action::Help, "", ""},
        {"ShortHelpWinsOverRoster", {"--roster", "a.pdf", "-h"}, Action::Help, "", ""},
        {"ToolkitOptionWithEquals", {"-style=fusion", "--platform", "offscreen"}, Action::Window, "", ""},
        {"UnknownOption", {"--rooster", "a.pdf"}, Action::Error, "", "unknown option --rooster"},
        {"UnknownShortOption", {"-x"}, Action::Error, "", "unknown option -x"},
        {"StrayWord", {"a.pdf"}, Action::Error, "", "unexpected argument a.pdf"},
        {"ToolkitFlagTakesNoValue", {"-reverse", "a.pdf"}, Action::Error, "", "unexpected argument a.pdf"},
        {"VisitsWithoutItsFile",
         {"--visits", "2026-03-01", "2026-03-02"},
         Action::Error,
         "",
         "--visits needs FROM TO FILE"},
        {"VisitsNoSuchDay",
         {"--visits", "2025-02-29", "2026-03-02", "a.csv"},
         Action::Error,
         "",
         "--visits: FROM is not a date (yyyy-mm-dd): 2025-02-29"},
        {"VisitsDateOfOtherShape",
         {"--visits", "2026-03-01", "2026-3-2", "a.csv"},
         Action::Error,
         "",
         "--visits: TO is not a date (yyyy-mm-dd): 2026-3-2"},
        {"VisitsBackwards",
         {"--visits", "2026-03-02", "2026-03-01", "a.csv"},
         Action::Error,
         "",
         "--visits: FROM 2026-03-02 is after TO 2026-03-01"},
        {"VisitsOtherExtension",
         {"--visits", "2026-03-01", "2026-03-01", "a.xls"},
         Action::Error,
         "",
         "--visits: FILE must end in .csv, .xlsx or .pdf: a.xls"},
        {"VisitsAndRoster",
         {"--visits", "2026-03-01", "2026-03-01", "a.csv", "--roster", "b.pdf"},
         Action::Error,
         "",
         "--roster and --visits cannot be given together"},
        {"EncodePassword", {"--encode-password"}, Action::EncodePassword, "", ""},
        {"EncodePasswordAmongToolkitOptions",
         {"-platform", "offscreen", "--encode-password"},
         Action::EncodePassword,
         "",
         ""},
        {"EncodePasswordWithRoster",
         {"--encode-password", "--roster", "a.pdf"},
         Action::Error,
         "",
         "--encode-password is given with another option"},
        {"RosterWithEncodePassword",
         {"--roster", "a.pdf", "--encode-password"},
         Action::Error,
         "",
         "--encode-password is given with another option"},
        {"EncodePasswordTwice",
         {"--encode-password", "--encode-password"},
         Action::Error,
         "",
         "--encode-password is given more than once"},
        {"EncodePasswordWithAWord", {"--encode-password", "secret"}, Action::Error, "", "unexpected argument secret"},
    }),
    [](const testing::TestParamInfo<CommandCase>& tested) { return tested.param.Name; });

// --overdue takes a file when the next word is no option; without one it writes text.
TEST(CommandLineOverdue, GivesTheFileOrNoneAndRefusesWhatDoesNotFit)
{
    // As CommandCase, but File is checked against OverdueFile and the rows carry no names.
    struct Case
    {
        std::vector<const char*> Arguments;
        Action What;
        std::string File;
        std::string Error;
    };
    // --overdue takes the next word only when it does not start with '-', so "-platform" stays a
    // toolkit option; "--overdue=" with nothing after it is an error although bare --overdue is
    // not; with --encode-password the message depends on order, while any pairing with --roster
    // reports --overdue; --help still wins.
    const Case cases[] = {
        {{"--overdue"}, Action::Overdue, "", ""},
        {{"--overdue", "/srv/nevracene.PDF"}, Action::Overdue, "/srv/nevracene.PDF", ""},
        {{"--overdue=n.xlsx"}, Action::Overdue, "n.xlsx", ""},
        {{"--overdue", "-platform", "offscreen"}, Action::Overdue, "", ""},
        {{"--overdue", "n.txt"}, Action::Error, "", "--overdue: FILE must end in .pdf, .xlsx or .csv: n.txt"},
        {{"--overdue="}, Action::Error, "", "--overdue= needs a file name"},
        {{"--overdue", "--overdue"}, Action::Error, "", "--overdue is given more than once"},
        {{"--overdue", "--roster", "a.pdf"}, Action::Error, "", "--overdue cannot be given with another option"},
        {{"--roster", "a.pdf", "--overdue"}, Action::Error, "", "--overdue cannot be given with another option"},
        {{"--overdue", "--encode-password"}, Action::Error, "", "--encode-password is given with another option"},
        {{"--encode-password", "--overdue"}, Action::Error, "", "--overdue cannot be given with another option"},
        {{"--overdue", "--help"}, Action::Help, "", ""},
    };
    // A plain loop rather than parameterised cases, so each failure is labelled with the row's
    // last argument; that label repeats, as three rows end in "--overdue".
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"Selvo"};
        argv.insert(argv.end(), c.Arguments.begin(), c.Arguments.end());
        const CommandLine command = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(command.What, c.What) << c.Arguments.back();
        EXPECT_EQ(command.OverdueFile, c.File) << c.Arguments.back();
        EXPECT_EQ(command.Error, c.Error) << c.Arguments.back();
    }
}

// ProgramName keeps the last path component and gives "Selvo" for a null name; the usage text is
// checked only in the parts the assertions name.
TEST(CommandLineUsage, NamesTheProgramAsStartedAndListsTheRosterOption)
{
    EXPECT_EQ(ProgramName("/usr/bin/tavrin-selvo"), "tavrin-selvo");
    EXPECT_EQ(ProgramName("./Selvo"), "Selvo");
    EXPECT_EQ(ProgramName(nullptr), "Selvo");
    const std::string usage = UsageText("tavrin-selvo");
    // The first line must match exactly, with the actions written as alternatives.
    EXPECT_TRUE(usage.starts_with(
        "Usage: tavrin-selvo [--roster FILE | --visits FROM TO FILE | --overdue [FILE] | --encode-password]\n"))
        << usage;
    // Options with longer arguments stand alone on their line, followed at once by a newline,
    // while "--roster FILE" and "--help" continue on the same line after spaces.
    EXPECT_NE(usage.find("\n  --overdue [FILE]\n"), std::string::npos) << usage;
    // The usage names exit status 3, the status the overdue command gives when something is
    // overdue.
    EXPECT_NE(usage.find("3 when one or more are"), std::string::npos) << usage;
    EXPECT_NE(usage.find("\n  --roster FILE  "), std::string::npos) << usage;
    EXPECT_NE(usage.find("\n  --help "), std::string::npos) << usage;
    EXPECT_NE(usage.find("\n  --visits FROM TO FILE\n"), std::string::npos) << usage;
    EXPECT_NE(usage.find("\n  --encode-password\n"), std::string::npos) << usage;
}

} // namespace
} // namespace selvo
