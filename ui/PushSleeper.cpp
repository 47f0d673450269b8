/*
 * Runs each pause or wait in a nested QEventLoop while an application-wide event filter swallows
 * operator input. SwallowScope counts the pauses that are under way, so the filter goes in at the
 * outermost one's start and comes out at its end. A static counter tells every sleeper whether any
 * of them is serving. Closes are refused and their windows remembered until the owner takes them.
 */
#include "PushSleeper.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

namespace selvo::ui {

namespace {

// Paint, timer and every other event kind not listed here pass through.
bool IsOperatorInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

// Swallows operator input to every window of the program; remembers the windows whose close it held
// back.
class PushSleeper::InputSwallower final : public QObject
{
public:
    explicit InputSwallower(PushSleeper& sleeper) : m_sleeper(sleeper) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning false lets the event reach its receiver untouched.
        if (!IsOperatorInput(event->type()) || !watched->isWidgetType()) {
            return false;
        }
        // A close that is not refused goes ahead even when its event never arrives.
        if (event->type() == QEvent::Close) {
            event->ignore();
            auto* closing = static_cast<QWidget*>(watched);
            // Only top-level windows are remembered, since those are what TakeCloseRequest is
            // asked about.
            if (closing->isWindow()) {
                m_sleeper.RememberCloseRequest(*closing);
            }
        } else {
            // Accepting and then returning true consumes the input before any widget sees it.
            event->accept();
        }
        return true;
    }

private:
    PushSleeper& m_sleeper;
};

// Input is swallowed from the first pause or wait that begins until the last one ends.
class PushSleeper::SwallowScope final
{
public:
    explicit SwallowScope(PushSleeper& sleeper) : m_sleeper(sleeper)
    {
        ++s_serving;
        // m_depth counts per sleeper and s_serving across all of them. A wait begun inside a
        // sleep's loop only raises the counts, and the filter is removed only when the outermost
        // scope ends.
        if (m_sleeper.m_depth++ == 0) {
            qApp->installEventFilter(m_sleeper.m_swallower.get());
        }
    }
    ~SwallowScope()
    {
        --s_serving;
        if (--m_sleeper.m_depth == 0) {
            qApp->removeEventFilter(m_sleeper.m_swallower.get());
        }
    }
    SwallowScope(const SwallowScope&) = delete;
    SwallowScope& operator=(const SwallowScope&) = delete;

private:
    PushSleeper& m_sleeper;
};

PushSleeper::PushSleeper() : m_swallower(std::make_unique<InputSwallower>(*this)) {}

PushSleeper::~PushSleeper() = default;

// Asked for more than once, it is still one close.
void PushSleeper::RememberCloseRequest(QWidget& window)
{
    // A QPointer turns null when its widget is destroyed, so windows gone since are dropped first.
    std::erase_if(m_closeRequests, [](const QPointer<QWidget>& held) { return held.isNull(); });
    if (std::find(m_closeRequests.begin(), m_closeRequests.end(), &window) == m_closeRequests.end()) {
        m_closeRequests.emplace_back(&window);
    }
}

// True once for each held request, which is then erased. A second call without a new close gives
// false.
bool PushSleeper::TakeCloseRequest(const QWidget& window)
{
    const auto held = std::find(m_closeRequests.begin(), m_closeRequests.end(), &window);
    if (held == m_closeRequests.end()) {
        return false;
    }
    m_closeRequests.erase(held);
    return true;
}

void PushSleeper::Sleep(std::chrono::milliseconds duration)
{
    // The scope outlives exec, so input is swallowed for exactly as long as the loop runs.
    SwallowScope swallow(*this);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // A precise timer keeps the pause close to the duration asked for.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(duration);
    loop.exec();
}

void PushSleeper::WaitUntil(const std::function<bool()>& done)
{
    // When done() already holds, no loop runs and no input is swallowed.
    if (done()) {
        return;
    }
    SwallowScope swallow(*this);
    QEventLoop loop;
    QTimer poll;
    // done() is checked only on these ticks. A thread that finishes 3 ms after one tick is noticed
    // at the next, 7 ms later.
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &done] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
}

} // namespace selvo::ui
