#include "RosterPreview.h"

#include <exception>
#include <optional>

#include <QGuiApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSysInfo>

#include "Clock.h"
#include "ErrorReport.h"
#include "Hourglass.h"
#include "RosterDocument.h"
#include "TableDocument.h"
#include "TavrinReserveGuestDM.h"

namespace selvo::ui {

namespace {

std::optional<workflows::Roster> ReadUnderHourglass(data::TTavrinReserveGuestDM& dm)
{
    try {
        const Hourglass hourglass;
        return workflows::ReadRoster(dm, workflows::TheSystemClock());
    } catch (const std::exception& failure) {
        ShowErrorReport(failure.what());
    } catch (...) {
        ShowErrorReport("Unknown error");
    }
    return std::nullopt;
}

} // namespace

void ShowRosterPreview(data::TTavrinReserveGuestDM& dm, QWidget* parent)
{
    const std::optional<workflows::Roster> roster = ReadUnderHourglass(dm);
    if (!roster) {
        return;
    }
    // The preview paints again whenever the porter changes the page set-up; always the roster read above.
    const QString hostName = QSysInfo::machineHostName();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Lica na lokaciji"));
    SetTableDocumentPage(printer);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setObjectName(QStringLiteral("RosterPreview"));
    preview.setWindowTitle(QStringLiteral("Lica na lokaciji"));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&roster, &hostName](QPrinter* target) { PaintRoster(*roster, hostName, *target); });
    preview.exec();
}

} // namespace selvo::ui
