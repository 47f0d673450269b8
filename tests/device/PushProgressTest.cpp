// The push as the porter follows it: the pauses counted before the first frame, each pause's end, the
// door being served and each door's answer as soon as its receiving thread has ended; and the push
// itself, which does exactly the same with or without anyone following it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DeliveryReport.h"
#include "DeviceError.h"
#include "DeviceLink.h"
#include "DeviceTestSupport.h"
#include "DoorHosts.h"
#include "PushProgress.h"

namespace selvo::device {
namespace {

using namespace std::chrono_literals;
using test::EventLog;
using test::ListPoints;
using test::ListTickets;
using test::PointRow;
using test::RecordingEndpoint;
using test::RecordingMessages;
using test::RecordingReplyBox;
using test::TicketRow;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The door's "OK" to the frame it got, as the simulated access point answers.
std::vector<std::uint8_t> OkReply(DeviceFrame frame)
{
    frame[StatusOffset] = 'O';
    frame[StatusOffset + 1] = 'K';
    StoreCrc(frame);
    return {frame.begin(), frame.end()};
}

DatagramSource SourceOf(const RecordingEndpoint::Sent& sent)
{
    in_addr address{};
    ::inet_pton(AF_INET, sent.Host.c_str(), &address);
    return {ntohl(address.s_addr), static_cast<std::uint16_t>(sent.Port)};
}

// The pauses of the push, during which the door the last frame went to answers it "OK" (on the UI
// thread, so the log is in order), unless its port is one of the silent ones.
class AnsweringSleeper final : public Sleeper
{
public:
    AnsweringSleeper(EventLog& log, const RecordingEndpoint& endpoint) : m_log(log), m_endpoint(endpoint) {}

    void Sleep(std::chrono::milliseconds duration) override
    {
        m_log.Add("pause " + std::to_string(duration.count()));
        const auto& frames = m_endpoint.Frames;
        if (frames.size() > m_answered) {
            m_answered = frames.size();
            if (!SilentPorts.contains(frames.back().LocalPort) && m_endpoint.Handler) {
                m_endpoint.Handler(OkReply(frames.back().Frame), SourceOf(frames.back()));
            }
        }
    }

    std::set<std::int32_t> SilentPorts;

private:
    EventLog& m_log;
    const RecordingEndpoint& m_endpoint;
    std::size_t m_answered = 0;
};

std::string StateName(DeliveryState state)
{
    switch (state) {
    case DeliveryState::Confirmed:
        return "confirmed";
    case DeliveryState::Refused:
        return "refused";
    case DeliveryState::Unclear:
        return "unclear";
    case DeliveryState::NoReply:
        return "no-reply";
    case DeliveryState::NoTicket:
        return "no-ticket";
    case DeliveryState::Unreachable:
        return "unreachable";
    case DeliveryState::NotSent:
        return "not-sent";
    case DeliveryState::TicketGone:
        return "ticket-gone";
    case DeliveryState::LocalPortBusy:
        return "port-busy";
    }
    return "?";
}

// Writes every step into the log: "progress <done>/<all> <name>:<where>...", the word being "W" for a
// door still to come, "S" for the one being served, else its answer's name.
class ProgressLog final : public PushProgressWatcher, public DeliveryWatcher
{
public:
    explicit ProgressLog(EventLog& log) : m_log(log) {}

    void PushProgressed(const PushProgress& progress) override
    {
        std::string line = "progress " + std::to_string(progress.PausesDone) + "/" + std::to_string(progress.Pauses);
        for (const ProgressPoint& point : progress.Points) {
            line += " " + point.Name + ":";
            line += point.Step == PointStep::Waiting   ? std::string("W")
                    : point.Step == PointStep::Serving ? std::string("S")
                                                       : StateName(point.State);
        }
        m_log.Add(line);
        Last = progress;
    }
    void PushProgressEnded() override { m_log.Add("progress ended"); }
    void PushBegins() override { m_log.Add("report begins"); }
    void PushEnded(const DeliveryReport&) override { m_log.Add("report ended"); }

    PushProgress Last;

private:
    EventLog& m_log;
};

// Three all-access doors (Ulaz with two tickets, Garaza without one, Kapija silent on 4004) and a
// door without all-access that holds a ticket of the card.
struct Installation
{
    ListPoints Points{{{1, "198.18.0.2", 4001, true},
                       {9, "198.18.0.30", 4009, false},
                       {3, "198.18.0.10", 4003, true},
                       {4, "198.18.0.14", 4004, true}}};
    ListTickets Tickets{{{11, 1, 1234567.0}, {12, 1, 1234567.0}, {91, 9, 1234567.0}, {41, 4, 1234567.0}}};

