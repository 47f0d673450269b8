#include "IdCardWatch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

namespace selvo::idcard {

namespace {

using namespace std::chrono_literals;

constexpr const char* PnpReader = "\\\\?PnP?\\Notification";
// A bound on each wait, so that a cancel sent just before the wait began still ends it soon.
constexpr DWORD WaitMilliseconds = 1000;
constexpr auto ServicePause = 500ms;
constexpr auto JoinWait = 300ms;
// How long a card held by another program alone is waited for, and how often it is tried meanwhile.
constexpr auto SharingWait = 2000ms;
constexpr auto SharingPause = 100ms;

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ServiceLost(LONG rv)
{
    return rv == SCARD_E_NO_SERVICE || rv == SCARD_E_SERVICE_STOPPED || rv == SCARD_E_INVALID_HANDLE ||
           rv == SCARD_F_COMM_ERROR || rv == SCARD_F_INTERNAL_ERROR || rv == SCARD_E_UNKNOWN_READER;
}

// A reader state with a card in it that answers.
bool Holds(DWORD state)
{
    return (state & SCARD_STATE_PRESENT) != 0 && (state & SCARD_STATE_MUTE) == 0;
}

class PcscSession final : public CardSession
{
public:
    PcscSession(SCARDHANDLE card, DWORD protocol) : m_card(card), m_protocol(protocol) {}

    std::optional<CardBytes> Transmit(std::span<const std::uint8_t> command) override
    {
        CardBytes reply(MAX_BUFFER_SIZE); // short commands only: Le is at most 255
        DWORD length = static_cast<DWORD>(reply.size());
        const SCARD_IO_REQUEST* pci = m_protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        const LONG rv = SCardTransmit(m_card, pci, command.data(), static_cast<DWORD>(command.size()), nullptr,
                                      reply.data(), &length);
        if (rv != SCARD_S_SUCCESS) {
            m_lastError = rv;
            return std::nullopt;
        }
        reply.resize(length);
        return reply;
    }

    Begun BeginTransaction() override
    {
        const LONG rv = SCardBeginTransaction(m_card);
        return rv == SCARD_S_SUCCESS ? Begun::Done : rv == SCARD_W_RESET_CARD ? Begun::Reset : Begun::Failed;
    }
    void EndTransaction() override { SCardEndTransaction(m_card, SCARD_LEAVE_CARD); }
    bool Reconnect() override
    {
        m_lastError = SCARD_S_SUCCESS;
        return SCardReconnect(m_card, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, SCARD_LEAVE_CARD,
                              &m_protocol) == SCARD_S_SUCCESS;
    }
    bool ResetUnderCommand() const override { return m_lastError == SCARD_W_RESET_CARD; }

private:
    SCARDHANDLE m_card;
    DWORD m_protocol;
    LONG m_lastError = SCARD_S_SUCCESS;
};

} // namespace

struct IdCardWatch::Shared
{
    std::mutex Mutex;
    std::condition_variable Woken;
    bool Stopped = false;
    bool HasContext = false;
    SCARDCONTEXT Context = 0;
    bool Finished = false;
    bool CancelInFlight = false; // an SCardCancel sent and not yet answered
    unsigned Generation = 0;     // counts the watches the thread has served
    std::condition_variable FinishedChanged;
    bool ReadAgainAsked = false;
    std::string ReaderSetting;
    bool WithJmbg = false;
    Listener Notify;

    // Waits the pause unless the watch is stopped first; false when it is.
    bool Pause(std::chrono::milliseconds pause)
    {
        std::unique_lock lock(Mutex);
        Woken.wait_for(lock, pause, [this] { return Stopped; });
        return !Stopped;
    }

    // Only to the watch the reading was begun for: a thread taken up by a new watch mid-reading drops it.
    void Report(const CardReading& reading, unsigned generation)
    {
        std::lock_guard lock(Mutex);
        if (!Stopped && generation == Generation) {
            Notify(reading);
        }
    }

    unsigned CurrentGeneration()
    {
        std::lock_guard lock(Mutex);
        return Generation;
    }

    bool TakeReadAgain()
    {
        std::lock_guard lock(Mutex);
        return std::exchange(ReadAgainAsked, false);
    }

    bool IsStopped()
    {
        std::lock_guard lock(Mutex);
        return Stopped;
    }

