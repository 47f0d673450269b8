#include "LockFile.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace selvo::workflows {

LockFile::LockFile(std::filesystem::path path) : m_path(std::move(path)) {}

LockFile::~LockFile()
{
    Unlock();
}

bool LockFile::TryLock()
{
    if (IsLocked()) {
        return true;
    }
    int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP);
    if (fd < 0 && errno == EACCES) {
        // flock needs no write permission: a file another account made without the group's (an umask
        // of 077) is locked through reading.
        fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        m_errno = errno;
        m_error = errno == EACCES || errno == EROFS ? Error::Permission : Error::Unknown;
        return false;
    }
    // The umask may have taken the group's write permission from a file made just now; only its owner
    // may give it back, and nobody else needs to.
    struct stat status = {};
    if (::fstat(fd, &status) == 0 && status.st_uid == ::geteuid() && (status.st_mode & 07777) != 0660) {
        ::fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP);
    }
    int locked = 0;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        m_errno = errno;
        m_error = errno == EWOULDBLOCK ? Error::Held : Error::Unknown;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_error = Error::None;
    return true;
}

bool LockFile::TryLock(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!TryLock()) {
        if (m_error != Error::Held || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void LockFile::Unlock()
{
    if (m_fd >= 0) {
        // Closing the last descriptor of the open file lets its lock go; the file stays for the next one.
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace selvo::workflows
