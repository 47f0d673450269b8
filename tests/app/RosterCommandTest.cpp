// `Selvo --roster FILE` as a timer runs it: the real program, hard-linked into a folder beside its own
// Selvo.ini, without a display; what it writes, and its one line and exit status when it cannot.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include "AnsiText.h"
#include "DoorHosts.h"
#include "FolderFiles.h"
#include "ListCommands.h"
#include "ListFile.h"
#include "PdfText.h"
#include "ProgramFolder.h"
#include "QtTestOutput.h"
#include "TestServer.h"
#include "XlsxText.h"

namespace selvo::app {
namespace {

using documents::FromAnsi;
using selvo::test::DeadPort;
using selvo::test::FilesIn;
using selvo::test::OwnerOnly;
using selvo::test::PdfPages;
using selvo::test::ProgramFolder;
using selvo::test::ProgramRun;
using selvo::test::WriteFileContents;
using selvo::test::XlsxLines;

// Windows-1250: D with stroke, d with stroke, c acute; S caron, c acute.
constexpr const char* DjordjevicLast = "\xD0or\xF0"
                                       "evi\xE6";
constexpr const char* DjordjevicFirst = "\x8A\xE6"
                                        "epan";

// Who is on site: the guest Ana Markovic on G-01 (her identity card number `regCode`), the employee
// Djordjevic on the spare card REZ-01.
void LoadOnSite(selvo::test::TestDatabase& db, const std::string& regCode)
{
    db.Exec(std::string("INSERT INTO employee (employeeid, lastname, firstname, active) VALUES (1, '") +
            DjordjevicLast + "', '" + DjordjevicFirst +
            "', 'Y');"
            "INSERT INTO employeecard (employeecardid, employeeid, cardcode, name, active, comment) VALUES "
            "(11, 1, 2000011, 'REZ-01', 'Y', 'REZERVNA'), (21, NULL, 3000021, 'G-01', 'Y', 'GOST');"
            "INSERT INTO timerguest (firstname, lastname, regcode, startdatetime, description, employeecardid) "
            "VALUES ('Ana', 'Markovic', '" +
            regCode + "', '2026-12-10 08:05:00', 'Servis lifta\nsprat 3', 21)");
}

// The name of a case that runs for each of the forms FILE may name, by its extension.
std::string ExtensionName(const testing::TestParamInfo<QString>& info)
{
    return info.param.section(QLatin1Char('.'), -1).toStdString();
}

TEST(RosterCommand, WritesTheRosterWithoutADisplayAndSaysNothing)
{
    selvo::test::TestDatabase db;
    LoadOnSite(db, "LK77");
    ProgramFolder folder(db.Name(), db.Server().Port);
    QTemporaryDir share;
    const QString file = share.filePath(QStringLiteral("lica.pdf"));

    const ProgramRun run = ProgramFolder::Start(folder.Program(), {QStringLiteral("--roster"), file});

    ASSERT_EQ(run.ExitCode, 0);
    ASSERT_EQ(run.Err, QString());
    ASSERT_EQ(run.Out, QString());
    ASSERT_EQ(FilesIn(share.path()), QStringList({QStringLiteral("lica.pdf")}));
    QStringList lines = PdfPages(file).value(0);
    ASSERT_GT(lines.size(), 2);
    const QString moment = lines.takeAt(1);
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^Stanje: \\d\\d\\.\\d\\d\\.\\d{4}\\. \\d\\d:\\d\\d:\\d\\d ") +
                                   QRegularExpression::escape(QSysInfo::machineHostName()) + QStringLiteral("$"))
                    .match(moment)
                    .hasMatch())
        << moment.toStdString();
    ASSERT_EQ(lines,
              QStringList(
                  {QStringLiteral("Lica na lokaciji"), QStringLiteral("Gosti"),
                   QStringLiteral("Kartica Prezime i ime Broj li\u010Dne karte Od Opis"),
                   QStringLiteral("G-01 Markovic Ana LK77 10.12.2026. 08:05 Servis lifta"),
                   QStringLiteral("Zaposleni sa rezervnom karticom"), QStringLiteral("Kartica Prezime i ime"),
                   QStringLiteral("REZ-01 ") + FromAnsi(DjordjevicLast) + QLatin1Char(' ') + FromAnsi(DjordjevicFirst),
                   QStringLiteral("Ukupno \u2014 gosti: 1, zaposleni: 1"), QStringLiteral("Strana 1 od 1")}));
}

