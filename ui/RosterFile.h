#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <QString>

#include "Roster.h"

namespace selvo {
class Registry;
}

namespace selvo::ui {

// Why the roster file could not be made, in one line (Unicode; database texts already converted).
class RosterFileError final : public std::runtime_error
{
public:
    explicit RosterFileError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Writes the roster as a PDF file of A4 pages. It is written to a temporary file in the same folder and
// renamed over `fileName` only when it is complete, so the name always holds a whole roster: the earlier
// one until the new one is done. Throws RosterFileError ("cannot write FILE: reason").
void WriteRosterPdf(const workflows::Roster& roster, const QString& hostName, const QString& fileName);

// The roster command (`--roster FILE`): reads the settings beside the executable as start-up does,
// connects, reads the roster and writes it with WriteRosterPdf under this computer's name. Shows nothing
// and needs no screen. Throws RosterFileError when any step fails. UI thread only.
void WriteRosterFile(const std::function<std::filesystem::path()>& executablePath, const Registry& registry,
                     const QString& fileName);

// The program's entry for `--roster FILE`: the toolkit on a platform that needs no screen, then
// WriteRosterFile with the executable's own path. Returns 0 when the file is written; otherwise writes
// one line, "<program>: <why>", on standard error and returns 1. Qt's own diagnostics are not shown, so
// that a timer's log holds only that line.
int RosterCommandMain(const std::string& program, const std::string& fileName, const Registry& registry);

} // namespace selvo::ui
