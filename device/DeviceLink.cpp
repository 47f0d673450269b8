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
    bool reached = false;
    try {
        BeginDelivery(points, tickets);
        const DeliveryEnd deliveryEnd(*this);
        reached = ServePoints(enable, points, tickets);
    } catch (...) {
        // Nothing held: the boxes come before the error that ended the push reaches its caller.
        if (!m_holdBoxes) {
            try {
                ShowOwedBoxes();
            } catch (...) {
            }
        }
        throw;
    }
    if (!m_holdBoxes) {
        ShowOwedBoxes();
    }
    return reached;
}

bool DeviceLink::ServePoints(bool enable, TimerAccessPointCursor& points, TimerAccessTicketCursor& tickets)
{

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
            // The boxes the push owes come first, as they arose first.
            ShowOwedBoxes();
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
                    const std::uint32_t cardCode = CardCodeForFrame(tickets.EmployeeCardCode());
                    const DevicePayload payload = UserWritePayload(ticketId, cardCode, enable);
                    if (!pointAddress) {
                        pointAddress = Ipv4AddressOf(DeviceHost);
                    }
                    const std::uint64_t frame = ++m_framesSent;
                    progress.Frames.push_back(frame);
                    {
                        // Taken before the send, so any answer to this frame arrives after it.
                        const std::lock_guard lock(m_sentMutex);
                        m_sent.push_back({frame, *pointAddress, DevicePort, ticketId, cardCode,
                                          payload[UserWriteEnableOffset], std::chrono::system_clock::now()});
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
        const std::lock_guard lock(m_sentMutex);
        m_sent.clear();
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
    // The UI thread keeps serving its window until the receiving thread has ended (at most one poll's
    // wait), and joins it only then.
    m_endpoint->RequestStop();
    m_sleeper.WaitUntil([this] { return !m_endpoint->ReceiverRunning(); });
}

// A closing that leaves the endpoint open owes the porter its box; the push goes on meanwhile.
void DeviceLink::ClosePoint()
{
    try {
        StopReceiving();
        m_endpoint->Close();
    } catch (...) {
        if (m_endpoint->IsOpen()) {
            Owe({std::string(ConnectionErrorText), {}, true});
        }
        throw;
    }
    if (m_endpoint->IsOpen()) {
        Owe({std::string(ConnectionErrorText), {}, true});
    }
}

void DeviceLink::Owe(OwedBox box)
{
    const std::lock_guard lock(m_owedMutex);
    m_owed.push_back(std::move(box));
}

void DeviceLink::ShowOwedBoxes()
{
    for (;;) {
        OwedBox box;
        {
            const std::lock_guard lock(m_owedMutex);
            if (m_owed.empty()) {
                return;
            }
            box = std::move(m_owed.front());
            m_owed.pop_front();
        }
        if (box.Plain) {
            m_messages.ShowMessage(box.Text);
        } else {
            m_replyBox.ShowError(box.Text, box.Caption);
        }
    }
}

OwedBoxesAtEnd::~OwedBoxesAtEnd()
{
    m_link.HoldBoxes(m_held);
    if (m_held) {
        return; // an outer scope still holds them
    }
    try {
        m_link.ShowOwedBoxes();
    } catch (...) {
        // A box that cannot be shown has nothing to add to how the scope ended.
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
        Owe({std::string(UserWriteRefusedText), std::string(ReplyBoxCaption), false});
        break;
    case ReplyVerdict::Ok:
        break;
    case ReplyVerdict::Unclear:
        Owe({std::string(UnclearReplyText), std::string(ReplyBoxCaption), false});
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

// For the delivery report a reply counts for a frame only when it is the door's own echo of it: it comes
// from the address and port the frame went to, it arrived after the frame was sent and before the next
// frame to that door, and it carries the frame's ticket id, card code and enable byte. A late answer to
// an earlier frame (a lending's "OK" that comes while the return awaits the door), another desk's
// broadcast answer, another controller's datagram on this port or an answer from another port of the
// door's host confirms nothing. The first such reply counts, one per frame. Receiving thread.
void DeviceLink::RecordReply(std::span<const std::uint8_t> datagram, const DatagramSource& source)
{
    const auto arrived = source.Arrived.value_or(std::chrono::system_clock::now());
    const UserWriteRecord echo = DecodeUserWrite(datagram);
    std::optional<EvaluatedReply> counted;
    {
        const std::lock_guard lock(m_sentMutex);
        // The last frame sent to where the reply came from before it arrived.
        SentFrame* latest = nullptr;
        for (SentFrame& sent : m_sent) {
            if (sent.Address && *sent.Address == source.Address && sent.Port == source.Port && sent.SentAt <= arrived) {
                latest = &sent;
            }
        }
        if (latest == nullptr || latest->Answered || echo.TicketId != latest->TicketId ||
            echo.CardCode != latest->CardCode || echo.Enable != latest->Enable) {
            return;
        }
        latest->Answered = true;
        counted = EvaluatedReply{latest->Frame, VerdictOf(datagram)};
    }
    m_evaluated.push_back(*counted);
}

} // namespace selvo::device
