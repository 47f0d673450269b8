#include "ListRefresher.h"

#include <utility>

#include <QApplication>
#include <QByteArray>
#include <QHeaderView>
#include <QMetaObject>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>

#include "ListWatch.h"

namespace selvo::ui {

namespace {

// What the porter set in a grid that reading its rows again would undo.
struct GridView
{
    QByteArray Columns;
    int Vertical = 0;
    int Horizontal = 0;
};

GridView Remember(const QTableView& grid)
{
    return {grid.horizontalHeader()->saveState(), grid.verticalScrollBar()->value(),
            grid.horizontalScrollBar()->value()};
}

void Restore(QTableView& grid, const GridView& view)
{
    grid.horizontalHeader()->restoreState(view.Columns);
    grid.verticalScrollBar()->setValue(view.Vertical);
    grid.horizontalScrollBar()->setValue(view.Horizontal);
}

} // namespace

ListRefresher::ListRefresher(workflows::ListWatch& watch, std::array<QTableView*, 2> grids, IdleTest idle,
                             NoticeHandler notice, QObject* parent)
    : QObject(parent), m_watch(watch), m_grids(grids), m_idle(std::move(idle)), m_notice(std::move(notice))
{
    connect(&m_timer, &QTimer::timeout, this, &ListRefresher::Look);
}

ListRefresher::~ListRefresher()
{
    Stop();
}

void ListRefresher::Stop()
{
    m_stopped = true;
    m_timer.stop();
    if (m_prober.joinable()) {
        m_prober.join();
    }
}

void ListRefresher::SetInterval(int seconds)
{
    if (seconds <= 0 || m_stopped) {
        m_timer.stop();
        return;
    }
    m_timer.start(seconds * 1000);
}

bool ListRefresher::Idle() const
{
    return !m_stopped && m_idle() && QApplication::activeModalWidget() == nullptr &&
           QApplication::activePopupWidget() == nullptr;
}

void ListRefresher::Look()
{
    if (m_probing || !Idle() || !m_watch.Prepare()) {
        return;
    }
    m_probing = true;
    m_prober = std::jthread([this] {
        const std::optional<std::string> answer = m_watch.Probe();
        // Queued to this object: delivered on the UI thread, and never once the object has gone.
        QMetaObject::invokeMethod(
            this, [this, answer] { Probed(answer); }, Qt::QueuedConnection);
    });
}

void ListRefresher::Probed(const std::optional<std::string>& answer)
{
    // The prober has handed its answer over and is ending.
    m_prober.join();
    m_probing = false;
    // A dialog, a box or an action that came meanwhile has the lists now; the next look asks again.
    if (!Idle()) {
        return;
    }
    ++m_looks;
    std::array<GridView, 2> views;
    for (std::size_t i = 0; i < m_grids.size(); ++i) {
        views[i] = Remember(*m_grids[i]);
    }
    QWidget* window = m_grids[0]->window();
    const QPointer<QWidget> focus = window->focusWidget();
    if (m_watch.Apply(answer) == workflows::ListWatch::Outcome::Reread) {
        for (std::size_t i = 0; i < m_grids.size(); ++i) {
            Restore(*m_grids[i], views[i]);
        }
        if (focus != nullptr && window->focusWidget() != focus) {
            focus->setFocus(Qt::OtherFocusReason);
        }
    }
    const std::string notice = m_watch.Notice();
    if (notice != m_shownNotice) {
        m_shownNotice = notice;
        m_notice(notice);
    }
}

} // namespace selvo::ui
