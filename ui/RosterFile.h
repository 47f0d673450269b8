#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <QString>

#include "ListFile.h"
#include "Roster.h"

namespace selvo {
class Registry;
}

namespace selvo::ui {

// Writes the roster as a PDF file of A4 pages, a PrivateFile (ListFile.h): mode 0600, and the name always
// holds a whole roster, the earlier one until the new one is done. Throws ListFileError ("cannot write
// FILE: reason").
void WriteRosterPdf(const workflows::Roster& roster, const QString& hostName, const QString& fileName);

// Writes the roster as a table for other programs (RosterTable.h), a PrivateFile like the PDF: an .xlsx
// workbook when the name ends in ".xlsx" (any letter case), else a CSV. Throws ListFileError.
void WriteRosterTable(const workflows::Roster& roster, const QString& fileName);

// The roster command (`--roster FILE`): reads the settings beside the executable as start-up does,
// connects, reads the roster and writes it by FILE's extension: ".csv" and ".xlsx" with WriteRosterTable,
// any other with WriteRosterPdf under this computer's name. Shows nothing
// and needs no screen. Throws ListFileError when any step fails. UI thread only.
void WriteRosterFile(const std::function<std::filesystem::path()>& executablePath, const Registry& registry,
                     const QString& fileName);

// The program's entry for `--roster FILE`: WriteRosterFile with the executable's own path, run without a
// display (RunWithoutDisplay: 0, or one line on standard error and 1).
int RosterCommandMain(const std::string& program, const std::string& fileName, const Registry& registry);

} // namespace selvo::ui
