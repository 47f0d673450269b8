/*
 * Drives a PC/SC service fixture run by the SELVO_PCSC_SCRIPT script, whose state file, named by
 * SELVO_PCSC_SERVICE, holds key=value lines such as status, socket, port and pid. Insert spawns a
 * card process for a reader on the base port plus its index, and Card::Pull ends it. OtherClient
 * keeps a second program selecting on reader 0. Readings queues what a watch's listener gets, for
 * tests to take in order.
 */
#include "PcscService.h"

#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <PCSC/winscard.h>

// Passed to posix_spawn so that children inherit this process's environment, including the socket
// that Connect sets.
extern char** environ;

namespace selvo::idcard::test {

namespace {

std::string StateFile()
{
    const char* state = std::getenv("SELVO_PCSC_SERVICE");
    return state == nullptr ? std::string() : std::string(state);
}

std::string StateValue(const std::string& key)
{
    std::ifstream in(StateFile());
    std::string line;
    while (std::getline(in, line)) {
        // The first line starting with key= wins; a missing file or key gives an empty string.
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

// The arguments are taken by value so their data() pointers are writable and live through
// posix_spawn; argv[0] is used as a path, not searched for.
pid_t Spawn(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return pid;
}

void RunScript(const std::string& command)
{
    const pid_t pid = Spawn({SELVO_PCSC_SCRIPT, command, StateFile()});
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A script killed by a signal, or one exiting nonzero, throws.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("pcsc-service " + command + " failed");
    }
}

// Waits until the service sees reader `reader` with a card in it or empty, or the wait is over.
void WaitForReader(int reader, bool present, std::chrono::milliseconds wait)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        return;
    }
    const std::string name = "Virtual PCD 00 0" + std::to_string(reader);
    SCARD_READERSTATE state{};
    state.szReader = name.c_str();
    // UNAWARE makes the first call report the present state at once; the 200 ms timeout below
    // keeps the deadline checked while nothing changes.
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        if (SCardGetStatusChange(context, 200, &state, 1) == SCARD_S_SUCCESS) {
            const bool isPresent = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
            if (isPresent == present) {
                break;
            }
            // Without the CHANGED bit the current state matches what was seen, so the next call
            // waits for a further change instead of returning at once.
            state.dwCurrentState = state.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
        }
    }
    SCardReleaseContext(context);
}

} // namespace

void Card::Pull()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        // Cleared so that a second Pull does nothing.
        m_pid = -1;
        // The driver sees the card gone at its next look; the next card goes in after that.
        WaitForReader(m_reader, false, std::chrono::seconds(5));
    }
}

std::string PcscService::Unavailable()
{
    if (StateFile().empty()) {
        return "SELVO_PCSC_SERVICE is not set";
    }
    // An empty return means the service is ready.
    if (StateValue("status") != "ready") {
        const std::string reason = StateValue("reason");
        return reason.empty() ? "the fixture left no state" : reason;
    }
    return {};
}

void PcscService::Connect()
{
    ::setenv("PCSCLITE_CSOCK_NAME", StateValue("socket").c_str(), 1);
}

Card PcscService::Insert(int reader, const std::vector<std::string>& options)
{
    // Reader n's card process gets the base port plus n; a missing port makes std::stoi throw.
    std::vector<std::string> arguments = {SELVO_PCSC_SCRIPT, "run", StateFile(), "--port",
                                          std::to_string(std::stoi(StateValue("port")) + reader)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    Card card(Spawn(arguments), reader);
    // The card is returned even if the reader was not seen holding it within 5 seconds.
    WaitForReader(reader, true, std::chrono::seconds(5));
    return card;
}

void PcscService::Stop()
{
    RunScript("stop");
}

void PcscService::Start()
{
    RunScript("start");
}

// SIGSTOP leaves the service alive but unanswering until SIGCONT.
void PcscService::Freeze(bool frozen)
{
    ::kill(std::stoi(StateValue("pid")), frozen ? SIGSTOP : SIGCONT);
}

// The thread starts in the initializer and runs until the destructor sets m_stop and joins it.
OtherClient::OtherClient() : m_thread([this] { Run(); }) {}

OtherClient::~OtherClient()
{
    m_stop = true;
    m_thread.join();
}

void OtherClient::Run()
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        return;
    }
    // A PKCS#15 application, and the master file.
    const std::vector<std::uint8_t> selects[] = {
        {0x00, 0xA4, 0x04, 0x00, 0x0C, 0xA0, 0x00, 0x00, 0x00, 0x63, 0x50, 0x4B, 0x43, 0x53, 0x2D, 0x31, 0x35},
        {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00},
    };
    while (!m_stop) {
        SCARDHANDLE card = 0;
        DWORD protocol = 0;
        // Only reader 0 is used; with no card there the connect fails and is retried every 2 ms.
        if (SCardConnect(context, "Virtual PCD 00 00", SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card,
                         &protocol) != SCARD_S_SUCCESS) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        // Until the card is gone.
        for (bool there = true; there && !m_stop;) {
            for (const auto& command : selects) {
                // Room for 256 data bytes and the two status bytes, the most a short response
                // holds.
                std::uint8_t reply[258];
                DWORD length = sizeof reply;
                const LONG rv = SCardTransmit(card, pci, command.data(), static_cast<DWORD>(command.size()), nullptr,
                                              reply, &length);
                // Each transmit overwrites there, so the last select of a round decides; a reset
                // card keeps the connection but is not counted as answered.
                there = rv == SCARD_S_SUCCESS || rv == SCARD_W_RESET_CARD;
                if (rv == SCARD_S_SUCCESS) {
                    ++m_answered;
                }
            }
        }
        SCardDisconnect(card, SCARD_LEAVE_CARD);
    }
    SCardReleaseContext(context);
}

void Readings::Add(const CardReading& reading)
{
    std::lock_guard lock(m_mutex);
    m_readings.push_back(reading);
    m_added.notify_all();
}

std::optional<CardReading> Readings::Next(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    // The predicate also covers readings queued before the call and spurious wakeups; a timeout
    // with nothing queued gives nullopt.
    if (!m_added.wait_for(lock, wait, [this] { return !m_readings.empty(); })) {
        return std::nullopt;
    }
    // Readings come out oldest first.
    CardReading reading = m_readings.front();
    m_readings.pop_front();
    return reading;
}

} // namespace selvo::idcard::test
