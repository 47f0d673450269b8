#pragma once

#include <chrono>
#include <filesystem>

namespace selvo::workflows {

// A lock between programs of one machine: a file that exists while the lock is held. Earlier versions
// of the program took the same lock through Qt's QLockFile, and a desk may still run one beside this
// (another account's session during a package upgrade), so this keeps QLockFile's protocol on Linux,
// where the two meet:
// - the file is made with open(O_CREAT | O_EXCL) and held with flock(LOCK_EX | LOCK_NB) on it, and it
//   holds "<pid>\n<program's file name>\n<host name>\n<machine id>\n<boot id>\n";
// - a file that is there already is taken over only when it looks stale (its program is gone, another
//   program has its process number, the machine was restarted since, or it is older than 30 seconds),
//   only under the second lock "<name>.rmlock", and only when its flock can be had: a program that
//   still holds it keeps it, whatever its age;
// - a few steps beyond QLockFile, none of which lets a program in that it would keep out: the file is
//   removed before its flock is let go, it is made readable and writable by the group, a stale one is
//   flocked through a read-only descriptor (another account's dead program's file is taken over too),
//   and it is removed only while it is still the file under the name;
// - a wait tries again after 100 ms, then after twice as long each time, up to the deadline.
// One object, one holder; not shared between threads.
class LockFile final
{
public:
    enum class Error
    {
        None,
        Held,       // another program holds it
        Permission, // the file cannot be made here (EACCES, EROFS)
        Unknown,    // anything else: a missing folder, a full disk
    };

    explicit LockFile(std::filesystem::path path);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Takes the lock, waiting up to `timeout` while another program holds it; false with Error() set
    // when it could not.
    bool TryLock(std::chrono::milliseconds timeout);
    void Unlock();

    bool IsLocked() const { return m_fd >= 0; }
    Error LastError() const { return m_error; }
    const std::filesystem::path& Path() const { return m_path; }

    // A lock file older than this is stale even when its program seems to run.
    static constexpr std::chrono::milliseconds StaleAge{30000};

private:
    Error TryOnce();
    bool ApparentlyStale() const;
    bool RemoveStale() const;

    std::filesystem::path m_path;
    int m_fd = -1;
    Error m_error = Error::None;
};

} // namespace selvo::workflows