    Installation() { Points.Names = {"Ulaz", "Magacin", "Garaza", "Kapija"}; }
};

// The link on a recording endpoint, its pauses answering, followed (or not) by a progress log.
class Progress : public ::testing::Test
{
protected:
    Progress()
    {
        auto owned = std::make_unique<RecordingEndpoint>(log);
        endpoint = owned.get();
        sleeper = std::make_unique<AnsweringSleeper>(log, *endpoint);
        sleeper->SilentPorts = {4004};
        link = std::make_unique<DeviceLink>(messages, box, *sleeper, std::move(owned));
        link->SetDeliveryWatcher(&watcher);
        link->SetProgressWatcher(&watcher);
    }

    std::vector<std::string> Events() const { return log.Events(); }

    EventLog log;
    RecordingMessages messages;
    RecordingReplyBox box;
    RecordingEndpoint* endpoint = nullptr;
    std::unique_ptr<AnsweringSleeper> sleeper;
    ProgressLog watcher{log};
    std::unique_ptr<DeviceLink> link;
};

TEST_F(Progress, EveryPauseAdvancesItAndEachDoorShowsItsAnswerOnceItsEndpointHasClosed)
{
    Installation site;

    ASSERT_TRUE(link->PushTickets(false, site.Points, site.Tickets));

    // Two frames and a pause to Ulaz's endpoint, one pause to Garaza's, one frame and a pause to Kapija's.
    EXPECT_THAT(Events(), ElementsAre("report begins",                                                //
                                      "progress 0/6 Ulaz:W Garaza:W Kapija:W",                        //
                                      "progress 0/6 Ulaz:S Garaza:W Kapija:W",                        //
                                      "open 4001",                                                    //
                                      "frame 11 to 198.18.0.2:4001", "pause 2000",                    //
                                      "progress 1/6 Ulaz:S Garaza:W Kapija:W",                        //
                                      "frame 12 to 198.18.0.2:4001", "pause 2000",                    //
                                      "progress 2/6 Ulaz:S Garaza:W Kapija:W",                        //
                                      "pause 2000",                                                   //
                                      "progress 3/6 Ulaz:S Garaza:W Kapija:W",                        //
                                      "close 4001",                                                   //
                                      "progress 3/6 Ulaz:confirmed Garaza:W Kapija:W",                //
                                      "progress 3/6 Ulaz:confirmed Garaza:S Kapija:W",                //
                                      "open 4003", "pause 2000",                                      //
                                      "progress 4/6 Ulaz:confirmed Garaza:S Kapija:W",                //
                                      "close 4003",                                                   //
                                      "progress 4/6 Ulaz:confirmed Garaza:no-ticket Kapija:W",        //
                                      "progress 4/6 Ulaz:confirmed Garaza:no-ticket Kapija:S",        //
                                      "open 4004",                                                    //
                                      "frame 41 to 198.18.0.14:4004", "pause 2000",                   //
                                      "progress 5/6 Ulaz:confirmed Garaza:no-ticket Kapija:S",        //
                                      "pause 2000",                                                   //
                                      "progress 6/6 Ulaz:confirmed Garaza:no-ticket Kapija:S",        //
                                      "close 4004",                                                   //
                                      "progress 6/6 Ulaz:confirmed Garaza:no-ticket Kapija:no-reply", //
                                      "progress ended", "report ended"));
    // The answers shown as the push went are those of the finished report.
    ASSERT_EQ(watcher.Last.Points.size(), link->LastDelivery().size());
    for (std::size_t i = 0; i < link->LastDelivery().size(); ++i) {
        EXPECT_EQ(watcher.Last.Points[i].State, link->LastDelivery()[i].State) << i;
    }
}

// Without anyone following it, the push opens, sends, pauses and closes exactly as with, and leaves
// its lists where it leaves them.
TEST_F(Progress, ThePushIsTheSameWithoutAWatcher)
{
    Installation followed;
    ASSERT_TRUE(link->PushTickets(true, followed.Points, followed.Tickets));
    const std::vector<std::string> withProgress = Events();

    EventLog plainLog;
    auto owned = std::make_unique<RecordingEndpoint>(plainLog);
    AnsweringSleeper plainSleeper(plainLog, *owned);
    plainSleeper.SilentPorts = {4004};
    DeviceLink plain(messages, box, plainSleeper, std::move(owned));
    Installation alone;
    ASSERT_TRUE(plain.PushTickets(true, alone.Points, alone.Tickets));

    std::vector<std::string> device;
    std::copy_if(withProgress.begin(), withProgress.end(), std::back_inserter(device), [](const std::string& event) {
        return event.rfind("progress", 0) != 0 && event.rfind("report", 0) != 0;
    });
    EXPECT_THAT(plainLog.Events(), ElementsAreArray(device));
    EXPECT_EQ(followed.Tickets.Position, alone.Tickets.Position);
    EXPECT_EQ(followed.Points.Position, alone.Points.Position);
    EXPECT_EQ(link->LastDelivery(), plain.LastDelivery());
    EXPECT_EQ(link->ReplyState.load(), plain.ReplyState.load());
}

struct EndCase
{
    const char* Name;
    std::set<std::int32_t> FailOpenOnPorts;
    std::set<std::string> UnresolvableHosts;
    bool NoAllAccess = false;
    std::string Outcome; // "true", "false" or "throws"
    std::string LastProgress;
};

class ProgressEnd : public Progress, public ::testing::WithParamInterface<EndCase>
{
};

// However the push ends, the watcher hears of the end once, after its last step and before the report.
TEST_P(ProgressEnd, TheEndComesOnceAfterTheLastStep)
{
    const EndCase& c = GetParam();
    Installation site;
    endpoint->FailOpenOnPorts = c.FailOpenOnPorts;
    endpoint->UnresolvableHosts = c.UnresolvableHosts;
    if (c.NoAllAccess) {
        for (PointRow& row : site.Points.Rows) {
            row.AllAccess = false;
        }
    }

    if (c.Outcome == "throws") {
        EXPECT_THROW(link->PushTickets(true, site.Points, site.Tickets), DeviceError);
    } else {
        EXPECT_EQ(link->PushTickets(true, site.Points, site.Tickets), c.Outcome == "true");
    }

    const std::vector<std::string> events = Events();
    std::vector<std::string> told;
    std::copy_if(events.begin(), events.end(), std::back_inserter(told), [](const std::string& event) {
        return event.rfind("progress", 0) == 0 || event.rfind("report", 0) == 0;
    });
    ASSERT_GE(told.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(told.end() - 3, told.end()),
                ElementsAre(c.LastProgress, "progress ended", "report ended"));
    EXPECT_EQ(std::count(told.begin(), told.end(), "progress ended"), 1);
    const auto pauses = static_cast<std::size_t>(std::count(events.begin(), events.end(), "pause 2000"));
    EXPECT_EQ(watcher.Last.PausesDone, pauses);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ProgressEnd,
    ::testing::Values(
        EndCase{"GarazaUnreachable", {4003}, {}, false, "false", "progress 3/6 Ulaz:confirmed Garaza:S Kapija:W"},
        EndCase{"KapijaUnresolvable",
                {},
                {"198.18.0.14"},
                false,
                "throws",
                "progress 4/6 Ulaz:confirmed Garaza:no-ticket Kapija:S"},
        EndCase{"NoAllAccessPoint", {}, {}, true, "true", "progress 0/0"}),
    [](const ::testing::TestParamInfo<EndCase>& end) { return std::string(end.param.Name); });

// Over real UDP to simulated doors: a door counts as done only once its receiving thread has ended, and
// what the line showed for it is what the finished report says. ThreadSanitizer watches the threads.
class NetPushProgress : public ::testing::Test, public PushProgressWatcher
{
protected:
    void SetUp() override { SELVO_REQUIRE_DOOR_HOSTS(hosts, 3u); }

