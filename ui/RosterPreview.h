#pragma once

class QWidget;

namespace selvo::data {
class TTavrinReserveGuestDM;
}

namespace selvo::ui {

// The roster button's work: reads who is on site now (the hourglass shows meanwhile) and opens Qt's print
// preview of it over `parent`, A4 portrait; from there the porter prints on any printer the system knows
// or saves a PDF, readable by its owner only. Returns when the preview is closed. A database failure goes to the
// general error report instead. UI thread only.
void ShowRosterPreview(data::TTavrinReserveGuestDM& dm, QWidget* parent);

} // namespace selvo::ui
