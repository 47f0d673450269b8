// An identity card in a virtual reader of the private PC/SC service (tests/idcard/pcsc-service, named by
// SELVO_PCSC_SERVICE): from its insertion to the values the guest dialog fills, and the reading itself
// against a bare SCardTransmit loop of the same commands.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <PCSC/winscard.h>

#include "BenchSupport.h"
#include "CardReading.h"
#include "IdCardFill.h"
#include "IdCardWatch.h"
#include "PcscService.h"

using namespace selvo;
using namespace selvo::bench;

namespace {

const std::vector<std::string> SampleCard = {"--kind", "id2014", "--surname",     "Петровић", "--given",
                                             "Љиљана", "--jmbg", "0101990710008", "--number", "009876543"};
constexpr int Runs = 10;

// SCardTransmit on a connected card; remembers each command when asked.
class TransmitChannel final : public idcard::CardChannel
{
public:
    TransmitChannel(SCARDHANDLE card, DWORD protocol) : m_card(card), m_protocol(protocol) {}

    std::optional<idcard::CardBytes> Transmit(std::span<const std::uint8_t> command) override
    {
        if (Recorded != nullptr) {
            Recorded->emplace_back(command.begin(), command.end());
        }
        idcard::CardBytes reply(MAX_BUFFER_SIZE); // short commands only: Le is at most 255
        DWORD length = static_cast<DWORD>(reply.size());
        const SCARD_IO_REQUEST* pci = m_protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        if (SCardTransmit(m_card, pci, command.data(), static_cast<DWORD>(command.size()), nullptr, reply.data(),
                          &length) != SCARD_S_SUCCESS) {
            return std::nullopt;
        }
        reply.resize(length);
        return reply;
    }

    std::vector<std::vector<std::uint8_t>>* Recorded = nullptr;

private:
    SCARDHANDLE m_card;
    DWORD m_protocol;
};

void InsertionToFields()
{
    idcard::test::Readings readings;
    const idcard::IdCardWatch watch("", false, [&](const idcard::CardReading& reading) { readings.Add(reading); });
    std::vector<double> times;
    for (int i = 0; i < Runs; ++i) {
        const Clock::time_point start = Clock::now();
        idcard::test::Card card = idcard::test::PcscService::Insert(0, SampleCard);
        const auto reading = readings.Next(std::chrono::seconds(10));
        if (!reading || reading->Result != idcard::ReadResult::Read) {
            throw std::runtime_error("the sample card was not read");
        }
        const workflows::GuestCardFill fill = workflows::GuestFillFromCard(*reading, false);
        if (fill.LastName != "Petrovi\xe6") {
            throw std::runtime_error("the sample card filled something else");
        }
        times.push_back(MillisecondsSince(start));
    }
    const double median = Median(times);
    Report({"identity card: insertion to the guest dialog's values (virtual reader, median of 10)",
            Format("%.1f ms", median), "1000 ms (the goal)", median / 1000.0, "≤ 1000 ms", median <= 1000.0,
            MiBText(PeakKilobytes()),
            "from starting the card's emulator (its connection puts the card in) until the reader thread has "
            "read the two files and the dialog's values are made from them; the watch waits with "
            "SCardGetStatusChange as the open dialog's does"});
}

void ReadAgainstBareLoop()
{
    idcard::test::Card card = idcard::test::PcscService::Insert(0, SampleCard);
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        throw std::runtime_error("no PC/SC service");
    }
    SCARDHANDLE handle = 0;
    DWORD protocol = 0;
    if (SCardConnect(context, "Virtual PCD 00 00", SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle,
                     &protocol) != SCARD_S_SUCCESS) {
        throw std::runtime_error("cannot connect to the sample card");
    }
    TransmitChannel channel(handle, protocol);
    std::vector<std::vector<std::uint8_t>> commands;
    channel.Recorded = &commands;
    if (idcard::ReadIdCard(channel, false).Result != idcard::ReadResult::Read) {
        throw std::runtime_error("the sample card was not read");
    }
    channel.Recorded = nullptr;

    std::vector<double> reads;
    std::vector<double> bare;
    const auto timeRead = [&] {
        const Clock::time_point start = Clock::now();
        if (idcard::ReadIdCard(channel, false).Result != idcard::ReadResult::Read) {
            throw std::runtime_error("a reading failed");
        }
        reads.push_back(MillisecondsSince(start));
    };
    const auto timeBare = [&] {
        const Clock::time_point start = Clock::now();
        for (const auto& command : commands) {
            if (!channel.Transmit(command)) {
                throw std::runtime_error("a bare command failed");
            }
        }
        bare.push_back(MillisecondsSince(start));
    };
    // Each goes first in half the rounds: the first of a pair pays for the service's threads waking.
    for (int i = 0; i < 3 * Runs; ++i) {
        if (i % 2 == 0) {
            timeRead();
            timeBare();
        } else {
            timeBare();
            timeRead();
        }
    }
    SCardDisconnect(handle, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    const double read = Median(reads);
    const double baseline = Median(bare);
    Report({"identity card: the reading itself, " + std::to_string(commands.size()) + " commands (median of 30)",
            Format("%.2f ms", read), Format("%.2f ms (bare SCardTransmit loop of the same commands)", baseline),
            read / baseline, "≤ 1.2×", read <= 1.2 * baseline, MiBText(PeakKilobytes()),
            "ReadIdCard over one connection, against the commands it sent replayed with SCardTransmit alone, "
            "in pairs, each first in half of them; the card is the Python emulator behind the virtual reader"});
}

} // namespace

int main()
{
    ArmWatchdog(120);
    try {
        if (const std::string why = idcard::test::PcscService::Unavailable(); !why.empty()) {
            std::fprintf(stderr, "no PC/SC service: %s\n", why.c_str());
            return 2;
        }
        idcard::test::PcscService::Connect();
        InsertionToFields();
        ReadAgainstBareLoop();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
