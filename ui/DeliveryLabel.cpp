/*
 * Draws a QLabel's text itself, so the label can show two lines in several colours. ShowEntries
 * stores the coloured runs and sets text() to their concatenation; ShownText, the tooltip and the
 * paint offsets all work on that string. ShowPending stores a second line and its colour, and
 * Clear empties only the first line. Each of these refreshes the tooltip, and paintEvent then
 * draws the first line cut where elidedText cuts it, followed by the pending line.
 */
#include "DeliveryLabel.h"

#include <algorithm>

#include <QPainter>

#include "AnsiText.h"

namespace selvo::ui {

DeliveryLabel::DeliveryLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The window's button-face background would otherwise make it draw in button-text colour.
    setForegroundRole(QPalette::WindowText);
}

void DeliveryLabel::ShowEntries(const QList<Entry>& entries)
{
    // text() must be exactly the entries joined in order, because paintEvent maps character
    // offsets in it back to entries.
    m_entries = entries;
    QString whole;
    for (const Entry& entry : m_entries) {
        whole += entry.Text;
    }
    setText(whole);
    UpdateToolTip();
    update();
}

void DeliveryLabel::ShowEntries(const std::vector<device::DeliveryEntry>& entries, const QColor& normal,
                                const QColor& attention)
{
    QList<Entry> shown;
    shown.reserve(static_cast<qsizetype>(entries.size()));
    for (const device::DeliveryEntry& entry : entries) {
        // Each entry's bytes are converted with FromAnsi and coloured according to its Attention
        // flag.
        shown.push_back({documents::FromAnsi(entry.Text), entry.Attention ? attention : normal});
    }
    ShowEntries(shown);
}

void DeliveryLabel::ShowPending(const QString& text, const QColor& colour)
{
    m_pending = text;
    m_pendingColour = colour;
    UpdateToolTip();
    update();
}

void DeliveryLabel::Clear()
{
    m_entries.clear();
    clear();
    UpdateToolTip();
}

void DeliveryLabel::UpdateToolTip()
{
    // The tooltip holds the first line, the second, or both joined by a newline, whichever are
    // non-empty.
    if (m_pending.isEmpty()) {
        setToolTip(text());
    } else if (text().isEmpty()) {
        setToolTip(m_pending);
    } else {
        setToolTip(text() + QLatin1Char('\n') + m_pending);
    }
}

QString DeliveryLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QString DeliveryLabel::ShownPendingText() const
{
    return fontMetrics().elidedText(m_pending, Qt::ElideRight, contentsRect().width());
}

// One line alone sits in the middle, as it always has; with a second line the two share the height.
QRect DeliveryLabel::FirstLineRect() const
{
    const QRect all = contentsRect();
    if (m_pending.isEmpty()) {
        return all;
    }
    // With a height of 31, the first line gets 15 pixels and the second starts 15 pixels down with
    // 16.
    return QRect(all.left(), all.top(), all.width(), all.height() / 2);
}

QRect DeliveryLabel::SecondLineRect() const
{
    const QRect all = contentsRect();
    return QRect(all.left(), all.top() + all.height() / 2, all.width(), all.height() - all.height() / 2);
}

void DeliveryLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setFont(font());
    const QFontMetrics metrics = fontMetrics();
    const int flags = static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine;

    // The first line is cut where ShownText() cuts it; each kept run in its entry's colour, the ellipsis
    // in the colour of the entry it cuts.
    const QString whole = text();
    const QString shown = ShownText();
    qsizetype kept = 0;
    // kept is the length of the common prefix of the full and the elided text: "ABCDEF" elided to
    // "ABC…" gives 3 and cut is true, while an uncut text gives its whole length.
    while (kept < shown.size() && kept < whole.size() && shown[kept] == whole[kept]) {
        ++kept;
    }
    const bool cut = kept < whole.size();
    const QRect first = FirstLineRect();
    int x = first.left();
    qsizetype begin = 0;
    for (const Entry& entry : m_entries) {
        // begin and end are this entry's character offsets in text().
        const qsizetype end = begin + entry.Text.size();
        painter.setPen(entry.Colour);
        if (begin < kept) {
            // Only the part of the entry before kept is drawn, and x moves on by its width.
            const QString run = entry.Text.left(std::min(end, kept) - begin);
            painter.drawText(QRect(x, first.top(), first.right() + 1 - x, first.height()), flags, run);
            x += metrics.horizontalAdvance(run);
        }
        // The pen still holds this entry's colour, so the ellipsis takes the colour of the entry
        // in which the cut falls. When the cut falls exactly on an entry boundary, it takes the
        // colour of the next entry. Empty entries never match this test.
        if (cut && kept >= begin && kept < end) {
            painter.drawText(QRect(x, first.top(), first.right() + 1 - x, first.height()), flags,
                             QString(QChar(0x2026)));
            break;
        }
        begin = end;
    }

    if (!m_pending.isEmpty()) {
        painter.setPen(m_pendingColour);
        painter.drawText(SecondLineRect(), flags, ShownPendingText());
    }
}

} // namespace selvo::ui