    void Run();
    void Watch();
    void ReadCard(SCARDCONTEXT context, const std::string& reader);
};

namespace {

// The state of a watch whose thread was left held up in a hung service, for the next watch to take up.
std::mutex g_lingerMutex;
std::shared_ptr<IdCardWatch::Shared> g_lingering;

} // namespace

bool ReadingSwitchedOff(std::string_view readerSetting)
{
    return readerSetting == "0";
}

bool ReaderChosen(std::string_view readerName, std::string_view readerSetting)
{
    if (readerSetting.empty()) {
        return true;
    }
    const auto found = std::search(readerName.begin(), readerName.end(), readerSetting.begin(), readerSetting.end(),
                                   [](char a, char b) { return Lower(a) == Lower(b); });
    return found != readerName.end();
}

void IdCardWatch::Shared::ReadCard(SCARDCONTEXT context, const std::string& reader)
{
    unsigned generation = 0;
    {
        // The setting may have changed with the watch since the readers were listed.
        std::lock_guard lock(Mutex);
        generation = Generation;
        if (!ReaderChosen(reader, ReaderSetting)) {
            return;
        }
    }
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    const auto connect = [&] {
        return SCardConnect(context, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card,
                            &protocol);
    };
    // Another program holding the card alone (a browser's token module probing it) lets go soon.
    const auto deadline = std::chrono::steady_clock::now() + SharingWait;
    LONG rv = connect();
    while (rv == SCARD_E_SHARING_VIOLATION && std::chrono::steady_clock::now() < deadline && Pause(SharingPause)) {
        rv = connect();
    }
    if (rv != SCARD_S_SUCCESS) {
        // Gone before it could be read, mute, or held: the porter may have it read again.
        if (rv != SCARD_E_CANCELLED && !IsStopped()) {
            Report({}, generation);
        }
        return;
    }
    PcscSession session(card, protocol);
    const CardReading reading = ReadInTransaction(session, [this] {
        std::lock_guard lock(Mutex);
        return WithJmbg;
    }());
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    Report(reading, generation);
}

void IdCardWatch::Shared::Run()
{
    for (;;) {
        Watch();
        std::lock_guard lock(Mutex);
        if (Stopped) {
            Finished = true;
            FinishedChanged.notify_all();
            return;
        }
        // Taken up by a new watch while it was held up in the service: it goes on for that one.
    }
}

void IdCardWatch::Shared::Watch()
{
    unsigned servedGeneration = CurrentGeneration();
    std::map<std::string, DWORD> known; // the last state seen of each reader
    DWORD pnpState = SCARD_STATE_UNAWARE;
    SCARDCONTEXT context = 0;
    bool hasContext = false;
    const auto dropContext = [&] {
        {
            // Out of the destructor's reach first, so that it never cancels a released context.
            std::lock_guard lock(Mutex);
            HasContext = false;
        }
        if (hasContext) {
            SCardReleaseContext(context);
        }
        hasContext = false;
        known.clear();
        pnpState = SCARD_STATE_UNAWARE;
    };

    while (!IsStopped()) {
        if (!hasContext) {
            SCARDCONTEXT made = 0;
            if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &made) != SCARD_S_SUCCESS) {
                if (!Pause(ServicePause)) {
                    break;
                }
                continue;
            }
            std::lock_guard lock(Mutex);
            context = Context = made;
            hasContext = HasContext = true;
            if (Stopped) {
                break;
            }
        }

        const auto [readerSetting, generation] = [this] {
            std::lock_guard lock(Mutex);
            return std::pair(ReaderSetting, Generation);
        }();
        // A new watch has taken the thread up: the cards in the readers are news to it.
        if (generation != servedGeneration) {
            known.clear();
            servedGeneration = generation;
        }
        std::vector<std::string> readers;
        DWORD size = 0;
        LONG rv = SCardListReaders(context, nullptr, nullptr, &size);
        if (rv == SCARD_S_SUCCESS && size > 0) {
            std::vector<char> names(size);
            rv = SCardListReaders(context, nullptr, names.data(), &size);
            for (const char* name = names.data(); rv == SCARD_S_SUCCESS && *name != '\0';
                 name += std::strlen(name) + 1) {
                if (ReaderChosen(name, readerSetting)) {
                    readers.emplace_back(name);
                }
            }
        }
        if (rv != SCARD_S_SUCCESS && rv != SCARD_E_NO_READERS_AVAILABLE) {
            dropContext();
            if (!Pause(ServicePause)) {
                break;
            }
            continue;
        }
        std::erase_if(known, [&](const auto& entry) {
            return std::find(readers.begin(), readers.end(), entry.first) == readers.end();
        });

