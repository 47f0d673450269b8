/*
 * Drives DeviceLink::PushTickets against a recording endpoint and a recording sleeper, so each
 * open, frame, pause and close lands in one event log whose order the tests compare. Only points
 * flagged true are served, in list order. Each point is opened on its own port, gets one frame per
 * ticket whose point id matches, each followed by a 2000 ms pause, then one more pause, and is
 * closed. The tests cover failures on open, close and send, how ticket and point ids are matched,
 * and how boxes owed during a push are shown either at its end or when the caller asks for them.
 */
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DeviceError.h"
#include "DeviceLink.h"
#include "DeviceTestSupport.h"
#include "DeviceTexts.h"

namespace selvo::device {
namespace {

using test::EventLog;
using test::ListPoints;
using test::ListTickets;
using test::PointRow;
using test::RecordingEndpoint;
using test::RecordingMessages;
using test::RecordingReplyBox;
using test::RecordingSleeper;
using test::TicketRow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string ConnectionError(ConnectionErrorText);

// The push against an endpoint without sockets and pauses that only record: order, bytes and errors.
class Push : public ::testing::Test
{
protected:
    // The endpoint needs the address of the link's ReplyState, which exists only once the link is
    // built. So the endpoint is created without it, moved into the link, and then pointed at the
    // link's state, while the raw pointer keeps test access to the endpoint the link now owns.
    Push()
    {
        auto owned = std::make_unique<RecordingEndpoint>(log);
        endpoint = owned.get();
        // Left null until the link exists, so nothing reads a state that does not exist yet.
        endpoint->ReplyState = nullptr;
        link = std::make_unique<DeviceLink>(messages, box, sleeper, std::move(owned));
        endpoint->ReplyState = &link->ReplyState;
    }

    std::vector<std::string> Events() const { return log.Events(); }

