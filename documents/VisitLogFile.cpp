/*
 * Turns a search of visits into a printed or written log. The PDF, printer and preview paths build
 * a one-table TableDocument whose cells come from VisitCellText and pass it to PaintTableDocument,
 * which asks for every row twice: once to lay out the pages and once to paint them. The PDF and
 * printer read those rows through a VisitCursor opened under Guarded. The CSV and .xlsx paths
 * instead stream each visit once through StreamVisits into a PrivateFile, which is committed only
 * after the last visit is written.
 */
#include "VisitLogFile.h"

#include <optional>
#include <utility>

#include <QPdfWriter>

#include "AnsiText.h"
#include "RosterDocument.h"
#include "TableDocument.h"
#include "VisitCsv.h"
#include "VisitXlsx.h"

namespace selvo::documents {

namespace {

// So many visits between two words to the progress bar.
constexpr std::int64_t ProgressStep = 500;
// The CSV goes to the file in pieces of about this size.
constexpr std::size_t CsvChunk = 256 * 1024;

// Hands every visit of a search to `append` as the server sends it, telling `progress` every ProgressStep
// visits and at the end; a failure of the reading says so. Returns the number of visits.
std::int64_t StreamVisits(data::TZConnection& connection, const workflows::VisitLogQuery& query,
                          const VisitProgress& progress, const std::function<void(const workflows::Visit&)>& append)
{
    std::int64_t count = 0;
    Guarded("reading the visits", [&] {
        workflows::ForEachVisit(connection, query, [&](const workflows::Visit& visit) {
            append(visit);
            ++count;
            // Called every ProgressStep visits, e.g. at 500 and 1000 of 1200; the callers report
            // the final 1200 themselves.
            if (progress && count % ProgressStep == 0) {
                progress(count);
            }
        });
    });
    return count;
}

// Runs a step of the spreadsheet writer; its failure gives the file up.
template <typename Step> void Written(PrivateFile& file, Step&& step)
{
    // Only XlsxError becomes the file's failure; any other exception passes through untouched.
    try {
        step();
    } catch (const workflows::XlsxError& failure) {
        file.Fail(QString::fromUtf8(failure.what()));
    }
}

} // namespace

QString VisitCellText(const workflows::Visit& visit, int column, const QString& lineBreak)
{
    // Columns 0 to 5 are the card, the name (last name first), the personal id, the registration
    // code, the start and the end; any other number gives the note.
    switch (column) {
    case 0:
        return FromAnsi(visit.Card);
    case 1:
        return FromAnsi(visit.LastName + " " + visit.FirstName);
    case 2:
        return FromAnsi(visit.PersonalId);
    case 3:
        return FromAnsi(visit.RegCode);
    case 4:
        return MinuteText(visit.Start);
    case 5:
        // A visit with no end is still on site, so it shows the on-site text instead of an empty
        // time.
        return visit.End ? MinuteText(visit.End) : QString::fromLatin1(workflows::OnSiteText);
    default: {
        QString text = FromAnsi(visit.Description);
        // The pair is replaced first so that a CRLF gives one break; done the other way round,
        // "a\r\nb" would get two breaks.
        text.replace(QStringLiteral("\r\n"), lineBreak);
        return text.replace(QLatin1Char('\r'), lineBreak).replace(QLatin1Char('\n'), lineBreak);
    }
    }
}

namespace {

// The document of the log around its one table: title, search and moment above it, the number below.
TableDocument VisitLogDocument(const workflows::VisitLogQuery& query, const data::DateTime& readAt, int rows,
                               std::function<QString(int row, int column)> cell, std::int64_t total)
{
    TableDocument document;
    document.Title = QStringLiteral("Posete od %1 do %2").arg(DateText(query.From), DateText(query.To));
    const QString search = FromAnsi(query.Search).simplified();
    document.HeadingLeft = search.isEmpty() ? QStringLiteral("Sve posete") : QStringLiteral("Tra\u017Eeno: ") + search;
    document.HeadingRight = QStringLiteral("Stanje: ") + RosterMomentText(readAt);
    // The shares add up to 1.00, so the seven columns fill the page's width; with an empty title
    // the table starts with its header row.
    document.Tables.push_back({QString(),
                               {{QStringLiteral("Kartica"), 0.08},
                                {QStringLiteral("Prezime i ime"), 0.17},
                                {QStringLiteral("JMBG"), 0.14},
                                {QStringLiteral("Broj li\u010Dne karte"), 0.16},
                                {QStringLiteral("Po\u010Detak"), 0.16},
                                {QStringLiteral("Kraj"), 0.16},
                                {QStringLiteral("Opis"), 0.13}},
                               rows,
                               std::move(cell)});
    document.Closing = QStringLiteral("Poseta: %1").arg(total);
    return document;
}

// U+2028, a line separator, which QTextLayout treats as a forced line break within the cell.
const QString PrintedLineBreak(QChar::LineSeparator);

} // namespace

int PaintVisitLog(workflows::VisitCursor& visits, const workflows::VisitLogQuery& query, const data::DateTime& readAt,
                  QPagedPaintDevice& device, const PrintProgress& progress)
{
    const std::int64_t count = visits.Count();
    // The walks ask for the rows in order, a row's cells one after the other: a row below the last one
    // asked for starts the painting walk.
    std::int64_t walk = 0;
    std::int64_t last = -1;
    const auto cell = [&](int row, int column) {
        if (row != last) {
            if (row < last) {
                ++walk;
            }
            last = row;
            // Progress counts 2 × count steps. With 1000 visits, row 500 of the layout walk
            // reports 500. When the painting walk asks for row 0 after row 999, walk becomes 1 and
            // done becomes 1000.
            const std::int64_t done = walk * count + row;
            if (progress && done % ProgressStep == 0) {
                progress(done, 2 * count);
            }
        }
        // A visit the cursor does not give back leaves its cells empty.
        const workflows::Visit* visit = visits.At(row);
        return visit != nullptr ? VisitCellText(*visit, column, PrintedLineBreak) : QString();
    };
    const int pages = PaintTableDocument(VisitLogDocument(query, readAt, static_cast<int>(count), cell, count), device);
    // Rows report only at multiples of ProgressStep, so this last call fills the bar.
    if (progress) {
        progress(2 * count, 2 * count);
    }
    return pages;
}

int PaintVisitLogPreview(const std::vector<workflows::Visit>& visits, std::int64_t total, const QString& capNotice,
                         const workflows::VisitLogQuery& query, const data::DateTime& readAt, QPagedPaintDevice& device)
{
    TableDocument document = VisitLogDocument(
        query, readAt, static_cast<int>(visits.size()),
        [&visits](int row, int column) {
            return VisitCellText(visits[static_cast<std::size_t>(row)], column, PrintedLineBreak);
        },
        total);
    // The cap notice becomes the table's title; when it is empty, the table starts straight with
    // its header row.
    document.Tables.front().Title = capNotice;
    return PaintTableDocument(document, device);
}

void WriteVisitLogPdf(data::TZConnection& connection, const workflows::VisitLogQuery& query,
                      const data::DateTime& readAt, const QString& fileName, const PrintProgress& progress)
{
    // The search is opened before the PrivateFile is made, so a failure to start it never reaches
    // the file.
    workflows::VisitCursor visits =
        Guarded("reading the visits", [&] { return workflows::VisitCursor(connection, query); });
    PrivateFile file(fileName);
    {
        QPdfWriter writer(&file.Device());
        writer.setTitle(QStringLiteral("Posete"));
        writer.setCreator(QStringLiteral("Tavrin Selvo"));
        SetTableDocumentPage(writer);
        // Painting reads the cursor during both walks, so server failures there are reported as
        // reading the visits.
        Guarded("reading the visits", [&] { return PaintVisitLog(visits, query, readAt, writer, progress); });
    }
    file.Commit();
}

void PrintVisitLog(data::TZConnection& connection, const workflows::VisitLogQuery& query, const data::DateTime& readAt,
                   QPagedPaintDevice& printer, const PrintProgress& progress)
{
    workflows::VisitCursor visits =
        Guarded("reading the visits", [&] { return workflows::VisitCursor(connection, query); });
    // With no PrivateFile here, pages already handed to the printer stay there whatever fails
    // later.
    Guarded("reading the visits", [&] { return PaintVisitLog(visits, query, readAt, printer, progress); });
}

std::int64_t WriteVisitLogCsv(data::TZConnection& connection, const workflows::VisitLogQuery& query,
                              const QString& fileName, const VisitProgress& progress)
{
    PrivateFile file(fileName);
    // The header starts the first chunk, so a search with no visits still writes a file holding
    // just the header.
    std::string buffer = workflows::VisitCsvHeader();
    buffer.reserve(CsvChunk + 4096);
    const std::int64_t count = StreamVisits(connection, query, progress, [&](const workflows::Visit& visit) {
        workflows::AppendVisitCsvRecord(visit, buffer);
        // The buffer is flushed once it reaches CsvChunk, so only about one chunk is held at a
        // time.
        if (buffer.size() >= CsvChunk) {
            file.Write(buffer);
            buffer.clear();
        }
    });
    file.Write(buffer);
    file.Commit();
    if (progress) {
        progress(count);
    }
    return count;
}

std::int64_t WriteVisitLogXlsx(data::TZConnection& connection, const workflows::VisitLogQuery& query,
                               const QString& fileName, const VisitProgress& progress, std::uint32_t sheetRows)
{
    PrivateFile file(fileName);
    // Kept in an optional so that building the workbook, which may throw, can run inside Written.
    std::optional<workflows::VisitXlsx> book;
    Written(file, [&] { book.emplace(file.WriterPath(), sheetRows); });
    const std::int64_t count = StreamVisits(connection, query, progress, [&](const workflows::Visit& visit) {
        Written(file, [&] { book->Append(visit); });
    });
    // Closed before Commit, so the committed file holds the finished workbook.
    Written(file, [&] { book->Close(); });
    file.Commit();
    if (progress) {
        progress(count);
    }
    return count;
}

std::int64_t WriteVisitLogTable(data::TZConnection& connection, const workflows::VisitLogQuery& query,
                                const QString& fileName, const VisitProgress& progress)
{
    // Chosen by the name alone; the .xlsx path uses the default sheet size.
    return IsXlsxFileName(fileName) ? WriteVisitLogXlsx(connection, query, fileName, progress)
                                    : WriteVisitLogCsv(connection, query, fileName, progress);
}

} // namespace selvo::documents
