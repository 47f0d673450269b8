// `Selvo --visits FROM TO FILE` as a script runs it: the real program without a display; the CSV as a
// spreadsheet reads it, the PDF as pdftotext reads it, both readable by their owner only; and its one
// line and exit status when it cannot. Also the log's pages and the roster file's mode, in this process.
#include <sys/stat.h>

#include <string>

#include <QFileInfo>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QProcess>
#include <QTest>

#include "PdfText.h"
#include "ProgramFolder.h"
#include "Registry.h"
#include "RosterFile.h"
#include "TZConnection.h"
#include "TableDocument.h"
#include "TestServer.h"
#include "ListCommands.h"
#include "VisitLogFile.h"
#include "XlsxText.h"

namespace selvo::ui::test {

using namespace selvo::documents;

namespace {

// Windows-1250: C caron, c acute; the note with a CR LF, a ';' and quotes.
constexpr const char* Visits =
    "INSERT INTO employeecard (employeecardid, cardcode, name, active, comment) VALUES (21, 3000021, 'G-01', 'Y', "
    "'GOST');"
    "INSERT INTO timerguest (firstname, lastname, personalidentificator, regcode, startdatetime, enddatetime, "
    "description, employeecardid) VALUES ('Ana', '\xC8oli\xE6', '0101990710011', 'LK77', '2026-03-10 08:05:00', NULL, "
    "'Servis lifta\\r\\nsprat 3; \"hitno\"', 21),"
    "('=cmd', '-Bane', NULL, NULL, '2026-03-09 07:00:00', '2026-03-09 09:30:00', NULL, NULL),"
    "('Van', 'Opsega', NULL, NULL, '2026-02-01 07:00:00', '2026-02-01 09:30:00', NULL, NULL)";

// The records of a CSV file as Python's csv module reads them (the first entry says "bom" or not).
QStringList ReadCsv(const QString& file)
{
    // Runs the SELVO_READ_CSV script on the file and waits up to a minute. Its first output line
    // is kept as it is, as the "bom" entry. Each later line holds one record, with its fields as
    // space-separated hex of their UTF-8 bytes.
    QProcess python;
    python.start(QStringLiteral(SELVO_READ_CSV), {file});
    python.waitForFinished(60000);
    QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'));
    // split always returns at least one element, so takeFirst has something to take even when the
    // script printed nothing.
    QStringList records = {lines.takeFirst()};
    for (const QString& line : lines) {
        // Skips blank lines, such as the empty element left after the final newline.
        if (line.isEmpty()) {
            continue;
        }
        QStringList fields;
        for (const QString& hex : line.split(QLatin1Char(' '))) {
            // A "-" field comes back as a null string. After the join, both it and an empty field
            // show as nothing between two '|'. For example, the line "- 41" becomes "|A".
            fields << (hex == QLatin1String("-") ? QString() : QString::fromUtf8(QByteArray::fromHex(hex.toLatin1())));
        }
        // The fields are joined with '|' so that one record compares as one string. A field that
        // holds CR LF keeps it inside that string.
        records << fields.join(QLatin1Char('|'));
    }
    return records;
}

// The expected permissions of a private file: read and write for the owner only, with no group or
// other bits, that is mode 0600. The User flags are included because Qt also reports them when the
// test process owns the file.
QFileDevice::Permissions OwnerOnly()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
}

// Runs the program under umask 0, so only the program's own care keeps the file private.
Run UnderUmaskZero(const QString& program, const QStringList& arguments)
{
    // The shell sets umask 0 and then execs the program, with $0 as the program and "$@" as its
    // arguments. Because of exec, the exit code and stderr seen are the program's own. The quoting
    // keeps paths with spaces whole.
    return ProgramFolder::Start(
        QStringLiteral("sh"),
        QStringList({QStringLiteral("-c"), QStringLiteral("umask 0; exec \"$0\" \"$@\""), program}) + arguments);
}

// The program on a database holding Visits, writing FILE in a share folder of its own under umask 0.
struct VisitsRun
{
    // Db and Share are built before this body runs. So the rows are in place and the share folder
    // exists before the program starts.
    VisitsRun(const QString& from, const QString& to, const QString& name)
    {
        // Inserts the visits before the program is started, so the run reads them.
        Db.Exec(Visits);
        // The folder only has to outlive the run, so it is local to the constructor.
        const ProgramFolder folder(Db.Name(), Db.Server().Port);
        // The output path lies in a folder of its own. FilesIn can then show that nothing else,
        // such as a temporary file, was left beside it.
        File = Share.filePath(name);
        Result = UnderUmaskZero(folder.Program(), {QStringLiteral("--visits"), from, to, File});
    }

