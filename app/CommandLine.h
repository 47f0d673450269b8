#pragma once

#include <string>
#include <string_view>

namespace selvo {

// What the command line asks for. The window needs no option; the toolkit's own options (-platform and
// the like) and anything else unknown are left to it, as they always were.
struct CommandLine
{
    enum class Action
    {
        Window, // the desk's window
        Roster, // the roster as a PDF file, without a window
        Help,   // the usage text
        Error,  // an option used wrongly; Error says how
    };
    Action What = Action::Window;
    std::string RosterFile;
    std::string Error;
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The text --help prints; `program` is the name the program was started by.
std::string UsageText(std::string_view program);

// The file name of argv[0] (the command as typed: Selvo, tavrin-selvo).
std::string ProgramName(const char* argv0);

} // namespace selvo