    void PushProgressed(const PushProgress& progress) override
    {
        const auto done = static_cast<std::size_t>(
            std::count_if(progress.Points.begin(), progress.Points.end(),
                          [](const ProgressPoint& point) { return point.Step == PointStep::Done; }));
        if (done > doneSeen) {
            doneSeen = done;
            receiverRunningWhenDone.push_back(link.IdUDPServer1().ReceiverRunning());
        }
        last = progress;
    }
    void PushProgressEnded() override { ++ends; }

    std::vector<test::DoorHost> hosts;
    RecordingMessages messages;
    RecordingReplyBox box;
    test::RecordingSleeper sleeper{nullptr, 10};
    DeviceLink link{messages, box, sleeper};
    std::size_t doneSeen = 0;
    std::vector<bool> receiverRunningWhenDone;
    PushProgress last;
    int ends = 0;
};

TEST_F(NetPushProgress, ADoorIsDoneOnlyOnceItsReceivingThreadHasEnded)
{
    const auto ports = test::FreeUdpPorts(3);
    test::SimulatedAccessPoint first(hosts[0], ports[0], "ok");
    test::SimulatedAccessPoint second(hosts[1], ports[1], "silent");
    test::SimulatedAccessPoint third(hosts[2], ports[2], "ok");
    ListPoints points({{1, hosts[0].DoorAddress, ports[0], true},
                       {2, hosts[1].DoorAddress, ports[1], true},
                       {3, hosts[2].DoorAddress, ports[2], true}});
    points.Names = {"Ulaz", "Garaza", "Kapija"};
    ListTickets tickets({{11, 1, 5.0}, {12, 1, 5.0}, {21, 2, 5.0}, {31, 3, 5.0}});
    link.SetProgressWatcher(this);

    ASSERT_TRUE(link.PushTickets(true, points, tickets));

    EXPECT_THAT(receiverRunningWhenDone, ElementsAre(false, false, false));
    EXPECT_EQ(last.Pauses, 7u);
    EXPECT_EQ(last.PausesDone, 7u);
    EXPECT_EQ(sleeper.Pauses.size(), 7u);
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(last.Points.size(), 3u);
    EXPECT_THAT(link.LastDelivery(), ElementsAre(PointDelivery{"Ulaz", DeliveryState::Confirmed, 1},
                                                 PointDelivery{"Garaza", DeliveryState::NoReply, 2},
                                                 PointDelivery{"Kapija", DeliveryState::Confirmed, 3}));
    for (std::size_t i = 0; i < last.Points.size(); ++i) {
        EXPECT_EQ(last.Points[i].Step, PointStep::Done);
        EXPECT_EQ(last.Points[i].State, link.LastDelivery()[i].State) << i;
    }
}

TEST(PushProgressText, CountsPausesAndTheWholeSecondsLeftAtTwoAPause)
{
    struct Case
    {
        std::size_t Done;
        std::size_t All;
        std::string Text;
    };
    for (const Case& c : std::vector<Case>{{0, 7, "0 / 7 (jo\x9a oko 14 s)"},
                                           {3, 7, "3 / 7 (jo\x9a oko 8 s)"},
                                           {7, 7, "7 / 7 (jo\x9a oko 0 s)"},
                                           {0, 1, "0 / 1 (jo\x9a oko 2 s)"},
                                           {12, 40, "12 / 40 (jo\x9a oko 56 s)"}}) {
        EXPECT_EQ(PushProgressText({c.All, c.Done, {}, {}}), c.Text) << c.Done << "/" << c.All;
    }
}

// The line as it goes: the lead and separators of the finished report, "čeka" and "šalje se" never
// asking for attention, and a door that is done as the finished report shows it.
TEST(PushProgressEntries, WaitingAndServingDoorsAreNeverRedAndDoneOnesAreAsInTheReport)
{
    PushProgress progress{5, 2, {}, {}};
    progress.Points = {{"Ulaz", PointStep::Done, DeliveryState::Confirmed},
                       {"Garaza", PointStep::Done, DeliveryState::NoReply},
                       {"Kapija", PointStep::Serving, DeliveryState::NotSent},
                       {"Rampa", PointStep::Waiting, DeliveryState::NotSent},
                       {"Dvoriste", PointStep::Done, DeliveryState::NoTicket}};
    EXPECT_THAT(PushProgressEntries(progress),
                ElementsAre(DeliveryEntry{"Ure\xf0"
                                          "aji: ",
                                          false},
                            DeliveryEntry{"Ulaz: potvr\xf0"
                                          "eno",
                                          false},
                            DeliveryEntry{"; ", false}, DeliveryEntry{"Garaza: bez odgovora", true},
                            DeliveryEntry{"; ", false},
                            DeliveryEntry{"Kapija: \x9a"
                                          "alje se",
                                          false},
                            DeliveryEntry{"; ", false},
                            DeliveryEntry{"Rampa: \xe8"
                                          "eka",
                                          false},
                            DeliveryEntry{"; ", false}, DeliveryEntry{"Dvoriste: nema tiketa", false}));

    // Once every door is done, the entries read as the finished report does.
    DeliveryReport report;
    for (ProgressPoint& point : progress.Points) {
        point.Step = PointStep::Done;
        point.State = DeliveryState::Refused;
        report.push_back({point.Name, point.State});
    }
    const auto joined = [&progress] {
        std::string text;
        for (const DeliveryEntry& entry : PushProgressEntries(progress)) {
            text += entry.Text;
        }
        return text;
    };
    EXPECT_EQ(joined(), DeliveryReportText(report));
    // With the card known, the lead names it as the finished line of an action does.
    progress.Card = "REZ-01";
    EXPECT_EQ(joined(), DeliveryReportText(report, "REZ-01"));
}

} // namespace
} // namespace selvo::device