    // A fresh database for this run; Visits is executed into it.
    selvo::test::TestDatabase Db;
    // The share folder that holds FILE and nothing else.
    QTemporaryDir Share;
    QString File;
    // The program's exit code and stderr.
    Run Result;
};

// A log of an earlier run, which a run that fails leaves as it was.
constexpr const char* EarlierLog = "an earlier log";

// Returns true only if the file opened and at least one byte was written, so that QVERIFY catches
// a setup that failed.
bool WriteEarlierLog(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(EarlierLog)) > 0;
}

// A file that cannot be opened reads as empty, so a missing file never compares equal to
// EarlierLog.
QByteArray Contents(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers every registry lookup with WrongType. This makes the settings lookup through the
// registry fail with a known reason.
class NoRegistry final : public Registry
{
public:
    RegistryString ReadLocalMachineString(std::string_view, std::string_view) const override
    {
        return {RegistryString::Status::WrongType, {}};
    }
};

} // namespace

// QTest::qExec runs these slots in order. Each *_data slot supplies the rows for the slot of the
// same name.
class VisitsCommandTest : public QObject
{
    Q_OBJECT

private slots:
    // The range covers March, so the February visit of Van Opsega is left out. The other two
    // visits are written.
    void WritesTheCsvPrivateAndAsASpreadsheetReadsIt()
    {
        const VisitsRun run(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"), QStringLiteral("posete.csv"));
        const QString& file = run.File;
        QVERIFY2(run.Result.ExitCode == 0, qPrintable(run.Result.Err));
        QCOMPARE(run.Result.Err, QString());
        // The share holds exactly the CSV, so no temporary file is left behind.
        QCOMPARE(FilesIn(run.Share.path()), QStringList({QStringLiteral("posete.csv")}));
        QCOMPARE(QFileInfo(file).permissions(), OwnerOnly());
        // In the expected CSV, a missing end shows as "na lokaciji" and a visit without a card has
        // an empty first field. The CR LF, ';' and quotes of the note survive inside one field.
        // Names that start with '=' or '-' are prefixed with an apostrophe.
        QCOMPARE(ReadCsv(file),
                 QStringList({QStringLiteral("bom"),
                              QStringLiteral("Kartica|Prezime|Ime|JMBG|Broj li\u010Dne karte|Po\u010Detak|Kraj|Opis"),
                              QStringLiteral("G-01|\u010Coli\u0107|Ana|0101990710011|LK77|2026-03-10 08:05:00|na "
                                             "lokaciji|Servis lifta\r\nsprat 3; \"hitno\""),
                              QStringLiteral("|'-Bane|'=cmd|||2026-03-09 07:00:00|2026-03-09 09:30:00|")}));
    }

    // The workbook as another program reads it: the JMBG's leading zero kept, times as date-times, the
    // names that look like formulas as the texts typed, no guard needed.
    void WritesTheWorkbookPrivateAndAnotherProgramReadsIt()
    {
        // The extension in capitals still selects the workbook.
        const VisitsRun run(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"), QStringLiteral("posete.XLSX"));
        QVERIFY2(run.Result.ExitCode == 0, qPrintable(run.Result.Err));
        QCOMPARE(run.Result.Err, QString());
        QCOMPARE(FilesIn(run.Share.path()), QStringList({QStringLiteral("posete.XLSX")}));
        QCOMPARE(QFileInfo(run.File).permissions(), OwnerOnly());
        // The filter A1:H3 spans eight columns and three rows, the header plus the two visits.
        // Unlike the CSV, the note's CR LF comes back as LF, and the names keep no apostrophe.
        QCOMPARE(XlsxLines(run.File),
                 QStringList({QStringLiteral("sheet Posete freeze=A2 filter=A1:H3"),
                              QStringLiteral("*s:Kartica|*s:Prezime|*s:Ime|*s:JMBG|*s:Broj li\u010Dne karte|"
                                             "*s:Po\u010Detak|*s:Kraj|*s:Opis"),
                              QStringLiteral("s:G-01|s:\u010Coli\u0107|s:Ana|s:0101990710011|s:LK77|"
                                             "d:2026-03-10T08:05:00@dd.mm.yyyy. hh:mm|s:na lokaciji|"
                                             "s:Servis lifta\nsprat 3; \"hitno\""),
                              QStringLiteral("|s:-Bane|s:=cmd|||d:2026-03-09T07:00:00@dd.mm.yyyy. hh:mm|"
                                             "d:2026-03-09T09:30:00@dd.mm.yyyy. hh:mm|")}));
    }

    void WritesThePdfPrivateWithTheRange()
    {
        // A one-day range of 10 March keeps only the Ana visit, which starts at 08:05 that day.
        // The visit of 9 March is left out.
        const VisitsRun run(QStringLiteral("2026-03-10"), QStringLiteral("2026-03-10"), QStringLiteral("posete.PDF"));
        const QString& file = run.File;
        QVERIFY2(run.Result.ExitCode == 0, qPrintable(run.Result.Err));
        QCOMPARE(run.Result.Err, QString());
        QCOMPARE(QFileInfo(file).permissions(), OwnerOnly());
        const QList<QStringList> pages = PdfPages(file);
        QCOMPARE(pages.size(), 1);
        const QStringList& lines = pages[0];
        QCOMPARE(lines.value(0), QStringLiteral("Posete od 10.03.2026. do 10.03.2026."));
        // Only the prefix is checked, because "Stanje:" is followed by the time of the run.
        QVERIFY2(lines.value(1).startsWith(QStringLiteral("Sve posete Stanje: ")), qPrintable(lines.value(1)));
        QCOMPARE(lines.value(2),
                 QStringLiteral("Kartica Prezime i ime JMBG Broj li\u010Dne karte Po\u010Detak Kraj Opis"));
        // Only the start of the row is checked, so the note may wrap onto following lines.
        QVERIFY2(lines.value(3).startsWith(
                     QStringLiteral("G-01 \u010Coli\u0107 Ana 0101990710011 LK77 10.03.2026. 08:05 na lokaciji")),
                 qPrintable(lines.value(3)));
        QCOMPARE(lines.last(), QStringLiteral("Strana 1 od 1"));
        // The count line reports the one visit in the range.
        QVERIFY(lines.contains(QStringLiteral("Poseta: 1")));
    }

    // Against the server that requires TLS, as --roster: with the site's CA and the host checked the log is
    // written; with a CA that did not sign the server's certificate, the library's reason is the one line.
    void TlsSettingsAreUsedAndAFailedCheckIsTheOneLine_data() { AddTlsRows(); }

    void TlsSettingsAreUsedAndAFailedCheckIsTheOneLine()
    {
        // ca is the CA file passed as SslCa. exitCode and err are what the run must give with it.
        QFETCH(QString, ca);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        // A database on the server that requires TLS, under a name of its own.
        selvo::test::TestDatabase db(selvo::test::TlsTestServer(), selvo::test::TestDatabase::UniqueName());
        db.Exec(Visits);
        // The extra settings are CR LF separated lines that ask for the certificate and the host
        // name to be verified against ca.
        const ProgramFolder folder(db.Server(), db.Name(), db.Server().Port,
                                   "SslMode=VERIFY_IDENTITY\r\nSslCa=" + ca.toStdString() + "\r\n");
        QTemporaryDir share;
        const QString file = share.filePath(QStringLiteral("posete.csv"));

        // This run does not go through UnderUmaskZero; only the TLS outcome is checked here, not
        // the file's mode.
        const Run run =
            ProgramFolder::Start(folder.Program(), {QStringLiteral("--visits"), QStringLiteral("2026-03-01"),
                                                    QStringLiteral("2026-03-31"), file});

        QCOMPARE(run.ExitCode, exitCode);
        QCOMPARE(run.Err, err);
        if (exitCode == 0) {
            // Record 2 is the first visit after the bom entry and the header. Its first three
            // fields show that the data really came over the TLS session.
            QCOMPARE(ReadCsv(file).value(2).section(QLatin1Char('|'), 0, 2),
                     QStringLiteral("G-01|\u010Coli\u0107|Ana"));
        } else {
            // A failed check leaves the share empty.
            QCOMPARE(FilesIn(share.path()), QStringList());
        }
    }

    void FailureIsOneLineExitOneAndNoFile_data()
    {
        // The words FILE and nema in these rows are rewritten into paths inside the share by the
        // test slot.
        QTest::addColumn<QStringList>("arguments"); // FILE stands for the target in the share
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<bool>("display"); // a platform that needs none (offscreen) rather than one missing
        QTest::addColumn<QString>("line");
        const QString from = QStringLiteral("2026-03-01");
        const QString to = QStringLiteral("2026-03-31");
        const QString visits = QStringLiteral("--visits");
        const QString file = QStringLiteral("FILE");
        // 2026 is not a leap year, so 29 February is not a date, even though it matches the
        // yyyy-mm-dd form.
        QTest::newRow("no such day") << QStringList{visits, QStringLiteral("2026-02-29"), to, file} << false << false
                                     << "Selvo: --visits: FROM is not a date (yyyy-mm-dd): 2026-02-29\n";
        QTest::newRow("not a date") << QStringList{visits, from, QStringLiteral("31.3.2026"), file} << false << false
                                    << "Selvo: --visits: TO is not a date (yyyy-mm-dd): 31.3.2026\n";
        // Swapping the range makes FROM later than TO.
        QTest::newRow("from after to") << QStringList{visits, to, from, file} << false << false
                                       << "Selvo: --visits: FROM 2026-03-31 is after TO 2026-03-01\n";
        // .xls is rejected; only .csv, .xlsx and .pdf are accepted.
        QTest::newRow("unknown extension")
            << QStringList{visits, from, to, QStringLiteral("posete.xls")} << false << false
            << "Selvo: --visits: FILE must end in .csv, .xlsx or .pdf: posete.xls\n";
        QTest::newRow("missing arguments")
            << QStringList{visits, from, to} << false << false << "Selvo: --visits needs FROM TO FILE\n";
        // A mistyped --visits is reported as an unknown option, not as a --visits error.
        QTest::newRow("unknown option without a display") << QStringList{QStringLiteral("--visit"), from, to, file}
                                                          << false << false << "Selvo: unknown option --visit\n";
        QTest::newRow("unknown option with a display")
            << QStringList{QStringLiteral("-x")} << false << true << "Selvo: unknown option -x\n";
        // The driver's text after "SQL Error: " varies, so this line has no newline. Lines without
        // a newline are matched as a prefix only.
        QTest::newRow("server down") << QStringList{visits, from, to, file} << true << false
                                     << "Selvo: no connection to the database: SQL Error: ";
        // After the rewrite this path points into a subfolder of the share that does not exist.
        QTest::newRow("folder that does not exist") << QStringList{visits, from, to, QStringLiteral("nema/posete.csv")}
                                                    << false << false << "Selvo: cannot write ";
        QTest::newRow("workbook in a folder that does not exist")
            << QStringList{visits, from, to, QStringLiteral("nema/posete.xlsx")} << false << false
            << "Selvo: cannot write ";
        // FILE.xlsx becomes posete.xlsx in the share, beside the earlier posete.csv, with the
        // server unreachable.
        QTest::newRow("workbook, server down") << QStringList{visits, from, to, QStringLiteral("FILE.xlsx")} << true
                                               << false << "Selvo: no connection to the database: SQL Error: ";
    }

    void FailureIsOneLineExitOneAndNoFile()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, serverDown);
        QFETCH(bool, display);
        QFETCH(QString, line);
        selvo::test::TestDatabase db;
        db.Exec(Visits);
        // With serverDown the program is given a port that nothing listens on.
        ProgramFolder folder(db.Name(), serverDown ? DeadPort() : db.Server().Port);
        QTemporaryDir share;
        // The earlier log sits at the path that FILE stands for, so any failure must leave it
        // untouched.
        QVERIFY(WriteEarlierLog(share.filePath(QStringLiteral("posete.csv"))));
        // For example, FILE becomes share/posete.csv and nema/posete.csv becomes
        // share/nema/posete.csv. FILE.xlsx first becomes share/FILE.xlsx, and the replace then
        // turns it into share/posete.xlsx.
        for (QString& argument : arguments) {
            if (argument.startsWith(QLatin1String("FILE")) || argument.startsWith(QLatin1String("nema"))) {
                argument = share.filePath(argument == QLatin1String("FILE") ? QStringLiteral("posete.csv") : argument);
                argument.replace(QLatin1String("FILE.xlsx"), QLatin1String("posete.xlsx"));
            }
        }

        Run run;
        // With a display, the program is started directly with the test's own environment rather
        // than through ProgramFolder::Start.
        if (display) {
            QProcess process;
            process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
            process.start(folder.Program(), arguments);
            QVERIFY(process.waitForFinished(60000));
            run.ExitCode = process.exitCode();
            run.Err = QString::fromLocal8Bit(process.readAllStandardError());
        } else {
            run = ProgramFolder::Start(folder.Program(), arguments);
        }

        QCOMPARE(run.ExitCode, 1);
        // The error must be exactly one line, ending in its only newline.
        QVERIFY2(run.Err.endsWith(QLatin1Char('\n')) && run.Err.count(QLatin1Char('\n')) == 1, qPrintable(run.Err));
        if (line.endsWith(QLatin1Char('\n'))) {
            QCOMPARE(run.Err, line);
        } else {
            QVERIFY2(run.Err.startsWith(line), qPrintable(run.Err));
        }
        // Whatever the failure, the share still holds only the earlier log, byte for byte.
        QCOMPARE(FilesIn(share.path()), QStringList({QStringLiteral("posete.csv")}));
        QCOMPARE(Contents(share.filePath(QStringLiteral("posete.csv"))), QByteArray(EarlierLog));
    }

