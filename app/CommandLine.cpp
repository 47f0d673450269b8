/*
 * Turns the program's arguments into one CommandLine value, and supplies the usage text and the
 * program's name. ParseCommandLine walks argv once from index 1. It steps over the toolkit's own
 * options, and their values, as IsToolkitOption reports them. It keeps at most one action in
 * command.What, which starts as Window. A second action, a mix of actions, or any bad argument
 * returns an Error result from Failed at once, so only the first problem met is reported. File
 * names must end in .pdf, .xlsx or .csv in any letter case, and --visits dates must pass
 * ParseCalendarDay.
 */
#include "CommandLine.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace selvo {

namespace {

constexpr std::string_view RosterOption = "--roster";
constexpr std::string_view VisitsOption = "--visits";
constexpr std::string_view OverdueOption = "--overdue";
constexpr std::string_view EncodePasswordOption = "--encode-password";

// The toolkit's own options (QGuiApplication, QApplication and the X11 platform's), those that take a
// value first. Qt reads them from the same command line.
constexpr std::array<std::string_view, 15> ToolkitOptionsWithValue = {
    "-platform",    "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-session",       "-style",  "-stylesheet",
    "-display",     "-geometry",           "-name",          "-title",  "-qmljsdebugger",
};
constexpr std::array<std::string_view, 7> ToolkitFlags = {
    "-reverse", "-widgetcount", "-nograb", "-dograb", "-sync", "-visual", "-cmap",
};

// True when argument is one of Qt's options, so the parser must step over it; takesValue then says
// whether the next argument is its value. "--platform xcb" loses one dash to give "-platform" and
// has no '=', so takesValue is true and "xcb" is skipped. "-platform=xcb" also matches, but
// takesValue stays false because the value is inside the argument.
bool IsToolkitOption(std::string_view argument, bool& takesValue)
{
    // Qt takes its options with one dash or two, and "-option=value".
    std::string_view name = argument.starts_with("--") ? argument.substr(1) : argument;
    const bool withEquals = name.find('=') != std::string_view::npos;
    name = name.substr(0, name.find('='));
    takesValue = false;
    if (std::find(ToolkitOptionsWithValue.begin(), ToolkitOptionsWithValue.end(), name) !=
        ToolkitOptionsWithValue.end()) {
        takesValue = !withEquals;
        return true;
    }
    // A flag takes no value, so "-reverse=1" is not recognised here and falls through to the
    // parser's unknown-option error.
    return !withEquals && std::find(ToolkitFlags.begin(), ToolkitFlags.end(), name) != ToolkitFlags.end();
}

// An Error result with every other field at its default; callers return it at once, so parsing
// stops at the first problem.
CommandLine Failed(std::string error)
{
    CommandLine command;
    command.What = CommandLine::Action::Error;
    command.Error = std::move(error);
    return command;
}

// Compares the last end.size() bytes after std::tolower, so "LIST.PDF" ends with ".pdf"; a text
// shorter than end is false before any comparison.
bool EndsWithIgnoringCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// The files the roster and the log are written as: a printable list, a workbook, a CSV.
bool HasListFileExtension(std::string_view file)
{
    return EndsWithIgnoringCase(file, ".pdf") || EndsWithIgnoringCase(file, ".xlsx") ||
           EndsWithIgnoringCase(file, ".csv");
}

} // namespace

// Accepts exactly ten characters, with digits everywhere but the two dashes, so "2024-3-05" is
// refused; day is written only when the whole text is valid.
bool ParseCalendarDay(std::string_view text, CalendarDay& day)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return false;
    }
    int parts[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (std::size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return false;
            }
            parts[p] = parts[p] * 10 + (text[i] - '0');
        }
    }
    const int year = parts[0];
    const int month = parts[1];
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr int daysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gets one extra day in a leap year: "2024-02-29" passes as 28 + 1, while
    // "2023-02-29" and "1900-02-29" fail. Year 0000 and a month or day of 00 are refused.
    if (year < 1 || month < 1 || month > 12 || parts[2] < 1 ||
        parts[2] > daysIn[month - 1] + (month == 2 && leap ? 1 : 0)) {
        return false;
    }
    day = {year, month, parts[2]};
    return true;
}