    EventLog log;
    RecordingMessages messages;
    RecordingReplyBox box;
    // Given the log, the sleeper records its pauses in the same sequence as the endpoint's events.
    RecordingSleeper sleeper{&log};
    RecordingEndpoint* endpoint = nullptr;
    std::unique_ptr<DeviceLink> link;
};

TEST_F(Push, ServesAllAccessPointsInListOrderWithTheirOwnTicketsAndPauses)
{
    ListPoints points({{1, "198.18.0.2", 4001, true},
                       {2, "198.18.0.6", 4002, false},
                       {3, "door-3", 4003, true},
                       {4, "198.18.0.14", 4004, false}});
    // Each ticket row is its id, the id of its point and a card value. Ticket 91 names point 9,
    // which is not listed, and ticket 21 belongs to point 2, which is flagged false, so neither is
    // sent.
    ListTickets tickets({{11, 1, 1234567.0}, {12, 1, 7654321.0}, {21, 2, 5.0}, {31, 3, 3000000000.0}, {91, 9, 1.0}});

    EXPECT_TRUE(link->PushTickets(true, points, tickets));

    // Point 1 has two tickets: frame, pause, frame, pause, then the extra pause before closing.
    // Point 3 has one ticket and so gets two pauses.
    EXPECT_THAT(Events(),
                ElementsAre("open 4001", "frame 11 to 198.18.0.2:4001", "pause 2000", "frame 12 to 198.18.0.2:4001",
                            "pause 2000", "pause 2000", "close 4001", "open 4003", "frame 31 to door-3:4003",
                            "pause 2000", "pause 2000", "close 4003"));
    ASSERT_EQ(endpoint->Frames.size(), 3u);
    EXPECT_EQ(endpoint->Frames[0].Frame, BuildDeviceFrame('S', 'E', UserWritePayload(11, 1234567, true)));
    // A card value of 3000000000, above the signed 32-bit range, still reaches the payload as the
    // unsigned 3000000000.
    EXPECT_EQ(endpoint->Frames[2].Frame, BuildDeviceFrame('S', 'E', UserWritePayload(31, 3000000000u, true)));
    for (const auto& sent : endpoint->Frames) {
        // The state is armed to ReplyAwaited before each send, so a reply that comes back at once
        // is already judged.
        EXPECT_EQ(sent.ReplyStateAtSend, ReplyAwaited);
        EXPECT_EQ(sent.LocalPort, sent.Port) << "each frame leaves from its point's port";
    }
    EXPECT_TRUE(endpoint->Broadcast);
    // Opening installed a read handler and enabled broadcast on the endpoint.
    EXPECT_TRUE(static_cast<bool>(endpoint->Handler));
    EXPECT_THAT(messages.Texts, IsEmpty());

    // What holds afterwards.
    EXPECT_TRUE(points.Eof());
    // After the push the tickets are back at their first row and the points are used up.
    // DeviceHost and DevicePort keep the last point served.
    EXPECT_EQ(tickets.Position, 0u);
    EXPECT_FALSE(endpoint->IsOpen());
    EXPECT_EQ(link->DeviceHost, "door-3");
    EXPECT_EQ(link->DevicePort, 4003);
}

TEST_F(Push, EnableZeroWithdrawsTheCard)
{
    ListPoints points({{1, "198.18.0.2", 4001, true}});
    // Sending with enable false clears the payload flag. A ticket without a card value is sent
    // with 0.
    ListTickets tickets({{11, 1, 1234567.0}, {12, 1, std::nullopt}});

    EXPECT_TRUE(link->PushTickets(false, points, tickets));

    ASSERT_EQ(endpoint->Frames.size(), 2u);
    EXPECT_EQ(endpoint->Frames[0].Frame, BuildDeviceFrame('S', 'E', UserWritePayload(11, 1234567, false)));
    EXPECT_EQ(endpoint->Frames[1].Frame, BuildDeviceFrame('S', 'E', UserWritePayload(12, 0, false)));
}

TEST_F(Push, WithoutAnAllAccessPointNothingIsOpenedAndNothingWaits)
{
    ListPoints points({{1, "198.18.0.2", 4001, false}, {2, "198.18.0.6", 4002, false}});
    ListTickets tickets({{11, 1, 1.0}, {21, 2, 1.0}});

    EXPECT_TRUE(link->PushTickets(true, points, tickets));

    // With no point to serve, nothing is opened, nothing pauses and the state stays
    // ReplyNothingSent, yet the push still reports success.
    EXPECT_THAT(Events(), IsEmpty());
    EXPECT_TRUE(points.Eof());
    EXPECT_EQ(link->ReplyState.load(), ReplyNothingSent);
}

TEST_F(Push, PointsWithoutTicketsAreOpenedWaitedForAndClosed)
{
    ListPoints points({{1, "198.18.0.2", 4001, true}, {2, "198.18.0.6", 4002, true}, {3, "198.18.0.10", 4003, true}});
    ListTickets tickets({});

    EXPECT_TRUE(link->PushTickets(true, points, tickets));

    // A point without tickets still gets the single pause before its close.
    EXPECT_THAT(Events(), ElementsAre("open 4001", "pause 2000", "close 4001", "open 4002", "pause 2000", "close 4002",
                                      "open 4003", "pause 2000", "close 4003"));
    EXPECT_TRUE(endpoint->Frames.empty());
}

TEST_F(Push, FailedOpeningAtTheThirdOfFivePointsEndsThePushWithOneMessage)
{
    ListPoints points({{1, "198.18.0.2", 4001, true},
                       {2, "198.18.0.6", 4002, true},
                       {3, "198.18.0.10", 4003, true},
                       {4, "198.18.0.14", 4004, true},
                       {5, "198.18.0.18", 4005, true}});
    ListTickets tickets({{11, 1, 1.0}, {21, 2, 1.0}, {31, 3, 1.0}, {41, 4, 1.0}, {51, 5, 1.0}});
    // Opening fails only on port 4003, the third point.
    endpoint->FailOpenOnPorts = {4003};

    EXPECT_FALSE(link->PushTickets(true, points, tickets));

    EXPECT_THAT(messages.Texts, ElementsAre(ConnectionError));
    // The push stops at the failed open: point 3 gets no close and points 4 and 5 are never
    // opened. The one connection message and the false result are its only report.
    EXPECT_THAT(Events(), ElementsAre("open 4001", "frame 11 to 198.18.0.2:4001", "pause 2000", "pause 2000",
                                      "close 4001", "open 4002", "frame 21 to 198.18.0.6:4002", "pause 2000",
                                      "pause 2000", "close 4002", "open 4003"));
    EXPECT_FALSE(endpoint->IsOpen());
}

TEST_F(Push, CloseThatLeavesTheEndpointOpenIsReportedAndThePushGoesOn)
{
    ListPoints points({{1, "198.18.0.2", 4001, true}, {2, "198.18.0.6", 4002, true}});
    ListTickets tickets({{11, 1, 1.0}, {21, 2, 1.0}});
    // Closing on port 4001 leaves the endpoint open.
    endpoint->StayOpenOnPorts = {4001};

    EXPECT_TRUE(link->PushTickets(true, points, tickets));

    // Each closing that leaves it open is reported; the second opening changes nothing.
    EXPECT_THAT(messages.Texts, ElementsAre(ConnectionError, ConnectionError));
    // The second point reuses the endpoint still bound to 4001, so its frame goes to port 4002
    // from 4001. Its close fails the same way, which makes the second message.
    EXPECT_THAT(Events(), ElementsAre("open 4001", "frame 11 to 198.18.0.2:4001", "pause 2000", "pause 2000",
                                      "close 4001", "open (already open on 4001)", "frame 21 to 198.18.0.6:4002",
                                      "pause 2000", "pause 2000", "close 4001"));
}

TEST_F(Push, CloseThatFailsWithAnErrorIsReportedAndEndsThePush)
{
    ListPoints points({{1, "198.18.0.2", 4001, true}, {2, "198.18.0.6", 4002, true}});
    ListTickets tickets({{11, 1, 1.0}, {21, 2, 1.0}});
    // Closing on port 4001 throws.
    endpoint->ThrowOnCloseOnPorts = {4001};

    // The DeviceError propagates out of PushTickets, and the connection message is shown before it
    // does.
    EXPECT_THROW(link->PushTickets(true, points, tickets), DeviceError);

    EXPECT_THAT(messages.Texts, ElementsAre(ConnectionError));
    EXPECT_EQ(Events().back(), "close 4001");
}

// Boxes and a pause that answers: the first pause after each frame brings the door's "NO" to it (the
// listener owes its box), and every box shown goes into one log with the push's own events.
class LoggedBoxes final : public PlainMessage, public WorkerMessageBox, public Sleeper
{
public:
    explicit LoggedBoxes(EventLog& log) : m_log(log) {}
    void ShowMessage(const std::string& text) override { m_log.Add("message " + text); }
    void ShowError(const std::string& text, const std::string& caption) override
    {
        m_log.Add("box " + caption + ": " + text);
    }
    void Sleep(std::chrono::milliseconds) override
    {
        m_log.Add("pause");
        // The state check makes only the first pause after a frame answer. The answer moves the
        // state on, so the extra pause before closing stays silent. The null check covers pauses
        // before Link is set.
        if (Link != nullptr && Link->ReplyState.load() == ReplyAwaited) {
            DeviceFrame reply = BuildDeviceFrame('S', 'E', UserWritePayload(1, 1, true));
            reply[StatusOffset] = 'N';
            reply[StatusOffset + 1] = 'O';
            // The checksum is stored after the status is set, so the listener accepts the reply as
            // intact.
            StoreCrc(reply);
            Link->IdUDPServer1UDPRead(reply, {});
        }
    }
    DeviceLink* Link = nullptr;

private:
    EventLog& m_log;
};

// Held by whoever pushes, no box is shown while the points are served, not the door's refusal and not
// the closing's "Greška u konekciji sa uređajima!": they come when asked for, once each, in the order
// they arose. Not held, the push shows them itself once its last point is done.
TEST(PushBoxes, OwedBoxesComeInTheOrderTheyAroseOnceAskedFor)
{
    // The same push runs once with boxes held and once without. Only the point where the boxes
    // appear differs between the two runs.
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "not held");
        EventLog log;
        LoggedBoxes boxes(log);
        auto owned = std::make_unique<RecordingEndpoint>(log);
        // Every close leaves the endpoint open, so each point also owes a connection message after
        // its refusal.
        owned->StayOpenOnPorts = {4001};
        DeviceLink link(boxes, boxes, boxes, std::move(owned));
        boxes.Link = &link;
        ListPoints points({{1, "198.18.0.2", 4001, true}, {2, "198.18.0.6", 4002, true}});
        ListTickets tickets({{11, 1, 1.0}, {21, 2, 1.0}});

