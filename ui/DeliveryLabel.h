#pragma once

#include <QColor>
#include <QLabel>
#include <QList>

#include "DeliveryReport.h"

namespace selvo::ui {

// The main window's delivery report (`DeliveryLabel`): read-only, never focused and outside the Tab
// order, in its panel's font. Its first line reports the last push, each entry in its own colour; while
// doors owe cards a delivery, a second line lists them in one colour. A line too long for the label is
// drawn cut at its end with an ellipsis in the colour of the entry it cuts; the whole text of both
// lines is its tooltip. UI thread only.
class DeliveryLabel final : public QLabel
{
    Q_OBJECT

public:
    // A run of the first line drawn in one colour.
    struct Entry
    {
        QString Text;
        QColor Colour;

        bool operator==(const Entry&) const = default;
    };

    explicit DeliveryLabel(QWidget* parent);

    // The first line made of entries, each in its own colour.
    void ShowEntries(const QList<Entry>& entries);
    // The same for entries of the device's line (Windows-1250 bytes), in `normal` or, where they want
    // attention, in `attention`.
    void ShowEntries(const std::vector<device::DeliveryEntry>& entries, const QColor& normal, const QColor& attention);
    // What the first line is made of.
    const QList<Entry>& Entries() const { return m_entries; }
    // The second line, in one colour; an empty text removes it.
    void ShowPending(const QString& text, const QColor& colour);
    // Empties the first line; the second stays.
    void Clear();

    // The first line (text()) and the second as they are drawn: cut to the label's width.
    QString ShownText() const;
    QString ShownPendingText() const;
    QString PendingText() const { return m_pending; }
    // The rectangles the two lines are drawn in.
    QRect FirstLineRect() const;
    QRect SecondLineRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateToolTip();

    QList<Entry> m_entries;
    QString m_pending;
    QColor m_pendingColour;
};

} // namespace selvo::ui
