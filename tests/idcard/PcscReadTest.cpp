#include "IdCardWatch.h"
#include "PcscService.h"

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace selvo::idcard {
namespace {

using namespace std::chrono_literals;
using test::Card;
using test::PcscService;

constexpr auto ReadWait = 5s;
// Long enough for a card the watch should have read to have been read.
constexpr auto QuietWait = 1500ms;

class PcscRead : public testing::Test
{
protected:
    void SetUp() override { SELVO_REQUIRE_PCSC(); }

    IdCardWatch::Listener Listener()
    {
        return [this](const CardReading& reading) { m_readings.Add(reading); };
    }

    std::optional<CardReading> Next(std::chrono::milliseconds wait = ReadWait) { return m_readings.Next(wait); }

    test::Readings m_readings;
};

std::string ApduLog(const std::string& name)
{
    return testing::TempDir() + "/" + name + "-" + std::to_string(::getpid()) + ".log";
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(PcscRead, EachGenerationAndScriptIsReadAsTheCardHasIt)
{
    struct Case
    {
        const char* Kind;
        const char* Surname;
        const char* Given;
    };
    const Case cases[] = {
        {"id2014", "Петровић", "Љиљана"}, {"id2014", "Marković", "Ana"}, {"foreigner", "Müller", "Hans Peter"},
        {"permit", "Ђорђевић", "Џенан"},  {"id2008", "ШЋЕКИЋ", "ЊЕГОШ"}, {"id2008", "Kovač", "Živko"},
    };
    const IdCardWatch watch("", true, Listener());
    for (const Case& c : cases) {
        const std::string log = ApduLog("generation");
        std::remove(log.c_str());
        Card card = PcscService::Insert(0, {"--kind", c.Kind, "--surname", c.Surname, "--given", c.Given, "--jmbg",
                                            "0101990710008", "--number", "009876543", "--log", log});
        const auto reading = Next();
        ASSERT_TRUE(reading.has_value()) << c.Kind;
        EXPECT_EQ(reading->Result, ReadResult::Read) << c.Kind;
        EXPECT_EQ(reading->Values.Surname, c.Surname);
        EXPECT_EQ(reading->Values.GivenName, c.Given);
        EXPECT_EQ(reading->Values.Jmbg, "0101990710008");
        EXPECT_EQ(reading->Values.CardNumber, "009876543");
        // The two files and nothing else: never the address, the portrait or a certificate.
        const std::string commands = ReadAll(log);
        EXPECT_NE(commands.find("00A40800020F02"), std::string::npos) << commands;
        EXPECT_NE(commands.find("00A40800020F03"), std::string::npos) << commands;
        std::istringstream lines(commands);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("00A408", 0) == 0) {
                EXPECT_TRUE(line == "00A40800020F0204" || line == "00A40800020F0304") << line;
            }
            EXPECT_EQ(line.rfind("0020", 0), std::string::npos) << "a PIN was asked: " << line;
        }
        card.Pull();
        std::remove(log.c_str());
    }
}

// A site without IdCardJmbg: no reading of any kind of card carries the JMBG out of the reader's thread.
TEST_F(PcscRead, WithoutTheJmbgSettingNoReadingCarriesTheJmbg)
{
    const IdCardWatch watch("", false, Listener());
    for (const char* kind : {"id2014", "foreigner", "permit", "id2008"}) {
        Card card = PcscService::Insert(0, {"--kind", kind, "--surname", "Marković", "--jmbg", "0101990710008"});
        const auto reading = Next();
        ASSERT_TRUE(reading.has_value()) << kind;
        EXPECT_EQ(reading->Result, ReadResult::Read) << kind;
        EXPECT_EQ(reading->Values.Surname, "Marković") << kind;
        EXPECT_EQ(reading->Values.Jmbg, "") << kind;
        card.Pull();
    }
}

// Desktop smart-card software selects its own applications on every card put in; its selects once came
// between the reading's select of a file and its reads, and the reading failed.
TEST_F(PcscRead, AnotherProgramSelectingItsApplicationsDoesNotBreakTheReading)
{
    const test::OtherClient other;
    const IdCardWatch watch("", true, Listener());
    for (const char* kind : {"id2014", "id2008", "foreigner", "id2014"}) {
        const int before = other.Answered();
        Card card = PcscService::Insert(0, {"--kind", kind, "--surname", "Marković"});
        const auto reading = Next();
        ASSERT_TRUE(reading.has_value()) << kind;
        EXPECT_EQ(reading->Result, ReadResult::Read) << kind;
        EXPECT_EQ(reading->Values.Surname, "Marković") << kind;
        for (int wait = 0; wait < 100 && other.Answered() == before; ++wait) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_GT(other.Answered(), before) << "the other program met the card";
        card.Pull();
    }
}

// A reading that failed with the card left in: read again when the porter asks, not before.
TEST_F(PcscRead, AFailedReadingIsReadAgainWhenAsked)
{
    IdCardWatch watch("", true, Listener());
    Card card = PcscService::Insert(0, {"--kind", "id2014", "--surname", "Marković", "--fault", "once"});
    const auto failed = Next();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->Result, ReadResult::Failed);
    EXPECT_FALSE(Next(QuietWait).has_value());
    watch.ReadAgain();
    const auto again = Next();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->Result, ReadResult::Read);
    EXPECT_EQ(again->Values.Surname, "Marković");
    EXPECT_FALSE(Next(QuietWait).has_value());
}

