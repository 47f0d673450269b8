#pragma once

#include <QColor>
#include <QLabel>
#include <QList>

namespace selvo::ui {

// The main window's one-line delivery report (`DeliveryLabel`): read-only, never focused and outside
// the Tab order, in its panel's font. A text too long for the line is drawn cut at its end with an
// ellipsis; the whole text is its tooltip. UI thread only.
class DeliveryLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit DeliveryLabel(QWidget* parent);

    // One piece of the line in a colour of its own.
    struct Entry
    {
        QString Text;
        QColor Colour;

        bool operator==(const Entry&) const = default;
    };

    // The whole text, drawn in the colour given.
    void ShowReport(const QString& text, const QColor& colour);
    // The entries one after the other, each in its own colour; the text and the tooltip are all of them.
    // A cut line's "…" takes the colour of the entry it cuts off.
    void ShowEntries(const QList<Entry>& entries);
    // What ShowEntries drew; empty after ShowReport and Clear.
    const QList<Entry>& Entries() const { return m_entries; }
    void Clear();

    // The text as it is drawn: cut to the label's width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintEntries(QPainter& painter) const;

    QList<Entry> m_entries;
};

} // namespace selvo::ui
