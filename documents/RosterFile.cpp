/*
 * Writes a roster to a private file in one of two forms: a PDF painted on the table document's A4
 * page, or a table for other programs that is an .xlsx workbook or a CSV, chosen by the file name.
 */
#include "RosterFile.h"

#include <QPdfWriter>

#include "RosterDocument.h"
#include "RosterTable.h"
#include "TableDocument.h"
#include "XlsxTable.h"

namespace selvo::documents {

void WriteRosterPdf(const workflows::Roster& roster, const QString& hostName, const QString& fileName)
{
    PrivateFile file(fileName);
    {
        // The writer lives in its own block so that it is gone, and has let go of the device,
        // before Commit.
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
            file.Fail(QString::fromUtf8(failure.what()));
        }
    } else {
        file.Write(workflows::RosterCsv(roster));
    }
    file.Commit();
}

} // namespace selvo::documents
