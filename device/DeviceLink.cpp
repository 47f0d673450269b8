#include "DeviceLink.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "DeviceError.h"
#include "DeviceTexts.h"
#include "PosixUdpEndpoint.h"

namespace selvo::device {

namespace {

std::int32_t Low32(std::int64_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

void SkipPointsWithoutAllAccess(TimerAccessPointCursor& points)
{
    while (!points.Eof() && !points.AllAccess()) {
        points.Next();
    }
}

// The ticket id where a UserWrite payload carries it (payload bytes 0 to 3, big-endian).
std::uint32_t TicketIdOf(std::span<const std::uint8_t> frame)
{
    return static_cast<std::uint32_t>(frame[PayloadOffset]) << 24 |
           static_cast<std::uint32_t>(frame[PayloadOffset + 1]) << 16 |
           static_cast<std::uint32_t>(frame[PayloadOffset + 2]) << 8 | frame[PayloadOffset + 3];
}

template <typename Replies, typename Verdict> bool AnyVerdict(const Replies& replies, Verdict verdict)
{
    return std::any_of(replies.begin(), replies.end(),
                       [verdict](const auto& reply) { return reply.Verdict == verdict; });
}

} // namespace

std::uint32_t CardCodeForFrame(std::optional<double> employeeCardCode)
{
    if (!employeeCardCode) {
        return 0;
    }
    // nearbyint in the default rounding mode rounds halves to even.
    const double rounded = std::nearbyint(*employeeCardCode);
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) {
        throw DeviceError("Invalid card code " + std::to_string(*employeeCardCode));
    }
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded)));
}

DeviceLink::DeviceLink(PlainMessage& messages, WorkerMessageBox& replyBox, Sleeper& sleeper)
    : DeviceLink(messages, replyBox, sleeper, std::make_unique<PosixUdpEndpoint>())
{
}

DeviceLink::DeviceLink(PlainMessage& messages, WorkerMessageBox& replyBox, Sleeper& sleeper,
                       std::unique_ptr<UdpEndpoint> endpoint)
    : m_messages(messages), m_replyBox(replyBox), m_sleeper(sleeper), m_endpoint(std::move(endpoint))
{
}

DeviceLink::~DeviceLink()
{
    try {
        if (m_endpoint->IsOpen()) {
            // A reply box may still be waiting for the operator: serve it before the join.
            StopReceiving();
            m_endpoint->Close();
        }
    } catch (...) {
        // Nothing to tell anyone while the window goes away.
    }
}

// Completes the delivery report and hands it on however the push ends.
class DeviceLink::DeliveryEnd final
{
public:
    explicit DeliveryEnd(DeviceLink& link) : m_link(link) {}
    ~DeliveryEnd()
    {
        try {
            m_link.EndDelivery();
        } catch (...) {
            // The push's own outcome (its result or its error) matters more than the report.
        }
    }
    DeliveryEnd(const DeliveryEnd&) = delete;
    DeliveryEnd& operator=(const DeliveryEnd&) = delete;

private:
    DeviceLink& m_link;
};

