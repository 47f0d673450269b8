/*
 * Writes the overdue guest list to a PrivateFile in one of three formats, chosen by the file
 * name's extension. A workbook is written by name through the file's writer path, a CSV is written
 * as bytes, and any other name gets a PDF laid out as a table document. In every case the target
 * is replaced only at Commit, so a throw before then leaves the old file as it was.
 */
#include "OverdueFile.h"

#include <QPdfWriter>

#include "OverdueTable.h"
#include "RosterDocument.h"
#include "TableDocument.h"
#include "WorkflowTexts.h"
#include "XlsxTable.h"

namespace selvo::documents {

namespace {

void WritePdf(const std::vector<workflows::OverdueGuest>& overdue, const data::DateTime& readAt,
              const QString& hostName, PrivateFile& file)
{
    const QString title = QString::fromUtf8(workflows::OverdueTitle);
    QPdfWriter writer(&file.Device());
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Tavrin Selvo"));
    SetTableDocumentPage(writer);
    TableDocument document;
    document.Title = title;
    document.HeadingLeft = QStringLiteral("Stanje: ") + RosterMomentText(readAt);
    document.HeadingRight = hostName;
    // One width share per column, in header order, summing to 1.0.
    constexpr double Shares[] = {0.14, 0.34, 0.20, 0.22, 0.10};
    DocumentTable table;
    int column = 0;
    for (const std::string_view header : workflows::OverdueHeaders()) {
        table.Columns.push_back(
            {QString::fromUtf8(header.data(), static_cast<qsizetype>(header.size())), Shares[column++]});
    }
    table.Rows = static_cast<int>(overdue.size());
    table.Cell = [&overdue](int row, int cell) {
        const workflows::OverdueGuest& guest = overdue[static_cast<std::size_t>(row)];
        // Column 3 is the visit start, formatted here as day and minute instead of the shared cell
        // text.
        if (cell == 3) {
            return MinuteText(guest.Visit.Start);
        }
        return QString::fromStdString(workflows::OverdueCells(guest)[static_cast<std::size_t>(cell)]);
    };
    document.Tables.push_back(std::move(table));
    const std::string line = workflows::OverdueLine(overdue);
    // An empty bottom line still shows a count: the cards label followed by 0.
    document.Closing = FromAnsi(line.empty() ? std::string(workflows::OverdueCardsText) + "0" : line);
    PaintTableDocument(document, writer);
}

} // namespace

void WriteOverdueFile(const std::vector<workflows::OverdueGuest>& overdue, const data::DateTime& readAt,
                      const QString& hostName, const QString& fileName)
{
    PrivateFile file(fileName);
    if (IsXlsxFileName(fileName)) {
        try {
            workflows::WriteOverdueXlsx(overdue, file.WriterPath());
        } catch (const workflows::XlsxError& failure) {
            // Fail cancels the temporary file and throws a ListFileError that carries the writer's
            // own reason.
            file.Fail(QString::fromUtf8(failure.what()));
        }
    } else if (IsCsvFileName(fileName)) {
        file.Write(workflows::OverdueCsv(overdue));
    } else {
        WritePdf(overdue, readAt, hostName, file);
    }
    file.Commit();
}

} // namespace selvo::documents
