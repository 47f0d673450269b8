#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include "CardGrid.h"

class QShortcut;

namespace selvo::workflows {
class OverdueWatch;
}

namespace selvo::ui {

// The guest list's overdue cards as the window shows them: each overdue row drawn in its own colour,
// darker than a card in use and apart from it in grey scale too, with white text, and its hours out after
// the guest's name; the bottom line's "Nevraćene kartice: …" text; and Alt+N, which makes the oldest
// overdue card the guest list's current row and gives the list the focus. The hours are counted again
// every minute, so a card that passes the limit on an idle desk is marked too. UI thread only.
class OverdueMarks final : public QObject
{
    Q_OBJECT

public:
    static inline const QColor RowColour{128, 0, 0};
    static inline const QColor TextColour{255, 255, 255};
    // How often the hours out are counted again between readings of the list.
    static constexpr int TickIntervalMs = 60000;

    // Takes the watch's Changed: the rows are drawn again and LineChanged is emitted at each reading.
    OverdueMarks(workflows::OverdueWatch& watch, CardGrid& guestGrid, QWidget& window);

    // The bottom line's text (Windows-1250 bytes); empty when no card is overdue.
    std::string Line() const;
    // Draws an overdue row's cell over the grid's own painting; false, drawing nothing, for any other row.
    bool DrawRow(QPainter& painter, const QRect& rect, const QModelIndex& index) const;
    // Makes the oldest overdue card current in the guest list, when it is listed.
    void SelectOldest();

signals:
    void LineChanged();

private:
    workflows::OverdueWatch& m_watch;
    CardGrid& m_grid;
    QShortcut* m_shortcut;
};

} // namespace selvo::ui
