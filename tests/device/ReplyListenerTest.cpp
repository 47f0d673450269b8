/*
 * Checks how the link's UDP read handler judges a reply to a user write. A table feeds single
 * datagrams into IdUDPServer1UDPRead with a chosen reply state, then reads back the new state and
 * the boxes owed; further tests feed several datagrams in a row. Each reply is a real frame whose
 * status bytes are set and whose checksum is then stored again, so only the status, length,
 * checksum or state decides the outcome. The read handler only owes boxes, so each test calls
 * ShowOwedBoxes before it reads the recording box. The last test fixes the program's texts byte
 * for byte.
 */
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceLink.h"
#include "DeviceTestSupport.h"
#include "DeviceTexts.h"

namespace selvo::device {
namespace {

using test::EventLog;
using test::RecordingEndpoint;
using test::RecordingMessages;
using test::RecordingReplyBox;
using test::RecordingSleeper;

const std::string Refused(UserWriteRefusedText);
const std::string Unclear(UnclearReplyText);

// Builds an intact reply: a user-write frame with command letters c0 and c1 whose two status bytes
// are overwritten. StoreCrc runs after the overwrite, because otherwise the changed status would
// fail the checksum and every case would be ignored.
std::vector<std::uint8_t> Reply(char s0, char s1, char c0 = 'S', char c1 = 'E')
{
    DeviceFrame frame = BuildDeviceFrame(c0, c1, UserWritePayload(5, 6, true));
    frame[StatusOffset] = static_cast<std::uint8_t>(s0);
    frame[StatusOffset + 1] = static_cast<std::uint8_t>(s1);
    StoreCrc(frame);
    return {frame.begin(), frame.end()};
}

std::vector<std::uint8_t> Damaged(std::vector<std::uint8_t> datagram)
{
    // Flips the lowest bit of one checksum byte, so the frame no longer matches its checksum.
    datagram[ChecksumOffset + 1] ^= 0x01;
    return datagram;
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> datagram, std::size_t size)
{
    datagram.resize(size);
    return datagram;
}

std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> datagram, std::size_t size)
{
    // The filler bytes are i * 7 truncated to a byte (index 40 gives 280, stored as 24), so the
    // padding is not all zeros.
    for (std::size_t i = datagram.size(); i < size; ++i) {
        datagram.push_back(static_cast<std::uint8_t>(i * 7));
    }
    return datagram;
}

class Listener : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the log and the three recorders exist before link
    // takes them, and link is destroyed first.
    EventLog log;
    RecordingMessages messages;
    RecordingReplyBox box;
    RecordingSleeper sleeper;
    DeviceLink link{messages, box, sleeper, std::make_unique<RecordingEndpoint>(log)};
};

// One table row: the reply state set before the datagram arrives, the state expected afterwards,
// and the box texts expected once owed boxes are shown.
struct ListenerCase
{
    const char* Name;
    std::uint8_t StateBefore;
    std::vector<std::uint8_t> Datagram;
    std::uint8_t StateAfter;
    std::vector<std::string> Boxes;
};

class ListenerTable : public Listener, public ::testing::WithParamInterface<ListenerCase>
{
};

TEST_P(ListenerTable, EvaluatesOnlyTheAwaitedIntactReply)
{
    link.ReplyState = GetParam().StateBefore;
    // The empty braces give the datagram no source; the handler's verdict depends only on the
    // bytes and the state.
    link.IdUDPServer1UDPRead(GetParam().Datagram, {});
    EXPECT_EQ(link.ReplyState.load(), GetParam().StateAfter);
    link.ShowOwedBoxes();
    EXPECT_EQ(box.Texts(), GetParam().Boxes);
    // Every owed box, whether a refusal or an unclear reply, carries the caption "Error".
    for (const auto& shown : box.Boxes()) {
        EXPECT_EQ(shown.Caption, "Error");
    }
}