        std::vector<SCARD_READERSTATE> states(readers.size() + 1);
        for (std::size_t i = 0; i < readers.size(); ++i) {
            states[i].szReader = readers[i].c_str();
            const auto found = known.find(readers[i]);
            states[i].dwCurrentState = found == known.end() ? SCARD_STATE_UNAWARE : found->second;
        }
        states.back().szReader = PnpReader;
        states.back().dwCurrentState = pnpState;

        rv = SCardGetStatusChange(context, WaitMilliseconds, states.data(), static_cast<DWORD>(states.size()));
        const bool again = TakeReadAgain();
        if (rv == SCARD_E_TIMEOUT || rv == SCARD_E_CANCELLED) {
            for (std::size_t i = 0; again && i < readers.size(); ++i) {
                if (Holds(states[i].dwCurrentState) && !IsStopped()) {
                    ReadCard(context, readers[i]);
                }
            }
            continue;
        }
        if (rv != SCARD_S_SUCCESS) {
            if (ServiceLost(rv) || rv == SCARD_E_NO_READERS_AVAILABLE) {
                dropContext();
            }
            if (!Pause(ServicePause)) {
                break;
            }
            continue;
        }
        pnpState = states.back().dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
        for (std::size_t i = 0; i < readers.size(); ++i) {
            const DWORD now = states[i].dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
            const DWORD before = states[i].dwCurrentState;
            known[readers[i]] = now;
            const bool present = Holds(now);
            const bool wasPresent = Holds(before);
            // The upper half counts the reader's card events: a card swapped between two waits counts too.
            const bool swapped = before != SCARD_STATE_UNAWARE && (now >> 16U) != (before >> 16U);
            if (present && (!wasPresent || swapped || again) && !IsStopped()) {
                ReadCard(context, readers[i]);
            }
        }
    }
    dropContext();
}

IdCardWatch::IdCardWatch(std::string readerSetting, bool withJmbg, Listener listener)
{
    if (ReadingSwitchedOff(readerSetting)) {
        return;
    }
    m_running = true;
    {
        // A thread left held up in a hung service by the last watch is taken up again, not joined by another.
        std::lock_guard lingerLock(g_lingerMutex);
        if (g_lingering) {
            std::lock_guard lock(g_lingering->Mutex);
            if (!g_lingering->Finished) {
                g_lingering->Stopped = false;
                ++g_lingering->Generation;
                g_lingering->ReaderSetting = std::move(readerSetting);
                g_lingering->WithJmbg = withJmbg;
                g_lingering->Notify = std::move(listener);
                m_shared = std::move(g_lingering);
                return;
            }
            g_lingering.reset();
        }
    }
    m_shared = std::make_shared<Shared>();
    m_shared->ReaderSetting = std::move(readerSetting);
    m_shared->WithJmbg = withJmbg;
    m_shared->Notify = std::move(listener);
    m_thread = std::jthread([shared = m_shared] { shared->Run(); });
}

void IdCardWatch::ReadAgain()
{
    if (!m_running) {
        return;
    }
    std::lock_guard lock(m_shared->Mutex);
    m_shared->ReadAgainAsked = true;
}

IdCardWatch::~IdCardWatch()
{
    if (!m_running) {
        return;
    }
    std::unique_lock lock(m_shared->Mutex);
    m_shared->Stopped = true;
    m_shared->Woken.notify_all();
    if (m_shared->HasContext && !m_shared->CancelInFlight) {
        // SCardCancel talks to the service too, and a hung one would keep it: never on this thread, and
        // never a second one while the first waits.
        m_shared->CancelInFlight = true;
        std::thread([shared = m_shared, context = m_shared->Context] {
            SCardCancel(context);
            std::lock_guard cancelLock(shared->Mutex);
            shared->CancelInFlight = false;
        }).detach();
    }
    const bool finished = m_shared->FinishedChanged.wait_for(lock, JoinWait, [this] { return m_shared->Finished; });
    lock.unlock();
    if (m_thread.joinable()) {
        if (finished) {
            m_thread.join();
        } else {
            m_thread.detach();
        }
    }
    if (!finished) {
        std::lock_guard lingerLock(g_lingerMutex);
        g_lingering = m_shared;
    }
}

} // namespace selvo::idcard
