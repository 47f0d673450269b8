// The roster's pages as a PDF: their text as pdftotext reads it, the embedded fonts, the paging of a
// large site with the header row on every page, and writing the file whole, privately, or not at all.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "AnsiText.h"
#include "FolderFiles.h"
#include "ListFile.h"
#include "PdfText.h"
#include "QtTestOutput.h"
#include "RosterFile.h"
#include "SmallTemporaryFolder.h"

namespace selvo::documents {
namespace {

using selvo::test::FontsNotEmbedded;
using selvo::test::OwnerOnly;
using selvo::test::PdfPages;

// Every letter of the language beyond ASCII, small and capital, in Windows-1250.
constexpr const char* Letters = "\xE8\xE6\x9A\x9E\xF0\xC8\xC6\x8A\x8E\xD0";

const QString Host = QStringLiteral("kapija-1");
const QString GuestHeader = QStringLiteral("Kartica Prezime i ime Broj li\u010Dne karte Od Opis");
const QString EmployeeHeader = QStringLiteral("Kartica Prezime i ime");

// Two open visits on one card, every letter of the language, and a note with characters beyond the
// Latin blocks (the low and high quotes, the euro sign), which are drawn the shaped way.
workflows::Roster SmallRoster()
{
    workflows::Roster roster;
    roster.ReadAt = {2026, 3, 5, 14, 7, 9};
    roster.Guests = {
        {"G-01",
         std::string("\xC8"
                     "avi\xE6 Ana"),
         "LK123", data::DateTime{2026, 3, 5, 9, 15, 0}, "Sastanak"},
        {"G-01", "Peri\xE6 Ivo", "", data::DateTime{2026, 3, 5, 10, 0, 0}, ""},
        {"G-02", std::string("G") + Letters + " " + Letters, Letters, std::nullopt,
         std::string(Letters) + " \x84"
                                "5 \x80\x93"},
    };
    roster.Employees = {{"R-01", std::string("\xD0ur\xF0"
                                             "evi\xE6 \x8A"
                                             "a\x9E"
                                             "a")}};
    return roster;
}

QString Guest(int i)
{
    return QStringLiteral("G%1 Posetilac%2 Gost%2 LK%2 05.03.2026. 08:00 Sastanak %2")
        .arg(i, 5, 10, QLatin1Char('0'))
        .arg(i);
}

QString Employee(int i)
{
    return QStringLiteral("R%1 Prezime%2 Ime%2").arg(i, 5, 10, QLatin1Char('0')).arg(i);
}

TEST(RosterDocument, PdfTextIsTheExpectedLinesWithEveryLetterAndEmbeddedFonts)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("spisak.pdf"));
    WriteRosterPdf(SmallRoster(), Host, file);

    const QString letters = FromAnsi(Letters);
    const QList<QStringList> pages = PdfPages(file);
    ASSERT_EQ(pages.size(), 1);
    ASSERT_EQ(pages.first(),
              QStringList({QStringLiteral("Lica na lokaciji"), QStringLiteral("Stanje: 05.03.2026. 14:07:09 kapija-1"),
                           QStringLiteral("Gosti"), GuestHeader,
                           QStringLiteral("G-01 \u010Cavi\u0107 Ana LK123 05.03.2026. 09:15 Sastanak"),
                           QStringLiteral("G-01 Peri\u0107 Ivo 05.03.2026. 10:00"),
                           QStringLiteral("G-02 G%1 %1 %1 %1 \u201E5 \u20AC\u201C").arg(letters),
                           QStringLiteral("Zaposleni sa rezervnom karticom"), EmployeeHeader,
                           QStringLiteral("R-01 \u0110ur\u0111evi\u0107 \u0160a\u017Ea"),
                           QStringLiteral("Ukupno \u2014 gosti: 3, zaposleni: 1"), QStringLiteral("Strana 1 od 1")}));
    ASSERT_EQ(FontsNotEmbedded(file), QStringList());
}

TEST(RosterDocument, EmptySiteIsOnePageWithBothHeadersAndNoughtTotals)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("prazno.pdf"));
    workflows::Roster roster;
    roster.ReadAt = {2026, 12, 31, 23, 59, 58};
    WriteRosterPdf(roster, Host, file);
    ASSERT_EQ(
        PdfPages(file),
        QList<QStringList>(
            {{QStringLiteral("Lica na lokaciji"), QStringLiteral("Stanje: 31.12.2026. 23:59:58 kapija-1"),
              QStringLiteral("Gosti"), GuestHeader, QStringLiteral("Zaposleni sa rezervnom karticom"), EmployeeHeader,
              QStringLiteral("Ukupno \u2014 gosti: 0, zaposleni: 0"), QStringLiteral("Strana 1 od 1")}}));
}

