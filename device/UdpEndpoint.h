#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace selvo::device {

// Where a datagram came from: an IPv4 address and a port, both in host byte order; and when it arrived,
// as the system stamped it on receipt (none when the endpoint cannot tell: it arrived just now).
struct DatagramSource
{
    DatagramSource() = default;
    DatagramSource(std::uint32_t address, std::uint16_t port,
                   std::optional<std::chrono::system_clock::time_point> arrived = std::nullopt)
        : Address(address), Port(port), Arrived(arrived)
    {
    }

    std::uint32_t Address = 0;
    std::uint16_t Port = 0;
    std::optional<std::chrono::system_clock::time_point> Arrived;

    bool operator==(const DatagramSource&) const = default;
};

// Why the last opening of an endpoint failed, as far as it matters to the push.
enum class OpenFailure
{
    None,
    LocalPortInUse,     // another socket holds the local port (EADDRINUSE)
    LocalPortForbidden, // the local port may not be bound by this program (EACCES)
    Other,
};

// The UDP endpoint the push opens once per access point: one IPv4 datagram socket bound to all local
// addresses on the local port, and a receiving thread of its own that hands every datagram to the handler.
// Configuration, Open, Send and Close: one controlling thread only (the UI thread); the handler runs on
// the receiving thread.
class UdpEndpoint
{
public:
    // Called on the receiving thread with exactly the bytes received and where they came from.
    using DatagramHandler = std::function<void(std::span<const std::uint8_t>, const DatagramSource&)>;

    virtual ~UdpEndpoint() = default;

    // Settings for the next opening; an endpoint that is already open keeps the ones it was opened with.
    virtual void SetDefaultPort(std::int32_t port) = 0;
    virtual void SetOnUDPRead(DatagramHandler handler) = 0;
    virtual void SetBroadcastEnabled(bool enabled) = 0;

    // Creates and binds the socket and starts the receiving thread; on any failure releases what it made
    // and stays closed (IsOpen() tells). Opening an open endpoint changes nothing.
    virtual void Open() = 0;
    virtual bool IsOpen() const = 0;
    // Why the last opening failed; None after one that succeeded.
    virtual OpenFailure LastOpenFailure() const { return IsOpen() ? OpenFailure::None : OpenFailure::Other; }

    // One datagram from the endpoint's own socket (so from its local port) to host:port. A dotted
    // address is used as it is, a name is looked up. Throws DeviceError when the host cannot be
    // resolved, the endpoint is closed, or the send fails.
    virtual void Send(const std::string& host, std::int32_t port, std::span<const std::uint8_t> bytes) = 0;

    // Asks the receiving thread to stop; it ends as soon as a handler that is running has returned.
    virtual void RequestStop() {}
    // True from a successful opening until the receiving thread has ended. Any thread.
    virtual bool ReceiverRunning() const { return false; }

    // Stops the receiving thread, waits until it has ended (a handler still running included), then
    // releases the socket. Datagrams not yet read are lost.
    virtual void Close() = 0;
};

} // namespace selvo::device
