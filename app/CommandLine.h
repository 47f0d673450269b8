#pragma once

#include <string>
#include <string_view>

namespace selvo {

// A day as the command line gives it (yyyy-mm-dd).
struct CalendarDay
{
    int Year = 0;
    int Month = 0;
    int Day = 0;

    friend auto operator<=>(const CalendarDay&, const CalendarDay&) = default;
};

// What the command line asks for. The window needs no option; the toolkit's own options (-platform and
// the like) are left to it. Any other option, or a word that is no option's value, is an error.
struct CommandLine
{
    enum class Action
    {
        Window,         // the desk's window
        Roster,         // the roster as a PDF, .xlsx or CSV file, without a window
        Visits,         // the visit log as a CSV, .xlsx or PDF file, without a window
        Overdue,        // the overdue guest cards as text on standard output, or a CSV, .xlsx or PDF file
        EncodePassword, // the settings file's password line for a password read from standard input
        Help,           // the usage text
        Error,          // an option used wrongly; Error says how
    };
    Action What = Action::Window;
    std::string RosterFile;
    CalendarDay VisitsFrom;
    CalendarDay VisitsTo;
    std::string VisitsFile;
    std::string OverdueFile; // empty: text on standard output
    std::string Error;
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// A real day written yyyy-mm-dd, or nothing.
bool ParseCalendarDay(std::string_view text, CalendarDay& day);

// The text --help prints; `program` is the name the program was started by.
std::string UsageText(std::string_view program);

// The file name of argv[0] (the command as typed: Selvo, tavrin-selvo).
std::string ProgramName(const char* argv0);

} // namespace selvo