// Every row once, in order; every page numbered of the right total; a page that goes on with a table
// begins with its header row; the totals at the end.
TEST(RosterDocument, TenThousandGuestsAndEmployeesPaginateWithTheHeaderOnEveryPage)
{
    constexpr int Count = 10000;
    workflows::Roster roster;
    roster.ReadAt = {2026, 3, 5, 14, 7, 9};
    for (int i = 0; i < Count; ++i) {
        const std::string n = std::to_string(i);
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
    ASSERT_GT(pages.size(), 100);
    int guest = 0;
    int employee = 0;
    bool inEmployees = false;
    for (int p = 0; p < pages.size(); ++p) {
        QStringList lines = pages[p];
        ASSERT_EQ(lines.takeLast(), QStringLiteral("Strana %1 od %2").arg(p + 1).arg(pages.size()));
        if (p == 0) {
            ASSERT_EQ(lines.mid(0, 3),
                      QStringList({QStringLiteral("Lica na lokaciji"),
                                   QStringLiteral("Stanje: 05.03.2026. 14:07:09 kapija-1"), QStringLiteral("Gosti")}));
            lines = lines.mid(3);
        }
        if (p == pages.size() - 1) {
            ASSERT_EQ(lines.takeLast(), QStringLiteral("Ukupno \u2014 gosti: 10000, zaposleni: 10000"));
        }
        bool headerSeen = false;
        for (const QString& line : lines) {
            if (line == QLatin1String("Zaposleni sa rezervnom karticom")) {
                ASSERT_EQ(guest, Count);
                inEmployees = true;
                headerSeen = false;
            } else if (line == GuestHeader || line == EmployeeHeader) {
                ASSERT_EQ(line, inEmployees ? EmployeeHeader : GuestHeader);
                headerSeen = true;
            } else {
                ASSERT_TRUE(headerSeen) << "page " << p + 1 << ": a row before its header row: " << line.toStdString();
                ASSERT_EQ(line, inEmployees ? Employee(employee++) : Guest(guest++));
            }
        }
    }
    ASSERT_EQ(guest, Count);
    ASSERT_EQ(employee, Count);
}

// A note or a name wider than its column wraps within it (a word too long for a line is broken
// anywhere) and the row grows: read back column by column, nothing is cut or spills over.
TEST(RosterDocument, LongTextsWrapWithinTheirColumns)
{
    workflows::Roster roster;
    roster.ReadAt = {2026, 3, 5, 14, 7, 9};
    const std::string name = "Kosti\xE6-Vukadinovi\xE6-Radojkovi\xE6 Aleksandra-Milica"; // 51 letters
    const std::string note = "Sastanak sa direktorom nabavke oko ugovora za odr\x9E"
                             "avanje lifta i klima "
                             "ure\xF0"
                             "aja u zgradi B, zatim obilazak magacina; "
                             "Brojnaloga20260305000123456789012345ABCDEFGHIJ kraj";
    roster.Guests = {{"G-01", name, "LK1", data::DateTime{2026, 3, 5, 9, 15, 0}, note},
                     {"G-02", "Kratko Ime", "LK2", data::DateTime{2026, 3, 5, 9, 20, 0}, "Kratko"}};
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("dugo.pdf"));
    WriteRosterPdf(roster, Host, file);

    // The columns' edges in points: 15 mm margins, the columns' shares of the 180 mm between them.
    const auto column = [&file](double share0, double share) {
        const double mm = 72.0 / 25.4;
        const double left = 15 * mm + share0 * 180 * mm;
        QProcess crop;
        crop.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-x"),
                    QString::number(static_cast<int>(left) + 1), QStringLiteral("-y"), QStringLiteral("0"),
                    QStringLiteral("-W"), QString::number(static_cast<int>(share * 180 * mm) - 2), QStringLiteral("-H"),
                    QStringLiteral("842"), file, QStringLiteral("-")});
        crop.waitForFinished(60000);
        QString text = QString::fromUtf8(crop.readAllStandardOutput());
        text.remove(QRegularExpression(QStringLiteral("\\s")));
        return text;
    };
    const auto squeezed = [](const std::string& ansi) {
        return FromAnsi(ansi).remove(QRegularExpression(QStringLiteral("\\s")));
    };
    // The title and the totals run across the columns; the table's cells stand in their column whole.
    const QString names = column(0.12, 0.27);
    ASSERT_TRUE(names.contains(QStringLiteral("Prezimeiime") + squeezed(name) + QStringLiteral("KratkoIme")))
        << names.toStdString();
    const QString notes = column(0.72, 0.28);
    ASSERT_TRUE(notes.contains(QStringLiteral("Opis") + squeezed(note) + QStringLiteral("Kratko")))
        << notes.toStdString();
    // Wrapped, the first row is taller than the second (lines of the page matched whole).
    const QStringList lines = PdfPages(file).value(0);
    ASSERT_GE(lines.indexOf(QRegularExpression(QStringLiteral("G-02 .*"))) -
                  lines.indexOf(QRegularExpression(QStringLiteral("G-01 .*"))),
              3)
        << testing::PrintToString(lines);
}

