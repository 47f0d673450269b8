// An identity card in a virtual reader of the private PC/SC service (tests/idcard/pcsc-service, named by
// SELVO_PCSC_SERVICE): from its insertion to the values the guest dialog fills, and the commands one
// reading of each kind of card sends against the fewest that read it.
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
        const bool headerRead = command.size() == 5 && command[1] == 0xB0 && command[2] == 0 && command[3] == 0;
        idcard::CardBytes reply(MAX_BUFFER_SIZE); // short commands only: Le is at most 255
        DWORD length = static_cast<DWORD>(reply.size());
        const SCARD_IO_REQUEST* pci = m_protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        if (SCardTransmit(m_card, pci, command.data(), static_cast<DWORD>(command.size()), nullptr, reply.data(),
                          &length) != SCARD_S_SUCCESS) {
            return std::nullopt;
        }
        reply.resize(length);
        // A file's header gives its body's length in its last two bytes (both kinds), little-endian.
        if (FileSizes != nullptr && headerRead && reply.size() >= 4) {
            const std::size_t at = reply.size() - 4;
            FileSizes->push_back(reply[at] | (static_cast<std::size_t>(reply[at + 1]) << 8));
        }
        return reply;
    }

    std::vector<std::vector<std::uint8_t>>* Recorded = nullptr;
    std::vector<std::size_t>* FileSizes = nullptr; // the body lengths the headers read give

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

// The commands one reading sends, against the fewest that can read the card: the selects of the
// application (the 2008 card has none, and refuses all three) and of the two files, each file's header and
// its body in reads of up to 255 bytes. Every command more is a round trip to the card (tens of
// milliseconds on a real reader), and the emulator answers as the card kinds do (T=0 with 61xx for the
// 2008 card).
void CommandsPerReading(const std::vector<std::string>& card, std::size_t applicationSelects, const char* what)
{
    idcard::test::Card inserted = idcard::test::PcscService::Insert(0, card);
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
    std::vector<std::size_t> fileSizes;
    channel.Recorded = &commands;
    channel.FileSizes = &fileSizes;
    const idcard::CardReading reading = idcard::ReadIdCard(channel, false);
    SCardDisconnect(handle, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    if (reading.Result != idcard::ReadResult::Read || fileSizes.size() != 2) {
        throw std::runtime_error("the sample card was not read");
    }
    std::size_t fewest = applicationSelects + 2;
    for (const std::size_t body : fileSizes) {
        fewest += 1 + (body + 254) / 255;
    }
    Report({std::string("identity card: commands of one reading, ") + what, std::to_string(commands.size()),
            std::to_string(fewest) + " (the fewest that read it)",
            static_cast<double>(commands.size()) / static_cast<double>(fewest), "= the fewest",
            commands.size() <= fewest, MiBText(PeakKilobytes()),
            "selects, headers and reads of up to 255 bytes; no command sent twice or spent on an answer not "
            "needed"});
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
        CommandsPerReading(SampleCard, 1, "2014 card (T=1)");
        CommandsPerReading({"--kind", "id2008", "--surname", "Kovač", "--given", "Živko"}, 3, "2008 card (T=0)");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
