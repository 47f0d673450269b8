#pragma once

#include <chrono>
#include <filesystem>

namespace selvo::workflows {

// A lock between programs of one machine: flock(2) on a file that stays. The file is made once, readable
// and writable by the group (the desk's folder gives it the desk's group), and never removed, so every
// program locks the same file. The kernel lets the lock go when its holder ends, however it ends: there
// is nothing stale to guess. One object, one holder; not shared between threads.
class LockFile final
{
public:
    enum class Error
    {
        None,
        Held,       // another program holds it
        Permission, // the file cannot be made or opened here (EACCES, EROFS)
        Unknown,    // anything else: a missing folder, a full disk
    };

    explicit LockFile(std::filesystem::path path);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Takes the lock if no other program holds it, without waiting; false with LastError() set when not.
    bool TryLock();
    // Takes the lock, trying again every 20 ms up to `timeout` while another program holds it.
    bool TryLock(std::chrono::milliseconds timeout);
    void Unlock();

    bool IsLocked() const { return m_fd >= 0; }
    Error LastError() const { return m_error; }
    // The system's error number behind the last failure (EWOULDBLOCK while held).
    int LastErrno() const { return m_errno; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    Error m_error = Error::None;
    int m_errno = 0;
};

} // namespace selvo::workflows
