// `tavrin-selvo --overdue [FILE]` as a timer runs it: the real program beside its own Selvo.ini, without a
// display; the list it writes read back, and its exit status: 0 when nothing is overdue, 3 when something
// is, 1 when it cannot tell.
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "DateTime.h"
#include "FolderFiles.h"
#include "ListCommands.h"
#include "PdfText.h"
#include "ProgramFolder.h"
#include "QtTestOutput.h"
#include "TestServer.h"
#include "XlsxText.h"

namespace selvo::app {
namespace {

using selvo::test::DeadPort;
using selvo::test::FilesIn;
using selvo::test::OwnerOnly;
using selvo::test::PdfPages;
using selvo::test::ProgramFolder;
using selvo::test::ProgramRun;
using selvo::test::XlsxLines;

// The program's local time `hours` (and a minute) before the server's clock, as a desk stamps a start.
data::DateTime HoursAgo(selvo::test::TestDatabase& db, int hours)
{
    // Counting back from the database server's UTC clock keeps the visit ages independent of the
    // test machine's own clock.
    const data::DateTime utc = *data::DateTime::Parse(db.Scalar("SELECT UTC_TIMESTAMP()").value_or(""));
    // The extra minute puts the start past the full hours even if some seconds pass before the
    // program runs: 27 gives 27 hours and one minute, and the expected output says 27.
    const auto start = static_cast<std::time_t>(utc.UtcSeconds() - hours * 3600 - 60);
    std::tm local{};
    // The start is expressed in the machine's local time; tm_year counts from 1900 and tm_mon from
    // 0, hence the additions below.
    localtime_r(&start, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

// GOST-07 out 27 hours (Petrović Marko, LK7), GOST-02 out 2 hours, GOST-05 free.
class OverdueCommand : public testing::Test
{
public:
    // Every test starts from three guest cards: one with a 27-hour open visit, one with a 2-hour
    // visit and one with none.
    OverdueCommand()
    {
        // Kept so the expected lines can quote the exact stored start.
        Start = HoursAgo(Db, 27);
        Db.Exec("INSERT INTO employeecard (employeecardid, employeeid, cardcode, name, active, comment) VALUES "
                "(27, NULL, 3000027, 'GOST-07', 'Y', 'GOST'), (22, NULL, 3000022, 'GOST-02', 'Y', 'GOST'),"
                "(25, NULL, 3000025, 'GOST-05', 'Y', 'GOST');"
                "INSERT INTO timerguest (firstname, lastname, regcode, startdatetime, employeecardid) VALUES "
                "('Marko', 'Petrovi\xe6', 'LK7', '" +
                Start.ToString() + "', 27), ('Ana', 'Jovi\xe6', 'LK2', '" + HoursAgo(Db, 2).ToString() + "', 22)");
    }

    // Builds a program folder whose settings point at this test database with options appended as
    // settings text, and starts the program with --overdue and the given arguments under umask 0,
    // so any restricted file permissions must come from the program itself.
    ProgramRun Run(const std::string& options, const QStringList& arguments)
    {
        const ProgramFolder folder(selvo::test::TestServer(), Db.Name(), Db.Server().Port, "", options);
        return ProgramFolder::StartUnderUmaskZero(folder.Program(),
                                                  QStringList({QStringLiteral("--overdue")}) + arguments);
    }

    selvo::test::TestDatabase Db;
    data::DateTime Start;
};

TEST_F(OverdueCommand, ListsTheOverdueVisitAsTextAndExitsThree)
{
    // With 12 hours as the limit the 27-hour visit is listed and the 2-hour one is not; the text
    // is tab-separated under a header line.
    const ProgramRun run = Run("GuestHours=12\r\n", {});
    EXPECT_EQ(run.ExitCode, OverdueFoundStatus);
    EXPECT_EQ(run.Err, QString());
    EXPECT_EQ(run.Out, QStringLiteral("Kartica\tGost\tBroj li\u010Dne karte\tOd\tSati\n"
                                      "GOST-07\tPetrovi\u0107 Marko\tLK7\t") +
                           QString::fromStdString(Start.ToString()) + QStringLiteral("\t27\n"));
}

// Nothing out that long, and the rule turned off: nothing on standard output, exit 0.
TEST_F(OverdueCommand, NothingOverdueIsSilenceAndExitZero)
{
    // Each pass builds a fresh program folder over the same database.
    for (const char* options : {"GuestHours=28\r\n", "GuestHours=0\r\n"}) {
        const ProgramRun run = Run(options, {});
        EXPECT_EQ(run.ExitCode, 0) << options;
        EXPECT_EQ(run.Err, QString()) << options;
        EXPECT_EQ(run.Out, QString()) << options;
    }
}

TEST_F(OverdueCommand, AServerThatCannotBeReachedIsOneLineAndExitOne)
{
    // Same settings, but on a port where nothing listens; no file is written, so the ordinary
    // Start suffices.
    const ProgramFolder folder(selvo::test::TestServer(), Db.Name(), DeadPort(), "", "GuestHours=12\r\n");
    const ProgramRun run = ProgramFolder::Start(folder.Program(), {QStringLiteral("--overdue")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, QString());
    EXPECT_TRUE(run.Err.startsWith(QStringLiteral("Selvo: no connection to the database: "))) << run.Err.toStdString();
    // Exactly one newline: the whole error is a single line.
    EXPECT_EQ(run.Err.count(QLatin1Char('\n')), 1) << run.Err.toStdString();
}

// The same list as a file by its extension, private under umask 0, read back as other programs read it.
TEST_F(OverdueCommand, WritesTheListAsCsvWorkbookOrPdfPrivately)
{
    const QString start = QString::fromStdString(Start.ToString());
    for (const QString& name : {QStringLiteral("n.csv"), QStringLiteral("n.xlsx"), QStringLiteral("n.pdf")}) {
        // A fresh directory per format lets FilesIn prove that only the named file was left there,
        // with no temporary or extra file.
        QTemporaryDir share;
        const QString file = share.filePath(name);
        const ProgramRun run = Run("GuestHours=12\r\n", {file});
        ASSERT_EQ(run.ExitCode, OverdueFoundStatus) << run.Err.toStdString();
        EXPECT_EQ(run.Out, QString());
        ASSERT_EQ(FilesIn(share.path()), QStringList({name}));
        // Owner-only permissions although the umask allowed everything.
        EXPECT_EQ(QFileInfo(file).permissions(), OwnerOnly()) << name.toStdString();
        if (name.endsWith(QLatin1String(".csv"))) {
            QFile csv(file);
            ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
            // The CSV begins with a UTF-8 byte order mark, separates fields with ';' and ends rows
            // with CR LF.
            EXPECT_EQ(csv.readAll(), "\xEF\xBB\xBF" + (QStringLiteral("Kartica;Gost;Broj li\u010Dne karte;Od;Sati\r\n"
                                                                      "GOST-07;Petrovi\u0107 Marko;LK7;") +
                                                       start + QStringLiteral(";27\r\n"))
                                                          .toUtf8());
        } else if (name.endsWith(QLatin1String(".xlsx"))) {
            // XlsxLines describes the sheet: a frozen header row, a filter over the header and one
            // row, and the start as a date cell with 'T' between date and time, shown day first.
            EXPECT_EQ(XlsxLines(file),
                      QStringList({QStringLiteral("sheet Nevracene kartice freeze=A2 filter=A1:E2"),
                                   QStringLiteral("*s:Kartica|*s:Gost|*s:Broj li\u010Dne karte|*s:Od|*s:Sati"),
                                   QStringLiteral("s:GOST-07|s:Petrovi\u0107 Marko|s:LK7|d:") +
                                       QString(start).replace(QLatin1Char(' '), QLatin1Char('T')) +
                                       QStringLiteral("@dd.mm.yyyy. hh:mm|s:27")}));
        } else {
            const QStringList lines = PdfPages(file).value(0);
            // Rebuilds the PDF's day.month.year. hh:mm form from the "yyyy-mm-dd hh:mm:ss" start
            // text by character position.
            const QString minute = start.mid(8, 2) + QLatin1Char('.') + start.mid(5, 2) + QLatin1Char('.') +
                                   start.left(4) + QStringLiteral(". ") + start.mid(11, 5);
            EXPECT_EQ(lines.value(0), QStringLiteral("Nevra\u0107ene kartice"));
            EXPECT_TRUE(
                lines.contains(QStringLiteral("GOST-07 Petrovi\u0107 Marko LK7 ") + minute + QStringLiteral(" 27")))
                << lines.join(QLatin1Char('\n')).toStdString();
            // The PDF also carries a summary line with the count and the oldest card.
            EXPECT_TRUE(lines.contains(QStringLiteral("Nevra\u0107ene kartice: 1 (najstarija GOST-07, 27 h)")))
                << lines.join(QLatin1Char('\n')).toStdString();
        }
    }
}

} // namespace
} // namespace selvo::app