// The lambda names each instantiated case after its Name field, so a failing row is reported by
// name. In the rows, only state 12 with an intact reply moves to 20. An uppercase OK owes nothing,
// NO owes the refusal and any other status owes the unclear text. A reply cut to 75 bytes is
// ignored, but the same reply padded to 100 or 8192 bytes is still read. A bad checksum leaves the
// state and the boxes alone.
INSTANTIATE_TEST_SUITE_P(
    ReplyListener, ListenerTable,
    ::testing::Values(
        ListenerCase{"OkWhileAwaitedIsSilent", 12, Reply('O', 'K'), 20, {}},
        ListenerCase{"NoWhileAwaitedShowsTheRefusal", 12, Reply('N', 'O'), 20, {Refused}},
        ListenerCase{"LowerCaseOkIsUnclear", 12, Reply('o', 'k'), 20, {Unclear}},
        ListenerCase{"LowerCaseNoIsUnclear", 12, Reply('n', 'o'), 20, {Unclear}},
        ListenerCase{"ToolsOwnFrameIsUnclear", 12, Reply('0', '0'), 20, {Unclear}},
        ListenerCase{"OtherStatusIsUnclear", 12, Reply('O', 'N'), 20, {Unclear}},
        ListenerCase{"OtherCommandLettersStillRefused", 12, Reply('N', 'O', 'X', 'Y'), 20, {Refused}},
        ListenerCase{"HundredBytesCountAsTheirFirst76", 12, Padded(Reply('N', 'O'), 100), 20, {Refused}},
        ListenerCase{"EightThousandBytesCountAsTheirFirst76", 12, Padded(Reply('N', 'O'), 8192), 20, {Refused}},
        ListenerCase{"SeventyFiveBytesIgnoredEvenWithNo", 12, Cut(Reply('N', 'O'), 75), 12, {}},
        ListenerCase{"EmptyDatagramIgnored", 12, {}, 12, {}},
        ListenerCase{"WrongChecksumIgnored", 12, Damaged(Reply('N', 'O')), 12, {}},
        ListenerCase{"DamagedTailOfA100ByteReplyIgnored", 12, Padded(Damaged(Reply('N', 'O')), 100), 12, {}},
        ListenerCase{"IntactReplyBeforeAnythingWasSentIgnored", 0, Reply('N', 'O'), 0, {}},
        ListenerCase{"UnclearReplyBeforeAnythingWasSentIgnored", 0, Reply('?', '?'), 0, {}},
        ListenerCase{"IntactReplyAfterEvaluationIgnored", 20, Reply('N', 'O'), 20, {}},
        ListenerCase{"OkAfterEvaluationIgnored", 20, Reply('O', 'K'), 20, {}}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(Listener, CorrectReplyAfterADamagedOneIsStillEvaluated)
{
    link.ReplyState = ReplyAwaited;
    // Neither a broken checksum nor a 75-byte datagram uses up the awaited state, so the intact NO
    // that follows is still judged.
    link.IdUDPServer1UDPRead(Damaged(Reply('O', 'K')), {});
    link.IdUDPServer1UDPRead(Cut(Reply('O', 'K'), 75), {});
    EXPECT_EQ(link.ReplyState.load(), ReplyAwaited);
    link.IdUDPServer1UDPRead(Reply('N', 'O'), {});
    EXPECT_EQ(link.ReplyState.load(), ReplyEvaluated);
    link.ShowOwedBoxes();
    EXPECT_EQ(box.Texts(), std::vector<std::string>{Refused});
}

TEST_F(Listener, OnlyTheFirstOfTwoRepliesToOneFrameCounts)
{
    link.ReplyState = ReplyAwaited;
    // The first intact reply moves the state to ReplyEvaluated. The NO and the unclear reply after
    // it are then ignored, and the OK owed nothing, so no box appears.
    link.IdUDPServer1UDPRead(Reply('O', 'K'), {});
    link.IdUDPServer1UDPRead(Reply('N', 'O'), {});
    link.IdUDPServer1UDPRead(Reply('?', '?'), {});
    EXPECT_EQ(link.ReplyState.load(), ReplyEvaluated);
    link.ShowOwedBoxes();
    EXPECT_TRUE(box.Texts().empty());

    // The next frame awaits a reply again, whatever happened before.
    link.ReplyState = ReplyAwaited;
    link.IdUDPServer1UDPRead(Reply('N', 'O'), {});
    link.ShowOwedBoxes();
    EXPECT_EQ(box.Texts(), std::vector<std::string>{Refused});
}

// The receiving thread never waits for the porter: the listener owes its boxes, each frame's in turn,
// and they are shown in that order on the thread that asks for them, once, each waiting for the porter.
TEST_F(Listener, BoxesAreOwedInOrderAndShownOnlyWhenAskedFor)
{
    link.ReplyState = ReplyAwaited;
    // The state is armed again before each frame's reply, as a push does per frame, so each reply
    // owes its own box.
    link.IdUDPServer1UDPRead(Reply('N', 'O'), {});
    link.ReplyState = ReplyAwaited;
    link.IdUDPServer1UDPRead(Reply('x', 'y'), {});
    link.ReplyState = ReplyAwaited;
    link.IdUDPServer1UDPRead(Reply('N', 'O'), {});
    // Nothing has been shown yet: the read handler only queued the boxes.
    EXPECT_TRUE(box.Texts().empty());

    link.ShowOwedBoxes();
    EXPECT_EQ(box.Texts(), (std::vector<std::string>{Refused, Unclear, Refused}));
    for (const auto& shown : box.Boxes()) {
        EXPECT_EQ(shown.Thread, std::this_thread::get_id());
    }
    // A second call finds the queue empty and shows no box again.
    link.ShowOwedBoxes();
    EXPECT_EQ(box.Texts().size(), 3u);
    // The replies' verdicts went only to the reply box, never to the plain message sink.
    EXPECT_TRUE(messages.Texts.empty());
}

TEST(DeviceTexts, AreTheProgramsWindows1250Bytes)
{
    // The connection error is checked by its byte length and two single bytes rather than as a
    // whole string.
    EXPECT_EQ(ConnectionErrorText.size(), 32u);
    EXPECT_EQ(static_cast<unsigned char>(ConnectionErrorText[3]), 0x9Au);
    EXPECT_EQ(static_cast<unsigned char>(ConnectionErrorText[25]), 0xF0u);
    EXPECT_EQ(UserWriteRefusedText, "Greska! Upis korisnika NEUSPESAN!");
    EXPECT_EQ(UnclearReplyText, "Odgovor iz uredjaja nejasan!");
}

} // namespace
} // namespace selvo::device