// The 2008 card speaks T=0: its selects answer 61 xx, and a read asking more than it sends at once 6C xx,
// which the reading asks again with; a T=1 card's 62 82 (the file ended first) gives what there is.
TEST_F(PcscRead, AT0CardsAnswersAreFollowed)
{
    const IdCardWatch watch("", true, Listener());
    const std::string log = ApduLog("t0");
    std::remove(log.c_str());
    Card card =
        PcscService::Insert(0, {"--kind", "id2008", "--surname", "Kovač-Petrović", "--max-read", "40", "--log", log});
    const auto reading = Next();
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->Result, ReadResult::Read);
    EXPECT_EQ(reading->Values.Surname, "Kovač-Petrović");
    EXPECT_EQ(reading->Values.CardNumber, "009876543");
    const std::string commands = ReadAll(log);
    EXPECT_NE(commands.find("00B0000628\n"), std::string::npos) << "asked again for 40 bytes:\n" << commands;
    std::remove(log.c_str());
}

TEST_F(PcscRead, CardsThatAreNoIdentityCardOrFailMidReadFillNothing)
{
    struct Case
    {
        std::vector<std::string> Options;
        ReadResult Result;
    };
    const Case cases[] = {
        {{"--kind", "health"}, ReadResult::NotIdCard},
        {{"--kind", "id2014", "--fault", "status"}, ReadResult::Failed},
        {{"--kind", "id2014", "--fault", "nodata"}, ReadResult::Failed},
        {{"--kind", "id2008", "--fault", "status"}, ReadResult::Failed},
        {{"--kind", "id2014", "--fault", "pull:3"}, ReadResult::Failed}, // in the document file
        {{"--kind", "id2014", "--fault", "pull:6"}, ReadResult::Failed}, // in the personal file
        {{"--kind", "id2008", "--fault", "pull:5"}, ReadResult::Failed},
    };
    const IdCardWatch watch("", true, Listener());
    for (const Case& c : cases) {
        Card card = PcscService::Insert(0, c.Options);
        const auto reading = Next();
        ASSERT_TRUE(reading.has_value()) << c.Options.back();
        EXPECT_EQ(reading->Result, c.Result) << c.Options.back();
        EXPECT_EQ(reading->Values.Surname, "");
        EXPECT_EQ(reading->Values.CardNumber, "");
        card.Pull();
    }
    EXPECT_FALSE(Next(QuietWait).has_value());
}

TEST_F(PcscRead, ACardAlreadyInTheReaderIsReadAtOnceAndEachInsertionOnce)
{
    Card card = PcscService::Insert(1, {"--kind", "id2014"});
    const IdCardWatch watch("", true, Listener());
    const auto reading = Next();
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->Result, ReadResult::Read);
    EXPECT_FALSE(Next(QuietWait).has_value());
    card.Pull();
    EXPECT_FALSE(Next(QuietWait).has_value());
    Card again = PcscService::Insert(1, {"--kind", "id2014", "--surname", "Again"});
    const auto second = Next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->Values.Surname, "Again");
}

TEST_F(PcscRead, TheReaderSettingChoosesAmongTwoReaders)
{
    struct Case
    {
        const char* Setting;
        bool FirstRead;
        bool SecondRead;
    };
    const Case cases[] = {
        {"", true, true},          {"00 01", false, true}, {"virtual pcd 00 00", true, false}, // letter case aside
        {"OMNIKEY", false, false}, {"0", false, false},
    };
    for (const Case& c : cases) {
        const IdCardWatch watch(c.Setting, true, Listener());
        Card first = PcscService::Insert(0, {"--kind", "id2014", "--surname", "First"});
        Card second = PcscService::Insert(1, {"--kind", "id2014", "--surname", "Second"});
        std::vector<std::string> read;
        while (const auto reading = Next(QuietWait * 2)) {
            read.push_back(reading->Values.Surname);
        }
        std::sort(read.begin(), read.end());
        std::vector<std::string> expected;
        if (c.FirstRead) {
            expected.emplace_back("First");
        }
        if (c.SecondRead) {
            expected.emplace_back("Second");
        }
        EXPECT_EQ(read, expected) << c.Setting;
    }
}

