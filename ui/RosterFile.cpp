/*
 * Reads the roster through the desk's data module and writes it as a PDF, CSV or XLSX file, chosen
 * by the file name. Output goes through a PrivateFile that is committed only once its content is
 * complete. RosterCommandMain runs all this without a display.
 */
#include "RosterFile.h"

#include <QPdfWriter>
#include <QSysInfo>

#include "Clock.h"
#include "ExecutablePath.h"
#include "RosterDocument.h"
#include "RosterTable.h"
#include "TableDocument.h"
#include "TavrinReserveGuestDM.h"
#include "XlsxTable.h"

namespace selvo::ui {

void WriteRosterPdf(const workflows::Roster& roster, const QString& hostName, const QString& fileName)
{
    PrivateFile file(fileName);
    {
        QPdfWriter writer(&file.Device());
        writer.setTitle(QStringLiteral("Lica na lokaciji"));
        writer.setCreator(QStringLiteral("Tavrin Selvo"));
        SetTableDocumentPage(writer);
        PaintRoster(roster, hostName, writer);
    }
    file.Commit();
}

void WriteRosterTable(const workflows::Roster& roster, const QString& fileName)
{
    PrivateFile file(fileName);
    if (IsXlsxFileName(fileName)) {
        try {
            workflows::WriteRosterXlsx(roster, file.WriterPath());
        } catch (const workflows::XlsxError& failure) {
            // A failure from the XLSX writer reaches the file as its message text, before Commit.
            file.Fail(QString::fromUtf8(failure.what()));
        }
    } else {
        file.Write(workflows::RosterCsv(roster));
    }
    file.Commit();
}

void WriteRosterFile(const std::function<std::filesystem::path()>& executablePath, const Registry& registry,
                     const QString& fileName)
{
    data::TTavrinReserveGuestDM dm;
    ConnectAsTheDesk(dm, executablePath, registry);
    // The roster is read before any output file is made, so a failed read leaves none begun.
    const workflows::Roster roster =
        Guarded("reading the roster", [&] { return workflows::ReadRoster(dm, workflows::TheSystemClock()); });
    // A CSV or XLSX name gives a table. Any other name, including one with no extension, gives a
    // PDF.
    if (IsCsvFileName(fileName) || IsXlsxFileName(fileName)) {
        WriteRosterTable(roster, fileName);
        return;
    }
    WriteRosterPdf(roster, QSysInfo::machineHostName(), fileName);
}

int RosterCommandMain(const std::string& program, const std::string& fileName, const Registry& registry)
{
    // The file name is decoded from the local 8-bit encoding, as command-line arguments arrive.
    return RunWithoutDisplay(
        program, [&] { WriteRosterFile([] { return ExecutablePath(); }, registry, QString::fromLocal8Bit(fileName)); });
}

} // namespace selvo::ui
