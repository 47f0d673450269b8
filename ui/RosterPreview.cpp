#include "RosterPreview.h"

#include <exception>
#include <optional>

#include <QPrinter>
#include <QSysInfo>

#include "Clock.h"
#include "AnsiText.h"
#include "DocumentPreview.h"
#include "ErrorReport.h"
#include "Hourglass.h"
#include "ListFile.h"
#include "RosterDocument.h"
#include "RosterFile.h"
#include "TavrinReserveGuestDM.h"

namespace selvo::ui {

namespace {

std::optional<workflows::Roster> ReadUnderHourglass(data::TTavrinReserveGuestDM& dm, std::int32_t guestHours)
{
    try {
        const Hourglass hourglass;
        return workflows::ReadRoster(dm, workflows::TheSystemClock(), guestHours);
    } catch (const std::exception& failure) {
        ShowErrorReport(failure.what());
    } catch (...) {
        ShowErrorReport("Unknown error");
    }
    return std::nullopt;
}

} // namespace

void ShowRosterPreview(data::TTavrinReserveGuestDM& dm, std::int32_t guestHours, QWidget* parent)
{
    const std::optional<workflows::Roster> roster = ReadUnderHourglass(dm, guestHours);
    if (!roster) {
        return;
    }
    // The preview paints again whenever the porter changes the page set-up; always the roster read above.
    const QString hostName = QSysInfo::machineHostName();
    // A roster saved with "Print to File" is written as the command line writes it: readable by its owner only.
    PreviewTableDocument(
        parent, QStringLiteral("RosterPreview"), QStringLiteral("Lica na lokaciji"),
        [&roster, &hostName](QPagedPaintDevice& target) { documents::PaintRoster(*roster, hostName, target); },
        [&roster, &hostName](QPrinter& printer) {
            const QString fileName = PrintFileName(printer);
            if (fileName.isEmpty()) {
                documents::PaintRoster(*roster, hostName, printer);
                return;
            }
            try {
                documents::WriteRosterPdf(*roster, hostName, fileName);
            } catch (const documents::ListFileError& failure) {
                ShowErrorReport(documents::ToAnsi(QString::fromUtf8(failure.what())));
            }
        });
}

} // namespace selvo::ui
