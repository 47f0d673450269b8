// The delivery report of a push: what each all-access point made of the card, as the push and the
// listener saw it, and the line the porter reads.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DeliveryReport.h"
#include "DeviceError.h"
#include "DeviceLink.h"
#include "DeviceTestSupport.h"
#include "DeviceTexts.h"

namespace selvo::device {
namespace {

using test::ListPoints;
using test::ListTickets;
using test::PointRow;
using test::RecordingMessages;
using test::RecordingReplyBox;
using test::RecordingSleeper;
using test::TicketRow;
using ::testing::ElementsAre;

using State = DeliveryState;

const DeviceFrame SomeFrame = BuildDeviceFrame('S', 'E', UserWritePayload(5, 6, true));

// The frame sent, echoed with the status given, as the simulated access point answers.
std::vector<std::uint8_t> Reply(char s0, char s1, const DeviceFrame& sent = SomeFrame)
{
    DeviceFrame frame = sent;
    frame[StatusOffset] = static_cast<std::uint8_t>(s0);
    frame[StatusOffset + 1] = static_cast<std::uint8_t>(s1);
    StoreCrc(frame);
    return {frame.begin(), frame.end()};
}

std::uint32_t Ipv4(const std::string& dotted)
{
    in_addr address{};
    if (::inet_pton(AF_INET, dotted.c_str(), &address) != 1) {
        return 0;
    }
    return ntohl(address.s_addr);
}

// The address of a controller that is not the door, sending on the door's port.
const DatagramSource Elsewhere{Ipv4("198.18.0.99"), 4001};

// The frame with one byte changed and its checksum made right again.
DeviceFrame Changed(DeviceFrame frame, std::size_t offset)
{
    frame[offset] ^= 0x01;
    StoreCrc(frame);
    return frame;
}

// Datagrams of a door's answer to the frame sent, by the simulated access point's mode names, with
// some of a door that is not what it should be: "elsewhere", an "OK" from another address; "late", an
// "OK" to the frame sent before this one; "other-port", an "OK" from another port of the door's host;
// "other-card" and "other-enable", an "OK" that echoes another card code or the other enable byte;
// "early", an "OK" stamped as arriving before the frame was sent; "queued", an "OK" read only once
// the next frame is out (or the endpoint closes), stamped as arriving before that.
std::vector<std::vector<std::uint8_t>> Answer(const std::string& mode, const DeviceFrame& sent = SomeFrame,
                                              const DeviceFrame& before = SomeFrame)
{
    if (mode == "ok" || mode == "elsewhere" || mode == "other-port" || mode == "early") {
        return {Reply('O', 'K', sent)};
    }
    if (mode == "other-card") {
        return {Reply('O', 'K', Changed(sent, PayloadOffset + 7))};
    }
    if (mode == "other-enable") {
        return {Reply('O', 'K', Changed(sent, PayloadOffset + UserWriteEnableOffset))};
    }
    if (mode == "late") {
        return {Reply('O', 'K', before)};
    }
    if (mode == "no") {
        return {Reply('N', 'O', sent)};
    }
    if (mode == "unclear") {
        return {Reply('o', 'k', sent)};
    }
    if (mode == "twice") {
        return {Reply('O', 'K', sent), Reply('N', 'O', sent)};
    }
    if (mode == "bad-crc") {
        auto damaged = Reply('O', 'K', sent);
        damaged[ChecksumOffset] ^= 0x01;
        return {damaged};
    }
    return {}; // silent
}

// An endpoint without sockets whose doors answer each frame at once, in the sending thread (so the
// listener runs in order with the push), one mode per frame for each port, or greet an opening.
class AnsweringEndpoint final : public UdpEndpoint
{
public:
    void SetDefaultPort(std::int32_t port) override { m_port = port; }
    void SetOnUDPRead(DatagramHandler handler) override { m_handler = std::move(handler); }
    void SetBroadcastEnabled(bool) override {}
    void Open() override
    {
        m_failure = OpenFailure::None;
        if (FailOpenOnPorts.contains(m_port)) {
            m_failure = OpenFailure::Other;
            return;
        }
        if (auto busy = BusyPorts.find(m_port); busy != BusyPorts.end() && busy->second.Openings != 0) {
            --busy->second.Openings;
            m_failure = busy->second.Failure;
            return;
        }
        m_open = true;
        m_openPort = m_port;
        // The greeting comes from the address of the point served before, on this port.
        for (const auto& datagram : Answer(GreetOnOpen[m_openPort], m_lastSent, m_lastSent)) {
            m_handler(datagram, m_lastFrom);
        }
    }
    bool IsOpen() const override { return m_open; }
    OpenFailure LastOpenFailure() const override { return m_failure; }
    void Send(const std::string& host, std::int32_t port, std::span<const std::uint8_t> bytes) override
    {
        if (host.empty()) {
            throw DeviceError("Cannot resolve host: empty host name");
        }
        std::vector<std::string>& modes = Modes[m_openPort];
        const std::string mode = modes.empty() ? "silent" : modes.front();
        if (!modes.empty()) {
            modes.erase(modes.begin());
        }
        DeviceFrame sent{};
        std::copy(bytes.begin(), bytes.end(), sent.begin());
        DeliverQueued();
        DatagramSource from =
            mode == "elsewhere" ? Elsewhere : DatagramSource{Ipv4(host), static_cast<std::uint16_t>(port)};
        if (mode == "other-port") {
            from.Port = static_cast<std::uint16_t>(port + 1);
        }
        if (mode == "early") {
            from.Arrived = std::chrono::system_clock::now() - std::chrono::seconds(1);
        }
        if (mode == "queued") {
            from.Arrived = std::chrono::system_clock::now();
            m_queued.emplace_back(Reply('O', 'K', sent), from);
        }
        if (mode == "elsewhere-then-no") {
            // Another controller's "OK" first, then the door's own refusal.
            m_handler(Reply('O', 'K', sent), Elsewhere);
            m_handler(Reply('N', 'O', sent), DatagramSource{Ipv4(host), static_cast<std::uint16_t>(port)});
        }
        for (const auto& datagram : Answer(mode, sent, m_lastSent)) {
            m_handler(datagram, from);
        }
        m_lastSent = sent;
        m_lastFrom = DatagramSource{Ipv4(host), static_cast<std::uint16_t>(port)};
    }
    void Close() override
    {
        DeliverQueued();
        m_open = false;
    }

