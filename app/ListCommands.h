#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <QString>

#include "VisitLog.h"

#include "ConnectionSettings.h"

namespace selvo::data {
class TTavrinReserveGuestDM;
}

namespace selvo::app {

// The commands that write a list without a window, as a timer runs them: `--roster FILE` and
// `--visits FROM TO FILE`. They read the settings beside the executable and connect as the window's
// start-up does, and write the file through documents/ (mode 0600, whole or not at all).

// The settings beside the executable, read as start-up reads them, put into the data module's connection,
// which is then opened. Throws documents::ListFileError naming the step ("the settings: ...", "no
// connection to the database: ..."). Returns the settings.
ConnectionSettings ConnectAsTheDesk(data::TTavrinReserveGuestDM& dm,
                                    const std::function<std::filesystem::path()>& executablePath,
                                    const Registry& registry);

// A command that writes a list without a window: the toolkit on a platform that needs no screen (a timer
// runs it without one), then `work`. Returns 0 when it succeeds; otherwise writes one line,
// "<program>: <why>", on standard error and returns 1. Qt's own diagnostics are not shown, so that a
// timer's log holds only that line.
int RunWithoutDisplay(const std::string& program, const std::function<void()>& work);

// The roster command: connects as the desk, reads the roster and writes it by FILE's extension: ".csv"
// and ".xlsx" as a table (documents::WriteRosterTable), any other as a PDF (documents::WriteRosterPdf)
// under this computer's name. Shows nothing and needs no screen. Throws documents::ListFileError when any
// step fails. UI thread only.
void WriteRosterFile(const std::function<std::filesystem::path()>& executablePath, const Registry& registry,
                     const QString& fileName);

// The visits command: connects as the desk, then writes the log of every visit from FROM to TO as FILE,
// CSV, .xlsx or PDF by its extension. Throws documents::ListFileError when any step fails. UI thread only.
void WriteVisitLogFile(const std::function<std::filesystem::path()>& executablePath, const Registry& registry,
                       const workflows::VisitLogQuery& query, const QString& fileName);

// The overdue command: connects as the desk, reads the open visits with the server's clock and lists those
// out the settings' GuestHours or longer (OverdueGuests.h): as text on `out` when `fileName` is empty, else
// as that file by its extension (documents::WriteOverdueFile). Returns how many visits it listed. Throws
// documents::ListFileError when any step fails. UI thread only.
std::size_t WriteOverdueList(const std::function<std::filesystem::path()>& executablePath, const Registry& registry,
                             const QString& fileName, std::FILE* out);

// The program's entries for `--roster` and `--visits`: the commands above with the executable's own path,
// run without a display (RunWithoutDisplay: 0, or one line on standard error and 1).
int RosterCommandMain(const std::string& program, const std::string& fileName, const Registry& registry);
int VisitsCommandMain(const std::string& program, const workflows::VisitLogQuery& query, const std::string& fileName,
                      const Registry& registry);
// `--overdue [FILE]`, alike, but 3 when one or more visits are overdue (a timer's unit mails that).
int OverdueCommandMain(const std::string& program, const std::string& fileName, const Registry& registry);
inline constexpr int OverdueFoundStatus = 3;

} // namespace selvo::app
