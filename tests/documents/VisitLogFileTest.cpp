// The visit log's pages and files written in this process: the preview's document, the header row and
// the number on every page of a long log, and a CSV or workbook that a failed reading never leaves half
// written.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QPdfWriter>
#include <QTemporaryDir>

#include "FolderFiles.h"
#include "PdfText.h"
#include "QtTestOutput.h"
#include "SampleVisits.h"
#include "TZConnection.h"
#include "TableDocument.h"
#include "TestServer.h"
#include "VisitLogFile.h"

namespace selvo::documents {
namespace {

using selvo::test::FileContents;
using selvo::test::FilesIn;
using selvo::test::PdfPages;
using selvo::test::WriteFileContents;

// A log of an earlier run, which a run that fails leaves as it was.
const QByteArray EarlierLog("an earlier log");

// The preview's document: the grid's visits only, laid out as the print lays out every visit, with the
// grid's cap notice between the heading and the header row when the search found more; none otherwise.
struct PreviewRow
{
    std::string Name;
    std::int64_t Total = 0;
    QString Notice;

    friend void PrintTo(const PreviewRow& row, std::ostream* out) { *out << row.Name; }
};

class VisitLogPreview : public testing::TestWithParam<PreviewRow>
{
};

TEST_P(VisitLogPreview, ThePreviewsDocumentHoldsTheGridsVisitsAndTheCapNotice)
{
    const std::int64_t total = GetParam().Total;
    const QString& notice = GetParam().Notice;
    std::vector<workflows::Visit> visits(2);
    visits[0].LastName = "Novi";
    visits[0].Start = data::DateTime{2026, 3, 2, 9, 0, 0};
    visits[1].LastName = "Stari";
    visits[1].Start = data::DateTime{2026, 3, 1, 9, 0, 0};
    QTemporaryDir share;
    const QString file = share.filePath(QStringLiteral("preview.pdf"));
    {
        QPdfWriter writer(file);
        SetTableDocumentPage(writer);
        ASSERT_EQ(PaintVisitLogPreview(visits, total, notice, {{2026, 3, 1}, {2026, 3, 2}, ""}, {2026, 3, 2, 10, 0, 0},
                                       writer),
                  1);
    }

    const QList<QStringList> pages = PdfPages(file);
    ASSERT_EQ(pages.size(), 1);
    QStringList expected = {QStringLiteral("Posete od 01.03.2026. do 02.03.2026."),
                            QStringLiteral("Sve posete Stanje: 02.03.2026. 10:00:00")};
    if (!notice.isEmpty()) {
        expected << notice;
    }
    expected << QStringLiteral("Kartica Prezime i ime JMBG Broj li\u010Dne karte Po\u010Detak Kraj Opis");
    ASSERT_EQ(pages[0].mid(0, expected.size()), expected);
    ASSERT_TRUE(pages[0].value(expected.size()).startsWith(QStringLiteral("Novi"))) << testing::PrintToString(pages[0]);
    ASSERT_TRUE(pages[0].value(expected.size() + 1).startsWith(QStringLiteral("Stari")))
        << testing::PrintToString(pages[0]);
    ASSERT_TRUE(pages[0].contains(QStringLiteral("Poseta: %1").arg(total))) << testing::PrintToString(pages[0]);
}

INSTANTIATE_TEST_SUITE_P(CapNotice, VisitLogPreview,
                         testing::Values(PreviewRow{"Capped", 12034,
                                                    QStringLiteral("prikazano 2 od 12 034; suzite pretragu")},
                                         PreviewRow{"AllShown", 2, QString()}),
                         selvo::test::RowName<PreviewRow>);

// Enough visits for several pages: every page starts with the header row and is numbered of the whole.
TEST(VisitLogFile, EveryPageHasTheHeaderRowAndItsNumber)
{
    selvo::test::TestDatabase db;
    db.Exec("INSERT INTO timerguest (lastname, firstname, regcode, startdatetime, description) SELECT "
            "CONCAT('Gost', seq), 'Ana', 'LK', '2026-03-01 08:00:00' + INTERVAL seq MINUTE, "
            "'Prvi red\\r\\ndrugi red' FROM seq_1_to_150");
    data::TZConnection connection;
    db.Configure(connection);
    QTemporaryDir share;
    const QString file = share.filePath(QStringLiteral("posete.pdf"));
    WriteVisitLogPdf(connection, {{2026, 3, 1}, {2026, 3, 2}, "gost"}, {2026, 3, 2, 10, 0, 0}, file);

    const QList<QStringList> pages = PdfPages(file);
    ASSERT_GE(pages.size(), 3);
    ASSERT_EQ(pages[0].value(0), QStringLiteral("Posete od 01.03.2026. do 02.03.2026."));
    ASSERT_EQ(pages[0].value(1), QStringLiteral("Tra\u017Eeno: gost Stanje: 02.03.2026. 10:00:00"));
    int rows = 0;
    for (int page = 0; page < pages.size(); ++page) {
        const QStringList& lines = pages[page];
        ASSERT_EQ(lines.value(page == 0 ? 2 : 0),
                  QStringLiteral("Kartica Prezime i ime JMBG Broj li\u010Dne karte Po\u010Detak Kraj Opis"))
            << "page " << page + 1;
        ASSERT_EQ(lines.last(), QStringLiteral("Strana %1 od %2").arg(page + 1).arg(pages.size()));
        for (const QString& line : lines) {
            rows += line.startsWith(QLatin1String("Gost")) ? 1 : 0;
        }
    }
    ASSERT_EQ(rows, 150);
    ASSERT_TRUE(pages.last().contains(QStringLiteral("Poseta: 150"))) << testing::PrintToString(pages.last());
}

// The CSV file and the workbook, by the name's extension.
class VisitLogFileForms : public testing::TestWithParam<std::string>
{
protected:
    QString FileName() const { return QStringLiteral("posete.") + QString::fromStdString(GetParam()); }
};

// The reading fails once the file has been begun (here the server refuses the statement): what is
// left is the earlier log, as it was, and no temporary file beside it.
TEST_P(VisitLogFileForms, ReadingFailureLeavesOnlyTheEarlierFile)
{
    const QString name = FileName();
    selvo::test::TestDatabase db;
    db.Exec(selvo::test::SampleVisits);
    db.Exec("DROP TABLE timeraccessticket");
    data::TZConnection connection;
    db.Configure(connection);
    QTemporaryDir share;
    const QString file = share.filePath(name);
    ASSERT_TRUE(WriteFileContents(file, EarlierLog));
    try {
        WriteVisitLogTable(connection, {{2026, 3, 1}, {2026, 3, 31}, {}}, file);
        FAIL() << "the log was written without its tickets' table";
    } catch (const ListFileError& error) {
        ASSERT_TRUE(QString::fromUtf8(error.what()).startsWith(QStringLiteral("reading the visits: SQL Error: ")))
            << error.what();
    }
    ASSERT_EQ(FilesIn(share.path()), QStringList({name}));
    ASSERT_EQ(FileContents(file), EarlierLog);
}

// The session ends while the rows stream in, hundreds of visits into the file: the file is not made
// from the rows that came, and the earlier one stays as it was.
TEST_P(VisitLogFileForms, SessionLostMidwayLeavesOnlyTheEarlierFile)
{
    const QString name = FileName();
    selvo::test::TestDatabase db;
    db.Exec("INSERT INTO timerguest (lastname, firstname, personalidentificator, startdatetime, description) "
            "SELECT CONCAT('Gost', seq), 'Ana', '0101990710011', '2026-03-01 08:00:00' + INTERVAL seq SECOND, "
            "REPEAT('opis ', 40) FROM seq_1_to_30000");
    data::TZConnection connection;
    db.Configure(connection);
    QTemporaryDir share;
    const QString file = share.filePath(name);
    ASSERT_TRUE(WriteFileContents(file, EarlierLog));
    std::int64_t killedAt = 0;
    try {
        WriteVisitLogTable(connection, {{2026, 3, 1}, {2026, 3, 2}, {}}, file, [&](std::int64_t visits) {
            if (killedAt == 0) {
                killedAt = visits;
                db.KillConnection(connection.ThreadId());
            }
        });
        FAIL() << "the log was written from a lost session";
    } catch (const ListFileError& error) {
        ASSERT_TRUE(QString::fromUtf8(error.what()).startsWith(QStringLiteral("reading the visits: "))) << error.what();
    }
    ASSERT_GT(killedAt, 0);
    ASSERT_EQ(FilesIn(share.path()), QStringList({name}));
    ASSERT_EQ(FileContents(file), EarlierLog);
}

std::string Extension(const testing::TestParamInfo<std::string>& row)
{
    return row.param;
}

INSTANTIATE_TEST_SUITE_P(ByExtension, VisitLogFileForms, testing::Values("csv", "xlsx"), Extension);

} // namespace
} // namespace selvo::documents
