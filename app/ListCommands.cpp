/*
 * Runs the list commands that need no window. Each one connects through ConnectAsTheDesk, reads
 * its rows, and writes them to a file or, for the overdue list, optionally as text. All of them
 * run inside RunWithoutDisplay, which supplies an offscreen QGuiApplication and turns a thrown
 * std::exception into one line on standard error and status 1. The *CommandMain entries bind the
 * executable's real path and convert the file name from the local 8-bit encoding.
 */
#include "ListCommands.h"

#include <cstdio>
#include <exception>

#include <QGuiApplication>
#include <QSysInfo>

#include "Clock.h"
#include "ConnectionSettings.h"
#include "DeskConnection.h"
#include "ExecutablePath.h"
#include "ListFile.h"
#include "OpenVisits.h"
#include "OverdueFile.h"
#include "OverdueGuests.h"
#include "OverdueTable.h"
#include "Roster.h"
#include "RosterFile.h"
#include "TavrinReserveGuestDM.h"
#include "VisitLogFile.h"

namespace selvo::app {

namespace {

// Drops every Qt message of every type.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

ConnectionSettings ConnectAsTheDesk(data::TTavrinReserveGuestDM& dm,
                                    const std::function<std::filesystem::path()>& executablePath,
                                    const Registry& registry)
{
    const ConnectionSettings settings =
        documents::Guarded("the settings", [&] { return ReadConnectionSettings(executablePath(), registry); });
    // The work mode and connection settings go into the data module before Connect, so the
    // connection opens with the settings file's values.
    dm.WorkMode = settings.WorkMode;
    data::TZConnection& connection = dm.ZConnection;
    workflows::ApplyConnectionSettings(settings, connection);
    documents::Guarded("no connection to the database", [&] { connection.Connect(); });
    return settings;
}

int RunWithoutDisplay(const std::string& program, const std::function<void()>& work)
{
    qInstallMessageHandler(Quiet);
    // Set before QGuiApplication is constructed, which is when Qt picks its platform, so no
    // display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    std::string argv0 = program;
    // QGuiApplication keeps argc by reference and keeps argv, so both live in this frame longer
    // than the application. argv0 is a modifiable copy for the null-terminated char* array.
    char* argv[] = {argv0.data(), nullptr};
    const QGuiApplication application(argc, argv);
    // Only std::exception is caught, and the application object exists for the whole of work.
    try {
        work();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), failure.what());
        return 1;
    }
    return 0;
}

void WriteRosterFile(const std::function<std::filesystem::path()>& executablePath, const Registry& registry,
                     const QString& fileName)
{
    data::TTavrinReserveGuestDM dm;
    const ConnectionSettings settings = ConnectAsTheDesk(dm, executablePath, registry);
    const workflows::Roster roster = documents::Guarded("reading the roster", [&] {
        return workflows::ReadRoster(dm, workflows::TheSystemClock(), settings.GuestHours);
    });
    // Any name not ending in .csv or .xlsx is written as a PDF.
    if (documents::IsCsvFileName(fileName) || documents::IsXlsxFileName(fileName)) {
        documents::WriteRosterTable(roster, fileName);
        return;
    }
    documents::WriteRosterPdf(roster, QSysInfo::machineHostName(), fileName);
}

void WriteVisitLogFile(const std::function<std::filesystem::path()>& executablePath, const Registry& registry,
                       const workflows::VisitLogQuery& query, const QString& fileName)
{
    data::TTavrinReserveGuestDM dm;
    ConnectAsTheDesk(dm, executablePath, registry);
    if (documents::IsCsvFileName(fileName) || documents::IsXlsxFileName(fileName)) {
        documents::WriteVisitLogTable(dm.ZConnection, query, fileName);
        return;
    }
    documents::WriteVisitLogPdf(dm.ZConnection, query, workflows::TheSystemClock().Now(), fileName);
}

std::size_t WriteOverdueList(const std::function<std::filesystem::path()>& executablePath, const Registry& registry,
                             const QString& fileName, std::FILE* out)
{
    data::TTavrinReserveGuestDM dm;
    const ConnectionSettings settings = ConnectAsTheDesk(dm, executablePath, registry);
    // The time is taken before the visits are read, and the file is stamped with it.
    const data::DateTime readAt = workflows::TheSystemClock().Now();
    const std::vector<workflows::OverdueGuest> overdue = documents::Guarded("reading the open visits", [&] {
        return workflows::OverdueOf(data::ReadOpenVisits(dm.ZConnection), settings.GuestHours);
    });
    if (fileName.isEmpty()) {
        const std::string text = workflows::OverdueText(overdue);
        // An empty list writes zero bytes, which counts as success; a short write or a failed
        // flush becomes a ListFileError.
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
            throw documents::ListFileError(QStringLiteral("cannot write standard output"));
        }
    } else {
        documents::WriteOverdueFile(overdue, readAt, QSysInfo::machineHostName(), fileName);
    }
    return overdue.size();
}

int RosterCommandMain(const std::string& program, const std::string& fileName, const Registry& registry)
{
    return RunWithoutDisplay(
        program, [&] { WriteRosterFile([] { return ExecutablePath(); }, registry, QString::fromLocal8Bit(fileName)); });
}

int VisitsCommandMain(const std::string& program, const workflows::VisitLogQuery& query, const std::string& fileName,
                      const Registry& registry)
{
    return RunWithoutDisplay(program, [&] {
        WriteVisitLogFile([] { return ExecutablePath(); }, registry, query, QString::fromLocal8Bit(fileName));
    });
}

int OverdueCommandMain(const std::string& program, const std::string& fileName, const Registry& registry)
{
    std::size_t listed = 0;
    const int status = RunWithoutDisplay(program, [&] {
        listed = WriteOverdueList([] { return ExecutablePath(); }, registry, QString::fromLocal8Bit(fileName), stdout);
    });
    // listed stays 0 when work throws, so a failure returns 1, not 3. Only a success with at least
    // one overdue visit gives OverdueFoundStatus.
    return status == 0 && listed > 0 ? OverdueFoundStatus : status;
}

} // namespace selvo::app
