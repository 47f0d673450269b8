#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "DeliveryReport.h"
#include "DeviceFrame.h"
#include "PlainMessage.h"
#include "PushLists.h"
#include "PushProgress.h"
#include "Sleeper.h"
#include "UdpEndpoint.h"
#include "WorkerMessageBox.h"

namespace selvo::device {

// ReplyState values: nothing sent yet, a UserWrite reply awaited, the awaited reply evaluated.
inline constexpr std::uint8_t ReplyNothingSent = 0;
inline constexpr std::uint8_t ReplyAwaited = 12;
inline constexpr std::uint8_t ReplyEvaluated = 20;

// The main window's device link: the UDP endpoint IdUDPServer1, the current access point, the ticket
// push and the reply listener. The window owns one for its whole life and supplies the three stand-ins
// (they must outlive it). UI thread only, except IdUDPServer1UDPRead (receiving thread) and ReplyState
// (shared by both).
class DeviceLink final
{
public:
    static constexpr std::chrono::milliseconds PushPause{2000};
    // How long the push tries again to open a point's endpoint whose local port another socket holds,
    // and how often.
    static constexpr std::chrono::milliseconds LocalPortWait{3000};
    static constexpr std::chrono::milliseconds LocalPortRetry{100};

    DeviceLink(PlainMessage& messages, WorkerMessageBox& replyBox, Sleeper& sleeper);
    // For tests: another endpoint in place of the socket one.
    DeviceLink(PlainMessage& messages, WorkerMessageBox& replyBox, Sleeper& sleeper,
               std::unique_ptr<UdpEndpoint> endpoint);
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;
    // Closes an endpoint that is still open.
    ~DeviceLink();

    // Writes the card's tickets into every all-access point (enable true admits the card, false
    // withdraws it). False when the endpoint could not be opened for a point (the operator has been
    // told; later points are untouched). A failed resolve or send propagates as DeviceError, after
    // the endpoint has been closed.
    bool PushTickets(bool enable, TimerAccessPointCursor& points, TimerAccessTicketCursor& tickets);

    // Frames the payload under the two command letters and sends it to DeviceHost:DevicePort through
    // the open endpoint. Throws DeviceError on a failed resolve or send.
    void SendCommand(char first, char second, const DevicePayload& payload);

    // The endpoint's datagram handler: evaluates the awaited reply (its boxes count the first intact
    // datagram, whoever sent it; the delivery report only the point's own answer). Receiving thread.
    void IdUDPServer1UDPRead(std::span<const std::uint8_t> datagram, const DatagramSource& source);

    UdpEndpoint& IdUDPServer1() { return *m_endpoint; }

    // Told when each push begins and when it has ended; none unless set. It must outlive the link.
    void SetDeliveryWatcher(DeliveryWatcher* watcher) { m_watcher = watcher; }
    // Told as each push goes (its pauses counted before the first frame, each pause's end, each point
    // served and done); none unless set. It must outlive the link. Without one the push does exactly the
    // same, only without counting its pauses.
    void SetProgressWatcher(PushProgressWatcher* watcher) { m_progressWatcher = watcher; }
    // The card the next pushes are for, as the lists name it (Windows-1250 bytes), for the progress
    // watcher; none when the caller does not say.
    void SetPushedCard(std::optional<std::string> card) { m_pushedCard = std::move(card); }
    // Runs right before the push shows the box that ends it (a point whose endpoint would not open), so
    // that whoever pushes lets go of what it holds before the porter is asked; none unless set.
    void SetBeforeEndingBox(std::function<void()> hook) { m_beforeEndingBox = std::move(hook); }
    // What the last push did at each all-access point; complete once PushTickets has returned or thrown.
    const DeliveryReport& LastDelivery() const { return m_delivery; }

    // The access point SendCommand sends to; set by the push, kept after it.
    std::string DeviceHost;
    std::int32_t DevicePort = 0;

    // Written by the push (12 before every frame) and the listener (20); never reset.
    std::atomic<std::uint8_t> ReplyState{ReplyNothingSent};

private:
    enum class ReplyVerdict : std::uint8_t
    {
        Ok,
        Refused,
        Unclear,
    };
    // A reply the listener evaluated, with the number of the frame it counted for.
    struct EvaluatedReply
    {
        std::uint64_t Frame = 0;
        ReplyVerdict Verdict = ReplyVerdict::Ok;
    };
    // One all-access point of the running push. UI thread only.
    struct PointProgress
    {
        std::vector<std::uint64_t> Frames;   // numbers of the frames sent to it
        std::vector<EvaluatedReply> Replies; // evaluated while its own endpoint was open
        bool Walked = false;                 // its tickets were walked to the end
        bool Unreachable = false;            // the endpoint would not open, or a send failed
        bool LocalPortBusy = false;          // the endpoint would not open: the local port was taken
        std::int32_t LocalPort = 0;
    };
    // The frame whose answer the report awaits: its number, the address it went to (none when that
    // could not be looked up) and its ticket id.
    struct AwaitedFrame
    {
        std::uint64_t Frame = 0;
        std::optional<std::uint32_t> Address;
        std::uint32_t TicketId = 0;
    };
    class DeliveryEnd;

    bool OpenForPoint();
    void ClosePoint();
    void StopReceiving();
    void BeginDelivery(TimerAccessPointCursor& points, TimerAccessTicketCursor& tickets);
    void CountPauses(TimerAccessPointCursor& points, TimerAccessTicketCursor& tickets);
    void Pause();
    void ServingPoint();
    void PointDone();
    static DeliveryState StateOf(const PointProgress& point);
    void TakeReplies();
    void EndDelivery();
    static ReplyVerdict VerdictOf(std::span<const std::uint8_t> datagram);
    void RecordReply(std::span<const std::uint8_t> datagram, const DatagramSource& source);

    PlainMessage& m_messages;
    WorkerMessageBox& m_replyBox;
    Sleeper& m_sleeper;
    std::unique_ptr<UdpEndpoint> m_endpoint;

    // Counts every frame the link has sent (the number of the frame just sent). UI thread only.
    std::uint64_t m_framesSent = 0;
    // Written by the listener on the receiving thread; taken by the UI thread only once that thread
    // has been joined (before the next opening and when the push ends).
    std::vector<EvaluatedReply> m_evaluated;
    std::uint64_t m_lastEvaluatedFrame = 0; // the listener's own
    // Set by the push before each frame, read by the listener.
    std::mutex m_awaitedMutex;
    std::optional<AwaitedFrame> m_awaited;

    DeliveryWatcher* m_watcher = nullptr;
    std::function<void()> m_beforeEndingBox;
    DeliveryReport m_delivery;
    std::vector<PointProgress> m_progress;
    std::size_t m_servedPoint = 0; // the point whose endpoint was opened last, or past the end

    PushProgressWatcher* m_progressWatcher = nullptr;
    PushProgress m_pushProgress;
    std::optional<std::string> m_pushedCard;
};

// The card code a UserWrite frame carries: rounded to the nearest integer (halves to even), low 32 bits;
// none reads as 0. Throws DeviceError for a value no 64-bit integer holds.
std::uint32_t CardCodeForFrame(std::optional<double> employeeCardCode);

} // namespace selvo::device