    std::map<std::int32_t, std::vector<std::string>> Modes;
    std::map<std::int32_t, std::string> GreetOnOpen;
    std::set<std::int32_t> FailOpenOnPorts;
    // Ports another socket holds for this many openings (-1: for good), and how the opening fails.
    struct Busy
    {
        int Openings = -1;
        OpenFailure Failure = OpenFailure::LocalPortInUse;
    };
    std::map<std::int32_t, Busy> BusyPorts;

private:
    void DeliverQueued()
    {
        for (const auto& [datagram, from] : m_queued) {
            m_handler(datagram, from);
        }
        m_queued.clear();
    }

    std::vector<std::pair<std::vector<std::uint8_t>, DatagramSource>> m_queued;
    OpenFailure m_failure = OpenFailure::None;
    DatagramHandler m_handler;
    DeviceFrame m_lastSent = SomeFrame;
    DatagramSource m_lastFrom;
    std::int32_t m_port = 0;
    std::int32_t m_openPort = 0;
    bool m_open = false;
};

class RecordingWatcher final : public DeliveryWatcher
{
public:
    void PushBegins() override { Events.push_back("begins"); }
    void PushEnded(const DeliveryReport& report) override
    {
        Events.push_back("ended");
        Reports.push_back(report);
    }
    std::vector<std::string> Events;
    std::vector<DeliveryReport> Reports;
};

struct DoorCase
{
    const char* Name;
    // Per point (ports 4001, 4002, ...): the answer to each of its frames.
    std::vector<std::vector<std::string>> Answers;
    std::vector<TicketRow> Tickets;
    std::vector<State> Expected;
    std::string Outcome = "true"; // what PushTickets gives: "true", "false" or "throws"
    std::set<std::int32_t> FailOpenOnPorts = {};
    std::map<std::int32_t, std::string> GreetOnOpen = {};
    std::vector<std::string> PointHosts = {};
};

// The link on an answering endpoint, its report watched.
class Delivery : public ::testing::Test
{
protected:
    Delivery()
    {
        auto owned = std::make_unique<AnsweringEndpoint>();
        endpoint = owned.get();
        link = std::make_unique<DeviceLink>(messages, box, sleeper, std::move(owned));
        link->SetDeliveryWatcher(&watcher);
    }

