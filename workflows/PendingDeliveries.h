#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DeliveryReport.h"
#include "Operator.h"

namespace selvo::data {
class CardLock;
}
namespace selvo::device {
class DeviceLink;
class TimerAccessPointCursor;
class TimerAccessTicketCursor;
} // namespace selvo::device

namespace selvo::workflows {

// The outstanding list's texts: Windows-1250 bytes (0xE6 c with acute, 0xE8 c with caron).
inline constexpr std::string_view PendingLead = "Na \xe8"
                                                "ekanju: ";
inline constexpr std::string_view PendingUnreadableText = "Spisak neposlatih nije \xe8"
                                                          "itljiv; sa\xe8"
                                                          "uvan je kao ";
inline constexpr std::string_view PendingUnsavedText = "Spisak neposlatih nije mogu\xe6"
                                                       "e sa\xe8"
                                                       "uvati: ";
// A list that is there but cannot be opened or read: "nije moguće pročitati <file>: <reason>; da li je
// nalog u grupi tavrin-selvo?".
inline constexpr std::string_view PendingNotReadText = "nije mogu\xe6"
                                                       "e pro\xe8"
                                                       "itati ";
inline constexpr std::string_view PendingNotReadQuestion = "; da li je nalog u grupi tavrin-selvo?";
// An entry of the list this version does not understand, kept as it is.
inline constexpr std::string_view PendingUnknownText = "nepoznat zapis";

// The porter's way to take one door off the list: its entry in the delivery line's menu, and the one
// question asked before it goes (Windows-1250 bytes: 0x9A s with caron, 0x9E z with caron, 0xF0 d with
// stroke).
std::string PendingDropItemText(const std::string& card, const std::string& point);
std::string PendingDropQuestionText(const std::string& card, const std::string& point);
inline constexpr std::string_view PendingDropYesText = "Da";
inline constexpr std::string_view PendingDropNoText = "Ne";

// A card as the outstanding list knows it: its key, its list (which says what "out" means for it) and
// its text in the lists' "Kod" column (Windows-1250 bytes).
struct PendingCard
{
    int CardId = 0;
    CardList List = CardList::Spare;
    std::string Card;

    bool operator==(const PendingCard&) const = default;
};

// One all-access door that has not confirmed the card's last push there.
struct PendingDelivery
{
    PendingCard Card;
    std::int64_t PointId = 0;
    std::string Point; // the point's `name`, Windows-1250 bytes
    device::DeliveryState State = device::DeliveryState::NotSent;
    std::uint64_t Arisen = 0; // orders the entries by when they arose, across runs

    bool operator==(const PendingDelivery&) const = default;
};

// The installation an entry of the list belongs to: the server and port the settings name, and the
// database's name as the server reports it (UTF-8). One desk machine may serve several installations
// (a demo, a second site); each program sees and re-sends only its own installation's entries.
struct PendingInstallation
{
    std::string Server;
    std::int64_t Port = 0;
    std::string Database;

    bool operator==(const PendingInstallation&) const = default;
};

// What one program changed in the outstanding list: entries it set (new or with a new state) and the
// (card, point) entries it removed. Applied to the list as it is stored at that moment, so that what
// other programs changed meanwhile stays.
struct PendingChange
{
    std::vector<PendingDelivery> Set;
    std::vector<PendingDelivery> Removed; // by card and point only

    bool Empty() const { return Set.empty() && Removed.empty(); }
};

// The stored list with the change made: a removed entry goes; a set entry replaces the stored one of
// its card and point and keeps its place, or comes after every stored entry when it is new. Every entry
// of a set card takes its text.
std::vector<PendingDelivery> ApplyPendingChange(std::vector<PendingDelivery> stored, const PendingChange& change);

// What an account's own list from before adds when it joins the desk's list at start-up: its entries for
// the doors the desk does not list already for their cards (the desk's word on such a door is newer).
PendingChange AccountListJoining(const std::vector<PendingDelivery>& desk, std::vector<PendingDelivery> own);

// Where the outstanding list is kept between runs, possibly shared by several programs. Load and Apply
// throw PendingStoreUnreadable for content that is no list (after moving it aside), PendingStoreNotRead
// for a list that is there but cannot be opened or read (left where it is), and Load throws
// PendingStoreBusy when it could not read the list without waiting for another program; Apply throws
// PendingStoreFailure when the list could not be written, the earlier file left as it was. Apply makes
// the change to the list as stored now and returns the list it wrote. Open is the first reading, at
// start-up.
class PendingStore
{
public:
    virtual ~PendingStore() = default;
    virtual std::vector<PendingDelivery> Open() { return Load(); }
    virtual std::vector<PendingDelivery> Load() = 0;
    virtual std::vector<PendingDelivery> Apply(const PendingChange& change) = 0;
    // How many entries of the list as last read this version could not understand; they stay as they are.
    virtual std::size_t UnknownEntries() const { return 0; }
};

struct PendingStoreUnreadable
{
    std::string MovedTo; // the name the unreadable file now has (Windows-1250 bytes)
};

struct PendingStoreFailure
{
    std::string Reason; // Windows-1250 bytes
};

struct PendingStoreNotRead
{
    std::string Reason; // the file and why, Windows-1250 bytes
};

struct PendingStoreBusy
{
};

// Told whenever the outstanding list or the line's report changed. UI thread only.
class PendingWatcher
{
public:
    virtual ~PendingWatcher() = default;
    virtual void PendingChanged() = 0;
};

// The doors that did not confirm a card: one entry per (card, point), set by every push that did not
// get the card confirmed at a point and removed only by one that did, or by the porter. A push that
// finds no ticket for a door with an entry keeps the entry, marked "nema tiketa, proverite karticu u
// instalaciji" (TicketGone): the door may still hold what it last got. Other programs of the desk
// share the store: each change starts from the list as the store holds it then and is made in the
// store at once, to the list as stored at that moment; a failed write leaves the change in memory and
// the next change tries again. It also keeps the last push's report with its card, for the delivery line.
// UI thread only.
class PendingDeliveries final
{
public:
    explicit PendingDeliveries(PendingStore& store);
    PendingDeliveries(const PendingDeliveries&) = delete;
    PendingDeliveries& operator=(const PendingDeliveries&) = delete;

