#include "IdleLookTimer.h"

#include <utility>

#include <QApplication>
#include <QByteArray>
#include <QHeaderView>
#include <QMetaObject>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>

#include "ChangeProbe.h"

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

IdleLookTimer::IdleLookTimer(workflows::ChangeProbe& probe, std::array<QTableView*, 2> grids, IdleTest idle,
                             NoticeHandler notice, QObject* parent)
    : QObject(parent), m_probe(probe), m_grids(grids), m_idle(std::move(idle)), m_notice(std::move(notice))
{
    connect(&m_timer, &QTimer::timeout, this, &IdleLookTimer::Look);
}

IdleLookTimer::~IdleLookTimer()
{
    Stop();
}

void IdleLookTimer::Stop()
{
    // Once only: the window stops it before the probe goes, and the timer, its child, goes later.
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    m_timer.stop();
    m_probe.Stop();
    m_probing = false;
}

void IdleLookTimer::SetInterval(int seconds)
{
    if (seconds <= 0 || m_stopped) {
        m_timer.stop();
        return;
    }
    m_timer.start(seconds * 1000);
}

bool IdleLookTimer::Idle() const
{
    return !m_stopped && m_idle() && QApplication::activeModalWidget() == nullptr &&
           QApplication::activePopupWidget() == nullptr;
}

void IdleLookTimer::Look()
{
    if (m_probing || !Idle()) {
        return;
    }
    // Called on the look's thread, never once the watch has been stopped (before this object goes): queued
    // to this object, it is delivered on the UI thread.
    m_probing =
        m_probe.Begin([this] { QMetaObject::invokeMethod(this, &IdleLookTimer::Probed, Qt::QueuedConnection); });
}

void IdleLookTimer::Probed()
{
    if (!m_probing) {
        return; // stopped meanwhile
    }
    m_probing = false;
    // A dialog, a box or an action that came meanwhile has the lists now; the next look asks again.
    if (!Idle()) {
        m_probe.Drop();
        return;
    }
    ++m_looks;
    std::array<GridView, 2> views;
    for (std::size_t i = 0; i < m_grids.size(); ++i) {
        views[i] = Remember(*m_grids[i]);
    }
    QWidget* window = m_grids[0]->window();
    const QPointer<QWidget> focus = window->focusWidget();
    if (m_probe.Finish() == workflows::ChangeProbe::Outcome::Reread) {
        for (std::size_t i = 0; i < m_grids.size(); ++i) {
            Restore(*m_grids[i], views[i]);
        }
        if (focus != nullptr && window->focusWidget() != focus) {
            focus->setFocus(Qt::OtherFocusReason);
        }
    }
    const std::string notice = m_probe.Notice();
    if (notice != m_shownNotice) {
        m_shownNotice = notice;
        m_notice(notice);
    }
}

} // namespace selvo::ui
