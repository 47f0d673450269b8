#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace selvo::workflows::test {

// Another program holding (or trying to take) a list's lock: a LockFile in a child process of the test.
// It holds the lock until Release() or until it is killed.
class LockHolder final
{
public:
    // Starts it and waits until it has taken the lock or given up (after `waitMs`).
    explicit LockHolder(const std::filesystem::path& lockFile, int waitMs = 0);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Locked() const { return m_answer == "locked"; }
    // "locked", or "refused <error>" (the LockFile::Error's number).
    const std::string& Answer() const { return m_answer; }
    pid_t Pid() const { return m_pid; }

    // Lets the lock go and ends the program: true when it ended cleanly.
    bool Release();
    // Ends it as a crash would.
    void Kill();

private:
    pid_t m_pid = -1;
    int m_input = -1;
    std::string m_answer;
};

} // namespace selvo::workflows::test
