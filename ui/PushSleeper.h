#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "Sleeper.h"

namespace selvo::ui {

// The ticket push's pauses in the program. A plain sleep would freeze the window; so a pause runs a
// local event loop instead: the windows repaint and timers run, but every piece of operator input to
// the program's windows (keys, clicks, the wheel, accelerators, closing) is swallowed, so the push goes
// on as if the thread were asleep and nothing the operator did meanwhile runs afterwards. A close request (the close
// box, Alt+F4) is the exception: it is held back, not lost, and remembered for the window's owner to carry out when its
// action has ended (TakeCloseRequest). UI thread only.
class PushSleeper final : public device::Sleeper
{
public:
    PushSleeper();
    ~PushSleeper() override;
    PushSleeper(const PushSleeper&) = delete;
    PushSleeper& operator=(const PushSleeper&) = delete;

    // Whether a pause or wait of any sleeper is under way on the UI thread: what arrives meanwhile from
    // outside the window (an identity card's reading) waits until it is over, since the action that waits
    // is still using the data module.
    static bool Serving() { return s_serving > 0; }

    // Whether a request to close the window was held back by a pause or wait since the last call;
    // the request is forgotten by answering.
    bool TakeCloseRequest(const QWidget& window);

    void Sleep(std::chrono::milliseconds duration) override;
    // Serves the UI thread's duties as a pause does until done() is true; done() is asked at least
    // every 10 ms. The endpoint's close waits for its receiving thread this way before joining it.
    void WaitUntil(const std::function<bool()>& done) override;

private:
    class InputSwallower;
    class SwallowScope;

    void RememberCloseRequest(QWidget& window);

    std::unique_ptr<InputSwallower> m_swallower;
    int m_depth = 0;
    static inline int s_serving = 0;
    std::vector<QPointer<QWidget>> m_closeRequests;
};

} // namespace selvo::ui