    RecordingMessages messages;
    RecordingReplyBox box;
    RecordingSleeper sleeper;
    RecordingWatcher watcher;
    AnsweringEndpoint* endpoint = nullptr;
    std::unique_ptr<DeviceLink> link;
};

class DeliveryTable : public Delivery, public ::testing::WithParamInterface<DoorCase>
{
};

TEST_P(DeliveryTable, EachPointGetsTheStateItsFramesAndRepliesGive)
{
    const DoorCase& c = GetParam();

    std::vector<PointRow> rows;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.Answers.size(); ++i) {
        const auto port = static_cast<std::int32_t>(4001 + i);
        const std::string host = i < c.PointHosts.size() ? c.PointHosts[i] : "198.18.0." + std::to_string(2 + 4 * i);
        rows.push_back({static_cast<std::int64_t>(i + 1), host, port, true});
        names.push_back("Vrata " + std::to_string(i + 1));
        endpoint->Modes[port] = c.Answers[i];
    }
    // A point without all-access among them is no part of the report.
    rows.insert(rows.begin() + 1, PointRow{9, "198.18.0.30", 4009, false});
    names.insert(names.begin() + 1, "Magacin");
    endpoint->FailOpenOnPorts = c.FailOpenOnPorts;
    endpoint->GreetOnOpen = c.GreetOnOpen;
    ListPoints points(rows);
    points.Names = names;
    ListTickets tickets(c.Tickets);

    if (c.Outcome == "throws") {
        EXPECT_THROW(link->PushTickets(true, points, tickets), DeviceError);
    } else {
        EXPECT_EQ(link->PushTickets(true, points, tickets), c.Outcome == "true");
    }

