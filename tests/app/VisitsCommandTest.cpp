// `Selvo --visits FROM TO FILE` as a script runs it: the real program without a display; the CSV as a
// spreadsheet reads it, the workbook as another program reads it, the PDF as pdftotext reads it, each
// readable by its owner only; and its one line and exit status when it cannot.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "FolderFiles.h"
#include "ListCommands.h"
#include "ListFile.h"
#include "PdfText.h"
#include "ProgramFolder.h"
#include "QtTestOutput.h"
#include "SampleVisits.h"
#include "TestServer.h"
#include "XlsxText.h"

namespace selvo::app {
namespace {

using selvo::test::DeadPort;
using selvo::test::FileContents;
using selvo::test::FilesIn;
using selvo::test::OwnerOnly;
using selvo::test::PdfPages;
using selvo::test::ProgramFolder;
using selvo::test::ProgramRun;
using selvo::test::SampleVisits;
using selvo::test::WriteFileContents;
using selvo::test::XlsxLines;

// The records of a CSV file as Python's csv module reads them (the first entry says "bom" or not).
QStringList ReadCsv(const QString& file)
{
    QProcess python;
    python.start(QStringLiteral(SELVO_READ_CSV), {file});
    python.waitForFinished(60000);
    QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'));
    QStringList records = {lines.takeFirst()};
    for (const QString& line : lines) {
        if (line.isEmpty()) {
            continue;
        }
        QStringList fields;
        for (const QString& hex : line.split(QLatin1Char(' '))) {
            fields << (hex == QLatin1String("-") ? QString() : QString::fromUtf8(QByteArray::fromHex(hex.toLatin1())));
        }
        records << fields.join(QLatin1Char('|'));
    }
    return records;
}

// The program on a database holding SampleVisits, writing FILE in a share folder of its own under umask 0.
struct VisitsRun
{
    VisitsRun(const QString& from, const QString& to, const QString& name)
    {
        Db.Exec(SampleVisits);
        const ProgramFolder folder(Db.Name(), Db.Server().Port);
        File = Share.filePath(name);
        Result = ProgramFolder::StartUnderUmaskZero(folder.Program(), {QStringLiteral("--visits"), from, to, File});
    }