    void BrokenSettingsNameTheStepAndWriteNothing()
    {
        // The folder function points to a Selvo path inside this empty folder. NoRegistry makes
        // the lookup fail.
        QTemporaryDir folder; // no Selvo.ini: the main product's settings, through the registry
        const QString file = folder.filePath(QStringLiteral("posete.csv"));
        try {
            // Asks for a one-day range, 1 March, with an empty search.
            app::WriteVisitLogFile([&folder] { return std::filesystem::path(folder.filePath("Selvo").toStdString()); },
                                   NoRegistry(), {{2026, 3, 1}, {2026, 3, 1}, {}}, file);
            QFAIL("the log was written without settings");
        } catch (const ListFileError& error) {
            // The error names the step, "the settings", followed by the registry's reason.
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("the settings: Invalid data type for 'InstallLocation'"));
        }
        // A settings failure must not create the file.
        QVERIFY(!QFile::exists(file));
    }

    // The reading fails once the file has been begun (here the server refuses the statement): what is
    // left is the earlier log, as it was, and no temporary file beside it.
    void ReadingFailureLeavesOnlyTheEarlierFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("csv") << QStringLiteral("posete.csv");
        QTest::newRow("xlsx") << QStringLiteral("posete.xlsx");
    }

    void ReadingFailureLeavesOnlyTheEarlierFile()
    {
        QFETCH(QString, name);
        selvo::test::TestDatabase db;
        db.Exec(Visits);
        // With the tickets' table gone, the statement that reads the visits fails after the file
        // has been started.
        db.Exec("DROP TABLE timeraccessticket");
        data::TZConnection connection;
        // The connection is pointed at this test database.
        db.Configure(connection);
        QTemporaryDir share;
        const QString file = share.filePath(name);
        QVERIFY(WriteEarlierLog(file));
        try {
            // Called in this process, without the program, so the error can be caught and its text
            // checked.
            WriteVisitLogTable(connection, {{2026, 3, 1}, {2026, 3, 31}, {}}, file);
            QFAIL("the log was written without its tickets' table");
        } catch (const ListFileError& error) {
            QVERIFY2(QString::fromUtf8(error.what()).startsWith(QStringLiteral("reading the visits: SQL Error: ")),
                     error.what());
        }
        // Only the named file remains, with no temporary file beside it.
        QCOMPARE(FilesIn(share.path()), QStringList({name}));
        QCOMPARE(Contents(file), QByteArray(EarlierLog));
    }

    // The session ends while the rows stream in, hundreds of visits into the file: the file is not made
    // from the rows that came, and the earlier one stays as it was.
    void SessionLostMidwayLeavesOnlyTheEarlierFile_data() { ReadingFailureLeavesOnlyTheEarlierFile_data(); }

    void SessionLostMidwayLeavesOnlyTheEarlierFile()
    {
        QFETCH(QString, name);
        selvo::test::TestDatabase db;
        // 30000 guests start one second apart, from 08:00:01 to 16:20:00 on 1 March, so all fall
        // in the range. Each note is 200 characters, 'opis ' repeated 40 times, so the rows are
        // still streaming when the session is killed.
        db.Exec("INSERT INTO timerguest (lastname, firstname, personalidentificator, startdatetime, description) "
                "SELECT CONCAT('Gost', seq), 'Ana', '0101990710011', '2026-03-01 08:00:00' + INTERVAL seq SECOND, "
                "REPEAT('opis ', 40) FROM seq_1_to_30000");
        data::TZConnection connection;
        db.Configure(connection);
        QTemporaryDir share;
        const QString file = share.filePath(name);
        QVERIFY(WriteEarlierLog(file));
        std::int64_t killedAt = 0;
        try {
            // The callback receives the count of visits written so far. Only its first call kills
            // the session and records that count; later calls change nothing.
            WriteVisitLogTable(connection, {{2026, 3, 1}, {2026, 3, 2}, {}}, file, [&](std::int64_t visits) {
                if (killedAt == 0) {
                    killedAt = visits;
                    db.KillConnection(connection.ThreadId());
                }
            });
            QFAIL("the log was written from a lost session");
        } catch (const ListFileError& error) {
            QVERIFY2(QString::fromUtf8(error.what()).startsWith(QStringLiteral("reading the visits: ")), error.what());
        }
        // Proves the session was killed while rows were being written, not before the reading
        // began.
        QVERIFY(killedAt > 0);
        QCOMPARE(FilesIn(share.path()), QStringList({name}));
        QCOMPARE(Contents(file), QByteArray(EarlierLog));
    }

    // Enough visits for several pages: every page starts with the header row and is numbered of the whole.
    void EveryPageHasTheHeaderRowAndItsNumber()
    {
        selvo::test::TestDatabase db;
        // 150 guests start one minute apart, from 08:01 to 10:30 on 1 March, all in the range.
        // Each note has two lines, which makes every row taller.
        db.Exec("INSERT INTO timerguest (lastname, firstname, regcode, startdatetime, description) SELECT "
                "CONCAT('Gost', seq), 'Ana', 'LK', '2026-03-01 08:00:00' + INTERVAL seq MINUTE, "
                "'Prvi red\\r\\ndrugi red' FROM seq_1_to_150");
        data::TZConnection connection;
        db.Configure(connection);
        QTemporaryDir share;
        const QString file = share.filePath(QStringLiteral("posete.pdf"));
        // The search is "gost" and the time passed in is 2 March 10:00, which appears after
        // "Stanje:".
        WriteVisitLogPdf(connection, {{2026, 3, 1}, {2026, 3, 2}, "gost"}, {2026, 3, 2, 10, 0, 0}, file);

        const QList<QStringList> pages = PdfPages(file);
        // 150 two-line rows must fill at least three pages.
        QVERIFY(pages.size() >= 3);
        QCOMPARE(pages[0].value(0), QStringLiteral("Posete od 01.03.2026. do 02.03.2026."));
        QCOMPARE(pages[0].value(1), QStringLiteral("Tra\u017Eeno: gost Stanje: 02.03.2026. 10:00:00"));
        int rows = 0;
        for (int page = 0; page < pages.size(); ++page) {
            const QStringList& lines = pages[page];
            // On the first page the header row follows the heading and the search line, so it is
            // at index 2. On later pages it is the first line.
            QCOMPARE(lines.value(page == 0 ? 2 : 0),
                     QStringLiteral("Kartica Prezime i ime JMBG Broj li\u010Dne karte Po\u010Detak Kraj Opis"));
            // For example, with three pages the footers read "Strana 1 od 3" to "Strana 3 od 3".
            QCOMPARE(lines.last(), QStringLiteral("Strana %1 od %2").arg(page + 1).arg(pages.size()));
            for (const QString& line : lines) {
                // No card is set, so each row's first line starts with its last name "Gost…". The
                // notes' lines do not, so each visit is counted once.
                rows += line.startsWith(QLatin1String("Gost")) ? 1 : 0;
            }
        }
        QCOMPARE(rows, 150);
        QVERIFY(pages.last().contains(QStringLiteral("Poseta: 150")));
    }

    // The preview's document: the grid's visits only, laid out as the print lays out every visit, with the
    // grid's cap notice between the heading and the header row when the search found more; none otherwise.
    void ThePreviewsDocumentHoldsTheGridsVisitsAndTheCapNotice_data()
    {
        // total is the number the search found; only two visits are given. With 12034 the notice
        // shows it as "12 034".
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("notice");
        QTest::newRow("capped") << qint64(12034) << QStringLiteral("prikazano 2 od 12 034; suzite pretragu");
        QTest::newRow("all shown") << qint64(2) << QString();
    }
    void ThePreviewsDocumentHoldsTheGridsVisitsAndTheCapNotice()
    {
        QFETCH(qint64, total);
        QFETCH(QString, notice);
        // Two visits with only a last name and a start. Novi starts later but is given first.
        std::vector<workflows::Visit> visits(2);
        visits[0].LastName = "Novi";
        visits[0].Start = data::DateTime{2026, 3, 2, 9, 0, 0};
        visits[1].LastName = "Stari";
        visits[1].Start = data::DateTime{2026, 3, 1, 9, 0, 0};
        QTemporaryDir share;
        const QString file = share.filePath(QStringLiteral("preview.pdf"));
        {
            // The writer lives in its own scope so the PDF is finished and closed before it is
            // read back.
            QPdfWriter writer(file);
            SetTableDocumentPage(writer);
            // The two rows fit on one page, so one page is expected.
            QCOMPARE(PaintVisitLogPreview(visits, total, notice, {{2026, 3, 1}, {2026, 3, 2}, ""},
                                          {2026, 3, 2, 10, 0, 0}, writer),
                     1);
        }

        const QList<QStringList> pages = PdfPages(file);
        QCOMPARE(pages.size(), 1);
        QStringList expected = {QStringLiteral("Posete od 01.03.2026. do 02.03.2026."),
                                QStringLiteral("Sve posete Stanje: 02.03.2026. 10:00:00")};
        if (!notice.isEmpty()) {
            expected << notice;
        }
        expected << QStringLiteral("Kartica Prezime i ime JMBG Broj li\u010Dne karte Po\u010Detak Kraj Opis");
        // The cap notice, when given, comes between the heading lines and the header row.
        QCOMPARE(pages[0].mid(0, expected.size()), expected);
        // The rows follow the header in the order they are checked: Novi first, then Stari.
        QVERIFY(pages[0].value(expected.size()).startsWith(QStringLiteral("Novi")));
        QVERIFY(pages[0].value(expected.size() + 1).startsWith(QStringLiteral("Stari")));
        // The count line shows the total, not the two rows shown. In the capped row that is 12034,
        // without a separator.
        QVERIFY(pages[0].contains(QStringLiteral("Poseta: %1").arg(total)));
    }

    void TheRosterFileIsPrivateToo()
    {
        QTemporaryDir share;
        const QString file = share.filePath(QStringLiteral("lica.pdf"));
        // umask 0 during the write means only the writer's own choice of mode can make the file
        // 0600. The earlier umask is restored right after, so later tests see the usual one.
        const mode_t before = ::umask(0);
        // An empty roster is enough, because only the file's mode is checked.
        WriteRosterPdf({}, QStringLiteral("porta"), file);
        ::umask(before);
        QCOMPARE(QFileInfo(file).permissions(), OwnerOnly());
    }
};

} // namespace selvo::ui::test

int main(int argc, char** argv)
{
    // The PDF painting in these tests runs under a QGuiApplication.
    QGuiApplication application(argc, argv);
    selvo::ui::test::VisitsCommandTest test;
    // Runs every slot of the test object and returns the count of failures as the exit status.
    return QTest::qExec(&test, argc, argv);
}

#include "VisitsCommandTest.moc"
