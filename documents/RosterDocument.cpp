/*
 * Lays out the roster of people on site as a TableDocument and paints it on a paged device. The
 * document has a title, the read moment and the host name as headings, a five-column guest table,
 * a two-column employee table and a totals line. Texts held as Windows-1250 bytes pass through
 * FromAnsi, and the date helpers, which the overdue list also uses, write day first with
 * zero-padded fields. Cells are produced on demand by lambdas that capture the roster by
 * reference, so the roster must outlive the painting call.
 */
#include "RosterDocument.h"

#include "AnsiText.h"
#include "TableDocument.h"
#include "WorkflowTexts.h"

namespace selvo::documents {

namespace {

// Windows-1250 bytes: 0xE8 c with caron, 0x97 the em dash.
constexpr const char* TitleText = "Lica na lokaciji";
constexpr const char* MomentLabel = "Stanje: ";
constexpr const char* GuestsTitle = "Gosti";
constexpr const char* EmployeesTitle = "Zaposleni sa rezervnom karticom";
constexpr const char* CardHeader = "Kartica";
constexpr const char* NameHeader = "Prezime i ime";
constexpr const char* RegCodeHeader = "Broj li\xE8ne karte";
constexpr const char* StartHeader = "Od";
constexpr const char* DescriptionHeader = "Opis";
constexpr const char* TotalsFormat = "Ukupno \x97 gosti: %1, zaposleni: %2";
// After the totals when guest cards are overdue.
constexpr const char* OverdueTotalsFormat = "; nevra\xe6"
                                            "ene kartice: %1";

// An overdue guest's name with the hours out, as the guest list shows it ("Petrović Marko · 27 h").
QString GuestName(const workflows::RosterGuest& guest)
{
    // A guest with no hours out shows only the name.
    if (!guest.HoursOut) {
        return FromAnsi(guest.Name);
    }
    // The parts are joined as bytes and converted once: name, separator, hour count and unit.
    return FromAnsi(guest.Name + std::string(workflows::HoursOutSeparator) + std::to_string(*guest.HoursOut) +
                    std::string(workflows::HoursUnitText));
}

QString TwoDigits(int value)
{
    // Pads to at least two digits with zeros, so 5 gives "05" while 123 stays "123".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString MinuteText(const std::optional<data::DateTime>& moment)
{
    if (!moment) {
        // An absent moment gives an empty string, so its cell stays blank.
        return {};
    }
    // Day first, without seconds: day 3, month 7, 9:05 gives "03.07.<year>. 09:05", and the year
    // is never padded.
    return QStringLiteral("%1.%2.%3. %4:%5")
        .arg(TwoDigits(moment->Day), TwoDigits(moment->Month), QString::number(moment->Year), TwoDigits(moment->Hour),
             TwoDigits(moment->Minute));
}

QString DateText(const data::DateTime& day)
{
    return QStringLiteral("%1.%2.%3.").arg(TwoDigits(day.Day), TwoDigits(day.Month), QString::number(day.Year));
}

QString RosterMomentText(const data::DateTime& moment)
{
    // The same order as MinuteText with two-digit seconds added.
    return QStringLiteral("%1.%2.%3. %4:%5:%6")
        .arg(TwoDigits(moment.Day), TwoDigits(moment.Month), QString::number(moment.Year), TwoDigits(moment.Hour),
             TwoDigits(moment.Minute), TwoDigits(moment.Second));
}

int PaintRoster(const workflows::Roster& roster, const QString& hostName, QPagedPaintDevice& device)
{
    TableDocument document;
    document.Title = FromAnsi(TitleText);
    document.HeadingLeft = FromAnsi(MomentLabel) + RosterMomentText(roster.ReadAt);
    document.HeadingRight = hostName;
    // The guest column shares sum to 1.0, and the cell lambda treats every column past 3 as the
    // description.
    document.Tables.push_back({FromAnsi(GuestsTitle),
                               {{FromAnsi(CardHeader), 0.12},
                                {FromAnsi(NameHeader), 0.27},
                                {FromAnsi(RegCodeHeader), 0.16},
                                {FromAnsi(StartHeader), 0.17},
                                {FromAnsi(DescriptionHeader), 0.28}},
                               static_cast<int>(roster.Guests.size()),
                               [&roster](int row, int column) {
                                   const workflows::RosterGuest& guest = roster.Guests[static_cast<std::size_t>(row)];
                                   switch (column) {
                                   case 0:
                                       return FromAnsi(guest.Card);
                                   case 1:
                                       return GuestName(guest);
                                   case 2:
                                       return FromAnsi(guest.RegCode);
                                   case 3:
                                       return MinuteText(guest.Start);
                                   default:
                                       return FromAnsi(guest.Description);
                                   }
                               }});
    document.Tables.push_back({FromAnsi(EmployeesTitle),
                               {{FromAnsi(CardHeader), 0.12}, {FromAnsi(NameHeader), 0.88}},
                               static_cast<int>(roster.Employees.size()),
                               [&roster](int row, int column) {
                                   const workflows::RosterEmployee& employee =
                                       roster.Employees[static_cast<std::size_t>(row)];
                                   // Column 0 is the card, and any other column is the name.
                                   return FromAnsi(column == 0 ? employee.Card : employee.Name);
                               }});
    document.Closing =
        FromAnsi(TotalsFormat).arg(QString::number(roster.Guests.size()), QString::number(roster.Employees.size()));
    // The overdue part is appended only when at least one guest is overdue, so an ordinary roster
    // ends with the two totals.
    if (const std::size_t overdue = workflows::OverdueCount(roster.Guests); overdue > 0) {
        document.Closing += FromAnsi(OverdueTotalsFormat).arg(QString::number(overdue));
    }
    return PaintTableDocument(document, device);
}

} // namespace selvo::documents
