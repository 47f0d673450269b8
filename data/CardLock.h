#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CardState.h"
#include "TZConnection.h"

namespace selvo::data {

// The one owner of the named locks a desk holds while it writes a card, and the only way a write that
// the lock guards goes out. The rule it keeps: such a write goes out in the session that holds the
// lock, or not at all.
//
// Take() locks the card (and, for a lending, the employee) and reads the card under the lock; on a server
// whose sessions hold one named lock at most (OneNamedLockPerSession), it locks the whole installation
// instead, so that the desks of such a site wait for each other a moment and never write one card at
// once. The names come from the server's name of the database, read once per session. From then
// until Release() every statement of the connection goes to that one session: when the server has ended
// it (a restart, a KILL, wait_timeout took the locks with it), a statement fails with
// TZConnection::PinnedSessionLostText before anything is sent, and no new session is opened for it.
// Release() lets go of what is held without ever connecting: a session that is gone holds nothing.
// The names are recorded before the statement that asks for them is sent, so that a statement that
// fails after its first lock came (an aborted wait for the second) still has them released.
//
// The data module owns the desk's one instance (the locks belong to its connection's session): the
// dialog that confirms a lending or a visit takes it, the action that then writes the tickets and tells
// the doors releases it. Nobody holds it across a message box: the box is where an action ends.
// UI thread only.
class CardLock final
{
public:
    explicit CardLock(TZConnection& connection) : m_connection(connection) {}
    ~CardLock() { Release(); }
    CardLock(const CardLock&) = delete;
    CardLock& operator=(const CardLock&) = delete;

    // Releases what is held first, then takes the card's named lock (GET_LOCK: server-wide, held by the
    // session, on any storage engine and without privileges) and, with an employee, that employee's
    // lock too; reads the card's state by its list's rules and whether the employee holds another card,
    // the reads made only once the locks are taken. The two waits together last at most `wait` on this
    // desk's clock. Database failures propagate (whatever came is released by Release()).
    LockedCardState Take(CardKind kind, int cardId, std::optional<int> employeeId,
                         std::chrono::seconds wait = CardLockWait);

    // Whether a Take() is held (also one whose locks did not all come).
    bool Held() const { return !m_names.empty(); }

    // Throws the connection's "lost before the write" failure, nothing sent, unless the locks are
    // held in a session the server has not ended: a guarded write begins with it.
    void Require();
    // After a push under the lock: asks the server, in the lock's session, whether every lock taken is still
    // this session's (IS_USED_LOCK = CONNECTION_ID()). Throws "SQL Error: " LockLostText when one is not or
    // the session has ended: the doors may have been told what another desk has undone meanwhile.
    void Confirm();
    // A guarded statement: Require(), then the statement in the lock's session.
    void Execute(std::string_view sql);

    // Lets go of the locks in the session that holds them, one statement, never connecting; none
    // sent when nothing is held or the session has ended. A failure is kept quiet: the locks end with
    // the session that failed.
    void Release() noexcept;

    // A dialog's write was refused because another desk changed the card since the list was read:
    // the locks are released and the text kept for the action that ran the dialog.
    void Refuse(std::string_view text);
    // The text of the last Refuse(), taken (nothing when there was none since).
    std::optional<std::string> TakeRefusal();

    // Releases the lock however the scope ends (an action, with whatever its dialog took).
    class Scope final
    {
    public:
        explicit Scope(CardLock& lock) : m_lock(lock) {}
        ~Scope() { m_lock.Release(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CardLock& m_lock;
    };

    // How the desk waits for a statement that asks for a lock, which may wait for another desk for the whole
    // wait: called on the UI thread with a test that turns true once the statement has its answer, it
    // returns then. Set, the statement goes from a thread of its own, and the window serves its events
    // meanwhile (it repaints and the hourglass shows; the porter's input is held back). Unset, the
    // statement is sent and waited for on the calling thread.
    std::function<void(const std::function<bool()>& answered)> WaitForLock;

    static constexpr std::string_view LockLostText =
        "The card's lock was lost while the doors were told; the doors told are listed to be sent again";

    // Test seam: runs when a write's guard has found the card as the desk showed it and holds its lock,
    // right before the write.
    std::function<void()> AfterLocked;
    // Runs AfterLocked when set.
    void Locked() const
    {
        if (AfterLocked) {
            AfterLocked();
        }
    }

private:
    // A statement that may wait for a lock, waited for by WaitForLock when set.
    MysqlResult SelectWaiting(const std::string& sql);

    TZConnection& m_connection;
    std::vector<std::string> m_names;
    std::uint64_t m_session = 0;
    std::optional<TZConnection::SessionPin> m_pin;
    std::optional<std::string> m_refusal;
};

// Whether a server of this version (its greeting's text) lets a session hold one named lock only: a second
// GET_LOCK releases the first before MySQL 5.7.5 and MariaDB 10.0.2. A version it cannot read counts as
// such a server.
bool OneNamedLockPerSession(std::string_view serverVersion);

} // namespace selvo::data
