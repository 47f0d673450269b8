#pragma once

#include <cstdint>

class QWidget;

namespace selvo::data {
class TTavrinReserveGuestDM;
}

namespace selvo::ui {

// The roster button's work: reads who is on site now (the hourglass shows meanwhile) and opens Qt's print
// preview of it over `parent`, A4 portrait; from there the porter prints on any printer the system knows
// or saves a PDF, readable by its owner only. Returns when the preview is closed. A database failure goes to the
// general error report instead. Guests out `guestHours` hours or longer are marked (0: none). UI thread only.
void ShowRosterPreview(data::TTavrinReserveGuestDM& dm, std::int32_t guestHours, QWidget* parent);

} // namespace selvo::ui
