/*
 * Opens a Linux IPv4 UDP socket bound to the configured local port, plus an eventfd, and runs a
 * std::jthread that polls both and passes each datagram, its sender and its kernel arrival stamp
 * to the handler. Open builds the descriptors in local UniqueFd holders and moves them into the
 * members only after the thread has started, so every early return closes them and leaves the
 * endpoint closed. Send looks hosts up through the same ResolveHost that Ipv4AddressOf uses. Close
 * writes the eventfd to wake the thread, joins it, and only then closes both descriptors.
 */
#include "PosixUdpEndpoint.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "DeviceError.h"

namespace selvo::device {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Without the self-check, a self-move would close the descriptor it is about to take over.
    if (this != &other) {
        Reset();
        m_fd = other.Release();
    }
    return *this;
}

int UniqueFd::Release()
{
    // Leaves -1 behind, so the later Reset or destructor closes nothing the caller now owns.
    return std::exchange(m_fd, -1);
}

void UniqueFd::Reset()
{
    // Any negative value means no descriptor, and storing -1 afterwards makes a second Reset do
    // nothing.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

namespace {

std::string ErrnoText(const char* what)
{
    // Must run straight after the failing call, before anything else can overwrite errno.
    return std::string(what) + ": " + std::strerror(errno);
}

bool IsPortNumber(std::int32_t port)
{
    // Zero and values above the 16-bit range are rejected, so the later uint16_t casts never
    // truncate; 70000, for example, fails here instead of becoming 4464.
    return port >= 1 && port <= 65535;
}

// The host's IPv4 address (network byte order), or why there is none.
in_addr ResolveHost(const std::string& host)
{
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1) {
        return address;
    }
    // An empty name is no host; it must not reach the resolver (which may read it as "this host").
    if (host.empty()) {
        throw DeviceError("Cannot resolve host: empty host name");
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Only IPv4 datagram results are requested, and the first entry of the list is used.
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        throw DeviceError("Cannot resolve host \"" + host + "\": " + ::gai_strerror(rc));
    }
    // The address is copied out before the list is freed, because ai_addr points into that list.
    std::memcpy(&address, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, sizeof(address));
    ::freeaddrinfo(found);
    return address;
}

sockaddr_in Resolve(const std::string& host, std::int32_t port)
{
    if (!IsPortNumber(port)) {
        throw DeviceError("Invalid destination port " + std::to_string(port));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The range check above keeps this cast lossless, and htons puts the port in network order.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr = ResolveHost(host);
    return address;
}

// The kernel's arrival stamp of a received datagram; none when it carries none.
std::optional<std::chrono::system_clock::time_point> ArrivalOf(msghdr& message)
{
    // Only a SOL_SOCKET nanosecond timestamp counts, so a message without one yields no arrival.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp{};
            // memcpy is used because CMSG_DATA need not be aligned for timespec.
            std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
            // The stamp counts time since the system clock's epoch; {12 s, 500000000 ns} becomes
            // 12.5 s before conversion to the clock's tick.
            const auto since = std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
            return std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint32_t> Ipv4AddressOf(const std::string& host)
{
    try {
        return ntohl(ResolveHost(host).s_addr);
    } catch (const DeviceError&) {
        return std::nullopt;
    }
}

PosixUdpEndpoint::~PosixUdpEndpoint()
{
    // Close wakes the poll before joining, so destruction does not wait out the poll timeout.
    Close();
}

void PosixUdpEndpoint::Open()
{
    // An endpoint that is already open keeps its socket, its thread and its last error fields.
    if (IsOpen()) {
        return;
    }
    m_lastOpenError.clear();
    // Every failure below that has no more specific reason reports Other.
    m_lastOpenFailure = OpenFailure::Other;
    if (!IsPortNumber(m_port)) {
        m_lastOpenError = "Invalid local port " + std::to_string(m_port);
        return;
    }
    // Until the moves at the end, socketFd owns the descriptor, so each early return closes it.
    UniqueFd socketFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socketFd.Valid()) {
        m_lastOpenError = ErrnoText("socket");
        return;
    }
    const int on = 1;
    if (m_broadcast && ::setsockopt(socketFd.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        m_lastOpenError = ErrnoText("setsockopt(SO_BROADCAST)");
        return;
    }
    // Each datagram stamped with its arrival by the kernel, so that a reply is placed among the frames
    // sent however late the receiving thread reads it. Without the stamps a datagram counts as arriving
    // when it is read.
    [[maybe_unused]] const int stamped = ::setsockopt(socketFd.Get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Binding to every local interface lets replies arrive on whichever interface they use.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<std::uint16_t>(m_port));
    // No SO_REUSEADDR: a port another program holds must make the opening fail.
    if (::bind(socketFd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // errno is saved first because building the error text could change it.
        const int bindError = errno;
        m_lastOpenError = ErrnoText("bind");
        if (bindError == EADDRINUSE) {
            m_lastOpenFailure = OpenFailure::LocalPortInUse;
        } else if (bindError == EACCES) {
            m_lastOpenFailure = OpenFailure::LocalPortForbidden;
        }
        return;
    }
    // With EFD_NONBLOCK, a wake write that would overflow the counter fails instead of blocking
    // the controlling thread.
    UniqueFd wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeFd.Valid()) {
        m_lastOpenError = ErrnoText("eventfd");
        return;
    }
    // Set before the thread starts, so ReceiverRunning is already true when Open returns; the
    // thread's Ended guard clears it.
    m_receiverRunning.store(true);
    try {
        m_receiver =
            std::jthread(ReceiveLoop, socketFd.Get(), wakeFd.Get(), m_pollTimeoutMs, m_handler, &m_receiverRunning);
    } catch (const std::system_error& e) {
        // No thread exists to clear the flag, so it is cleared here.
        m_receiverRunning.store(false);
        m_lastOpenError = std::string("thread: ") + e.what();
        return;
    }
    // IsOpen turns true only now, once every step has succeeded.
    m_socket = std::move(socketFd);
    m_wake = std::move(wakeFd);
    m_boundPort = static_cast<std::uint16_t>(m_port);
    m_lastOpenFailure = OpenFailure::None;
}

void PosixUdpEndpoint::ReceiveLoop(std::stop_token stop, int socketFd, int wakeFd, int pollTimeoutMs,
                                   DatagramHandler handler, std::atomic<bool>* running)
{
    // The destructor clears the running flag on every exit from the function.
    struct Ended
    {
        std::atomic<bool>* Running;
        ~Ended() { Running->store(false); }
    } ended{running};

    // One buffer serves every datagram, so the span passed to the handler is valid only during
    // that call.
    std::array<std::uint8_t, ReceiveBufferSize> buffer;
    while (!stop.stop_requested()) {
        std::array<pollfd, 2> fds{{{socketFd, POLLIN, 0}, {wakeFd, POLLIN, 0}}};
        // Waits at most pollTimeoutMs, and a write to the eventfd ends the wait early.
        const int ready = ::poll(fds.data(), fds.size(), pollTimeoutMs);
        // Checked right after the wait, so a wake-up exits without reading another datagram.
        if (stop.stop_requested()) {
            break;
        }
        // Timeouts, poll failures and wakes without socket activity go back to waiting.
        if (ready <= 0 || (fds[0].revents & (POLLIN | POLLERR)) == 0) {
            continue;
        }
        sockaddr_in from{};
        iovec data{buffer.data(), buffer.size()};
        // Sized for exactly one timestamp control message and aligned as cmsghdr requires.
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timespec))> control{};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        // A datagram longer than the buffer is cut to its first 8192 bytes; replies are 76.
        const ssize_t received = ::recvmsg(socketFd, &message, MSG_DONTWAIT);
        if (received < 0) {
            // A failed read is dropped, and the loop polls again.
            continue;
        }
        // Without a handler, datagrams are still read, so they do not pile up in the socket queue.
        if (!handler) {
            continue;
        }
        try {
            const DatagramSource source(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port), ArrivalOf(message));
            handler(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(received)), source);
        } catch (...) {
            // A handler's failure must not end the thread (and the program with it); it is dropped.
        }
    }
}