        link.HoldBoxes(held);
        EXPECT_TRUE(link.PushTickets(true, points, tickets));
        if (held) {
            log.Add("push returned");
            link.ShowOwedBoxes();
        }
        // A second call shows nothing, so the expected log has each box exactly once.
        link.ShowOwedBoxes(); // nothing is shown twice

        const std::string refused = "box Error: " + std::string(UserWriteRefusedText);
        const std::string closing = "message " + ConnectionError;
        // Without holding, the four boxes follow the last close. With holding, they follow "push
        // returned". In both runs they come as refusal then closing message, point by point.
        std::vector<std::string> expected = {"open 4001",
                                             "frame 11 to 198.18.0.2:4001",
                                             "pause",
                                             "pause",
                                             "close 4001",
                                             "open (already open on 4001)",
                                             "frame 21 to 198.18.0.6:4002",
                                             "pause",
                                             "pause",
                                             "close 4001"};
        if (held) {
            expected.push_back("push returned");
        }
        for (const std::string& box : {refused, closing, refused, closing}) {
            expected.push_back(box);
        }
        EXPECT_EQ(log.Events(), expected);
    }
}

TEST_F(Push, FailedSendEndsThePushAndClosesTheEndpoint)
{
    // The first point's empty host cannot be resolved, so the very first send fails.
    ListPoints points({{1, "", 4001, true}, {2, "198.18.0.6", 4002, true}});
    ListTickets tickets({{11, 1, 1.0}, {12, 1, 1.0}, {21, 2, 1.0}});
    // This makes the first send throw a DeviceError.
    endpoint->UnresolvableHosts = {""};

    EXPECT_THROW(link->PushTickets(true, points, tickets), DeviceError);

    // No frame and no pause are logged: the throw ends the push, but the endpoint is still closed
    // on the way out, and no message is shown.
    EXPECT_THAT(Events(), ElementsAre("open 4001", "close 4001"));
    EXPECT_FALSE(endpoint->IsOpen());
    EXPECT_THAT(messages.Texts, IsEmpty());

    // The next push binds its own point's port, not the failed one's.
    ListPoints next({{2, "198.18.0.6", 4002, true}});
    // The same ticket list is used again: ticket 21 belongs to point 2 and goes out bound to 4002.
    EXPECT_TRUE(link->PushTickets(true, next, tickets));
    ASSERT_EQ(endpoint->Frames.size(), 1u);
    EXPECT_EQ(endpoint->Frames[0].LocalPort, 4002);
}

