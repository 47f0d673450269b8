#include "LockFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace selvo::workflows {

namespace {

namespace fs = std::filesystem;

// Up to `size` bytes from the start of a file in one read; nothing when it cannot be opened or read.
std::optional<std::string> ReadStart(const char* path, std::size_t size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    const ssize_t got = ::read(fd, bytes.data(), size);
    ::close(fd);
    if (got < 0) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

// The machine's id as D-Bus keeps it (its first 32 bytes), where Qt looks for it.
std::string MachineId()
{
    constexpr std::size_t HexDigits = 32;
    if (std::optional<std::string> id = ReadStart("/var/lib/dbus/machine-id", HexDigits)) {
        return *id;
    }
    if (errno != ENOENT) {
        return {};
    }
    return ReadStart("/usr/local/var/lib/dbus/machine-id", HexDigits).value_or(std::string());
}

// The kernel's id of this boot: a UUID, or nothing.
std::string BootId()
{
    constexpr std::size_t UuidLength = 36;
    std::optional<std::string> id = ReadStart("/proc/sys/kernel/random/boot_id", UuidLength);
    return id && id->size() == UuidLength ? *id : std::string();
}

std::string HostName()
{
    utsname names{};
    return ::uname(&names) == 0 ? std::string(names.nodename) : std::string();
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name of the program a process runs; "/ERROR/" (no program's name) when the process is gone
// or not ours to look at, empty without /proc.
std::string ProcessName(long long pid)
{
    if (::access("/proc/version", F_OK) != 0) {
        return {};
    }
    std::error_code error;
    std::string program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    if (error || program.empty()) {
        return "/ERROR/";
    }
    // A program replaced on disk (a package upgrade) still runs under its old name.
    constexpr std::string_view Deleted = " (deleted)";
    if (program.ends_with(Deleted)) {
        program.resize(program.size() - Deleted.size());
    }
    return FileNameOf(program);
}

// Whether the process that wrote a lock file still runs that program.
bool ProcessRunning(long long pid, const std::string& program)
{
    if (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) {
        return false;
    }
    const std::string running = ProcessName(pid);
    if (running.empty()) {
        return true;
    }
    fs::path named(program);
    std::error_code error;
    if (fs::is_symlink(named, error)) {
        const fs::path target = fs::read_symlink(named, error);
        if (!error) {
            named = target;
        }
    }
    // Another program now has the process number.
    return running == FileNameOf(named.string());
}

// What a lock file says of its holder.
struct Holder
{
    long long Pid = 0;
    std::string Program;
    std::string Host;
    std::string MachineId; // empty in files older programs wrote
    std::string BootId;
};

// A decimal number with blanks around it allowed, nothing else.
std::optional<long long> WholeNumber(const std::string& text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE) {
        return std::nullopt;
    }
    while (*end == ' ' || (*end >= '\t' && *end <= '\r')) {
        ++end;
    }
    if (end != text.c_str() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Holder> ReadHolder(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t at = 0;
    // Each line without its last character, which is the line's end except in a file cut short.
    const auto next = [&] {
        if (at >= content.size()) {
            return std::string();
        }
        const std::size_t end = content.find('\n', at);
        std::string line = content.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        at += line.size();
        line.pop_back();
        return line;
    };
    Holder holder;
    const std::string pid = next();
    if (pid.empty()) {
        return std::nullopt;
    }
    holder.Program = next();
    holder.Host = next();
    holder.MachineId = next();
    holder.BootId = next();
    const std::optional<long long> number = WholeNumber(pid);
    if (!number || *number <= 0) {
        return std::nullopt;
    }
    holder.Pid = *number;
    return holder;
}

} // namespace

LockFile::LockFile(std::filesystem::path path) : m_path(std::move(path)) {}

LockFile::~LockFile()
{
    Unlock();
}

bool LockFile::TryLock(std::chrono::milliseconds timeout)
{
    using namespace std::chrono;
    const steady_clock::time_point deadline = steady_clock::now() + std::max(timeout, milliseconds::zero());
    milliseconds pause{100};
    for (;;) {
        m_error = TryOnce();
        if (m_error != Error::Held) {
            return m_error == Error::None;
        }
        if (!IsLocked() && ApparentlyStale()) {
            // Two programs must not take the same stale file away: the second would remove the lock the
            // first has made meanwhile.
            LockFile remover(m_path.string() + ".rmlock");
            if (remover.TryLock(milliseconds::zero()) && ApparentlyStale() && RemoveStale()) {
                continue;
            }
        }
        const milliseconds remaining = ceil<milliseconds>(deadline - steady_clock::now());
        if (remaining <= milliseconds::zero()) {
            return false;
        }
        pause = std::min(pause, remaining);
        std::this_thread::sleep_for(pause);
        if (pause < seconds(5)) {
            pause *= 2;
        }
    }
}

void LockFile::Unlock()
{
    if (m_fd < 0) {
        return;
    }
    // The file goes while its flock is still held, so no other program can take it for stale meanwhile.
    ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
    m_error = Error::None;
}

LockFile::Error LockFile::TryOnce()
{
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        switch (errno) {
        case EEXIST:
            return Error::Held;
        case EACCES:
        case EROFS:
            return Error::Permission;
        default:
            return Error::Unknown;
        }
    }
    // The flock keeps others from taking the file away as stale while it is held. A file system without
    // flock leaves the file's mere existence as the lock, as QLockFile does there.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // Every account of the desk's group can take the file over should this program die holding it.
    ::fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP);

    const std::string holder = std::to_string(::getpid()) + '\n' + ProcessName(::getpid()) + '\n' + HostName() + '\n' +
                               MachineId() + '\n' + BootId() + '\n';
    for (std::size_t written = 0; written < holder.size();) {
        const ssize_t n = ::write(fd, holder.data() + written, holder.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            ::unlink(m_path.c_str());
            return Error::Unknown;
        }
        written += static_cast<std::size_t>(n);
    }
    ::fdatasync(fd);
    m_fd = fd;
    return Error::None;
}

bool LockFile::ApparentlyStale() const
{
    if (const std::optional<Holder> holder = ReadHolder(m_path)) {
        bool sameMachine = holder->Host.empty() || holder->Host == HostName();
        if (!holder->MachineId.empty()) {
            const std::string ours = MachineId();
            if (!ours.empty()) {
                sameMachine = ours == holder->MachineId;
            }
        }
        if (sameMachine) {
            if (!holder->BootId.empty() && holder->BootId != BootId()) {
                return true; // written before the machine was restarted
            }
            if (!ProcessRunning(holder->Pid, holder->Program)) {
                return true;
            }
        }
    }
    struct stat status = {};
    if (::stat(m_path.c_str(), &status) != 0) {
        return false;
    }
    using namespace std::chrono;
    const auto modified = system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(status.st_mtim.tv_sec) + nanoseconds(status.st_mtim.tv_nsec)));
    const milliseconds age = duration_cast<milliseconds>(system_clock::now() - modified);
    return std::chrono::abs(age) > StaleAge;
}

bool LockFile::RemoveStale() const
{
    // Read-only is enough for the flock, and lets another account of the desk's group take over a file
    // its dead program left with the owner's write permission only.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false; // gone already
    }
    // With its flock had, the file is still the one under the name (its holder may have removed it on
    // letting go, and a third program made a new one meanwhile, which is not to go).
    struct stat opened = {};
    struct stat named = {};
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
                         ::stat(m_path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
                         opened.st_ino == named.st_ino && ::unlink(m_path.c_str()) == 0;
    ::close(fd);
    return removed;
}

} // namespace selvo::workflows
