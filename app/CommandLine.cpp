#include "CommandLine.h"

#include <filesystem>

namespace selvo {

namespace {

constexpr std::string_view RosterOption = "--roster";

CommandLine Failed(std::string error)
{
    CommandLine command;
    command.What = CommandLine::Action::Error;
    command.Error = std::move(error);
    return command;
}

} // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CommandLine command;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            CommandLine help;
            help.What = CommandLine::Action::Help;
            return help;
        }
        std::string file;
        if (argument == RosterOption) {
            if (i + 1 >= argc) {
                return Failed("--roster needs a file name");
            }
            file = argv[++i];
        } else if (argument.starts_with("--roster=")) {
            file = argument.substr(RosterOption.size() + 1);
        } else {
            continue;
        }
        if (file.empty()) {
            return Failed("--roster needs a file name");
        }
        if (command.What == CommandLine::Action::Roster) {
            return Failed("--roster is given more than once");
        }
        command.What = CommandLine::Action::Roster;
        command.RosterFile = std::move(file);
    }
    return command;
}

std::string UsageText(std::string_view program)
{
    const std::string name(program);
    return "Usage: " + name +
           " [--roster FILE.pdf]\n"
           "\n"
           "The gatehouse desk for spare and guest access cards. Without options it opens the window.\n"
           "\n"
           "Options:\n"
           "  --roster FILE  write who is on site (every open visit on a guest card and every lent spare\n"
           "                 card) as a PDF file and exit, without a window or a display; the settings are\n"
           "                 the window's. The file is replaced only by a complete roster.\n"
           "  --help         show this text\n"
           "\n"
           "Exit status with --roster: 0 when the file is written; 1 when the settings, the connection, the\n"
           "reading or the file fail, with one line on standard error saying why.\n";
}

std::string ProgramName(const char* argv0)
{
    const std::string name = argv0 != nullptr ? std::filesystem::path(argv0).filename().string() : std::string();
    return name.empty() ? std::string("Selvo") : name;
}

} // namespace selvo
