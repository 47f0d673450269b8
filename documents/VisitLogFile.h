#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "ListFile.h"
#include "VisitLog.h"
#include "XlsxTable.h"

class QPagedPaintDevice;

namespace selvo::data {
class TZConnection;
}

namespace selvo::documents {

// Told the number of visits handed on so far, every few hundred and at the end.
using VisitProgress = std::function<void(std::int64_t visits)>;

// The text of a visit's cell in the seven columns the grid and the print share, from the card to the
// note; the note's line breaks become `lineBreak`.
QString VisitCellText(const workflows::Visit& visit, int column, const QString& lineBreak);

// How far a print of the log has gone: `done` of `all` steps, one for each visit laid out and one for each
// visit painted (the pages are laid out, then painted, each visit read from the server both times). It
// may throw to stop the print; the exception then leaves the print where it is.
using PrintProgress = std::function<void(std::int64_t done, std::int64_t all)>;

// Paints the visit log as a table document (TableDocument.h): "Posete od ... do ...", the search, the
// moment it was read, every visit of the cursor newest first, their number; the header row on every page
// and "Strana i od n" under each. The cursor is read twice (layout, then paint), and the pages go to the
// device one by one, so only the visit being handled is held. Returns the number of pages. UI thread only.
int PaintVisitLog(workflows::VisitCursor& visits, const workflows::VisitLogQuery& query, const data::DateTime& readAt,
                  QPagedPaintDevice& device, const PrintProgress& progress = {});

// The print preview's document: the visits the grid holds (newest first, at most VisitLogGridRows, read
// at `readAt`) of the `total` the search found, laid out as PaintVisitLog lays out every visit, with the
// grid's cap notice (empty when it holds them all) above the table. Reads nothing. UI thread only.
int PaintVisitLogPreview(const std::vector<workflows::Visit>& visits, std::int64_t total, const QString& capNotice,
                         const workflows::VisitLogQuery& query, const data::DateTime& readAt,
                         QPagedPaintDevice& device);

// The log of every visit of a search as a PDF file of A4 pages, a PrivateFile (ListFile.h), streamed
// from the server through a VisitCursor on `connection`. Throws ListFileError; an exception that
// `progress` throws to stop it leaves no file (the earlier one stays).
void WriteVisitLogPdf(data::TZConnection& connection, const workflows::VisitLogQuery& query,
                      const data::DateTime& readAt, const QString& fileName, const PrintProgress& progress = {});

// Every visit of a search streamed from the server onto a printer that the porter has chosen, page by
// page. Throws ListFileError. A printer cannot take back pages it has been given: an exception that
// `progress` throws to stop it ends the job with the pages painted so far.
void PrintVisitLog(data::TZConnection& connection, const workflows::VisitLogQuery& query, const data::DateTime& readAt,
                   QPagedPaintDevice& printer, const PrintProgress& progress = {});

// Every visit of a search streamed from the server into a CSV file (VisitCsv.h), a PrivateFile: the log
// is never held whole. Returns the number of visits. A database failure midway leaves no file (the
// earlier one stays); it and a file failure throw ListFileError. `connection` is busy until it returns.
std::int64_t WriteVisitLogCsv(data::TZConnection& connection, const workflows::VisitLogQuery& query,
                              const QString& fileName, const VisitProgress& progress = {});

// The same as an .xlsx workbook (VisitXlsx.h), in sheets of `sheetRows` rows, from the same rows with the
// same file, progress and failures as WriteVisitLogCsv.
std::int64_t WriteVisitLogXlsx(data::TZConnection& connection, const workflows::VisitLogQuery& query,
                               const QString& fileName, const VisitProgress& progress = {},
                               std::uint32_t sheetRows = workflows::XlsxSheetRows);

// The visit log as a file for other programs: an .xlsx workbook when the name ends in ".xlsx", else a CSV.
std::int64_t WriteVisitLogTable(data::TZConnection& connection, const workflows::VisitLogQuery& query,
                                const QString& fileName, const VisitProgress& progress = {});

} // namespace selvo::documents