// Each recognised option moves command.What from Window to its action, and every later check
// compares against it to refuse repeats and mixes. With no arguments, or only toolkit options, the
// result stays Window.
CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CommandLine command;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Help drops whatever was already read, but an error met earlier in the arguments has
        // already returned.
        if (argument == "--help" || argument == "-h") {
            CommandLine help;
            help.What = CommandLine::Action::Help;
            return help;
        }
        if (bool takesValue = false; IsToolkitOption(argument, takesValue)) {
            // Steps over the option's separate value too, so "-style fusion" does not make
            // "fusion" an unexpected argument.
            i += takesValue ? 1 : 0;
            continue;
        }
        // Only --roster and --overdue have an "=" form, so "--visits=..." ends up as an unknown
        // option.
        const bool roster = argument == RosterOption || argument.starts_with("--roster=");
        const bool visits = argument == VisitsOption;
        const bool overdue = argument == OverdueOption || argument.starts_with("--overdue=");
        if (overdue) {
            if (command.What != CommandLine::Action::Window) {
                return Failed(command.What == CommandLine::Action::Overdue
                                  ? "--overdue is given more than once"
                                  : "--overdue cannot be given with another option");
            }
            std::string file;
            if (argument != OverdueOption) {
                file = argument.substr(OverdueOption.size() + 1);
                if (file.empty()) {
                    return Failed("--overdue= needs a file name");
                }
            } else if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("-")) {
                file = argv[++i];
            }
            // An empty file means text on standard output, so only a named file has its extension
            // checked.
            if (!file.empty() && !HasListFileExtension(file)) {
                return Failed("--overdue: FILE must end in .pdf, .xlsx or .csv: " + file);
            }
            command.What = CommandLine::Action::Overdue;
            command.OverdueFile = std::move(file);
            continue;
        }
        // This catches roster or visits given after --overdue; the reverse order is caught at the
        // top of the --overdue branch.
        if (command.What == CommandLine::Action::Overdue && (roster || visits)) {
            return Failed("--overdue cannot be given with another option");
        }
        if (argument == EncodePasswordOption) {
            if (command.What != CommandLine::Action::Window) {
                return Failed(command.What == CommandLine::Action::EncodePassword
                                  ? "--encode-password is given more than once"
                                  : "--encode-password is given with another option");
            }
            command.What = CommandLine::Action::EncodePassword;
            continue;
        }
        if (command.What == CommandLine::Action::EncodePassword && (roster || visits)) {
            return Failed("--encode-password is given with another option");
        }
        // Whatever remains is an error: with a leading dash it is an unknown option, otherwise a
        // stray word, such as a value given to a flag.
        if (!roster && !visits) {
            return Failed(argument.starts_with("-") ? "unknown option " + std::string(argument)
                                                    : "unexpected argument " + std::string(argument));
        }
        if (command.What != CommandLine::Action::Window) {
            // same is true when the earlier action is the one given again, so Roster then --roster
            // is a repeat, and Visits then --roster is a mix. Overdue and EncodePassword never
            // reach here, having been refused above.
            const bool same = (command.What == CommandLine::Action::Roster) == roster;
            return Failed(same ? std::string(roster ? RosterOption : VisitsOption) + " is given more than once"
                               : "--roster and --visits cannot be given together");
        }
        if (roster) {
            std::string file;
            if (argument == RosterOption) {
                // Unlike --overdue, --roster always takes the next argument as its file, even one
                // beginning with a dash; the extension check below then judges it.
                if (i + 1 >= argc) {
                    return Failed("--roster needs a file name");
                }
                file = argv[++i];
            } else {
                file = argument.substr(RosterOption.size() + 1);
            }
            if (file.empty()) {
                return Failed("--roster needs a file name");
            }
            if (!HasListFileExtension(file)) {
                return Failed("--roster: FILE must end in .pdf, .xlsx or .csv: " + file);
            }
            command.What = CommandLine::Action::Roster;
            command.RosterFile = std::move(file);
            continue;
        }
        // With i at --visits, three more arguments (FROM, TO and FILE) must exist. They are taken
        // whatever they look like, and both dates are checked before the file.
        if (i + 3 >= argc) {
            return Failed("--visits needs FROM TO FILE");
        }
        const std::string from = argv[++i];
        const std::string to = argv[++i];
        std::string file = argv[++i];
        if (!ParseCalendarDay(from, command.VisitsFrom)) {
            return Failed("--visits: FROM is not a date (yyyy-mm-dd): " + from);
        }
        if (!ParseCalendarDay(to, command.VisitsTo)) {
            return Failed("--visits: TO is not a date (yyyy-mm-dd): " + to);
        }
        // CalendarDay's defaulted <=> compares Year, then Month, then Day, so 2024-12-31 comes
        // before 2025-01-01. FROM equal to TO is one day and is allowed.
        if (command.VisitsTo < command.VisitsFrom) {
            return Failed("--visits: FROM " + from + " is after TO " + to);
        }
        if (!HasListFileExtension(file)) {
            return Failed("--visits: FILE must end in .csv, .xlsx or .pdf: " + file);
        }
        command.What = CommandLine::Action::Visits;
        command.VisitsFile = std::move(file);
    }
    return command;
}

