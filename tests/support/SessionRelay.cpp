#include "SessionRelay.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace selvo::test {

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

bool SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void CloseIfOpen(int fd)
{
    if (fd >= 0) {
        close(fd);
    }
}

} // namespace

SessionRelay::SessionRelay(int serverPort) : m_serverPort(serverPort)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listener, 4) != 0) {
        close(m_listener);
        throw std::runtime_error("cannot listen for the relay");
    }
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

SessionRelay::~SessionRelay()
{
    m_thread.request_stop();
    m_thread.join();
    for (const Pair& pair : m_pairs) {
        CloseIfOpen(pair.Client);
        CloseIfOpen(pair.Server);
    }
    close(m_listener);
}

void SessionRelay::CutAt(std::string prefix, Cut cut, int occurrence)
{
    std::lock_guard lock(m_mutex);
    m_prefix = std::move(prefix);
    m_cut = cut;
    m_toSkip = occurrence - 1;
}

std::string SessionRelay::Passed() const
{
    std::lock_guard lock(m_mutex);
    return m_passed;
}

void SessionRelay::Accept()
{
    Pair pair;
    pair.Client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (pair.Client < 0) {
        return;
    }
    pair.Server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(m_serverPort);
    if (connect(pair.Server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(pair.Client);
        close(pair.Server);
        return;
    }
    m_pairs.push_back(pair);
}

// False when the pair is over.
bool SessionRelay::Pass(Pair& pair, bool fromClient)
{
    char buffer[65536];
    ssize_t got = recv(fromClient ? pair.Client : pair.Server, buffer, sizeof buffer, 0);
    if (got <= 0) {
        return false;
    }
    const auto size = static_cast<std::size_t>(got);
    {
        std::lock_guard lock(m_mutex);
        m_passed.append(buffer, size);
    }
    if (fromClient) {
        bool cutNow = false;
        {
            std::lock_guard lock(m_mutex);
            // A COM_QUERY packet: 3 bytes length, 1 byte sequence, command 3, the text.
            if (!m_prefix.empty() && size > 4 && buffer[4] == 3 &&
                std::string_view(buffer + 5, size - 5).rfind(m_prefix, 0) == 0 && m_toSkip-- == 0) {
                m_prefix.clear();
                ++m_cuts;
                pair.CutAfterAnswer = m_cut == Cut::AfterAnswer;
                cutNow = m_cut == Cut::BeforeAnswer;
                pair.Held = m_cut == Cut::Hold;
            }
        }
        if (pair.Held) {
            return true;
        }
        if (!SendAll(pair.Server, buffer, size)) {
            return false;
        }
        if (cutNow) {
            // The server still runs the statement: its answer is awaited below and dropped.
            close(pair.Client);
            pair.Client = -1;
        }
        return true;
    }
    if (pair.Client < 0) {
        return false;
    }
    if (!pair.CutAfterAnswer) {
        return SendAll(pair.Client, buffer, size);
    }
    int on = 1;
    setsockopt(pair.Client, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    SendAll(pair.Client, buffer, size);
    return false; // closing the corked socket sends the answer and the end together
}

void SessionRelay::Run(const std::stop_token& stop)
{
    while (!stop.stop_requested()) {
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        for (const Pair& pair : m_pairs) {
            // A negative descriptor is left out by poll(): a held pair is never read again.
            fds.push_back({pair.Held ? -1 : pair.Client, POLLIN, 0});
            fds.push_back({pair.Held ? -1 : pair.Server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 20) <= 0) {
            continue;
        }
        for (std::size_t i = m_pairs.size(); i-- > 0;) {
            const short client = fds[1 + 2 * i].revents;
            const short server = fds[2 + 2 * i].revents;
            bool alive = true;
            if (client != 0) {
                alive = Pass(m_pairs[i], true);
            }
            if (alive && server != 0) {
                alive = Pass(m_pairs[i], false);
            }
            if (!alive) {
                CloseIfOpen(m_pairs[i].Client);
                CloseIfOpen(m_pairs[i].Server);
                m_pairs.erase(m_pairs.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if ((fds[0].revents & POLLIN) != 0) {
            Accept();
        }
    }
}

} // namespace selvo::test
