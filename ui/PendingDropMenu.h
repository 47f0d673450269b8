#pragma once

#include <QObject>

#include "PendingDeliveries.h"

class QWidget;

namespace selvo::ui {

// The porter's way to take one door off the outstanding list: the context menu of the delivery line
// names every outstanding door of every card ("Ukloni sa čekanja: <card>, <door>"); the one chosen
// goes after one plain question answered "Da". Only a door's confirmation clears an entry otherwise.
// UI thread only.
class PendingDropMenu final : public QObject
{
    Q_OBJECT

public:
    // The line owns the menu; the list must outlive it.
    PendingDropMenu(QWidget& line, workflows::PendingDeliveries& pending);

private:
    void ShowMenu(const QPoint& at);
    void AskAndDrop(const workflows::PendingDelivery& entry);

    QWidget& m_line;
    workflows::PendingDeliveries& m_pending;
};

} // namespace selvo::ui
