/*
 * Exercises PosixUdpEndpoint with real loopback sockets, and then DeviceLink's push over such an
 * endpoint. The endpoint tests check that datagrams reach the handler intact on a separate
 * receiving thread together with their source, that frames leave from the bound port, how open
 * fails on a taken or out-of-range port, that Close wakes the receiving thread promptly, and which
 * destinations Send rejects. The push tests aim a point at the tool's own port, so each frame
 * comes back as a reply and is judged unclear. They also check when its box appears and how a busy
 * local port is waited for and reported.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DeviceError.h"
#include "DeviceLink.h"
#include "DeviceTestSupport.h"
#include "DeviceTexts.h"
#include "DoorHosts.h"
#include "PosixUdpEndpoint.h"

namespace selvo::device {
namespace {

using namespace std::chrono_literals;
using test::FreeUdpPort;

// A plain loopback socket standing in for the other side.
class LoopbackPeer final
{
public:
    // Binding to port 0 lets the system pick a free port, and getsockname then reads back which
    // one. If either step fails, the constructor throws.
    LoopbackPeer() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        if (::bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(m_fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot bind a loopback peer");
        }
        Port = ntohs(address.sin_port);
    }

    static sockaddr_in Loopback(std::uint16_t port)
    {
        // The address and port are converted to network byte order here, so callers pass plain
        // host values.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    void SendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) const
    {
        const sockaddr_in to = Loopback(port);
        // The send must take the whole datagram in one call, or the test fails at once.
        ASSERT_EQ(
            ::sendto(m_fd.Get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(bytes.size()));
    }

    // One datagram and its source port, or nothing within the timeout.
    std::optional<std::pair<std::vector<std::uint8_t>, std::uint16_t>> Receive(std::chrono::milliseconds timeout)
    {
        // Polls the one socket for the given time. A timeout or an error gives nullopt, and only a
        // ready socket is read. The 65536-byte buffer is larger than any UDP payload, and it is
        // cut to the bytes received.
        pollfd fd{m_fd.Get(), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(timeout.count())) != 1) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> buffer(65536);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(m_fd.Get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) {
            return std::nullopt;
        }
        buffer.resize(static_cast<std::size_t>(n));
        return std::pair{buffer, ntohs(from.sin_port)};
    }

    std::uint16_t Port = 0;

private:
    UniqueFd m_fd;
};

// Tries to bind the port on every local address. True means no socket held it at that moment.
bool CanBindUdp(std::uint16_t port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    return ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Collects what the handler sees, from the receiving thread.
class Received final
{
public:
    UdpEndpoint::DatagramHandler Handler()
    {
        // The span only views the datagram for the length of the call, so its bytes are copied
        // into an owned vector. Each entry also records the source and the calling thread, under
        // the mutex, and wakes WaitFor.
        return [this](std::span<const std::uint8_t> bytes, const DatagramSource& source) {
            std::lock_guard lock(m_mutex);
            m_datagrams.emplace_back(bytes.begin(), bytes.end());
            m_sources.push_back(source);
            m_threads.push_back(std::this_thread::get_id());
            m_changed.notify_all();
        };
    }

    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = 3000ms)
    {
        std::unique_lock lock(m_mutex);
        // The predicate is checked again after each wake-up. A timeout returns false if fewer than
        // count datagrams have arrived.
        return m_changed.wait_for(lock, timeout, [&] { return m_datagrams.size() >= count; });
    }

    std::vector<std::vector<std::uint8_t>> Datagrams()
    {
        std::lock_guard lock(m_mutex);
        return m_datagrams;
    }

    std::vector<DatagramSource> Sources()
    {
        std::lock_guard lock(m_mutex);
        return m_sources;
    }

    std::vector<std::thread::id> Threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<std::uint8_t>> m_datagrams;
    std::vector<std::thread::id> m_threads;
    std::vector<DatagramSource> m_sources;
};

// Byte i is i * 31 + 7 truncated (i = 9 gives 286, stored as 30), so a truncated, shifted or
// mixed-up datagram no longer compares equal.
std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return bytes;
}

TEST(UdpEndpoint, HandlerGetsExactlyTheReceivedBytesOnTheReceivingThread)
{
    PosixUdpEndpoint endpoint;
    Received received;
    const std::uint16_t port = FreeUdpPort();
    endpoint.SetDefaultPort(port);
    endpoint.SetOnUDPRead(received.Handler());
    endpoint.SetBroadcastEnabled(true);
    endpoint.Open();
    ASSERT_TRUE(endpoint.IsOpen()) << endpoint.LastOpenError();
    EXPECT_EQ(endpoint.BoundPort(), port);

    LoopbackPeer peer;
    // The sizes cover the empty datagram, the sizes around 76 and a 9000-byte datagram longer than
    // the receive buffer.
    const std::vector<std::size_t> sizes = {0, 1, 75, 76, 100, 8192, 9000};
    for (std::size_t size : sizes) {
        peer.SendTo(port, Pattern(size));
    }
    ASSERT_TRUE(received.WaitFor(sizes.size()));
    endpoint.Close();

    const auto datagrams = received.Datagrams();
    ASSERT_EQ(datagrams.size(), sizes.size());
    // The loop stops before the last, oversized datagram, which is checked on its own below.
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        EXPECT_EQ(datagrams[i], Pattern(sizes[i])) << sizes[i] << " bytes";
    }
    // Longer than the receive buffer: its first 8192 bytes.
    EXPECT_EQ(datagrams.back(), Pattern(8192));
    // The handler ran on the endpoint's receiving thread, never on the test thread.
    for (const auto& id : received.Threads()) {
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(UdpEndpoint, FramesLeaveFromTheLocalPortAndRepliesComeBackToIt)
{
    PosixUdpEndpoint endpoint;
    Received received;
    const std::uint16_t port = FreeUdpPort();
    endpoint.SetDefaultPort(port);
    endpoint.SetOnUDPRead(received.Handler());
    endpoint.Open();
    ASSERT_TRUE(endpoint.IsOpen()) << endpoint.LastOpenError();

    LoopbackPeer peer;
    const auto frame = Pattern(76);
    endpoint.Send("127.0.0.1", peer.Port, frame);
    const auto got = peer.Receive(3000ms);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->first, frame);
    // The frame reached the peer from the endpoint's bound port, so a reply sent back to that
    // source port comes to this endpoint.
    EXPECT_EQ(got->second, port);

    const auto beforeSend = std::chrono::system_clock::now();
    peer.SendTo(got->second, Pattern(3));
    ASSERT_TRUE(received.WaitFor(1));
    const auto afterReceipt = std::chrono::system_clock::now();
    // The handler is told who sent it, the peer's address and port, and when the system had it.
    const DatagramSource source = received.Sources().at(0);
    // The address is compared with INADDR_LOOPBACK in host byte order.
    EXPECT_EQ(source.Address, INADDR_LOOPBACK);
    EXPECT_EQ(source.Port, peer.Port);
    ASSERT_TRUE(source.Arrived.has_value()) << "no arrival stamp";
    EXPECT_GE(*source.Arrived, beforeSend);
    EXPECT_LE(*source.Arrived, afterReceipt);
}

TEST(UdpEndpoint, OpeningFailsCleanlyWhenThePortIsTaken)
{
    PosixUdpEndpoint first;
    const std::uint16_t port = FreeUdpPort();
    first.SetDefaultPort(port);
    first.Open();
    ASSERT_TRUE(first.IsOpen());

    PosixUdpEndpoint second;
    second.SetDefaultPort(port);
    second.Open();
    EXPECT_FALSE(second.IsOpen());
    // The failed open leaves a message naming bind and sorts the cause as LocalPortInUse. A Send
    // on the unopened endpoint throws, and closing it does nothing harmful.
    EXPECT_THAT(second.LastOpenError(), ::testing::HasSubstr("bind"));
    EXPECT_EQ(second.LastOpenFailure(), OpenFailure::LocalPortInUse);
    EXPECT_THROW(second.Send("127.0.0.1", port, Pattern(76)), DeviceError);
    second.Close();

    first.Close();
    // Once the first endpoint lets go, the same object opens and its failure is reset to None.
    second.Open();
    EXPECT_TRUE(second.IsOpen()) << second.LastOpenError();
    EXPECT_EQ(second.LastOpenFailure(), OpenFailure::None);
}

TEST(UdpEndpoint, PortsOutsideTheUdpRangeDoNotOpen)
{
    // The port is taken as a signed 32-bit value: 0, negatives and values above 65535 all leave
    // the endpoint closed.
    for (std::int32_t port : {0, -1, 65536, 70000}) {
        PosixUdpEndpoint endpoint;
        endpoint.SetDefaultPort(port);
        endpoint.Open();
        EXPECT_FALSE(endpoint.IsOpen()) << port;
    }
}

TEST(UdpEndpoint, CloseIsPromptAndReleasesThePort)
{
    PosixUdpEndpoint endpoint;
    // A wait far longer than the test waits for the Close: only the wake-up ends the thread in time
    // (should it not, the Close still returns after this wait, and the test fails).
    endpoint.SetPollTimeout(30s);
    const std::uint16_t port = FreeUdpPort();
    endpoint.SetDefaultPort(port);
    endpoint.Open();
    ASSERT_TRUE(endpoint.IsOpen());
    // While open, the endpoint holds the port against any other bind.
    EXPECT_FALSE(CanBindUdp(port));
    std::this_thread::sleep_for(50ms); // the receiving thread is inside its wait

    // Close runs on another thread, so a hung receiver makes the wait time out instead of blocking
    // the test. get() still waits for it and passes on anything Close throws.
    auto closing = std::async(std::launch::async, [&endpoint] { endpoint.Close(); });
    const bool closed = closing.wait_for(10s) == std::future_status::ready;
    closing.get();
    ASSERT_TRUE(closed) << "the receiving thread must be woken, not left to its wait";

    EXPECT_FALSE(endpoint.IsOpen());
    EXPECT_FALSE(endpoint.ReceiverRunning());
    // After Close the receiving thread has stopped and the port can be bound again.
    EXPECT_TRUE(CanBindUdp(port));
}

TEST(UdpEndpoint, OpeningAnOpenEndpointKeepsItsPortAndReopeningTakesTheNewOne)
{
    PosixUdpEndpoint endpoint;
    const auto first = FreeUdpPort();
    auto second = FreeUdpPort();
    // The two ports must differ, or the test could not tell which one the endpoint used.
    while (second == first) {
        second = FreeUdpPort();
    }
    LoopbackPeer peer;
    endpoint.SetDefaultPort(first);
    endpoint.Open();
    endpoint.SetDefaultPort(second);
    // Open on an open endpoint changes nothing, so the frame still leaves from the first port.
    endpoint.Open();
    endpoint.Send("127.0.0.1", peer.Port, Pattern(76));
    auto got = peer.Receive(3000ms);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->second, first);

    endpoint.Close();
    // After a Close, Open takes the default port set last, and the name localhost is resolved for
    // the send.
    endpoint.Open();
    endpoint.Send("localhost", peer.Port, Pattern(76));
    got = peer.Receive(3000ms);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->second, second);
}

TEST(UdpEndpoint, UnusableDestinationsAreSendErrors)
{
    PosixUdpEndpoint endpoint;
    endpoint.SetDefaultPort(FreeUdpPort());
    endpoint.Open();
    ASSERT_TRUE(endpoint.IsOpen());
    // An empty host and ports 0 and 65536 are all rejected as a DeviceError at the send.
    EXPECT_THROW(endpoint.Send("", 4000, Pattern(76)), DeviceError);
    EXPECT_THROW(endpoint.Send("127.0.0.1", 0, Pattern(76)), DeviceError);
    EXPECT_THROW(endpoint.Send("127.0.0.1", 65536, Pattern(76)), DeviceError);
}

// The push over loopback: a point whose localip is the tool's own address gets the tool's own frame back.
class LoopbackPush : public ::testing::Test
{
protected:
    test::RecordingMessages messages;
    test::RecordingReplyBox box;
    test::RecordingSleeper sleeper{nullptr, 20};
    // No endpoint is passed, so the link uses its own, reached below through IdUDPServer1().
    DeviceLink link{messages, box, sleeper};
};

TEST_F(LoopbackPush, OwnFrameComingBackIsAnUnclearReply)
{
    const auto port = FreeUdpPort();
    test::ListPoints points({{1, "127.0.0.1", port, true}});
    test::ListTickets tickets({{11, 1, 1.0}, {12, 1, 2.0}});

    EXPECT_TRUE(link.PushTickets(true, points, tickets));

    // A returning frame still carries the tool's own status bytes, so each of the two replies owes
    // the unclear text.
    EXPECT_EQ(box.Texts(), std::vector<std::string>(2, std::string(UnclearReplyText)));
    for (const auto& shown : box.Boxes()) {
        EXPECT_EQ(shown.Caption, "Error");
        EXPECT_EQ(shown.Thread, std::this_thread::get_id()) << "shown by the pushing thread, not the receiving one";
    }
    EXPECT_EQ(link.ReplyState.load(), ReplyEvaluated);
    // The push ends with the state ReplyEvaluated and its endpoint closed.
    EXPECT_FALSE(link.IdUDPServer1().IsOpen());
}

// The box waits for the porter, the door does not: the push has closed the point's endpoint and freed
// its port before the box comes, and held by whoever pushes, it comes only when asked for.
TEST_F(LoopbackPush, TheBoxComesOnlyOnceTheEndpointHasClosed)
{
    const auto port = FreeUdpPort();
    test::ListPoints points({{1, "127.0.0.1", port, true}});
    test::ListTickets tickets({{11, 1, 1.0}});
    // From here the recording box keeps each box open until Release, so the test can look at the
    // state while a box is waiting.
    box.HoldOpen();

    // The push runs on its own thread, because it stays blocked inside the box until Release.
    auto push = std::async(std::launch::async, [&] { return link.PushTickets(true, points, tickets); });
    ASSERT_TRUE(box.WaitForBoxes(1, 3000ms));
    EXPECT_TRUE(CanBindUdp(port)) << "the point's endpoint was still open while its box waited";
    // By the time the box shows, the port is free again and the receiving thread has stopped.
    EXPECT_FALSE(link.IdUDPServer1().ReceiverRunning());
    box.Release();
    ASSERT_EQ(push.wait_for(3000ms), std::future_status::ready);
    EXPECT_TRUE(push.get());

    link.HoldBoxes(true);
    // With boxes held, the second push returns without showing its box, and ShowOwedBoxes then
    // adds it as the second.
    EXPECT_TRUE(link.PushTickets(true, points, tickets));
    EXPECT_EQ(box.Texts().size(), 1u) << "a held box waits for the one who holds it";
    link.ShowOwedBoxes();
    EXPECT_EQ(box.Texts(), std::vector<std::string>(2, std::string(UnclearReplyText)));
}

// Another program, or another copy of this one, holding the port; true once it does.
bool HoldPort(PosixUdpEndpoint& holder, std::uint16_t port)
{
    holder.SetDefaultPort(port);
    holder.Open();
    return holder.IsOpen();
}

TEST_F(LoopbackPush, TakenPortIsAConnectionError)
{
    const auto port = FreeUdpPort();
    PosixUdpEndpoint holder;
    ASSERT_TRUE(HoldPort(holder, port));
    test::ListPoints points({{1, "127.0.0.1", port, true}});
    test::ListTickets tickets({{11, 1, 1.0}});

    // The busy port makes the push fail with one connection message. No frame is sent, so the
    // state stays ReplyNothingSent.
    EXPECT_FALSE(link.PushTickets(true, points, tickets));

    EXPECT_EQ(messages.Texts, std::vector<std::string>{std::string(ConnectionErrorText)});
    EXPECT_EQ(link.ReplyState.load(), ReplyNothingSent);
    // The door was never tried: the report blames the desk's own port, after waiting 3 s for it.
    EXPECT_EQ(link.LastDelivery(),
              DeliveryReport({{"", DeliveryState::LocalPortBusy, 1, static_cast<std::int32_t>(port)}}));
    // The wait is made of LocalPortRetry pauses, exactly 30 of them before the push gives up on
    // the port.
    EXPECT_EQ(std::count(sleeper.Pauses.begin(), sleeper.Pauses.end(), DeviceLink::LocalPortRetry), 30);
}

// Another copy of the program lets go of the port while the push waits for it: the push goes on.
TEST(LoopbackPushWait, APortFreedWithinTheWaitIsServed)
{
    const auto port = FreeUdpPort();
    PosixUdpEndpoint holder;
    ASSERT_TRUE(HoldPort(holder, port));

    // The third wait for the port ends with the other copy's push over.
    class ReleasingSleeper final : public Sleeper
    {
    public:
        explicit ReleasingSleeper(PosixUdpEndpoint& holder) : m_holder(holder) {}
        void Sleep(std::chrono::milliseconds duration) override
        {
            // Only pauses of LocalPortRetry are counted. The third one closes the holder, so the
            // next attempt to bind succeeds.
            if (duration == DeviceLink::LocalPortRetry && ++Retries == 3) {
                m_holder.Close();
            }
            // A twentieth of each pause is really slept, which keeps the test short while still
            // letting the returning frame arrive.
            std::this_thread::sleep_for(duration / 20);
        }
        int Retries = 0;

    private:
        PosixUdpEndpoint& m_holder;
    } sleeper(holder);
    test::RecordingMessages messages;
    test::RecordingReplyBox box;
    DeviceLink link(messages, box, sleeper);
    test::ListPoints points({{1, "127.0.0.1", port, true}});
    test::ListTickets tickets({{11, 1, 1.0}});

    EXPECT_TRUE(link.PushTickets(true, points, tickets));

    EXPECT_TRUE(messages.Texts.empty());
    // Retries stopped at 3, since the port was bound on the attempt after the holder closed.
    EXPECT_EQ(sleeper.Retries, 3);
    ASSERT_EQ(link.LastDelivery().size(), 1u);
    // The report for the one point shows Unclear, because the frame the point received was the
    // tool's own.
    EXPECT_EQ(link.LastDelivery()[0].State, DeliveryState::Unclear) << "its own frame came back";
}

} // namespace
} // namespace selvo::device
