// The program's command line: the roster option, help, and everything else left to the toolkit.
#include "CommandLine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace selvo {
namespace {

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

TEST_P(CommandLineParse, GivesTheActionAndItsFile)
{
    std::vector<const char*> argv = {"/usr/bin/tavrin-selvo"};
    argv.insert(argv.end(), GetParam().Arguments.begin(), GetParam().Arguments.end());
    const CommandLine command = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(command.What, GetParam().What);
    EXPECT_EQ(command.RosterFile, GetParam().RosterFile);
    EXPECT_EQ(command.Error, GetParam().Error);
}

using Action = CommandLine::Action;

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineParse,
    testing::ValuesIn(std::vector<CommandCase>{
        {"NothingOpensTheWindow", {}, Action::Window, "", ""},
        {"ToolkitOptionsStayTheToolkits", {"-platform", "xcb", "-style", "fusion"}, Action::Window, "", ""},
        {"RosterWithItsFile", {"--roster", "/srv/share/spisak.pdf"}, Action::Roster, "/srv/share/spisak.pdf", ""},
        {"RosterWithEquals", {"--roster=spisak.pdf"}, Action::Roster, "spisak.pdf", ""},
        {"RosterAmongToolkitOptions", {"-platform", "offscreen", "--roster", "a.pdf"}, Action::Roster, "a.pdf", ""},
        {"FileNamedLikeAnOption", {"--roster", "--help"}, Action::Roster, "--help", ""},
        {"RosterWithoutAFile", {"--roster"}, Action::Error, "", "--roster needs a file name"},
        {"RosterWithAnEmptyFile", {"--roster="}, Action::Error, "", "--roster needs a file name"},
        {"RosterTwice",
         {"--roster", "a.pdf", "--roster", "b.pdf"},
         Action::Error,
         "",
         "--roster is given more than once"},
        {"Help", {"--help"}, Action::Help, "", ""},
        {"ShortHelpWinsOverRoster", {"--roster", "a.pdf", "-h"}, Action::Help, "", ""},
    }),
    [](const testing::TestParamInfo<CommandCase>& tested) { return tested.param.Name; });

TEST(CommandLineUsage, NamesTheProgramAsStartedAndListsTheRosterOption)
{
    EXPECT_EQ(ProgramName("/usr/bin/tavrin-selvo"), "tavrin-selvo");
    EXPECT_EQ(ProgramName("./Selvo"), "Selvo");
    EXPECT_EQ(ProgramName(nullptr), "Selvo");
    const std::string usage = UsageText("tavrin-selvo");
    EXPECT_TRUE(usage.starts_with("Usage: tavrin-selvo [--roster FILE.pdf]\n")) << usage;
    EXPECT_NE(usage.find("\n  --roster FILE  "), std::string::npos) << usage;
    EXPECT_NE(usage.find("\n  --help "), std::string::npos) << usage;
}

} // namespace
} // namespace selvo
