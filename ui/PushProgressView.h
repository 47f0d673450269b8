#pragma once

#include <QColor>
#include <QRect>

#include "PushProgress.h"

class QProgressBar;
class QWidget;

namespace selvo::ui {

class DeliveryLabel;

// The push as the porter follows it in the bottom panel: a progress bar (`PushProgress`) at the right
// end of the delivery line, shown only while a push runs, one step for each of its pauses; and the line
// itself naming every all-access door with "čeka", "šalje se" or, once the door is done, its answer.
// The line gives the bar its room while the bar shows and gets it back when the push ends, so the
// finished report is laid out as ever. UI thread only.
class PushProgressView final : public device::PushProgressWatcher
{
public:
    // The bar is made in `panel`, beside `line`; `attention` is the colour of a door that wants a look.
    PushProgressView(QWidget& panel, DeliveryLabel& line, const QColor& attention);
    PushProgressView(const PushProgressView&) = delete;
    PushProgressView& operator=(const PushProgressView&) = delete;

    void PushProgressed(const device::PushProgress& progress) override;
    void PushProgressEnded() override;

private:
    void ShowBar();

    QWidget& m_panel;
    DeliveryLabel& m_line;
    QColor m_attention;
    QProgressBar* m_bar = nullptr; // owned by the panel
    QRect m_lineGeometry;          // the line's own, while the bar borrows part of it
};

} // namespace selvo::ui
