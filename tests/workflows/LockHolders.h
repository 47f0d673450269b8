#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace selvo::workflows::test {

// Another program holding (or trying to take) a list's lock: either an earlier version's QLockFile in
// the helper program qt-lock-holder, or this version's LockFile in a child process of the test. It
// holds the lock until Release() or until it is killed.
class LockHolder final
{
public:
    enum class Kind
    {
        Qt,
        Ours,
    };

    // Starts it and waits until it has taken the lock or given up (after `waitMs`).
    LockHolder(Kind kind, const std::filesystem::path& lockFile, int waitMs = 0);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Locked() const { return m_answer == "locked"; }
    // "locked", or "refused <error>" (QLockFile::LockError or the LockFile::Error's number).
    const std::string& Answer() const { return m_answer; }
    pid_t Pid() const { return m_pid; }

    // Lets the lock go and ends the program: true when it ended cleanly.
    bool Release();
    // Ends it as a crash would, the lock file left behind.
    void Kill();

private:
    pid_t m_pid = -1;
    int m_input = -1;
    std::string m_answer;
};

// Whether the helper program was built (it needs Qt).
bool HaveQtLockHolder();

// What QLockFile reads of a lock file's holder: pid, host name and program name, one a line; nothing
// when it cannot read it.
std::optional<std::string> QtLockInfo(const std::filesystem::path& lockFile);

} // namespace selvo::workflows::test