    // Takes the entries an earlier run left. An unreadable store yields an empty list and a notice.
    void Load();

    // Takes what other programs of the desk have changed in the store meanwhile, when the store can be
    // read without waiting (else the list stays as last read); the watcher is told when the list or the
    // notice changed. Does nothing while a change is being stored.
    void Refresh();

    // The push of the card has ended with this report: every point in it updates its entry, in the list
    // as the store holds it now.
    void Record(const PendingCard& card, const device::DeliveryReport& report);
    // The card's rows were written but its push never began: every point is "nije poslato".
    void RecordNotSent(const PendingCard& card, const std::vector<device::PointDelivery>& points);
    // Drops the card's entry for a point: the porter's explicit choice.
    void Drop(const PendingCard& card, std::int64_t pointId);

    // Entries, cards in the order their entries arose, each card's points in ascending key.
    const std::vector<PendingDelivery>& Entries() const { return m_entries; }
    std::vector<PendingCard> Cards() const;
    std::vector<PendingDelivery> EntriesOf(const PendingCard& card) const;
    bool Empty() const { return m_entries.empty(); }

    // "Na čekanju: " and "<card>: <point>, <point>" per card, then "nepoznat zapis" per entry the store
    // did not understand, joined by "; "; empty without entries (Windows-1250 bytes).
    std::string PendingText() const;

    // The card and report of the last push, for the line's first part; none before the first push.
    const PendingCard* LastCard() const { return m_hasLast ? &m_lastCard : nullptr; }
    const device::DeliveryReport& LastReport() const { return m_lastReport; }
    // What went wrong with the store last (Windows-1250 bytes); empty once it is fine again.
    const std::string& Notice() const { return m_notice; }

    void SetWatcher(PendingWatcher* watcher) { m_watcher = watcher; }

private:
    std::optional<std::string> Reread();
    bool Holds(const PendingCard& card, std::int64_t pointId) const;
    void Set(const PendingCard& card, const device::PointDelivery& point);
    void Remove(const PendingCard& card, std::int64_t pointId);
    void Keep(const std::vector<PendingDelivery>& before);
    void Tell();

    PendingStore& m_store;
    std::vector<PendingDelivery> m_entries;
    std::uint64_t m_nextArisen = 1;
    bool m_hasLast = false;
    PendingCard m_lastCard;
    device::DeliveryReport m_lastReport;
    std::string m_notice;
    std::size_t m_unknown = 0;
    bool m_storing = false;
    PendingChange m_unsaved; // made here and not yet in the store (its write failed)
    PendingWatcher* m_watcher = nullptr;
};

// Pushes the card's tickets through the link and records in the list what each door made of them,
// however the push ends; the link is told the card for its progress line. Without a list or a card
// nothing is recorded. Doors the push passed over that still owe the card (notServed) are recorded
// after its own points. The push's result: false when a point could not be reached.
bool PushRecorded(device::DeviceLink& link, PendingDeliveries* pending, const PendingCard* card, bool enable,
                  device::TimerAccessPointCursor& points, device::TimerAccessTicketCursor& tickets,
                  const device::DeliveryReport& notServed = {});

// A push has told the doors what the database may no longer hold (the card's write failed after it, or
// its lock was lost during it): each door told is recorded as owing the card, as one that did not confirm
// is, so that a re-send gives it the card's state in the database. Nothing without a list.
void RecordTold(PendingDeliveries* pending, const PendingCard& card, const device::DeliveryReport& report);

// After a push that went through under the card's lock: asks the server whether the lock is still this
// session's (CardLock::Confirm). When it is not, another desk may have written the card meanwhile: the
// doors of the link's last push are recorded as told (RecordTold) and the failure goes on.
void ConfirmPushUnderLock(data::CardLock& lock, device::DeviceLink& link, PendingDeliveries* pending,
                          const PendingCard& card);

} // namespace selvo::workflows