// The same roster for other programs, by the file's extension, readable by its owner only under umask 0:
// a CSV, and a workbook whose identity card number with its leading zero stays a text.
class RosterCommandTables : public testing::TestWithParam<QString>
{
};

TEST_P(RosterCommandTables, WritesTheRosterAsCsvOrWorkbookPrivately)
{
    const QString& name = GetParam();
    selvo::test::TestDatabase db;
    LoadOnSite(db, "009934567");
    ProgramFolder folder(db.Name(), db.Server().Port);
    QTemporaryDir share;
    const QString file = share.filePath(name);

    const ProgramRun run = ProgramFolder::StartUnderUmaskZero(folder.Program(), {QStringLiteral("--roster"), file});

    ASSERT_EQ(run.ExitCode, 0);
    ASSERT_EQ(run.Err, QString());
    ASSERT_EQ(FilesIn(share.path()), QStringList({name}));
    ASSERT_EQ(QFileInfo(file).permissions(), OwnerOnly());
    const QString employee = FromAnsi(DjordjevicLast) + QLatin1Char(' ') + FromAnsi(DjordjevicFirst);
    if (name.endsWith(QLatin1String(".csv"))) {
        QFile csv(file);
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << testing::PrintToString(bytes);
        ASSERT_EQ(QString::fromUtf8(bytes.mid(3)),
                  QStringLiteral("Vrsta;Kartica;Prezime i ime;Broj li\u010Dne karte;Od;Opis\r\n"
                                 "gost;G-01;Markovic Ana;009934567;2026-12-10 08:05:00;Servis lifta\r\n"
                                 "zaposleni;REZ-01;") +
                      employee + QStringLiteral(";;;\r\n"));
        return;
    }
    ASSERT_EQ(
        XlsxLines(file),
        QStringList({QStringLiteral("sheet Lica na lokaciji freeze=A2 filter=A1:F3"),
                     QStringLiteral("*s:Vrsta|*s:Kartica|*s:Prezime i ime|*s:Broj li\u010Dne karte|*s:Od|*s:Opis"),
                     QStringLiteral("s:gost|s:G-01|s:Markovic Ana|s:009934567|"
                                    "d:2026-12-10T08:05:00@dd.mm.yyyy. hh:mm|s:Servis lifta"),
                     QStringLiteral("s:zaposleni|s:REZ-01|s:") + employee + QStringLiteral("|||")}));
}

INSTANTIATE_TEST_SUITE_P(Forms, RosterCommandTables,
                         testing::Values(QStringLiteral("lica.csv"), QStringLiteral("lica.xlsx")), ExtensionName);

// A name that asks for no form the program writes is refused before anything is read or written.
TEST(RosterCommand, AnotherExtensionIsOneLineAndNoFile)
{
    QTemporaryDir share;
    const QString file = share.filePath(QStringLiteral("lica.txt"));
    const ProgramRun run = ProgramFolder::Start(QStringLiteral(SELVO_PROGRAM), {QStringLiteral("--roster"), file});
    ASSERT_EQ(run.ExitCode, 1);
    ASSERT_EQ(run.Err,
              QStringLiteral("Selvo: --roster: FILE must end in .pdf, .xlsx or .csv: ") + file + QLatin1Char('\n'));
    ASSERT_EQ(FilesIn(share.path()), QStringList());
}

// A roster of an earlier run stays as it was when the new one cannot be written.
enum class RosterFailure
{
    ReadOnlyFolder,
    MissingFolder,
    ServerDown
};

struct RosterFailureRow
{
    std::string Name;
    RosterFailure Failure;
    QString Reason;

    friend void PrintTo(const RosterFailureRow& row, std::ostream* out) { *out << row.Name; }
};

class RosterCommandFailures : public testing::TestWithParam<RosterFailureRow>
{
};

