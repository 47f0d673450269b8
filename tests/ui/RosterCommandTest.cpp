// `Selvo --roster FILE` as a timer runs it: the real program, hard-linked into a folder beside its own
// Selvo.ini, without a display; what it writes, and its one line and exit status when it cannot.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include "AnsiText.h"
#include "PdfText.h"
#include "ProgramFolder.h"
#include "Registry.h"
#include "ListCommands.h"
#include "RosterFile.h"
#include "TestServer.h"
#include "WindowDesk.h"
#include "XlsxText.h"

namespace selvo::ui::test {

using namespace selvo::documents;

namespace {

// Windows-1250: D with stroke, d with stroke, c acute; S caron, c acute.
constexpr const char* DjordjevicLast = "\xD0or\xF0"
                                       "evi\xE6";
// The name is written as two adjacent literals because a hex escape takes every hex digit that
// follows it, so the letter e right after the escaped byte would otherwise become part of the
// escape; the same split is used in the surname above.
constexpr const char* DjordjevicFirst = "\x8A\xE6"
                                        "epan";

// Who is on site: the guest Ana Markovic on G-01 (her identity card number `regCode`), the employee
// Djordjevic on the spare card REZ-01.
void LoadOnSite(selvo::test::TestDatabase& db, const std::string& regCode)
{
    // One Exec runs three inserts. Card 11 belongs to employee 1 and is marked as a spare. Card 21
    // has no employee and is marked as a guest card. The guest row points at card 21. Its
    // description holds a newline, and the rosters below show only the text before it.
    db.Exec(std::string("INSERT INTO employee (employeeid, lastname, firstname, active) VALUES (1, '") +
            DjordjevicLast + "', '" + DjordjevicFirst +
            "', 'Y');"
            "INSERT INTO employeecard (employeecardid, employeeid, cardcode, name, active, comment) VALUES "
            "(11, 1, 2000011, 'REZ-01', 'Y', 'REZERVNA'), (21, NULL, 3000021, 'G-01', 'Y', 'GOST');"
            "INSERT INTO timerguest (firstname, lastname, regcode, startdatetime, description, employeecardid) "
            "VALUES ('Ana', 'Markovic', '" +
            regCode + "', '2026-12-10 08:05:00', 'Servis lifta\nsprat 3', 21)");
}

// Every registry read returns the status the test chose, with an empty value. The settings lookup
// therefore fails with exactly that status and never sees a path.
class NoRegistry final : public Registry
{
public:
    explicit NoRegistry(RegistryString::Status state) : m_state(state) {}
    RegistryString ReadLocalMachineString(std::string_view, std::string_view) const override { return {m_state, {}}; }

private:
    RegistryString::Status m_state;
};

} // namespace

// Runs the built program as a child process and compares its exit code, stdout, stderr and the
// files it leaves against exact expectations. The exception is the last test, which calls the
// roster writer inside this process.
class RosterCommandTest : public QObject
{
    Q_OBJECT

private slots:
    // Checks the PDF form: exit status 0, nothing on either stream, and only the requested file in
    // the folder.
    void WritesTheRosterWithoutADisplayAndSaysNothing()
    {
        selvo::test::TestDatabase db;
        LoadOnSite(db, "LK77");
        ProgramFolder folder(db.Name(), db.Server().Port);
        QTemporaryDir share;
        const QString file = share.filePath(QStringLiteral("lica.pdf"));

        // Start waits for the child and returns its exit code together with its stdout and stderr
        // as text.
        const Run run = ProgramFolder::Start(folder.Program(), {QStringLiteral("--roster"), file});

        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(run.Err, QString());
        QCOMPARE(run.Out, QString());
        QCOMPARE(FilesIn(share.path()), QStringList({QStringLiteral("lica.pdf")}));
        QStringList lines = PdfPages(file).value(0);
        QVERIFY(lines.size() > 2);
        // The second line carries the current time and this machine's host name. It is taken out
        // and matched by pattern, so the remaining lines can be compared verbatim.
        const QString moment = lines.takeAt(1);
        QVERIFY2(QRegularExpression(QStringLiteral("^Stanje: \\d\\d\\.\\d\\d\\.\\d{4}\\. \\d\\d:\\d\\d:\\d\\d ") +
                                    QRegularExpression::escape(QSysInfo::machineHostName()) + QStringLiteral("$"))
                     .match(moment)
                     .hasMatch(),
                 qPrintable(moment));
        // The guest row shows card, surname and first name, card number, start as dd.mm.yyyy.
        // hh:mm, and only the first line of the description. The employee's name is converted from
        // Windows-1250 with FromAnsi so it matches the text extracted from the PDF.
        QCOMPARE(lines, QStringList(
                            {QStringLiteral("Lica na lokaciji"), QStringLiteral("Gosti"),
                             QStringLiteral("Kartica Prezime i ime Broj li\u010Dne karte Od Opis"),
                             QStringLiteral("G-01 Markovic Ana LK77 10.12.2026. 08:05 Servis lifta"),
                             QStringLiteral("Zaposleni sa rezervnom karticom"), QStringLiteral("Kartica Prezime i ime"),
                             QStringLiteral("REZ-01 ") + FromAnsi(DjordjevicLast) + QLatin1Char(' ') +
                                 FromAnsi(DjordjevicFirst),
                             QStringLiteral("Ukupno \u2014 gosti: 1, zaposleni: 1"), QStringLiteral("Strana 1 od 1")}));
    }

