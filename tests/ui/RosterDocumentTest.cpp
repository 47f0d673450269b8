// The roster's pages as a PDF: their text as pdftotext reads it, the embedded fonts, the paging of a
// large site with the header row on every page, and writing the file whole or not at all.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include "AnsiText.h"
#include "PdfText.h"
#include "RosterFile.h"

namespace selvo::ui::test {

namespace {

// Every letter of the language beyond ASCII, small and capital, in Windows-1250.
constexpr const char* Letters = "\xE8\xE6\x9A\x9E\xF0\xC8\xC6\x8A\x8E\xD0";

const QString Host = QStringLiteral("kapija-1");
const QString GuestHeader = QStringLiteral("Kartica Prezime i ime Broj li\u010Dne karte Od Opis");
const QString EmployeeHeader = QStringLiteral("Kartica Prezime i ime");

workflows::Roster SmallRoster()
{
    workflows::Roster roster;
    // Printed in the expected text as "05.03.2026. 14:07:09", so the roster's time is day-first
    // and keeps its seconds.
    roster.ReadAt = {2026, 3, 5, 14, 7, 9};
    // Two guests share card G-01, and each gets a row of its own. Perić has an empty identity
    // number and description, and the expected line leaves both out. G-02 has no start time
    // (nullopt), so its expected line holds no date at all. The hex escapes are split into
    // adjacent literals so that a following hex digit such as 'a' is not read as part of the
    // escape.
    roster.Guests = {
        {"G-01",
         std::string("\xC8"
                     "avi\xE6 Ana"),
         "LK123", data::DateTime{2026, 3, 5, 9, 15, 0}, "Sastanak"},
        {"G-01", "Peri\xE6 Ivo", "", data::DateTime{2026, 3, 5, 10, 0, 0}, ""},
        {"G-02", std::string("G") + Letters + " " + Letters, Letters, std::nullopt, Letters},
    };
    // The literals are split for the same reason as the guests' names: "\x9E" "a" joined would be
    // a single escape.
    roster.Employees = {{"R-01", std::string("\xD0ur\xF0"
                                             "evi\xE6 \x8A"
                                             "a\x9E"
                                             "a")}};
    return roster;
}

// The expected pdftotext line for the big roster's guest i. The card is zero-padded to five digits
// to match snprintf's "G%05d", and the 08:00:00 start prints without seconds. For example, i = 42
// gives "G00042 Posetilac42 Gost42 LK42 05.03.2026. 08:00 Sastanak 42".
QString Guest(int i)
{
    return QStringLiteral("G%1 Posetilac%2 Gost%2 LK%2 05.03.2026. 08:00 Sastanak %2")
        .arg(i, 5, 10, QLatin1Char('0'))
        .arg(i);
}

// For example, i = 7 gives "R00007 Prezime7 Ime7", matching "R%05d" in the big test.
QString Employee(int i)
{
    return QStringLiteral("R%1 Prezime%2 Ime%2").arg(i, 5, 10, QLatin1Char('0')).arg(i);
}

} // namespace

class RosterDocumentTest : public QObject
{
    Q_OBJECT

private slots:
    void PdfTextIsTheExpectedLinesWithEveryLetterAndEmbeddedFonts()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("spisak.pdf"));
        WriteRosterPdf(SmallRoster(), Host, file);