TEST_P(RosterCommandFailures, FailureIsOneLineExitOneAndNoFile)
{
    const RosterFailure failure = GetParam().Failure;
    const QString& reason = GetParam().Reason;
    selvo::test::TestDatabase db;
    ProgramFolder folder(db.Name(), failure == RosterFailure::ServerDown ? DeadPort() : db.Server().Port);
    QTemporaryDir share;
    QString target = share.filePath(QStringLiteral("lica.pdf"));
    ASSERT_TRUE(WriteFileContents(target, "the roster of an earlier run"));

    ProgramRun run;
    if (failure == RosterFailure::MissingFolder) {
        target = share.filePath(QStringLiteral("nema/lica.pdf"));
        run = ProgramFolder::Start(folder.Program(), {QStringLiteral("--roster"), target});
    } else if (failure == RosterFailure::ReadOnlyFolder && ::geteuid() == 0) {
        // Root writes anywhere a mode allows nothing: the folder is mounted read-only, in a mount
        // namespace of the program's own.
        run = ProgramFolder::Start(
            QStringLiteral("unshare"),
            {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
             QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$2\" "
                            "--roster \"$1/lica.pdf\""),
             QStringLiteral("sh"), share.path(), folder.Program()});
        if (run.ExitCode != 1 && run.Err.contains(QStringLiteral("mount"))) {
            GTEST_SKIP() << "no read-only mount here: " << run.Err.trimmed().toStdString();
        }
    } else if (failure == RosterFailure::ReadOnlyFolder) {
        QFile::setPermissions(share.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        run = ProgramFolder::Start(folder.Program(), {QStringLiteral("--roster"), target});
        QFile::setPermissions(share.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else {
        run = ProgramFolder::Start(folder.Program(), {QStringLiteral("--roster"), target});
    }

    ASSERT_EQ(run.ExitCode, 1);
    ASSERT_EQ(run.Out, QString());
    ASSERT_TRUE(run.Err.endsWith(QLatin1Char('\n')) && run.Err.count(QLatin1Char('\n')) == 1) << run.Err.toStdString();
    ASSERT_TRUE(run.Err.startsWith(QStringLiteral("Selvo: ") + reason)) << run.Err.toStdString();
    ASSERT_EQ(FilesIn(share.path()), QStringList({QStringLiteral("lica.pdf")}));
    QFile kept(share.filePath(QStringLiteral("lica.pdf")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    ASSERT_EQ(kept.readAll(), QByteArray("the roster of an earlier run"));
}

INSTANTIATE_TEST_SUITE_P(Failures, RosterCommandFailures,
                         testing::Values(RosterFailureRow{"AFolderThatCannotBeWritten", RosterFailure::ReadOnlyFolder,
                                                          QStringLiteral("cannot write ")},
                                         RosterFailureRow{"AFolderThatDoesNotExist", RosterFailure::MissingFolder,
                                                          QStringLiteral("cannot write ")},
                                         RosterFailureRow{
                                             "AServerThatIsDown", RosterFailure::ServerDown,
                                             QStringLiteral("no connection to the database: SQL Error: ")}),
                         selvo::test::RowName<RosterFailureRow>);

// Against the server that requires TLS: with the site's CA and the host checked the roster is written;
// with a CA that did not sign the server's certificate, the library's reason is the one line.
class RosterCommandTls : public testing::TestWithParam<selvo::test::TlsRow>
{
};

TEST_P(RosterCommandTls, TlsSettingsAreUsedAndAFailedCheckIsTheOneLine)
{
    const selvo::test::TlsRow& row = GetParam();
    selvo::test::TestDatabase db(selvo::test::TlsTestServer(), selvo::test::TestDatabase::UniqueName());
    db.Exec("INSERT INTO employeecard (employeecardid, employeeid, cardcode, name, active, comment) VALUES "
            "(21, NULL, 3000021, 'G-01', 'Y', 'GOST');"
            "INSERT INTO timerguest (firstname, lastname, regcode, startdatetime, employeecardid) "
            "VALUES ('Ana', 'Markovic', 'LK77', '2026-12-10 08:05:00', 21)");
    ProgramFolder folder(db.Server(), db.Name(), db.Server().Port,
                         "SslMode=Verify_Identity\r\nSslCa=" + row.Ca.toStdString() + "\r\n");
    QTemporaryDir share;
    const QString file = share.filePath(QStringLiteral("lica.pdf"));

    const ProgramRun run = ProgramFolder::Start(folder.Program(), {QStringLiteral("--roster"), file});

    ASSERT_EQ(run.ExitCode, row.ExitCode);
    ASSERT_EQ(run.Err, row.Err);
    if (row.ExitCode == 0) {
        ASSERT_TRUE(PdfPages(file).value(0).contains(QStringLiteral("G-01 Markovic Ana LK77 10.12.2026. 08:05")))
            << testing::PrintToString(PdfPages(file).value(0));
    } else {
        ASSERT_EQ(FilesIn(share.path()), QStringList());
    }
}

INSTANTIATE_TEST_SUITE_P(Tls, RosterCommandTls, testing::ValuesIn(selvo::test::TlsRows()),
                         selvo::test::RowName<selvo::test::TlsRow>);

// The disk fills up halfway through the file: the earlier roster stays whole and no piece of the new
// one is left, and the one line says so (the workbook's library has its own words for it). A small
// tmpfs, in a mount namespace of the program's own (root only).
void LoadGuests(selvo::test::TestDatabase& db, int guests)
{
    std::string cards = "INSERT INTO employeecard (employeecardid, cardcode, name, active, comment) VALUES ";
    std::string visits = "INSERT INTO timerguest (firstname, lastname, startdatetime, employeecardid) VALUES ";
    for (int i = 1; i <= guests; ++i) {
        const std::string n = std::to_string(i);
        cards += (i > 1 ? ",(" : "(") + n + ", " + n + ", 'G" + n + "', 'Y', 'GOST')";
        visits += (i > 1 ? ",('Gost" : "('Gost") + n + "', 'Posetilac" + n + "', '2026-12-10 08:05:00', " + n + ")";
    }
    db.Exec(cards + ";" + visits);
}

struct FullDiskRow
{
    std::string Name;
    QString File;
    QString Size;

    friend void PrintTo(const FullDiskRow& row, std::ostream* out) { *out << row.Name; }
};

class RosterCommandFullDisk : public testing::TestWithParam<FullDiskRow>
{
};

TEST_P(RosterCommandFullDisk, FullDiskLeavesTheEarlierRosterWhole)
{
    const QString& name = GetParam().File;
    const QString& size = GetParam().Size;
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a small tmpfs needs root";
    }
    selvo::test::TestDatabase db;
    // Some hundred kilobytes of PDF for a tmpfs of 64 KiB.
    LoadGuests(db, 3000);
    ProgramFolder folder(db.Name(), db.Server().Port);
    QTemporaryDir share;
    const ProgramRun run = ProgramFolder::Start(
        QStringLiteral("unshare"),
        {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
         QStringLiteral("-c"),
         QStringLiteral("mount -t tmpfs -o size=$4 tmpfs \"$1\" || exit 99; "
                        "printf 'the roster of an earlier run' >\"$1/$3\"; "
                        "\"$2\" --roster \"$1/$3\"; echo \"status=$?\"; ls -A \"$1\"; cat \"$1/$3\""),
         QStringLiteral("sh"), share.path(), folder.Program(), name, size});
    if (run.ExitCode == 99) {
        GTEST_SKIP() << "no tmpfs here: " << run.Err.trimmed().toStdString();
    }
    ASSERT_EQ(run.Out, QStringLiteral("status=1\n") + name + QStringLiteral("\nthe roster of an earlier run"));
    ASSERT_TRUE(run.Err.startsWith(QStringLiteral("Selvo: cannot write ")) && run.Err.count(QLatin1Char('\n')) == 1)
        << run.Err.toStdString();
    if (name.endsWith(QLatin1String(".xlsx"))) {
        ASSERT_TRUE(run.Err.endsWith(QStringLiteral(": No space left on device\n"))) << run.Err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, RosterCommandFullDisk,
                         testing::Values(FullDiskRow{"pdf", QStringLiteral("lica.pdf"), QStringLiteral("64k")},
                                         FullDiskRow{"xlsx", QStringLiteral("lica.xlsx"), QStringLiteral("16k")}),
                         selvo::test::RowName<FullDiskRow>);

// The temporary folder ($TMPDIR, a small tmpfs in a mount namespace of the program's own) fills up while
// the workbook's rows wait there, or while a sheet is packed: the command fails with the one line that
// says so, and the earlier workbook stays as it was; or, where the room suffices, the workbook holds every
// row. The rows' files take about 1 MiB, twice that while they are packed; none stays behind.
TEST(RosterCommand, AFullTemporaryFolderFailsTheWorkbookAndKeepsTheEarlierOne)
{
    selvo::test::TestDatabase db;
    LoadGuests(db, 3000);
    ProgramFolder folder(db.Name(), db.Server().Port);
    QTemporaryDir share;
    QTemporaryDir temporary;
    const QString file = share.filePath(QStringLiteral("lica.xlsx"));
    const QString full = QStringLiteral("Selvo: cannot write ") + file +
                         QStringLiteral(": nema dovoljno mesta za privremene datoteke u ") + temporary.path() +
                         QLatin1Char('\n');
    enum class Outcome
    {
        Fails,
        Writes,
        Either
    };
    const std::pair<QString, Outcome> sizes[] = {{QStringLiteral("256k"), Outcome::Fails},
                                                 {QStringLiteral("1200k"), Outcome::Either},
                                                 {QStringLiteral("1600k"), Outcome::Either},
                                                 {QStringLiteral("8m"), Outcome::Writes}};
    for (const auto& [size, outcome] : sizes) {
        ASSERT_TRUE(WriteFileContents(file, "the roster of an earlier run"));
        const ProgramRun run = ProgramFolder::Start(
            QStringLiteral("unshare"),
            {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
             QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mount -t tmpfs -o size=$4 tmpfs \"$1\" || exit 99; "
                            "TMPDIR=\"$1\" \"$2\" --roster \"$3\"; echo \"status=$?\"; find \"$1\" -type f"),
             QStringLiteral("sh"), temporary.path(), folder.Program(), file, size});
        if (run.ExitCode == 99 || ::geteuid() != 0) {
            const std::string why = ::geteuid() != 0 ? "it needs root" : run.Err.trimmed().toStdString();
            if (selvo::device::test::InCi()) {
                FAIL() << "a small temporary folder cannot be mounted in CI: " << why;
            }
            GTEST_SKIP() << "a small temporary folder cannot be mounted, the test does not run: " << why;
        }
        ASSERT_TRUE(run.Out == QStringLiteral("status=0\n") || run.Out == QStringLiteral("status=1\n"))
            << size.toStdString() << ": " << run.Out.toStdString() << run.Err.toStdString();
        ASSERT_EQ(FilesIn(share.path()), QStringList({QStringLiteral("lica.xlsx")}));
        if (run.Out == QStringLiteral("status=1\n")) {
            EXPECT_NE(outcome, Outcome::Writes) << size.toStdString();
            EXPECT_EQ(run.Err, full) << size.toStdString();
            QFile kept(file);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), QByteArray("the roster of an earlier run")) << size.toStdString();
            continue;
        }
        EXPECT_NE(outcome, Outcome::Fails) << size.toStdString();
        EXPECT_EQ(run.Err, QString()) << size.toStdString();
        const QStringList lines = XlsxLines(file);
        ASSERT_EQ(lines.size(), 3002) << size.toStdString();
    }
}

TEST(RosterCommand, HelpListsTheOptionAndAMissingFileNameIsOneLine)
{
    const ProgramRun help = ProgramFolder::Start(QStringLiteral(SELVO_PROGRAM), {QStringLiteral("--help")});
    ASSERT_EQ(help.ExitCode, 0);
    ASSERT_TRUE(help.Out.contains(QStringLiteral("\n  --roster FILE  "))) << help.Out.toStdString();
    ASSERT_EQ(help.Err, QString());

    const ProgramRun wrong = ProgramFolder::Start(QStringLiteral(SELVO_PROGRAM), {QStringLiteral("--roster")});
    ASSERT_EQ(wrong.ExitCode, 1);
    ASSERT_EQ(wrong.Err, QStringLiteral("Selvo: --roster needs a file name\n"));
}

// The settings step fails as the window's would, before anything is connected or written.
TEST(RosterCommand, SettingsFailureNamesTheStep)
{
    QTemporaryDir folder; // no Selvo.ini: the main product's settings, through the registry
    const QString file = folder.filePath(QStringLiteral("lica.pdf"));
    const selvo::test::WrongTypeRegistry wrongType;
    try {
        WriteRosterFile([&folder] { return std::filesystem::path(folder.filePath("Selvo").toStdString()); }, wrongType,
                        file);
        FAIL() << "the roster was written without settings";
    } catch (const documents::ListFileError& error) {
        ASSERT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("the settings: Invalid data type for 'InstallLocation'"));
    }
    ASSERT_FALSE(QFile::exists(file));
}

} // namespace
} // namespace selvo::app
