/*
 * Adds a context menu to the delivery line that lists one action for each outstanding entry, card
 * by card, and asks about the chosen entry in a box. The entry is dropped from the pending list
 * only when the box's yes button is clicked. The menu and the box are stack objects made for one
 * request each, so nothing is kept from one right click to the next.
 */
#include "PendingDropMenu.h"

#include <vector>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "AnsiText.h"

namespace selvo::ui {

PendingDropMenu::PendingDropMenu(QWidget& line, workflows::PendingDeliveries& pending)
    : QObject(&line), m_line(line), m_pending(pending)
{
    // Without CustomContextMenu the widget never emits customContextMenuRequested, and ShowMenu
    // would never run.
    m_line.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_line, &QWidget::customContextMenuRequested, this, &PendingDropMenu::ShowMenu);
}

void PendingDropMenu::ShowMenu(const QPoint& at)
{
    QMenu menu(&m_line);
    menu.setObjectName(QStringLiteral("PendingDropMenu"));
    std::vector<workflows::PendingDelivery> entries;
    for (const workflows::PendingCard& card : m_pending.Cards()) {
        for (const workflows::PendingDelivery& entry : m_pending.EntriesOf(card)) {
            QAction* action =
                menu.addAction(documents::FromAnsi(workflows::PendingDropItemText(entry.Card.Card, entry.Point)));
            // Each action carries its entry's index into `entries`, which holds copies. For
            // example, the third action added gets 2 and leads back to entries.at(2).
            action->setData(static_cast<int>(entries.size()));
            entries.push_back(entry);
        }
    }
    // With nothing outstanding, no menu is shown at all.
    if (entries.empty()) {
        return;
    }
    // exec blocks until the menu closes and returns null when it is dismissed, so nothing is asked
    // then. mapToGlobal turns the line's point into a screen position.
    if (const QAction* chosen = menu.exec(m_line.mapToGlobal(at))) {
        AskAndDrop(entries.at(static_cast<std::size_t>(chosen->data().toInt())));
    }
}

void PendingDropMenu::AskAndDrop(const workflows::PendingDelivery& entry)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                    documents::FromAnsi(workflows::PendingDropQuestionText(entry.Card.Card, entry.Point)),
                    QMessageBox::NoButton, m_line.window());
    box.setObjectName(QStringLiteral("PendingDropBox"));
    QPushButton* yes = box.addButton(documents::FromAnsi(workflows::PendingDropYesText), QMessageBox::YesRole);
    QPushButton* no = box.addButton(documents::FromAnsi(workflows::PendingDropNoText), QMessageBox::NoRole);
    // Enter and Esc both keep the entry: dropping it takes a deliberate "Da".
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    // Any other outcome, including Esc or Enter, leaves the list as it was.
    if (box.clickedButton() == yes) {
        m_pending.Drop(entry.Card, entry.PointId);
    }
}

} // namespace selvo::ui