    std::vector<State> states;
    for (const PointDelivery& point : link->LastDelivery()) {
        states.push_back(point.State);
    }
    EXPECT_EQ(states, c.Expected);
    ASSERT_EQ(link->LastDelivery().size(), c.Answers.size());
    for (std::size_t i = 0; i < c.Answers.size(); ++i) {
        EXPECT_EQ(link->LastDelivery()[i].Name, "Vrata " + std::to_string(i + 1))
            << "in the push's order, all-access only";
        EXPECT_EQ(link->LastDelivery()[i].PointId, static_cast<std::int64_t>(i + 1));
    }
    EXPECT_THAT(watcher.Events, ElementsAre("begins", "ended"));
    ASSERT_EQ(watcher.Reports.size(), 1u);
    EXPECT_EQ(watcher.Reports[0], link->LastDelivery());
}

const std::vector<TicketRow> OneEach = {{11, 1, 1.0}, {21, 2, 2.0}, {31, 3, 3.0}};

INSTANTIATE_TEST_SUITE_P(
    Doors, DeliveryTable,
    ::testing::Values(
        DoorCase{"Ok", {{"ok"}}, {{11, 1, 1.0}}, {State::Confirmed}},
        DoorCase{"No", {{"no"}}, {{11, 1, 1.0}}, {State::Refused}},
        DoorCase{"Unclear", {{"unclear"}}, {{11, 1, 1.0}}, {State::Unclear}},
        DoorCase{"Silent", {{"silent"}}, {{11, 1, 1.0}}, {State::NoReply}},
        DoorCase{"DamagedReplyCountsAsNone", {{"bad-crc"}}, {{11, 1, 1.0}}, {State::NoReply}},
        // Only the first of two replies to one frame is evaluated.
        DoorCase{"TwiceOkThenNo", {{"twice"}}, {{11, 1, 1.0}}, {State::Confirmed}},
        DoorCase{"OneOfTwoFramesUnanswered", {{"ok", "silent"}}, {{11, 1, 1.0}, {12, 1, 1.0}}, {State::NoReply}},
        DoorCase{"RefusalOutweighsTheRest",
                 {{"unclear", "no", "silent"}},
                 {{11, 1, 1.0}, {12, 1, 1.0}, {13, 1, 1.0}},
                 {State::Refused}},
        DoorCase{"UnclearOutweighsSilence", {{"silent", "unclear"}}, {{11, 1, 1.0}, {12, 1, 1.0}}, {State::Unclear}},
        // Only the door itself confirms its frame: not another address, not its answer to an earlier frame.
        DoorCase{"AnOkFromAnotherAddressConfirmsNothing", {{"elsewhere"}}, {{11, 1, 1.0}}, {State::NoReply}},
        DoorCase{
            "ALateOkToTheFrameBeforeConfirmsNothing", {{"ok", "late"}}, {{11, 1, 1.0}, {12, 1, 1.0}}, {State::NoReply}},
        // Only the door's own echo: from the port the frame went to, with the frame's card code and
        // enable byte, arrived after the frame was sent and before the next one to the door.
        DoorCase{"AnOkFromAnotherPortOfTheDoorConfirmsNothing", {{"other-port"}}, {{11, 1, 1.0}}, {State::NoReply}},
        DoorCase{"AnEchoOfAnotherCardCodeConfirmsNothing", {{"other-card"}}, {{11, 1, 1.0}}, {State::NoReply}},
        DoorCase{"AnEchoOfTheOtherEnableByteConfirmsNothing", {{"other-enable"}}, {{11, 1, 1.0}}, {State::NoReply}},
        DoorCase{"AnOkThatArrivedBeforeItsFrameWasSentConfirmsNothing", {{"early"}}, {{11, 1, 1.0}}, {State::NoReply}},
        DoorCase{"AnOkReadAfterTheNextFrameWasSentCountsForItsOwnFrame",
                 {{"queued", "ok"}},
                 {{11, 1, 1.0}, {12, 1, 1.0}},
                 {State::Confirmed}},
        DoorCase{"TheDoorsOwnAnswerCountsAfterAnotherControllers",
                 {{"elsewhere-then-no"}},
                 {{11, 1, 1.0}},
                 {State::Refused}},
        DoorCase{"NoTicketForTheSecondDoor", {{"ok"}, {"ok"}}, {{11, 1, 1.0}}, {State::Confirmed, State::NoTicket}},
        DoorCase{"PortTakenAtTheSecondOfThree",
                 {{"ok"}, {"ok"}, {"ok"}},
                 OneEach,
                 {State::Confirmed, State::Unreachable, State::NotSent},
                 "false",
                 {4002}},
        DoorCase{"SendErrorAtTheSecondOfThree",
                 {{"ok"}, {"ok"}, {"ok"}},
                 OneEach,
                 {State::Confirmed, State::Unreachable, State::NotSent},
                 "throws",
                 {},
                 {},
                 {"198.18.0.2", ""}},
        // A reply that reaches the second door's endpoint before its first frame counts, by the listener's
        // rule, for the first door's frame, whose endpoint had closed: it answers neither door.
        DoorCase{"ReplyAfterItsEndpointClosedAnswersNothing",
                 {{"silent"}, {"silent"}},
                 {{11, 1, 1.0}, {21, 2, 2.0}},
                 {State::NoReply, State::NoReply},
                 "true",
                 {},
                 {{4002, "ok"}}}),
    [](const ::testing::TestParamInfo<DoorCase>& param) { return std::string(param.param.Name); });

// The listener's boxes keep their rule: the first intact datagram while a reply is awaited counts,
// whoever sent it, even where the report waits for the door's own answer.
TEST_F(Delivery, TheBoxesStillTakeTheFirstIntactDatagramFromAnyone)
{
    endpoint->Modes = {{4001, {"elsewhere-then-no"}}, {4002, {"ok", "late"}}};
    ListPoints points({{1, "198.18.0.2", 4001, true}, {2, "198.18.0.6", 4002, true}});
    ListTickets tickets({{11, 1, 1.0}, {21, 2, 2.0}, {22, 2, 2.0}});

    EXPECT_TRUE(link->PushTickets(true, points, tickets));

    EXPECT_TRUE(box.Texts().empty()) << "the foreign OK took the refusal's turn, the late OK the second frame's";
    ASSERT_EQ(link->LastDelivery().size(), 2u);
    EXPECT_EQ(link->LastDelivery()[0].State, State::Refused);
    EXPECT_EQ(link->LastDelivery()[1].State, State::NoReply);
    EXPECT_EQ(link->ReplyState.load(), ReplyEvaluated);
}

// The desk's own port taken (another copy of the program pushing on it) or not permitted: the line
// says so rather than blaming the door; a taken port is tried again for 3 s, a forbidden one is not.
TEST_F(Delivery, ALocalPortThatCannotBeBoundGivesItsOwnReason)
{
    struct BusyCase
    {
        const char* Name;
        AnsweringEndpoint::Busy Busy;
        bool Reached;
        State Second;
        std::size_t Retries;
    };
    const std::vector<BusyCase> cases = {
        {"taken throughout", {-1, OpenFailure::LocalPortInUse}, false, State::LocalPortBusy, 30},
        {"freed within the wait", {5, OpenFailure::LocalPortInUse}, true, State::Confirmed, 5},
        {"not permitted", {-1, OpenFailure::LocalPortForbidden}, false, State::LocalPortBusy, 0},
    };
    for (const BusyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        RecordingMessages localMessages;
        RecordingSleeper localSleeper;
        auto owned = std::make_unique<AnsweringEndpoint>();
        owned->Modes = {{4001, {"ok"}}, {4002, {"ok"}}, {4003, {"ok"}}};
        owned->BusyPorts = {{4002, c.Busy}};
        DeviceLink busyLink(localMessages, box, localSleeper, std::move(owned));
        ListPoints points(
            {{1, "198.18.0.2", 4001, true}, {2, "198.18.0.6", 4002, true}, {3, "198.18.0.10", 4003, true}});
        points.Names = {"Ulaz", "Izlaz", "Kapija"};
        ListTickets tickets(OneEach);

        EXPECT_EQ(busyLink.PushTickets(true, points, tickets), c.Reached);

        ASSERT_EQ(busyLink.LastDelivery().size(), 3u);
        EXPECT_EQ(busyLink.LastDelivery()[1].State, c.Second);
        const auto retries =
            std::count(localSleeper.Pauses.begin(), localSleeper.Pauses.end(), DeviceLink::LocalPortRetry);
        EXPECT_EQ(static_cast<std::size_t>(retries), c.Retries);
        if (!c.Reached) {
            EXPECT_EQ(localMessages.Texts, std::vector<std::string>{std::string(ConnectionErrorText)})
                << "the described box stays";
            EXPECT_EQ(DeliveryReportText(busyLink.LastDelivery(), "REZ-01"),
                      "Ure\xf0"
                      "aji (REZ-01): Ulaz: potvr\xf0"
                      "eno; Izlaz: lokalni port 4002 je zauzet; Kapija: nije poslato");
        }
    }
}

// The listener's boxes and the push's result and frames are those of a push without the report.
TEST_F(Delivery, ReportChangesNeitherBoxesNorResult)
{
    endpoint->Modes = {{4001, {"no", "unclear", "twice"}}};
    ListPoints points({{1, "198.18.0.2", 4001, true}});
    ListTickets tickets({{11, 1, 1.0}, {12, 1, 1.0}, {13, 1, 1.0}});

    EXPECT_TRUE(link->PushTickets(true, points, tickets));

    EXPECT_EQ(box.Texts(),
              std::vector<std::string>({std::string(UserWriteRefusedText), std::string(UnclearReplyText)}));
    EXPECT_TRUE(messages.Texts.empty());
    EXPECT_EQ(sleeper.Pauses.size(), 4u);
    EXPECT_EQ(link->ReplyState.load(), ReplyEvaluated);
}

// A lending and a return send the card's same tickets. The door's "OK" to the lending, late enough to
// come while the return awaits the door, confirms nothing: the withdrawal is still owed. The door's own
// answer to the return confirms it.
TEST_F(Delivery, ALateOkToTheLendingDoesNotConfirmTheReturn)
{
    endpoint->Modes = {{4001, {"silent", "late", "ok"}}};
    ListPoints points({{1, "198.18.0.2", 4001, true}});
    ListTickets tickets({{11, 1, 1234567.0}});

    EXPECT_TRUE(link->PushTickets(true, points, tickets));
    EXPECT_EQ(link->LastDelivery()[0].State, State::NoReply);

    EXPECT_TRUE(link->PushTickets(false, points, tickets));
    EXPECT_EQ(link->LastDelivery()[0].State, State::NoReply);
    EXPECT_EQ(link->ReplyState.load(), ReplyEvaluated) << "the late OK still took the box's turn";

    EXPECT_TRUE(link->PushTickets(false, points, tickets));
    EXPECT_EQ(link->LastDelivery()[0].State, State::Confirmed);
}

// Replies evaluated before a push (a listener called with nothing sent, or a stray frame) are not in it.
TEST_F(Delivery, ReplyFromBeforeThePushIsNotInIt)
{
    endpoint->Modes = {{4001, {"silent"}}};
    link->ReplyState = ReplyAwaited;
    link->IdUDPServer1UDPRead(Reply('O', 'K'), {Ipv4("198.18.0.2"), 4001});
    ListPoints points({{1, "198.18.0.2", 4001, true}});
    ListTickets tickets({{11, 1, 1.0}});

    EXPECT_TRUE(link->PushTickets(true, points, tickets));
    ASSERT_EQ(link->LastDelivery().size(), 1u);
    EXPECT_EQ(link->LastDelivery()[0].State, State::NoReply);

    // The next push's silent door is not confirmed by this push's late reply either.
    link->IdUDPServer1UDPRead(Reply('O', 'K'), {Ipv4("198.18.0.2"), 4001});
    ListPoints again({{1, "198.18.0.2", 4001, true}});
    EXPECT_TRUE(link->PushTickets(true, again, tickets));
    EXPECT_EQ(link->LastDelivery()[0].State, State::NoReply);
}

// A pause that ends the push with an error, as one can when the program is being torn down.
class FailingSleeper final : public Sleeper
{
public:
    void Sleep(std::chrono::milliseconds) override { throw std::runtime_error("push cut off"); }
};

// A door that confirmed its first frame and never got its second is not confirmed; the door after
// it was never reached.
TEST(DeliveryCutOff, ADoorWhoseFramesWereNotAllSentIsNotConfirmed)
{
    RecordingMessages messages;
    RecordingReplyBox box;
    FailingSleeper sleeper;
    auto owned = std::make_unique<AnsweringEndpoint>();
    owned->Modes = {{4001, {"ok", "ok"}}, {4002, {"ok"}}};
    DeviceLink link(messages, box, sleeper, std::move(owned));
    ListPoints points({{1, "198.18.0.2", 4001, true}, {2, "198.18.0.6", 4002, true}});
    ListTickets tickets({{11, 1, 1.0}, {12, 1, 1.0}, {21, 2, 2.0}});

    EXPECT_THROW(link.PushTickets(true, points, tickets), std::runtime_error);

    ASSERT_EQ(link.LastDelivery().size(), 2u);
    EXPECT_EQ(link.LastDelivery()[0].State, State::NotSent);
    EXPECT_EQ(link.LastDelivery()[1].State, State::NotSent);
}

TEST_F(Delivery, WithoutAllAccessPointsTheReportIsEmpty)
{
    ListPoints points({{1, "198.18.0.2", 4001, false}});
    ListTickets tickets({{11, 1, 1.0}});

    EXPECT_TRUE(link->PushTickets(true, points, tickets));

    EXPECT_TRUE(link->LastDelivery().empty());
    EXPECT_THAT(watcher.Events, ElementsAre("begins", "ended"));
}

// The line as the porter reads it, Windows-1250 bytes (0xF0 d with stroke, 0x9E z with caron).
TEST(DeliveryText, NamesEveryPointWithItsStateInOrder)
{
    const DeliveryReport report = {{"Ulaz", State::Confirmed},
                                   {"Gara\x9e"
                                    "a",
                                    State::Refused},
                                   {"Kapija", State::Unclear},
                                   {"Magacin", State::NoReply},
                                   {"Sever", State::NoTicket},
                                   {"Jug", State::Unreachable},
                                   {"Upravna zgrada", State::NotSent}};
    EXPECT_EQ(DeliveryReportText(report), "Ure\xf0"
                                          "aji: Ulaz: potvr\xf0"
                                          "eno; Gara\x9e"
                                          "a: odbijeno; Kapija: nejasan odgovor; Magacin: bez odgovora; Sever: "
                                          "nema tiketa; Jug: nije dostupan; Upravna zgrada: nije poslato");
    EXPECT_EQ(DeliveryReportText({}), "Ure\xf0"
                                      "aji: ");
}

// The two states of a door the desk could not serve, as they fit the line: no "; " of their own.
TEST(DeliveryText, ATicketGoneAndABusyLocalPortReadAsTheirOwnEntries)
{
    EXPECT_EQ(DeliveryReportText({{"Ulaz", State::TicketGone, 1}, {"Izlaz", State::LocalPortBusy, 2, 4370}}),
              "Ure\xf0"
              "aji: Ulaz: nema tiketa, proverite karticu u instalaciji; Izlaz: lokalni port 4370 je zauzet");
    EXPECT_EQ(DeliveryEntryText({"Izlaz", State::LocalPortBusy, 2}), "Izlaz: lokalni port je zauzet");
}

TEST(DeliveryText, TheLeadNamesTheCard)
{
    EXPECT_EQ(DeliveryReportLead("REZ-01"), "Ure\xf0"
                                            "aji (REZ-01): ");
    EXPECT_EQ(DeliveryReportLead(""), "Ure\xf0"
                                      "aji (): ");
    EXPECT_EQ(DeliveryReportText({{"Ulaz", State::Confirmed}, {"Jug", State::NoReply}}, "G-01"),
              "Ure\xf0"
              "aji (G-01): Ulaz: potvr\xf0"
              "eno; Jug: bez odgovora");
}

// The line as entries reads as the text does, and only the points that need more are marked.
TEST(DeliveryText, EntriesReadAsTheTextAndMarkEachPointThatNeedsMore)
{
    const DeliveryReport report = {{"Ulaz", State::Confirmed}, {"Jug", State::NoReply}, {"Sever", State::NoTicket}};
    const std::vector<DeliveryEntry> entries = DeliveryReportEntries(report, "G-01");
    std::string joined;
    for (const DeliveryEntry& entry : entries) {
        joined += entry.Text;
    }
    EXPECT_EQ(joined, DeliveryReportText(report, "G-01"));
    EXPECT_THAT(entries, ElementsAre(DeliveryEntry{DeliveryReportLead("G-01"), false},
                                     DeliveryEntry{"Ulaz: potvr\xf0"
                                                   "eno",
                                                   false},
                                     DeliveryEntry{"; ", false}, DeliveryEntry{"Jug: bez odgovora", true},
                                     DeliveryEntry{"; ", false}, DeliveryEntry{"Sever: nema tiketa", false}));
    EXPECT_THAT(DeliveryReportEntries({}, "G-01"), ElementsAre(DeliveryEntry{DeliveryReportLead("G-01"), false}));
}

} // namespace
} // namespace selvo::device
