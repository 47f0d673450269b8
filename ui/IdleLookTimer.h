#pragma once

#include <array>
#include <functional>
#include <string>

#include <QObject>
#include <QTimer>

class QTableView;

namespace selvo::workflows {
class ChangeProbe;
}

namespace selvo::ui {

// The main window's look for other desks' changes: every interval, while the window is idle (no
// action, no dialog or box, no push), one look of the change probe. A look that reads the lists keeps
// what the porter set in the two grids: the scroll position, the column widths and order, and the
// focus (the current card is kept by the reading itself). The notice of a server that does not answer
// goes to the window through a handler, whenever it changes. The look (the probe, and the lists' reading
// when it finds a change) waits on the probe's thread, so a server that has stopped answering, or that
// answers the probe and then stalls, never holds the window; its rows are taken in on the UI thread, and
// dropped when the window is no longer idle by then. UI thread only.
class IdleLookTimer final : public QObject
{
    Q_OBJECT

public:
    using IdleTest = std::function<bool()>;
    using NoticeHandler = std::function<void(const std::string& notice)>;

    IdleLookTimer(workflows::ChangeProbe& probe, std::array<QTableView*, 2> grids, IdleTest idle, NoticeHandler notice,
                  QObject* parent = nullptr);
    ~IdleLookTimer() override;
    IdleLookTimer(const IdleLookTimer&) = delete;
    IdleLookTimer& operator=(const IdleLookTimer&) = delete;

    // No more looks; a look under way is left to end by itself, its answer dropped (the probe's Stop, at
    // most half a second). The window calls it before the probe goes.
    void Stop();

    // Seconds between looks; 0 or less: no looks.
    void SetInterval(int seconds);
    int IntervalSeconds() const { return m_timer.isActive() ? m_timer.interval() / 1000 : 0; }
    // A look now, when the window is idle and no probe is under way (as the timer would make it).
    void Look();
    // How many looks have been taken to the end (tests).
    int Looks() const { return m_looks; }
    // Whether a look is under way (tests).
    bool Probing() const { return m_probing; }

private:
    bool Idle() const;
    void Probed();

    workflows::ChangeProbe& m_probe;
    std::array<QTableView*, 2> m_grids;
    IdleTest m_idle;
    NoticeHandler m_notice;
    QTimer m_timer;
    std::string m_shownNotice;
    int m_looks = 0;
    bool m_probing = false;
    bool m_stopped = false;
};

} // namespace selvo::ui
