/*
 * Marks guests kept past the limit in the guest card grid. The model asks the watch for each row's
 * hours by that row's employeecardid text, and the watch's Changed callback tells the model its
 * hours changed and emits LineChanged so the line is read again. A timer ticks the watch on its
 * own, and Alt+N on the window moves the grid to the oldest overdue guest's row.
 */
#include "OverdueMarks.h"

#include <QShortcut>
#include <QTimer>

#include "CardGridModel.h"
#include "OverdueGuests.h"
#include "TZQuery.h"
#include "TavrinReserveGuestDM.h"

namespace selvo::ui {

OverdueMarks::OverdueMarks(workflows::OverdueWatch& watch, CardGrid& guestGrid, QWidget& window)
    : QObject(&window), m_watch(watch), m_grid(guestGrid),
      m_shortcut(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_N), &window))
{
    m_shortcut->setObjectName(QStringLiteral("OverdueShortcut"));
    CardGridModel& model = m_grid.Model();
    model.SetHoursOut([this, &model](int row) -> std::optional<std::int64_t> {
        return m_watch.HoursOf(model.Query().CellText(row, model.Query().FieldByName("employeecardid")));
    });
    // This replaces whatever Changed callback the watch held before, and the lambda captures this
    // object and the model.
    m_watch.Changed = [this, &model] {
        model.HoursOutChanged();
        emit LineChanged();
    };
    connect(m_shortcut, &QShortcut::activated, this, &OverdueMarks::SelectOldest);
    // A card passes the limit while nothing in the database changes, and the lists are not read again.
    auto* tick = new QTimer(this);
    connect(tick, &QTimer::timeout, this, [this] { m_watch.Tick(); });
    tick->start(TickIntervalMs);
}

std::string OverdueMarks::Line() const
{
    return m_watch.Line();
}

bool OverdueMarks::DrawRow(QPainter& painter, const QRect& rect, const QModelIndex& index) const
{
    // Rows not marked overdue return false, so the caller draws them its usual way.
    if (!index.data(CardGridModel::OverdueRole).toBool()) {
        return false;
    }
    m_grid.DefaultDrawColumnCell(painter, rect, index, RowColour, TextColour);
    return true;
}

void OverdueMarks::SelectOldest()
{
    const workflows::OverdueGuest* oldest = workflows::OldestOf(m_watch.Overdue());
    if (oldest == nullptr) {
        return;
    }
    data::TZQuery& query = m_grid.Model().Query();
    if (!query.Active()) {
        return;
    }
    const data::TField& cardId = query.FieldByName("employeecardid");
    // The first row whose card id text matches wins; if the oldest card is not among the loaded
    // rows, focus and position stay as they were.
    for (int row = 0; row < query.RecordCount(); ++row) {
        if (query.CellText(row, cardId) == oldest->Visit.CardId) {
            m_grid.setFocus(Qt::ShortcutFocusReason);
            query.MoveTo(row);
            return;
        }
    }
}

} // namespace selvo::ui
