#include "RosterPreview.h"

#include <exception>
#include <optional>

#include <QSysInfo>

#include "Clock.h"
#include "ErrorReport.h"
#include "Hourglass.h"
#include "RosterDocument.h"
#include "DocumentPreview.h"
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
    PreviewTableDocument(
        parent, QStringLiteral("RosterPreview"), QStringLiteral("Lica na lokaciji"),
        [&roster, &hostName](QPagedPaintDevice& target) { documents::PaintRoster(*roster, hostName, target); });
}

} // namespace selvo::ui