std::string UsageText(std::string_view program)
{
    const std::string name(program);
    return "Usage: " + name +
           " [--roster FILE | --visits FROM TO FILE | --overdue [FILE] | --encode-password]\n"
           "\n"
           "The gatehouse desk for spare and guest access cards. Without options it opens the window.\n"
           "\n"
           "Options:\n"
           "  --roster FILE  write who is on site (every open visit on a guest card and every lent spare\n"
           "                 card) as FILE and exit, without a window or a display; the settings are the\n"
           "                 window's. The file is replaced only by a complete roster.\n"
           "  --visits FROM TO FILE\n"
           "                 write the visit log, every visit on site at any moment from the start of day\n"
           "                 FROM to the end of day TO (both yyyy-mm-dd), newest first, and exit, without a\n"
           "                 window or a display. The file is replaced only by a complete log.\n"
           "  --overdue [FILE]\n"
           "                 list the guest cards out [Options] GuestHours hours or longer (12 unless the\n"
           "                 settings say otherwise; 0 lists none), counted on the database server's clock:\n"
           "                 card, guest, document number, start, hours out, oldest first. Without FILE as\n"
           "                 text on standard output (a tab between fields; nothing when none is overdue),\n"
           "                 with FILE as that file. No window or display is needed.\n"
           "  --encode-password\n"
           "                 read a password from standard input (without echo on a terminal) and print the\n"
           "                 settings file's line for it, Password= and the password in the file's encoding,\n"
           "                 ready to be appended to the file's [Database] section with >>\n"
           "  --help         show this text\n"
           "\n"
           "FILE's extension decides its form: .xlsx a workbook to open in a spreadsheet (JMBG and card\n"
           "numbers as text, times as dates), .csv a file for other programs (UTF-8, ';'; a spreadsheet\n"
           "turns number-like fields of it into numbers), .pdf a printable list. Any other is refused.\n"
           "\n"
           "The roster's and the log's files hold names and identity numbers: they are written readable\n"
           "by their owner only (mode 0600).\n"
           "\n"
           "Exit status with --roster or --visits: 0 when the file is written; 1 when the options, the\n"
           "settings, the connection, the reading or the file fail, with one line on standard error saying\n"
           "why, and no file left behind. An unknown option is one such line and exit status 1 as well.\n"
           "\n"
           "Exit status with --overdue: 0 when no guest card is overdue, 3 when one or more are (the list\n"
           "is written either way), 1 on a failure as above.\n"
           "\n"
           "Exit status with --encode-password: 0 when the line is printed (a note on standard error when\n"
           "the line holds bytes a text editor may not keep); 1 when the password cannot be stored (empty,\n"
           "or with a byte whose encoded form would end the line), with nothing printed but the reason.\n";
}

std::string ProgramName(const char* argv0)
{
    // Only the last path component is kept, so "/opt/x/Selvo" gives "Selvo". A null argv0, or a
    // path ending in a slash, has no file name and falls back to "Selvo".
    const std::string name = argv0 != nullptr ? std::filesystem::path(argv0).filename().string() : std::string();
    return name.empty() ? std::string("Selvo") : name;
}

} // namespace selvo
