/*
 * Lets a test hold a lock from another process by running a LockFile in a forked child. The child
 * tries the lock, writes one answer line back through a pipe, then waits on a second pipe until
 * the parent closes its end. Release closes that end, so the child unlocks, exits and is reaped.
 * Kill ends the child with SIGKILL instead.
 */
#include "LockHolders.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LockFile.h"

namespace selvo::workflows::test {

namespace {

// Everything a descriptor gives until it ends.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string ReadLine(int fd)
{
    std::string line;
    char c = 0;
    // Reads one byte at a time so nothing past the newline is consumed; the newline is dropped,
    // and a child that dies before writing gives an empty answer.
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    return line;
}

bool EndedCleanly(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

LockHolder::LockHolder(const std::filesystem::path& lockFile, int waitMs)
{
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe");
    }
    const std::string path = lockFile.string();
    m_pid = ::fork();
    if (m_pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (m_pid == 0) {
        ::close(input[1]);
        ::close(output[0]);
        LockFile lock(path);
        const bool locked = lock.TryLock(std::chrono::milliseconds(waitMs));
        const std::string answer =
            locked ? std::string("locked\n") : "refused " + std::to_string(static_cast<int>(lock.LastError())) + "\n";
        const bool told = ::write(output[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        // Blocks until the parent closes its write end, which is how Release tells the child to
        // let go.
        ReadAll(input[0]);
        lock.Unlock();
        ::_exit(told && locked ? 0 : 1);
    }
    ::close(input[0]);
    ::close(output[1]);
    m_input = input[1];
    m_answer = ReadLine(output[0]);
    ::close(output[0]);
}

LockHolder::~LockHolder()
{
    if (m_pid > 0) {
        Release();
    }
}

bool LockHolder::Release()
{
    ::close(m_input);
    m_input = -1;
    // True only when the child exits with status 0, which it does only after both taking the lock
    // and writing its answer.
    const bool clean = EndedCleanly(m_pid);
    m_pid = -1;
    return clean;
}

void LockHolder::Kill()
{
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    ::close(m_input);
    m_input = -1;
    m_pid = -1;
}

} // namespace selvo::workflows::test
