#pragma once

#include "CardReading.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace selvo::idcard::test {

// A card in one of the private service's virtual readers: a card-emulator process, pulled when it ends.
class Card final
{
public:
    Card(pid_t pid, int reader) : m_pid(pid), m_reader(reader) {}
    ~Card() { Pull(); }
    Card(Card&& other) noexcept : m_pid(other.m_pid), m_reader(other.m_reader) { other.m_pid = -1; }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;
    Card& operator=(Card&&) = delete;

    // Ends the emulator and waits until the service sees the reader empty.
    void Pull();

private:
    pid_t m_pid;
    int m_reader;
};

// The private PC/SC service tests/idcard/pcsc-service started for this run (SELVO_PCSC_SERVICE names its
// state file). Connect() points this process's PC/SC client at it, once and before any other PC/SC call.
class PcscService final
{
public:
    // Empty with the reason when the fixture could not start the service here.
    static std::string Unavailable();
    static void Connect();

    // A card put into reader 0 or 1, with card-emulator's options, once the service sees it there (the
    // watch under test may have begun reading it by then).
    static Card Insert(int reader, const std::vector<std::string>& options);
    static void Stop();
    static void Start();
    // pcscd stopped (SIGSTOP) or let go on (SIGCONT): a service that hangs.
    static void Freeze(bool frozen);
};

// Another program using the cards put into reader 0 while the watch reads them, as desktop smart-card
// software does at each insertion: it selects its own application and the master file, over and over,
// without transactions of its own.
class OtherClient final
{
public:
    OtherClient();
    ~OtherClient();
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    // The commands it has had answered (to show it did meet the cards).
    int Answered() const { return m_answered.load(); }

private:
    void Run();

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

// Collects what a watch reports, from its thread.
class Readings final
{
public:
    void Add(const CardReading& reading);
    std::optional<CardReading> Next(std::chrono::milliseconds wait);

private:
    std::mutex m_mutex;
    std::condition_variable m_added;
    std::deque<CardReading> m_readings;
};

#define SELVO_REQUIRE_PCSC()                                                                                           \
    do {                                                                                                               \
        const std::string selvoWhy = ::selvo::idcard::test::PcscService::Unavailable();                                \
        if (!selvoWhy.empty()) {                                                                                       \
            const char* ci = std::getenv("CI");                                                                        \
            if (ci != nullptr && *ci != '\0' && std::string(ci) != "false" && std::string(ci) != "0") {                \
                FAIL() << "PC/SC service unavailable in CI: " << selvoWhy;                                             \
            }                                                                                                          \
            GTEST_SKIP() << "PC/SC service unavailable: " << selvoWhy;                                                 \
        }                                                                                                              \
        ::selvo::idcard::test::PcscService::Connect();                                                                 \
    } while (false)

} // namespace selvo::idcard::test