// A new roster replaces the old file whole, through a temporary file that does not stay behind; a file
// that cannot be written leaves the name as it was.
TEST(RosterDocument, FileIsReplacedWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("spisak.pdf"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older roster");
    old.close();

    WriteRosterPdf(SmallRoster(), Host, file);
    ASSERT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("spisak.pdf")}));
    ASSERT_TRUE(PdfPages(file).value(0).contains(QStringLiteral("Ukupno \u2014 gosti: 3, zaposleni: 1")));

    const QString missingFolder = dir.filePath(QStringLiteral("nema/spisak.pdf"));
    try {
        WriteRosterPdf(SmallRoster(), Host, missingFolder);
        FAIL() << "a file in a missing folder was written";
    } catch (const ListFileError& error) {
        ASSERT_TRUE(QString::fromUtf8(error.what()).startsWith(QStringLiteral("cannot write ") + missingFolder + ": "))
            << error.what();
    }
    ASSERT_FALSE(QFile::exists(missingFolder));
}

// The window's save of the roster as a workbook whose temporary folder is too small: the save fails saying
// so, the earlier file stays as it was, and no file of the failed save stays open in the program (the
// window goes on running after it). With room enough the same save writes the workbook.
TEST(RosterDocument, AWorkbookWithoutTemporaryRoomFailsAndLeavesNothingOpen)
{
    workflows::Roster roster;
    for (int i = 1; i <= 3000; ++i) {
        roster.Guests.push_back({"G-" + std::to_string(i), "Posetilac " + std::to_string(i), "LK " + std::to_string(i),
                                 data::DateTime{2026, 3, 10, 8, i % 60, 0}, "Sastanak"});
    }
    QTemporaryDir share;
    const QString file = share.filePath(QStringLiteral("lica.xlsx"));
    ASSERT_TRUE(selvo::test::WriteFileContents(file, "an older roster"));
    QFile old(file);
    selvo::test::SmallTemporaryFolder tmpfs;
    SELVO_REQUIRE_TMPFS(tmpfs);

    ASSERT_TRUE(tmpfs.Mount(256 * 1024)) << tmpfs.Unavailable();
    const auto before = selvo::test::OpenFiles();
    try {
        WriteRosterTable(roster, file);
        FAIL() << "a workbook was written without room for its temporary files";
    } catch (const ListFileError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("cannot write ") + file +
                      QStringLiteral(": nema dovoljno mesta za privremene datoteke u ") +
                      QString::fromStdString(tmpfs.Path().string()));
    }
    EXPECT_EQ(selvo::test::OpenFiles(), before);
    ASSERT_EQ(QDir(share.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("lica.xlsx")}));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("an older roster"));
    old.close();

    ASSERT_TRUE(tmpfs.Mount(16 * 1024 * 1024)) << tmpfs.Unavailable();
    WriteRosterTable(roster, file);
    EXPECT_EQ(selvo::test::OpenFiles(), before);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.read(2), QByteArray("PK"));
}

// Under umask 0 only the writer's own care keeps the file private.
TEST(RosterDocument, TheRosterFileIsPrivateToo)
{
    QTemporaryDir share;
    const QString file = share.filePath(QStringLiteral("lica.pdf"));
    const mode_t before = ::umask(0);
    WriteRosterPdf({}, QStringLiteral("porta"), file);
    ::umask(before);
    ASSERT_EQ(QFileInfo(file).permissions(), OwnerOnly());
}

} // namespace
} // namespace selvo::documents