        // The expected text is built by the same conversion the bytes go through, so it does not
        // depend on a hard-coded spelling of the letters.
        const QString letters = FromAnsi(Letters);
        const QList<QStringList> pages = PdfPages(file);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(
            pages.first(),
            QStringList({QStringLiteral("Lica na lokaciji"), QStringLiteral("Stanje: 05.03.2026. 14:07:09 kapija-1"),
                         QStringLiteral("Gosti"), GuestHeader,
                         QStringLiteral("G-01 \u010Cavi\u0107 Ana LK123 05.03.2026. 09:15 Sastanak"),
                         QStringLiteral("G-01 Peri\u0107 Ivo 05.03.2026. 10:00"),
                         QStringLiteral("G-02 G%1 %1 %1 %1").arg(letters),
                         QStringLiteral("Zaposleni sa rezervnom karticom"), EmployeeHeader,
                         QStringLiteral("R-01 \u0110ur\u0111evi\u0107 \u0160a\u017Ea"),
                         QStringLiteral("Ukupno \u2014 gosti: 3, zaposleni: 1"), QStringLiteral("Strana 1 od 1")}));
        // An empty list means pdffonts-style checking found every font in the file embedded.
        QCOMPARE(FontsNotEmbedded(file), QStringList());
    }

    // Even with no people, both sections keep their title and header row, the totals read 0 and 0,
    // and the page footer still says 1 of 1.
    void EmptySiteIsOnePageWithBothHeadersAndNoughtTotals()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("prazno.pdf"));
        workflows::Roster roster;
        // December 31 at 23:59:58 checks that two-digit day, month and time fields print
        // unchanged.
        roster.ReadAt = {2026, 12, 31, 23, 59, 58};
        WriteRosterPdf(roster, Host, file);
        QCOMPARE(PdfPages(file),
                 QList<QStringList>(
                     {{QStringLiteral("Lica na lokaciji"), QStringLiteral("Stanje: 31.12.2026. 23:59:58 kapija-1"),
                       QStringLiteral("Gosti"), GuestHeader, QStringLiteral("Zaposleni sa rezervnom karticom"),
                       EmployeeHeader, QStringLiteral("Ukupno \u2014 gosti: 0, zaposleni: 0"),
                       QStringLiteral("Strana 1 od 1")}}));
    }

    // Every row once, in order; every page numbered of the right total; a page that goes on with a table
    // begins with its header row; the totals at the end.
    void TenThousandGuestsAndEmployeesPaginateWithTheHeaderOnEveryPage()
    {
        // 10000 guests and 10000 employees give well over 100 pages, which the check after the
        // write requires.
        constexpr int Count = 10000;
        workflows::Roster roster;
        roster.ReadAt = {2026, 3, 5, 14, 7, 9};
        for (int i = 0; i < Count; ++i) {
            const std::string n = std::to_string(i);
            // Eight bytes hold "G" plus five digits plus the terminator for every i below 100000.
            char card[8];
            std::snprintf(card, sizeof card, "G%05d", i);
            roster.Guests.push_back(
                {card, "Posetilac" + n + " Gost" + n, "LK" + n, data::DateTime{2026, 3, 5, 8, 0, 0}, "Sastanak " + n});
            std::snprintf(card, sizeof card, "R%05d", i);
            roster.Employees.push_back({card, "Prezime" + n + " Ime" + n});
        }
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("veliki.pdf"));
        WriteRosterPdf(roster, Host, file);

        const QList<QStringList> pages = PdfPages(file);
        QVERIFY(pages.size() > 100);
        int guest = 0;
        int employee = 0;
        bool inEmployees = false;
        // The footer is taken off every page first. Page one also loses its title, state line and
        // "Gosti". The last page loses the totals. What is left must be only section titles,
        // header rows and data rows.
        for (int p = 0; p < pages.size(); ++p) {
            QStringList lines = pages[p];
            QCOMPARE(lines.takeLast(), QStringLiteral("Strana %1 od %2").arg(p + 1).arg(pages.size()));
            // Only the first page carries the document heading; later pages start directly with a
            // header row.
            if (p == 0) {
                QCOMPARE(lines.mid(0, 3), QStringList({QStringLiteral("Lica na lokaciji"),
                                                       QStringLiteral("Stanje: 05.03.2026. 14:07:09 kapija-1"),
                                                       QStringLiteral("Gosti")}));
                lines = lines.mid(3);
            }
            if (p == pages.size() - 1) {
                QCOMPARE(lines.takeLast(), QStringLiteral("Ukupno \u2014 gosti: 10000, zaposleni: 10000"));
            }
            bool headerSeen = false;
            for (const QString& line : lines) {
                // Reaching the employees' title requires all guests to have been seen already.
                // headerSeen is reset so the employees' first rows also need their own header.
                if (line == QLatin1String("Zaposleni sa rezervnom karticom")) {
                    QCOMPARE(guest, Count);
                    inEmployees = true;
                    headerSeen = false;
                } else if (line == GuestHeader || line == EmployeeHeader) {
                    QCOMPARE(line, inEmployees ? EmployeeHeader : GuestHeader);
                    headerSeen = true;
                } else {
                    // headerSeen starts false on each page, so a continued table without its
                    // header row fails here.
                    QVERIFY2(
                        headerSeen,
                        qPrintable(QStringLiteral("page %1: a row before its header row: %2").arg(p + 1).arg(line)));
                    // The running counters make every row appear exactly once and in order; a
                    // skipped or repeated row mismatches.
                    QCOMPARE(line, inEmployees ? Employee(employee++) : Guest(guest++));
                }
            }
        }
        // After the last page, these checks catch rows missing from the end.
        QCOMPARE(guest, Count);
        QCOMPARE(employee, Count);
    }

    // A new roster replaces the old file whole, through a temporary file that does not stay behind; a file
    // that cannot be written leaves the name as it was.
    void FileIsReplacedWholeOrNotAtAll()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("spisak.pdf"));
        // The bytes written here are not a PDF, so finding the totals afterwards proves the old
        // content was replaced.
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older roster");
        old.close();

        WriteRosterPdf(SmallRoster(), Host, file);
        // QDir::Hidden also lists dot-files, so a temporary file left beside the target would show
        // up here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("spisak.pdf")}));
        QVERIFY(PdfPages(file).value(0).contains(QStringLiteral("Ukupno \u2014 gosti: 3, zaposleni: 1")));

        // The folder "nema" does not exist, so opening the file must fail.
        const QString missingFolder = dir.filePath(QStringLiteral("nema/spisak.pdf"));
        try {
            WriteRosterPdf(SmallRoster(), Host, missingFolder);
            QFAIL("a file in a missing folder was written");
        } catch (const RosterFileError& error) {
            // The error names the path it could not write, followed by ": " and a reason.
            QVERIFY2(QString::fromUtf8(error.what()).startsWith(QStringLiteral("cannot write ") + missingFolder + ": "),
                     error.what());
        }
        // A failed write leaves nothing at the requested name.
        QVERIFY(!QFile::exists(missingFolder));
    }
};

} // namespace selvo::ui::test

int main(int argc, char** argv)
{
    // The application object is created before the test object and lives through qExec, which runs
    // each private slot in turn and returns nonzero if any fail.
    QGuiApplication application(argc, argv);
    selvo::ui::test::RosterDocumentTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "RosterDocumentTest.moc"