    // The same roster for other programs, by the file's extension, readable by its owner only under umask 0:
    // a CSV, and a workbook whose identity card number with its leading zero stays a text.
    void WritesTheRosterAsCsvOrWorkbookPrivately_data()
    {
        // One row per extension; the name alone decides which form the program writes.
        QTest::addColumn<QString>("name");
        QTest::newRow("csv") << QStringLiteral("lica.csv");
        QTest::newRow("xlsx") << QStringLiteral("lica.xlsx");
    }

    // The umask makes newly created files as open as the program's own mode allows. The exact
    // owner-only permissions checked below therefore have to come from the program itself.
    void WritesTheRosterAsCsvOrWorkbookPrivately()
    {
        QFETCH(QString, name);
        selvo::test::TestDatabase db;
        // A card number with leading zeros shows whether the CSV and the workbook keep it as
        // written rather than as a number.
        LoadOnSite(db, "009934567");
        ProgramFolder folder(db.Name(), db.Server().Port);
        QTemporaryDir share;
        const QString file = share.filePath(name);

        // sh receives the program path as $0 and the program's arguments as $@. exec then replaces
        // the shell, so the exit code and streams seen here are the program's own.
        const Run run = ProgramFolder::Start(QStringLiteral("sh"),
                                             {QStringLiteral("-c"), QStringLiteral("umask 0; exec \"$0\" \"$@\""),
                                              folder.Program(), QStringLiteral("--roster"), file});

        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(run.Err, QString());
        QCOMPARE(FilesIn(share.path()), QStringList({name}));
        // When the test's user owns the file, Qt's User flags mirror the Owner flags, so this
        // pattern means no group or other bits.
        QCOMPARE(QFileInfo(file).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        const QString employee = FromAnsi(DjordjevicLast) + QLatin1Char(' ') + FromAnsi(DjordjevicFirst);
        if (name.endsWith(QLatin1String(".csv"))) {
            QFile csv(file);
            QVERIFY(csv.open(QIODevice::ReadOnly));
            const QByteArray bytes = csv.readAll();
            // The file must begin with the UTF-8 byte order mark. mid(3) strips those three bytes
            // before the text is compared.
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
            // Fields are separated by semicolons and lines end in CRLF. The start is written as a
            // plain timestamp. The employee row has no card number, start or description, which
            // leaves three empty fields at the end.
            QCOMPARE(QString::fromUtf8(bytes.mid(3)),
                     QStringLiteral("Vrsta;Kartica;Prezime i ime;Broj li\u010Dne karte;Od;Opis\r\n"
                                    "gost;G-01;Markovic Ana;009934567;2026-12-10 08:05:00;Servis lifta\r\n"
                                    "zaposleni;REZ-01;") +
                         employee + QStringLiteral(";;;\r\n"));
            return;
        }
        // The sheet line names the sheet, freezes the row above A2 and filters A1:F3, which is six
        // columns over a header and two rows. The card number is an s: cell, so its leading zeros
        // survive. The start is a d: cell carrying its display format.
        QCOMPARE(
            XlsxLines(file),
            QStringList({QStringLiteral("sheet Lica na lokaciji freeze=A2 filter=A1:F3"),
                         QStringLiteral("*s:Vrsta|*s:Kartica|*s:Prezime i ime|*s:Broj li\u010Dne karte|*s:Od|*s:Opis"),
                         QStringLiteral("s:gost|s:G-01|s:Markovic Ana|s:009934567|"
                                        "d:2026-12-10T08:05:00@dd.mm.yyyy. hh:mm|s:Servis lifta"),
                         QStringLiteral("s:zaposleni|s:REZ-01|s:") + employee + QStringLiteral("|||")}));
    }

    // A name that asks for no form the program writes is refused before anything is read or written.
    void AnotherExtensionIsOneLineAndNoFile()
    {
        QTemporaryDir share;
        const QString file = share.filePath(QStringLiteral("lica.txt"));
        // The program is run directly, with no folder, settings or database. The extension check
        // must therefore come before any of them for this to pass.
        const Run run = ProgramFolder::Start(QStringLiteral(SELVO_PROGRAM), {QStringLiteral("--roster"), file});
        QCOMPARE(run.ExitCode, 1);
        QCOMPARE(run.Err,
                 QStringLiteral("Selvo: --roster: FILE must end in .pdf, .xlsx or .csv: ") + file + QLatin1Char('\n'));
        QCOMPARE(FilesIn(share.path()), QStringList());
    }

    // Each row gives only the prefix of the error line, because the rest holds a path, a system
    // message or the SQL text.
    void FailureIsOneLineExitOneAndNoFile_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder that cannot be written") << "read-only"
                                                         << "cannot write ";
        QTest::newRow("a folder that does not exist") << "missing"
                                                      << "cannot write ";
        QTest::newRow("a server that is down") << "server down"
                                               << "no connection to the database: SQL Error: ";
    }