    selvo::test::TestDatabase Db;
    QTemporaryDir Share;
    QString File;
    ProgramRun Result;
};

// A log of an earlier run, which a run that fails leaves as it was.
const QByteArray EarlierLog("an earlier log");

TEST(VisitsCommand, WritesTheCsvPrivateAndAsASpreadsheetReadsIt)
{
    const VisitsRun run(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"), QStringLiteral("posete.csv"));
    const QString& file = run.File;
    ASSERT_EQ(run.Result.ExitCode, 0) << run.Result.Err.toStdString();
    ASSERT_EQ(run.Result.Err, QString());
    ASSERT_EQ(FilesIn(run.Share.path()), QStringList({QStringLiteral("posete.csv")}));
    ASSERT_EQ(QFileInfo(file).permissions(), OwnerOnly());
    ASSERT_EQ(ReadCsv(file),
              QStringList({QStringLiteral("bom"),
                           QStringLiteral("Kartica|Prezime|Ime|JMBG|Broj li\u010Dne karte|Po\u010Detak|Kraj|Opis"),
                           QStringLiteral("G-01|\u010Coli\u0107|Ana|0101990710011|LK77|2026-03-10 08:05:00|na "
                                          "lokaciji|Servis lifta\r\nsprat 3; \"hitno\""),
                           QStringLiteral("|'-Bane|'=cmd|||2026-03-09 07:00:00|2026-03-09 09:30:00|")}));
}

// The workbook as another program reads it: the JMBG's leading zero kept, times as date-times, the
// names that look like formulas as the texts typed, no guard needed.
TEST(VisitsCommand, WritesTheWorkbookPrivateAndAnotherProgramReadsIt)
{
    const VisitsRun run(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"), QStringLiteral("posete.XLSX"));
    ASSERT_EQ(run.Result.ExitCode, 0) << run.Result.Err.toStdString();
    ASSERT_EQ(run.Result.Err, QString());
    ASSERT_EQ(FilesIn(run.Share.path()), QStringList({QStringLiteral("posete.XLSX")}));
    ASSERT_EQ(QFileInfo(run.File).permissions(), OwnerOnly());
    ASSERT_EQ(XlsxLines(run.File),
              QStringList({QStringLiteral("sheet Posete freeze=A2 filter=A1:H3"),
                           QStringLiteral("*s:Kartica|*s:Prezime|*s:Ime|*s:JMBG|*s:Broj li\u010Dne karte|"
                                          "*s:Po\u010Detak|*s:Kraj|*s:Opis"),
                           QStringLiteral("s:G-01|s:\u010Coli\u0107|s:Ana|s:0101990710011|s:LK77|"
                                          "d:2026-03-10T08:05:00@dd.mm.yyyy. hh:mm|s:na lokaciji|"
                                          "s:Servis lifta\nsprat 3; \"hitno\""),
                           QStringLiteral("|s:-Bane|s:=cmd|||d:2026-03-09T07:00:00@dd.mm.yyyy. hh:mm|"
                                          "d:2026-03-09T09:30:00@dd.mm.yyyy. hh:mm|")}));
}

TEST(VisitsCommand, WritesThePdfPrivateWithTheRange)
{
    const VisitsRun run(QStringLiteral("2026-03-10"), QStringLiteral("2026-03-10"), QStringLiteral("posete.PDF"));
    const QString& file = run.File;
    ASSERT_EQ(run.Result.ExitCode, 0) << run.Result.Err.toStdString();
    ASSERT_EQ(run.Result.Err, QString());
    ASSERT_EQ(QFileInfo(file).permissions(), OwnerOnly());
    const QList<QStringList> pages = PdfPages(file);
    ASSERT_EQ(pages.size(), 1);
    const QStringList& lines = pages[0];
    ASSERT_EQ(lines.value(0), QStringLiteral("Posete od 10.03.2026. do 10.03.2026."));
    ASSERT_TRUE(lines.value(1).startsWith(QStringLiteral("Sve posete Stanje: "))) << lines.value(1).toStdString();
    ASSERT_EQ(lines.value(2),
              QStringLiteral("Kartica Prezime i ime JMBG Broj li\u010Dne karte Po\u010Detak Kraj Opis"));
    ASSERT_TRUE(lines.value(3).startsWith(
        QStringLiteral("G-01 \u010Coli\u0107 Ana 0101990710011 LK77 10.03.2026. 08:05 na lokaciji")))
        << lines.value(3).toStdString();
    ASSERT_EQ(lines.last(), QStringLiteral("Strana 1 od 1"));
    ASSERT_TRUE(lines.contains(QStringLiteral("Poseta: 1"))) << testing::PrintToString(lines);
}

// Against the server that requires TLS, as --roster: with the site's CA and the host checked the log is
// written; with a CA that did not sign the server's certificate, the library's reason is the one line.
class VisitsCommandTls : public testing::TestWithParam<selvo::test::TlsRow>
{
};

TEST_P(VisitsCommandTls, TlsSettingsAreUsedAndAFailedCheckIsTheOneLine)
{
    const selvo::test::TlsRow& row = GetParam();
    selvo::test::TestDatabase db(selvo::test::TlsTestServer(), selvo::test::TestDatabase::UniqueName());
    db.Exec(SampleVisits);
    const ProgramFolder folder(db.Server(), db.Name(), db.Server().Port,
                               "SslMode=VERIFY_IDENTITY\r\nSslCa=" + row.Ca.toStdString() + "\r\n");
    QTemporaryDir share;
    const QString file = share.filePath(QStringLiteral("posete.csv"));

    const ProgramRun run =
        ProgramFolder::Start(folder.Program(), {QStringLiteral("--visits"), QStringLiteral("2026-03-01"),
                                                QStringLiteral("2026-03-31"), file});

    ASSERT_EQ(run.ExitCode, row.ExitCode);
    ASSERT_EQ(run.Err, row.Err);
    if (row.ExitCode == 0) {
        ASSERT_EQ(ReadCsv(file).value(2).section(QLatin1Char('|'), 0, 2), QStringLiteral("G-01|\u010Coli\u0107|Ana"));
    } else {
        ASSERT_EQ(FilesIn(share.path()), QStringList());
    }
}

INSTANTIATE_TEST_SUITE_P(Tls, VisitsCommandTls, testing::ValuesIn(selvo::test::TlsRows()),
                         selvo::test::RowName<selvo::test::TlsRow>);

// A run that cannot write the log: the arguments (FILE stands for the target in the share), whether the
// server is down, whether the platform is one that needs no display (offscreen) rather than one whose
// display is missing, and the one line (whole when it ends in a line break, else how it begins).
struct VisitsFailureRow
{
    std::string Name;
    QStringList Arguments;
    bool ServerDown = false;
    bool Display = false;
    QString Line;

    friend void PrintTo(const VisitsFailureRow& row, std::ostream* out) { *out << row.Name; }
};

class VisitsCommandFailures : public testing::TestWithParam<VisitsFailureRow>
{
};

std::vector<VisitsFailureRow> VisitsFailureRows()
{
    const QString from = QStringLiteral("2026-03-01");
    const QString to = QStringLiteral("2026-03-31");
    const QString visits = QStringLiteral("--visits");
    const QString file = QStringLiteral("FILE");
    return {
        {"NoSuchDay",
         {visits, QStringLiteral("2026-02-29"), to, file},
         false,
         false,
         QStringLiteral("Selvo: --visits: FROM is not a date (yyyy-mm-dd): 2026-02-29\n")},
        {"NotADate",
         {visits, from, QStringLiteral("31.3.2026"), file},
         false,
         false,
         QStringLiteral("Selvo: --visits: TO is not a date (yyyy-mm-dd): 31.3.2026\n")},
        {"FromAfterTo",
         {visits, to, from, file},
         false,
         false,
         QStringLiteral("Selvo: --visits: FROM 2026-03-31 is after TO 2026-03-01\n")},
        {"UnknownExtension",
         {visits, from, to, QStringLiteral("posete.xls")},
         false,
         false,
         QStringLiteral("Selvo: --visits: FILE must end in .csv, .xlsx or .pdf: posete.xls\n")},
        {"MissingArguments", {visits, from, to}, false, false, QStringLiteral("Selvo: --visits needs FROM TO FILE\n")},
        {"UnknownOptionWithoutADisplay",
         {QStringLiteral("--visit"), from, to, file},
         false,
         false,
         QStringLiteral("Selvo: unknown option --visit\n")},
        {"UnknownOptionWithADisplay",
         {QStringLiteral("-x")},
         false,
         true,
         QStringLiteral("Selvo: unknown option -x\n")},
        {"ServerDown",
         {visits, from, to, file},
         true,
         false,
         QStringLiteral("Selvo: no connection to the database: SQL Error: ")},
        {"FolderThatDoesNotExist",
         {visits, from, to, QStringLiteral("nema/posete.csv")},
         false,
         false,
         QStringLiteral("Selvo: cannot write ")},
        {"WorkbookInAFolderThatDoesNotExist",
         {visits, from, to, QStringLiteral("nema/posete.xlsx")},
         false,
         false,
         QStringLiteral("Selvo: cannot write ")},
        {"WorkbookServerDown",
         {visits, from, to, QStringLiteral("FILE.xlsx")},
         true,
         false,
         QStringLiteral("Selvo: no connection to the database: SQL Error: ")},
    };
}

TEST_P(VisitsCommandFailures, FailureIsOneLineExitOneAndNoFile)
{
    QStringList arguments = GetParam().Arguments;
    const QString& line = GetParam().Line;
    selvo::test::TestDatabase db;
    db.Exec(SampleVisits);
    ProgramFolder folder(db.Name(), GetParam().ServerDown ? DeadPort() : db.Server().Port);
    QTemporaryDir share;
    ASSERT_TRUE(WriteFileContents(share.filePath(QStringLiteral("posete.csv")), EarlierLog));
    for (QString& argument : arguments) {
        if (argument.startsWith(QLatin1String("FILE")) || argument.startsWith(QLatin1String("nema"))) {
            argument = share.filePath(argument == QLatin1String("FILE") ? QStringLiteral("posete.csv") : argument);
            argument.replace(QLatin1String("FILE.xlsx"), QLatin1String("posete.xlsx"));
        }
    }

    ProgramRun run;
    if (GetParam().Display) {
        QProcess process;
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process.start(folder.Program(), arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        run.ExitCode = process.exitCode();
        run.Err = QString::fromLocal8Bit(process.readAllStandardError());
    } else {
        run = ProgramFolder::Start(folder.Program(), arguments);
    }

    ASSERT_EQ(run.ExitCode, 1);
    ASSERT_TRUE(run.Err.endsWith(QLatin1Char('\n')) && run.Err.count(QLatin1Char('\n')) == 1) << run.Err.toStdString();
    if (line.endsWith(QLatin1Char('\n'))) {
        ASSERT_EQ(run.Err, line);
    } else {
        ASSERT_TRUE(run.Err.startsWith(line)) << run.Err.toStdString();
    }
    ASSERT_EQ(FilesIn(share.path()), QStringList({QStringLiteral("posete.csv")}));
    ASSERT_EQ(FileContents(share.filePath(QStringLiteral("posete.csv"))), EarlierLog);
}

INSTANTIATE_TEST_SUITE_P(Failures, VisitsCommandFailures, testing::ValuesIn(VisitsFailureRows()),
                         selvo::test::RowName<VisitsFailureRow>);

TEST(VisitsCommand, BrokenSettingsNameTheStepAndWriteNothing)
{
    QTemporaryDir folder; // no Selvo.ini: the main product's settings, through the registry
    const QString file = folder.filePath(QStringLiteral("posete.csv"));
    try {
        WriteVisitLogFile([&folder] { return std::filesystem::path(folder.filePath("Selvo").toStdString()); },
                          selvo::test::WrongTypeRegistry(), {{2026, 3, 1}, {2026, 3, 1}, {}}, file);
        FAIL() << "the log was written without settings";
    } catch (const documents::ListFileError& error) {
        ASSERT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("the settings: Invalid data type for 'InstallLocation'"));
    }
    ASSERT_FALSE(QFile::exists(file));
}

} // namespace
} // namespace selvo::app
