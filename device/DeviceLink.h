#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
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
    // the endpoint has been closed. No box waits for the porter while a point is served: the boxes the
    // push owes come at its end (HoldBoxes).
    bool PushTickets(bool enable, TimerAccessPointCursor& points, TimerAccessTicketCursor& tickets);

    // Frames the payload under the two command letters and sends it to DeviceHost:DevicePort through
    // the open endpoint. Throws DeviceError on a failed resolve or send.
    void SendCommand(char first, char second, const DevicePayload& payload);

    // The endpoint's datagram handler: evaluates the awaited reply (its boxes count the first intact
    // datagram, whoever sent it; the delivery report only the point's own echo of its frame). The box
    // it asks for is owed, not shown: the receiving thread never waits for the porter. Receiving thread.
    void IdUDPServer1UDPRead(std::span<const std::uint8_t> datagram, const DatagramSource& source);

    // The boxes of the pushes so far that the porter has not seen yet: the listener's refusal and unclear
    // boxes and the closing's "Greška u konekciji sa uređajima!", in the order they arose. Each is shown
    // in turn and waits for the porter. UI thread; called once nothing is held that a box may not wait
    // on (a card's lock).
    void ShowOwedBoxes();
    // While held, the owed boxes wait for ShowOwedBoxes; otherwise PushTickets shows them before it
    // returns. A push that ends with the box of a point that would not open shows them before that box,
    // after the hook below has let go. Whoever pushes while holding a card's lock holds them.
    void HoldBoxes(bool hold) { m_holdBoxes = hold; }
    bool BoxesHeld() const { return m_holdBoxes; }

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
    // A box the porter is owed: the listener's (with its caption), or the closing's plain message.
    struct OwedBox
    {
        std::string Text;
        std::string Caption;
        bool Plain = false;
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
    // A frame of the running push as the report matches replies to it: its number, where it went (no
    // address when that could not be looked up), what a door's echo of it carries, when it was sent,
    // and whether a reply has counted for it.
    struct SentFrame
    {
        std::uint64_t Frame = 0;
        std::optional<std::uint32_t> Address;
        std::int32_t Port = 0;
        std::uint32_t TicketId = 0;
        std::uint32_t CardCode = 0;
        std::uint8_t Enable = 0;
        std::chrono::system_clock::time_point SentAt;
        bool Answered = false;
    };
    class DeliveryEnd;

    bool ServePoints(bool enable, TimerAccessPointCursor& points, TimerAccessTicketCursor& tickets);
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
    void Owe(OwedBox box);

    PlainMessage& m_messages;
    WorkerMessageBox& m_replyBox;
    Sleeper& m_sleeper;
    std::unique_ptr<UdpEndpoint> m_endpoint;

    // Counts every frame the link has sent (the number of the frame just sent). UI thread only.
    std::uint64_t m_framesSent = 0;
    // Written by the listener on the receiving thread; taken by the UI thread only once that thread
    // has been joined (before the next opening and when the push ends).
    std::vector<EvaluatedReply> m_evaluated;
    // The push's frames, each added before it is sent; read and marked answered by the listener.
    std::mutex m_sentMutex;
    std::vector<SentFrame> m_sent;
    // Added to by the listener and the closing, taken by ShowOwedBoxes.
    std::mutex m_owedMutex;
    std::deque<OwedBox> m_owed;
    bool m_holdBoxes = false;

    DeliveryWatcher* m_watcher = nullptr;
    std::function<void()> m_beforeEndingBox;
    DeliveryReport m_delivery;
    std::vector<PointProgress> m_progress;
    std::size_t m_servedPoint = 0; // the point whose endpoint was opened last, or past the end

    PushProgressWatcher* m_progressWatcher = nullptr;
    PushProgress m_pushProgress;
    std::optional<std::string> m_pushedCard;
};

// Holds the link's boxes while it lasts and shows the owed ones when it goes, however the scope ends:
// made before whatever the scope holds during its pushes (a card's lock), it goes after it. UI thread.
class OwedBoxesAtEnd final
{
public:
    explicit OwedBoxesAtEnd(DeviceLink& link) : m_link(link), m_held(link.BoxesHeld()) { m_link.HoldBoxes(true); }
    ~OwedBoxesAtEnd();
    OwedBoxesAtEnd(const OwedBoxesAtEnd&) = delete;
    OwedBoxesAtEnd& operator=(const OwedBoxesAtEnd&) = delete;

private:
    DeviceLink& m_link;
    bool m_held;
};

// The card code a UserWrite frame carries: rounded to the nearest integer (halves to even), low 32 bits;
// none reads as 0. Throws DeviceError for a value no 64-bit integer holds.
std::uint32_t CardCodeForFrame(std::optional<double> employeeCardCode);

} // namespace selvo::device