    void FailureIsOneLineExitOneAndNoFile()
    {
        QFETCH(QString, failure);
        QFETCH(QString, reason);
        selvo::test::TestDatabase db;
        // DeadPort supplies a port that refuses connections for the server-down row. The other
        // rows use the real test server.
        ProgramFolder folder(db.Name(), failure == QLatin1String("server down") ? DeadPort() : db.Server().Port);
        QTemporaryDir share;
        // The earlier file sits at the usual target; every row must leave it byte for byte.
        QString target = share.filePath(QStringLiteral("lica.pdf"));
        // A roster of an earlier run stays as it was.
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the roster of an earlier run");
        earlier.close();

        Run run;
        if (failure == QLatin1String("missing")) {
            // The target moves into a subfolder that does not exist, while the earlier file stays
            // in the share for the final check.
            target = share.filePath(QStringLiteral("nema/lica.pdf"));
            run = ProgramFolder::Start(folder.Program(), {QStringLiteral("--roster"), target});
        } else if (failure == QLatin1String("read-only") && ::geteuid() == 0) {
            // Root writes anywhere a mode allows nothing: the folder is mounted read-only, in a mount
            // namespace of the program's own.
            run = ProgramFolder::Start(
                QStringLiteral("unshare"),
                {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$2\" "
                                "--roster \"$1/lica.pdf\""),
                 QStringLiteral("sh"), share.path(), folder.Program()});
            // When the bind or remount fails, the shell stops with mount's error on stderr. That
            // case is skipped rather than failed, and an exit status of 1 is taken as the
            // program's own.
            if (run.ExitCode != 1 && run.Err.contains(QStringLiteral("mount"))) {
                QSKIP(qPrintable(QStringLiteral("no read-only mount here: ") + run.Err.trimmed()));
            }
        } else if (failure == QLatin1String("read-only")) {
            // Without write permission the folder can be listed but not written to by a non-root
            // user. The permission is given back right after the run, before any check can end the
            // test, so the temporary folder can still be removed.
            QFile::setPermissions(share.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            run = ProgramFolder::Start(folder.Program(), {QStringLiteral("--roster"), target});
            QFile::setPermissions(share.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        } else {
            run = ProgramFolder::Start(folder.Program(), {QStringLiteral("--roster"), target});
        }

        QCOMPARE(run.ExitCode, 1);
        QCOMPARE(run.Out, QString());
        // Exactly one newline, and it is the last character, so the failure is reported on a
        // single line.
        QVERIFY2(run.Err.endsWith(QLatin1Char('\n')) && run.Err.count(QLatin1Char('\n')) == 1, qPrintable(run.Err));
        QVERIFY2(run.Err.startsWith(QStringLiteral("Selvo: ") + reason), qPrintable(run.Err));
        // Only the earlier file remains, so no partial or temporary file is left behind.
        QCOMPARE(FilesIn(share.path()), QStringList({QStringLiteral("lica.pdf")}));
        QFile kept(share.filePath(QStringLiteral("lica.pdf")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the roster of an earlier run"));
    }

    // Against the server that requires TLS: with the site's CA and the host checked the roster is written;
    // with a CA that did not sign the server's certificate, the library's reason is the one line.
    void TlsSettingsAreUsedAndAFailedCheckIsTheOneLine_data() { AddTlsRows(); }

    // The columns come from AddTlsRows. The settings text adds SslMode and SslCa lines with CRLF
    // endings to the folder's Selvo.ini.
    void TlsSettingsAreUsedAndAFailedCheckIsTheOneLine()
    {
        QFETCH(QString, ca);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        selvo::test::TestDatabase db(selvo::test::TlsTestServer(), selvo::test::TestDatabase::UniqueName());
        db.Exec("INSERT INTO employeecard (employeecardid, employeeid, cardcode, name, active, comment) VALUES "
                "(21, NULL, 3000021, 'G-01', 'Y', 'GOST');"
                "INSERT INTO timerguest (firstname, lastname, regcode, startdatetime, employeecardid) "
                "VALUES ('Ana', 'Markovic', 'LK77', '2026-12-10 08:05:00', 21)");
        ProgramFolder folder(db.Server(), db.Name(), db.Server().Port,
                             "SslMode=Verify_Identity\r\nSslCa=" + ca.toStdString() + "\r\n");
        QTemporaryDir share;
        const QString file = share.filePath(QStringLiteral("lica.pdf"));

        const Run run = ProgramFolder::Start(folder.Program(), {QStringLiteral("--roster"), file});

        QCOMPARE(run.ExitCode, exitCode);
        QCOMPARE(run.Err, err);
        if (exitCode == 0) {
            QVERIFY(PdfPages(file).value(0).contains(QStringLiteral("G-01 Markovic Ana LK77 10.12.2026. 08:05")));
        } else {
            // No earlier roster was placed here, so on a failed check the folder must be empty.
            QCOMPARE(FilesIn(share.path()), QStringList());
        }
    }

    // The disk fills up halfway through the file: the earlier roster stays whole and no piece of the new
    // one is left, and the one line says so (the workbook's library has its own words for it). A small
    // tmpfs, in a mount namespace of the program's own (root only).
    void FullDiskLeavesTheEarlierRosterWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("size");
        QTest::newRow("pdf") << QStringLiteral("lica.pdf") << QStringLiteral("64k");
        QTest::newRow("xlsx") << QStringLiteral("lica.xlsx") << QStringLiteral("16k");
    }

    // Skipped unless the test runs as root. The tmpfs size per row is chosen to be too small for
    // the file the data produces.
    void FullDiskLeavesTheEarlierRosterWhole()
    {
        QFETCH(QString, name);
        QFETCH(QString, size);
        if (::geteuid() != 0) {
            QSKIP("a small tmpfs needs root");
        }
        selvo::test::TestDatabase db;
        // Some hundred kilobytes of PDF for a tmpfs of 64 KiB.
        std::string cards = "INSERT INTO employeecard (employeecardid, cardcode, name, active, comment) VALUES ";
        std::string visits = "INSERT INTO timerguest (firstname, lastname, startdatetime, employeecardid) VALUES ";
        for (int i = 1; i <= 3000; ++i) {
            const std::string n = std::to_string(i);
            // For i = 1 this appends (1, 1, 'G1', 'Y', 'GOST'), and from i = 2 on a comma precedes
            // each tuple. Each visit points at the card with its own number.
            cards += (i > 1 ? ",(" : "(") + n + ", " + n + ", 'G" + n + "', 'Y', 'GOST')";
            visits += (i > 1 ? ",('Gost" : "('Gost") + n + "', 'Posetilac" + n + "', '2026-12-10 08:05:00', " + n + ")";
        }
        // All 3000 cards and visits go in with one statement each, joined into a single Exec.
        db.Exec(cards + ";" + visits);
        ProgramFolder folder(db.Name(), db.Server().Port);
        QTemporaryDir share;
        // Inside its own mount namespace the shell mounts a tmpfs of size $4 over the share, or
        // exits 99. It writes the earlier roster, runs the program and prints its status. It then
        // lists the folder and prints the file, so stdout records everything the test needs.
        const Run run = ProgramFolder::Start(
            QStringLiteral("unshare"),
            {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
             QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mount -t tmpfs -o size=$4 tmpfs \"$1\" || exit 99; "
                            "printf 'the roster of an earlier run' >\"$1/$3\"; "
                            "\"$2\" --roster \"$1/$3\"; echo \"status=$?\"; ls -A \"$1\"; cat \"$1/$3\""),
             QStringLiteral("sh"), share.path(), folder.Program(), name, size});
        if (run.ExitCode == 99) {
            QSKIP(qPrintable(QStringLiteral("no tmpfs here: ") + run.Err.trimmed()));
        }
        // printf writes no trailing newline, so stdout ends with the earlier content exactly. The
        // listing shows only the one name.
        QCOMPARE(run.Out, QStringLiteral("status=1\n") + name + QStringLiteral("\nthe roster of an earlier run"));
        QVERIFY2(run.Err.startsWith(QStringLiteral("Selvo: cannot write ")) && run.Err.count(QLatin1Char('\n')) == 1,
                 qPrintable(run.Err));
        if (name.endsWith(QLatin1String(".xlsx"))) {
            // Only the workbook's error must end with the system's no-space text. For the PDF only
            // the prefix is fixed.
            QVERIFY2(run.Err.endsWith(QStringLiteral(": No space left on device\n")), qPrintable(run.Err));
        }
    }

    void HelpListsTheOptionAndAMissingFileNameIsOneLine()
    {
        const Run help = ProgramFolder::Start(QStringLiteral(SELVO_PROGRAM), {QStringLiteral("--help")});
        QCOMPARE(help.ExitCode, 0);
        // The option must appear in the help text on its own indented line, followed by its
        // description.
        QVERIFY2(help.Out.contains(QStringLiteral("\n  --roster FILE  ")), qPrintable(help.Out));
        QCOMPARE(help.Err, QString());

        // --roster without a name ends with exit status 1 and one line on stderr.
        const Run wrong = ProgramFolder::Start(QStringLiteral(SELVO_PROGRAM), {QStringLiteral("--roster")});
        QCOMPARE(wrong.ExitCode, 1);
        QCOMPARE(wrong.Err, QStringLiteral("Selvo: --roster needs a file name\n"));
    }

    // The settings step fails as the window's would, before anything is connected or written.
    void SettingsFailureNamesTheStep()
    {
        // The roster writer is called in-process. The lambda points the program path into an empty
        // folder, so the settings are looked up through the registry, which answers WrongType.
        QTemporaryDir folder; // no Selvo.ini: the main product's settings, through the registry
        const QString file = folder.filePath(QStringLiteral("lica.pdf"));
        const NoRegistry wrongType(RegistryString::Status::WrongType);
        try {
            app::WriteRosterFile([&folder] { return std::filesystem::path(folder.filePath("Selvo").toStdString()); },
                                 wrongType, file);
            QFAIL("the roster was written without settings");
        } catch (const ListFileError& error) {
            // The error names the step that failed, followed by the registry's reason.
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("the settings: Invalid data type for 'InstallLocation'"));
        }
        QVERIFY(!QFile::exists(file));
    }
};

} // namespace selvo::ui::test

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    selvo::ui::test::RosterCommandTest test;
    // qExec returns zero only when every test passed, and that is the process's exit status.
    return QTest::qExec(&test, argc, argv);
}

#include "RosterCommandTest.moc"