bool DeviceLink::PushTickets(bool enable, TimerAccessPointCursor& points, TimerAccessTicketCursor& tickets)
{
    BeginDelivery(points, tickets);
    const DeliveryEnd deliveryEnd(*this);

    points.First();
    SkipPointsWithoutAllAccess(points);
    while (!points.Eof()) {
        PointProgress& progress = m_progress.at(m_servedPoint);
        ServingPoint();
        DeviceHost = points.LocalIp();
        DevicePort = Low32(points.UdpPort());
        m_endpoint->SetDefaultPort(DevicePort);
        m_endpoint->SetOnUDPRead([this](std::span<const std::uint8_t> datagram, const DatagramSource& source) {
            IdUDPServer1UDPRead(datagram, source);
        });
        m_endpoint->SetBroadcastEnabled(true);
        if (!OpenForPoint()) {
            if (m_endpoint->LastOpenFailure() == OpenFailure::LocalPortInUse ||
                m_endpoint->LastOpenFailure() == OpenFailure::LocalPortForbidden) {
                progress.LocalPortBusy = true;
                progress.LocalPort = DevicePort;
            } else {
                progress.Unreachable = true;
            }
            if (m_beforeEndingBox) {
                m_beforeEndingBox();
            }
            m_messages.ShowMessage(std::string(ConnectionErrorText));
            return false;
        }
        // Only this address answers for the point's frames; looked up once, before its first frame, as
        // the sends look it up.
        std::optional<std::optional<std::uint32_t>> pointAddress;

        const std::int32_t pointId = Low32(points.TimerAccessPointId());
        try {
            tickets.First();
            while (!tickets.Eof()) {
                if (Low32(tickets.TimerAccessPointId()) == pointId) {
                    const auto ticketId = static_cast<std::uint32_t>(Low32(tickets.TimerAccessTicketId()));
                    const DevicePayload payload =
                        UserWritePayload(ticketId, CardCodeForFrame(tickets.EmployeeCardCode()), enable);
                    if (!pointAddress) {
                        pointAddress = Ipv4AddressOf(DeviceHost);
                    }
                    const std::uint64_t frame = ++m_framesSent;
                    progress.Frames.push_back(frame);
                    {
                        const std::lock_guard lock(m_awaitedMutex);
                        m_awaited = AwaitedFrame{frame, *pointAddress, ticketId};
                    }
                    ReplyState.store(ReplyAwaited);
                    try {
                        SendCommand(UserWriteFirst, UserWriteSecond, payload);
                    } catch (...) {
                        progress.Unreachable = true;
                        throw;
                    }
                    Pause();
                }
                tickets.Next();
            }
            tickets.First();
            progress.Walked = true;
            Pause();
        } catch (...) {
            // Left open, the endpoint would stay bound to this point's port and the next push's frames
            // would leave from it; the error itself still ends the push.
            try {
                StopReceiving();
                m_endpoint->Close();
            } catch (...) {
            }
            throw;
        }

        ClosePoint();
        // The point's receiving thread has been joined: its replies can be read now.
        TakeReplies();
        PointDone();
        ++m_servedPoint;
        points.Next();
        SkipPointsWithoutAllAccess(points);
    }
    return true;
}

// Opens the endpoint on the point's port. A port another socket holds (another copy of the program
// pushing to a door on the same port) is tried again for up to LocalPortWait before the push gives up.
bool DeviceLink::OpenForPoint()
{
    m_endpoint->Open();
    for (auto waited = std::chrono::milliseconds(0);
         !m_endpoint->IsOpen() && m_endpoint->LastOpenFailure() == OpenFailure::LocalPortInUse &&
         waited < LocalPortWait;
         waited += LocalPortRetry) {
        m_sleeper.Sleep(LocalPortRetry);
        m_endpoint->Open();
    }
    return m_endpoint->IsOpen();
}

void DeviceLink::BeginDelivery(TimerAccessPointCursor& points, TimerAccessTicketCursor& tickets)
{
    // No receiving thread runs between pushes: what an earlier one left is stale.
    m_evaluated.clear();
    {
        const std::lock_guard lock(m_awaitedMutex);
        m_awaited.reset();
    }
    m_delivery.clear();
    m_progress.clear();
    m_servedPoint = 0;
    for (points.First(), SkipPointsWithoutAllAccess(points); !points.Eof();
         points.Next(), SkipPointsWithoutAllAccess(points)) {
        m_delivery.push_back({points.Name(), DeliveryState::NotSent, points.TimerAccessPointId()});
    }
    m_progress.resize(m_delivery.size());
    if (m_watcher != nullptr) {
        m_watcher->PushBegins();
    }
    if (m_progressWatcher != nullptr) {
        CountPauses(points, tickets);
        m_progressWatcher->PushProgressed(m_pushProgress);
    }
}

