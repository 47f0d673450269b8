#include "DeliveryLabel.h"

#include <algorithm>

#include <QPainter>
#include <QStyle>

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

void DeliveryLabel::ShowReport(const QString& text, const QColor& colour)
{
    m_entries.clear();
    QPalette shown = palette();
    shown.setColor(QPalette::WindowText, colour);
    setPalette(shown);
    setText(text);
    setToolTip(text);
}

void DeliveryLabel::ShowEntries(const QList<Entry>& entries)
{
    m_entries = entries;
    QString whole;
    for (const Entry& entry : entries) {
        whole += entry.Text;
    }
    setText(whole);
    setToolTip(whole);
    // A text equal to the one shown does not repaint by itself.
    update();
}

void DeliveryLabel::Clear()
{
    m_entries.clear();
    clear();
    setToolTip(QString());
}

QString DeliveryLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void DeliveryLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    if (!m_entries.isEmpty()) {
        PaintEntries(painter);
        return;
    }
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

void DeliveryLabel::PaintEntries(QPainter& painter) const
{
    const QString shown = ShownText();
    const bool cut = shown != text();
    // Of the whole text, the characters drawn before the "…", if any.
    const qsizetype kept = cut ? shown.size() - 1 : shown.size();
    const QRect area = contentsRect();
    const QFontMetrics metrics = fontMetrics();
    const int flags =
        static_cast<int>(alignment() & Qt::AlignVertical_Mask) | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextDontClip;
    int x = area.left();
    qsizetype at = 0;
    for (const Entry& entry : m_entries) {
        const QString part = entry.Text.left(std::max<qsizetype>(0, kept - at));
        painter.setPen(entry.Colour);
        painter.drawText(QRect(x, area.top(), area.right() - x + 1, area.height()), flags, part);
        x += metrics.horizontalAdvance(part);
        at += entry.Text.size();
        if (cut && at > kept) {
            painter.drawText(QRect(x, area.top(), area.right() - x + 1, area.height()), flags, QString(QChar(0x2026)));
            return;
        }
    }
}

} // namespace selvo::ui
