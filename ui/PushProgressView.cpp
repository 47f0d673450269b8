#include "PushProgressView.h"

#include <QProgressBar>

#include "AnsiText.h"
#include "DeliveryLabel.h"

namespace selvo::ui {

namespace {

constexpr int BarWidth = 200;
constexpr int BarHeight = 24;
constexpr int BarGap = 8; // between the line's end and the bar

} // namespace

PushProgressView::PushProgressView(QWidget& panel, DeliveryLabel& line, const QColor& attention)
    : m_panel(panel), m_line(line), m_attention(attention), m_bar(new QProgressBar(&panel))
{
    m_bar->setObjectName(QStringLiteral("PushProgress"));
    m_bar->setFocusPolicy(Qt::NoFocus);
    m_bar->setTextVisible(true);
    m_bar->setAlignment(Qt::AlignCenter);
    m_bar->hide();
}

void PushProgressView::ShowBar()
{
    m_lineGeometry = m_line.geometry();
    const QRect line = m_lineGeometry;
    m_bar->setGeometry(line.right() + 1 - BarWidth, line.center().y() - BarHeight / 2 + 1, BarWidth, BarHeight);
    m_line.setGeometry(line.adjusted(0, 0, -(BarWidth + BarGap), 0));
    m_bar->show();
}

void PushProgressView::PushProgressed(const device::PushProgress& progress)
{
    // A push without an all-access door makes no pause: there is nothing to follow.
    if (progress.Pauses == 0) {
        return;
    }
    if (m_bar->isHidden()) {
        ShowBar();
    }
    m_line.ShowEntries(device::PushProgressEntries(progress), m_panel.palette().color(QPalette::WindowText),
                       m_attention);
    // The bar moves last: whoever watches it sees the line of the same step.
    m_bar->setRange(0, static_cast<int>(progress.Pauses));
    // The format's own placeholders start with "%"; the text has none.
    m_bar->setFormat(documents::FromAnsi(device::PushProgressText(progress)));
    m_bar->setValue(static_cast<int>(progress.PausesDone));
}

void PushProgressView::PushProgressEnded()
{
    if (m_bar->isHidden()) {
        return;
    }
    m_bar->hide();
    m_bar->reset();
    m_line.setGeometry(m_lineGeometry);
}

} // namespace selvo::ui