// One pause after each frame the push will send and one before each served point's endpoint closes.
// The frames are the tickets whose point matches, as the push itself matches them.
void DeviceLink::CountPauses(TimerAccessPointCursor& points, TimerAccessTicketCursor& tickets)
{
    m_pushProgress = PushProgress{};
    m_pushProgress.Card = m_pushedCard;
    for (const PointDelivery& point : m_delivery) {
        m_pushProgress.Points.push_back({point.Name, PointStep::Waiting, DeliveryState::NotSent});
    }
    if (m_delivery.empty()) {
        return;
    }
    for (points.First(), SkipPointsWithoutAllAccess(points); !points.Eof();
         points.Next(), SkipPointsWithoutAllAccess(points)) {
        const std::int32_t pointId = Low32(points.TimerAccessPointId());
        ++m_pushProgress.Pauses;
        for (tickets.First(); !tickets.Eof(); tickets.Next()) {
            if (Low32(tickets.TimerAccessPointId()) == pointId) {
                ++m_pushProgress.Pauses;
            }
        }
    }
    tickets.First();
}

void DeviceLink::Pause()
{
    m_sleeper.Sleep(PushPause);
    if (m_progressWatcher != nullptr) {
        ++m_pushProgress.PausesDone;
        m_progressWatcher->PushProgressed(m_pushProgress);
    }
}

void DeviceLink::ServingPoint()
{
    if (m_progressWatcher != nullptr && m_servedPoint < m_pushProgress.Points.size()) {
        m_pushProgress.Points[m_servedPoint].Step = PointStep::Serving;
        m_progressWatcher->PushProgressed(m_pushProgress);
    }
}

// The point's endpoint has closed and TakeReplies has given it its replies: its answer is known.
void DeviceLink::PointDone()
{
    if (m_progressWatcher != nullptr && m_servedPoint < m_pushProgress.Points.size()) {
        ProgressPoint& point = m_pushProgress.Points[m_servedPoint];
        point.Step = PointStep::Done;
        point.State = StateOf(m_progress.at(m_servedPoint));
        m_progressWatcher->PushProgressed(m_pushProgress);
    }
}

// Gives the point being served the replies evaluated for its own frames. A reply that counted for an
// earlier point's frame came after that point's endpoint had closed: it answers nothing here.
// Called once the receiving thread has ended; should a failed closing have left it running, its
// replies are not looked at and the frames count as unanswered.
void DeviceLink::TakeReplies()
{
    if (m_endpoint->ReceiverRunning()) {
        return;
    }
    if (m_servedPoint < m_progress.size()) {
        PointProgress& point = m_progress[m_servedPoint];
        for (const EvaluatedReply& reply : m_evaluated) {
            if (std::find(point.Frames.begin(), point.Frames.end(), reply.Frame) != point.Frames.end()) {
                point.Replies.push_back(reply);
            }
        }
    }
    m_evaluated.clear();
}

DeliveryState DeviceLink::StateOf(const PointProgress& point)
{
    if (point.LocalPortBusy) {
        return DeliveryState::LocalPortBusy;
    }
    if (point.Unreachable) {
        return DeliveryState::Unreachable;
    }
    if (point.Frames.empty()) {
        return point.Walked ? DeliveryState::NoTicket : DeliveryState::NotSent;
    }
    if (AnyVerdict(point.Replies, ReplyVerdict::Refused)) {
        return DeliveryState::Refused;
    }
    if (AnyVerdict(point.Replies, ReplyVerdict::Unclear)) {
        return DeliveryState::Unclear;
    }
    if (!point.Walked) {
        // Cut off before its last frame: what was answered says nothing about the frames never sent.
        return DeliveryState::NotSent;
    }
    if (point.Replies.size() < point.Frames.size()) {
        return DeliveryState::NoReply;
    }
    return DeliveryState::Confirmed;
}