void PosixUdpEndpoint::Send(const std::string& host, std::int32_t port, std::span<const std::uint8_t> bytes)
{
    if (!IsOpen()) {
        throw DeviceError("Cannot send: the UDP endpoint is not open");
    }
    // The port range and the host are checked here, so a bad destination throws before anything is
    // sent.
    const sockaddr_in destination = Resolve(host, port);
    const ssize_t sent = ::sendto(m_socket.Get(), bytes.data(), bytes.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    if (sent < 0) {
        throw DeviceError(ErrnoText(("Cannot send to " + host + ":" + std::to_string(port)).c_str()));
    }
    // A count below the datagram's size is reported as a failure rather than left silent.
    if (static_cast<std::size_t>(sent) != bytes.size()) {
        throw DeviceError("Cannot send to " + host + ": datagram cut short");
    }
}

void PosixUdpEndpoint::RequestStop()
{
    // Only the first request writes the eventfd; repeated calls, or calls when no thread exists,
    // do nothing.
    if (m_receiver.joinable() && !m_receiver.get_stop_token().stop_requested()) {
        m_receiver.request_stop();
        const std::uint64_t one = 1;
        // The eventfd wakes the poll at once; should the write fail, the poll's timeout still ends it.
        [[maybe_unused]] const ssize_t written = ::write(m_wake.Get(), &one, sizeof one);
    }
}

void PosixUdpEndpoint::Close()
{
    if (m_receiver.joinable()) {
        RequestStop();
        m_receiver.join();
    }
    m_receiver = std::jthread();
    // The descriptors close only after the join, so the thread never polls a number that has been
    // closed or reused.
    m_socket.Reset();
    m_wake.Reset();
    m_boundPort = 0;
}

} // namespace selvo::device