TEST_F(Push, TicketsMatchPointsByTheLow32BitsOfTheirIds)
{
    // The point id is 2^32 + 7 and its port is 2^32 + 4001. The ticket names point 7 and has id 5
    // * 2^32 + 11.
    const std::int64_t bigId = (std::int64_t{1} << 32) + 7;
    ListPoints points({{bigId, "198.18.0.2", (std::int64_t{1} << 32) + 4001, true}});
    ListTickets tickets({{(std::int64_t{5} << 32) + 11, 7, 1.0}});

    EXPECT_TRUE(link->PushTickets(true, points, tickets));

    // Only the low 32 bits are compared and sent: 7 matches the point, the port opens as 4001 and
    // the frame carries ticket 11.
    EXPECT_THAT(Events(),
                ElementsAre("open 4001", "frame 11 to 198.18.0.2:4001", "pause 2000", "pause 2000", "close 4001"));
}

TEST_F(Push, DestructionClosesAnEndpointLeftOpen)
{
    ListPoints points({{1, "198.18.0.2", 4001, true}});
    ListTickets tickets({});
    // The close at the end of the push leaves the endpoint open. Clearing the set afterwards lets
    // the close during destruction succeed.
    endpoint->StayOpenOnPorts = {4001};
    ASSERT_TRUE(link->PushTickets(true, points, tickets));
    endpoint->StayOpenOnPorts.clear();
    ASSERT_TRUE(endpoint->IsOpen());

    // Destroying the link closes the endpoint it still holds. After this the raw endpoint pointer
    // is not used, only the log.
    link.reset();

    EXPECT_EQ(log.Events().back(), "close 4001");
}

} // namespace
} // namespace selvo::device