void DeviceLink::EndDelivery()
{
    TakeReplies();
    for (std::size_t i = 0; i < m_progress.size(); ++i) {
        m_delivery[i].State = StateOf(m_progress[i]);
        m_delivery[i].LocalPort = m_progress[i].LocalPortBusy ? m_progress[i].LocalPort : 0;
    }
    if (m_progressWatcher != nullptr) {
        m_progressWatcher->PushProgressEnded();
    }
    if (m_watcher != nullptr) {
        m_watcher->PushEnded(m_delivery);
    }
}

void DeviceLink::StopReceiving()
{
    // The receiving thread may be waiting for the operator to dismiss a reply box; the UI thread keeps
    // serving its window until the thread has ended, and joins it only then.
    m_endpoint->RequestStop();
    m_sleeper.WaitUntil([this] { return !m_endpoint->ReceiverRunning(); });
}

void DeviceLink::ClosePoint()
{
    try {
        StopReceiving();
        m_endpoint->Close();
    } catch (...) {
        if (m_endpoint->IsOpen()) {
            m_messages.ShowMessage(std::string(ConnectionErrorText));
        }
        throw;
    }
    if (m_endpoint->IsOpen()) {
        m_messages.ShowMessage(std::string(ConnectionErrorText));
    }
}

void DeviceLink::SendCommand(char first, char second, const DevicePayload& payload)
{
    const DeviceFrame frame = BuildDeviceFrame(first, second, payload);
    m_endpoint->Send(DeviceHost, DevicePort, frame);
}

void DeviceLink::IdUDPServer1UDPRead(std::span<const std::uint8_t> datagram, const DatagramSource& source)
{
    if (!IsIntactFrame(datagram)) {
        return;
    }
    // The delivery report has its own, stricter rule; the boxes below keep theirs.
    RecordReply(datagram, source);
    if (ReplyState.load() != ReplyAwaited) {
        return;
    }
    // Before the box, so a second reply to the same frame finds 20 and is ignored.
    ReplyState.store(ReplyEvaluated);
    switch (VerdictOf(datagram)) {
    case ReplyVerdict::Refused:
        m_replyBox.ShowError(std::string(UserWriteRefusedText), std::string(ReplyBoxCaption));
        break;
    case ReplyVerdict::Ok:
        break;
    case ReplyVerdict::Unclear:
        m_replyBox.ShowError(std::string(UnclearReplyText), std::string(ReplyBoxCaption));
        break;
    }
}

// The status of an intact reply, compared byte for byte with upper-case letters.
DeviceLink::ReplyVerdict DeviceLink::VerdictOf(std::span<const std::uint8_t> datagram)
{
    const std::uint8_t s0 = datagram[StatusOffset];
    const std::uint8_t s1 = datagram[StatusOffset + 1];
    if (s0 == 'N' && s1 == 'O') {
        return ReplyVerdict::Refused;
    }
    if (s0 == 'O' && s1 == 'K') {
        return ReplyVerdict::Ok;
    }
    return ReplyVerdict::Unclear;
}

// For the delivery report a reply answers the last frame sent to the point being served, and only when
// it comes from that point's address and carries that frame's ticket id, as the door echoes it: a
// late duplicate of an earlier frame's answer, another desk's broadcast answer or another controller's
// datagram on this port confirms nothing. The first such reply counts, one per frame. Receiving thread.
void DeviceLink::RecordReply(std::span<const std::uint8_t> datagram, const DatagramSource& source)
{
    std::optional<AwaitedFrame> awaited;
    {
        const std::lock_guard lock(m_awaitedMutex);
        awaited = m_awaited;
    }
    if (!awaited || awaited->Frame == m_lastEvaluatedFrame || !awaited->Address ||
        *awaited->Address != source.Address || TicketIdOf(datagram) != awaited->TicketId) {
        return;
    }
    m_lastEvaluatedFrame = awaited->Frame;
    m_evaluated.push_back({awaited->Frame, VerdictOf(datagram)});
}

} // namespace selvo::device