TEST_F(PcscRead, AServiceStoppedAndStartedAgainIsPickedUp)
{
    const IdCardWatch watch("", true, Listener());
    {
        Card card = PcscService::Insert(0, {"--kind", "id2014", "--surname", "Before"});
        const auto reading = Next();
        ASSERT_TRUE(reading.has_value());
        EXPECT_EQ(reading->Values.Surname, "Before");
    }
    PcscService::Stop();
    EXPECT_FALSE(Next(QuietWait).has_value());
    PcscService::Start();
    Card card = PcscService::Insert(0, {"--kind", "id2014", "--surname", "After"});
    const auto reading = Next(10s);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->Values.Surname, "After");
}

TEST_F(PcscRead, WithoutTheServiceTheWatchWaitsAndIsClosedAtOnce)
{
    PcscService::Stop();
    {
        const auto started = std::chrono::steady_clock::now();
        {
            const IdCardWatch watch("", true, Listener());
            std::this_thread::sleep_for(300ms);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    }
    // A watch made while the service is away finds it when it comes, with the reader and the card in it.
    const IdCardWatch watch("", true, Listener());
    std::this_thread::sleep_for(700ms);
    PcscService::Start();
    Card card = PcscService::Insert(0, {"--kind", "id2014", "--surname", "Later"});
    const auto reading = Next(10s);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->Values.Surname, "Later");
}

double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// An open dialog waits for cards for hours: its watch must sleep in the service, not spin, with a card in
// one reader, none in the other, and with the service gone.
TEST_F(PcscRead, AnIdleWatchWaitsWithoutSpinning)
{
    const IdCardWatch watch("", true, Listener());
    Card card = PcscService::Insert(1, {"--kind", "id2014"});
    ASSERT_TRUE(Next().has_value());
    double before = CpuSeconds();
    std::this_thread::sleep_for(2s);
    EXPECT_LT(CpuSeconds() - before, 0.2);
    card.Pull();
    PcscService::Stop();
    before = CpuSeconds();
    std::this_thread::sleep_for(2s);
    EXPECT_LT(CpuSeconds() - before, 0.2);
    PcscService::Start();
}

// A service that hangs, waited on or in the middle of a reading: closing the dialog does not wait for it.
TEST_F(PcscRead, AHungServiceDoesNotHoldTheClosing)
{
    for (const bool midRead : {false, true}) {
        std::optional<Card> card;
        if (midRead) {
            card.emplace(PcscService::Insert(0, {"--kind", "id2014", "--fault", "mute"}));
        }
        const auto started = std::chrono::steady_clock::now();
        {
            const IdCardWatch watch("", true, Listener());
            std::this_thread::sleep_for(500ms);
            PcscService::Freeze(true);
            std::this_thread::sleep_for(200ms);
        }
        const auto closed = std::chrono::steady_clock::now() - started;
        PcscService::Freeze(false);
        EXPECT_LT(closed, 1200ms) << midRead;
        EXPECT_FALSE(Next(100ms).has_value());
    }
}

std::size_t ThreadCount()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Each dialog closed while the service hung once left a watch thread and a cancel thread behind; now the
// next watch takes up the thread left held up, and it serves that watch once the service answers again.
TEST_F(PcscRead, AHungServiceLeavesOneWatchThreadAtMost)
{
    const std::size_t before = ThreadCount();
    {
        const IdCardWatch watch("", true, Listener());
        std::this_thread::sleep_for(500ms);
        PcscService::Freeze(true);
        std::this_thread::sleep_for(200ms);
    }
    for (int i = 0; i < 5; ++i) {
        const IdCardWatch watch("", true, Listener());
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LE(ThreadCount(), before + 2) << "the watch thread and one cancel";
    PcscService::Freeze(false);
    {
        const IdCardWatch watch("", true, Listener());
        Card card = PcscService::Insert(0, {"--kind", "id2014", "--surname", "Posle"});
        const auto reading = Next(10s);
        ASSERT_TRUE(reading.has_value());
        EXPECT_EQ(reading->Values.Surname, "Posle");
    }
    EXPECT_FALSE(Next(QuietWait).has_value());
}

TEST_F(PcscRead, ClosingDuringAReadOfAMuteCardDoesNotWait)
{
    Card card = PcscService::Insert(0, {"--kind", "id2014", "--fault", "mute"});
    const auto started = std::chrono::steady_clock::now();
    {
        const IdCardWatch watch("", true, Listener());
        std::this_thread::sleep_for(1s);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_FALSE(Next(100ms).has_value());
    card.Pull();
}

} // namespace
} // namespace selvo::idcard
