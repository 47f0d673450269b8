// The program entry: the application object, the data module, the main window, the event loop; or, with
// --roster, --visits or --overdue, the roster's, the visit log's or the overdue cards' list without a window;
// with --encode-password, the settings file's password line.
#include <cstdio>
#include <memory>
#include <string>

#include "CommandLine.h"
#include "ErrorReport.h"
#include "ExecutablePath.h"
#include "FileRegistry.h"
#include "ListCommands.h"
#include "MainForm.h"
#include "PasswordCommand.h"
#include "TavrinReserveGuestDM.h"

int main(int argc, char** argv)
{
    const selvo::CommandLine command = selvo::ParseCommandLine(argc, argv);
    const std::string program = selvo::ProgramName(argv[0]);
    switch (command.What) {
    case selvo::CommandLine::Action::Help:
        std::fputs(selvo::UsageText(program).c_str(), stdout);
        return 0;
    case selvo::CommandLine::Action::Error:
        std::fprintf(stderr, "%s: %s\n", program.c_str(), command.Error.c_str());
        return 1;
    case selvo::CommandLine::Action::Roster:
        return selvo::app::RosterCommandMain(program, command.RosterFile, selvo::FileRegistry());
    case selvo::CommandLine::Action::Visits: {
        const auto day = [](const selvo::CalendarDay& d) { return selvo::data::DateTime{d.Year, d.Month, d.Day}; };
        return selvo::app::VisitsCommandMain(program, {day(command.VisitsFrom), day(command.VisitsTo), {}},
                                             command.VisitsFile, selvo::FileRegistry());
    }
    case selvo::CommandLine::Action::Overdue:
        return selvo::app::OverdueCommandMain(program, command.OverdueFile, selvo::FileRegistry());
    case selvo::CommandLine::Action::EncodePassword:
        return selvo::app::EncodePasswordMain(program, stdin, stdout, stderr);
    case selvo::CommandLine::Action::Window:
        break;
    }

    selvo::ui::SelvoApplication application(argc, argv);
    // Desktops match the window to its menu entry, tavrin-selvo.desktop, by this name (Wayland's app id).
    selvo::ui::SelvoApplication::setDesktopFileName(QStringLiteral("tavrin-selvo"));
    const selvo::FileRegistry registry;

    // The data module first: the window uses it from its creation on, and it goes last.
    selvo::data::TTavrinReserveGuestDM TavrinReserveGuestDM;
    // Creating the window runs FormCreate: settings, connection, the two lists, the work mode.
    // The executable's path is looked up there too: without /proc it is a settings failure.
    auto MainForm = std::make_unique<selvo::ui::TMainForm>(
        TavrinReserveGuestDM, [] { return selvo::ExecutablePath(); }, registry);
    QObject::connect(MainForm.get(), &selvo::ui::TMainForm::Closed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    MainForm->ShowCentred();
    const int result = application.exec();
    MainForm.reset();
    return result;
}
