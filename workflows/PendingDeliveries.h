#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DeliveryReport.h"
#include "Operator.h"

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

// Where the outstanding list is kept between runs. Load throws PendingStoreUnreadable for a file
// that is there but cannot be read or understood (after moving it aside); Save throws
// PendingStoreFailure when the list could not be written, the earlier file left as it was.
class PendingStore
{
public:
    virtual ~PendingStore() = default;
    virtual std::vector<PendingDelivery> Load() = 0;
    virtual void Save(const std::vector<PendingDelivery>& entries) = 0;
};

struct PendingStoreUnreadable
{
    std::string MovedTo; // the name the unreadable file now has (Windows-1250 bytes)
};

struct PendingStoreFailure
{
    std::string Reason; // Windows-1250 bytes
};

// Told whenever the outstanding list or the line's report changed. UI thread only.
class PendingWatcher
{
public:
    virtual ~PendingWatcher() = default;
    virtual void PendingChanged() = 0;
};

// The doors that did not confirm a card: one entry per (card, point), set by every push that did not
// get the card confirmed at a point and removed by one that did (or found no ticket there). Kept in
// the store after every change; a failed write leaves the entries in memory and the next change
// tries again. It also keeps the last push's report with its card, for the delivery line.
// UI thread only.
class PendingDeliveries final
{
public:
    explicit PendingDeliveries(PendingStore& store);
    PendingDeliveries(const PendingDeliveries&) = delete;
    PendingDeliveries& operator=(const PendingDeliveries&) = delete;

    // Takes the entries an earlier run left. An unreadable store yields an empty list and a notice.
    void Load();

    // The push of the card has ended with this report: every point in it updates its entry.
    void Record(const PendingCard& card, const device::DeliveryReport& report);
    // The card's rows were written but its push never began: every point is "nije poslato".
    void RecordNotSent(const PendingCard& card, const std::vector<device::PointDelivery>& points);
    // Drops the card's entry for a point (no longer all-access).
    void Drop(const PendingCard& card, std::int64_t pointId);

    // Entries, cards in the order their entries arose, each card's points in ascending key.
    const std::vector<PendingDelivery>& Entries() const { return m_entries; }
    std::vector<PendingCard> Cards() const;
    std::vector<PendingDelivery> EntriesOf(const PendingCard& card) const;
    bool Empty() const { return m_entries.empty(); }

    // "Na čekanju: " and "<card>: <point>, <point>" per card, joined by "; "; empty without entries
    // (Windows-1250 bytes).
    std::string PendingText() const;

    // The card and report of the last push, for the line's first part; none before the first push.
    const PendingCard* LastCard() const { return m_hasLast ? &m_lastCard : nullptr; }
    const device::DeliveryReport& LastReport() const { return m_lastReport; }
    // What went wrong with the store last (Windows-1250 bytes); empty once it is fine again.
    const std::string& Notice() const { return m_notice; }

    void SetWatcher(PendingWatcher* watcher) { m_watcher = watcher; }

private:
    void Set(const PendingCard& card, const device::PointDelivery& point);
    void Remove(const PendingCard& card, std::int64_t pointId);
    void Keep(bool changed);
    void Tell();

    PendingStore& m_store;
    std::vector<PendingDelivery> m_entries;
    std::uint64_t m_nextArisen = 1;
    bool m_hasLast = false;
    PendingCard m_lastCard;
    device::DeliveryReport m_lastReport;
    std::string m_notice;
    bool m_unsaved = false; // the last write failed
    PendingWatcher* m_watcher = nullptr;
};

// Pushes the card's tickets through the link and records in the list what each door made of them,
// however the push ends; the link is told the card for its progress line. Without a list or a card
// nothing is recorded. The push's result: false when a point could not be reached.
bool PushRecorded(device::DeviceLink& link, PendingDeliveries* pending, const PendingCard* card, bool enable,
                  device::TimerAccessPointCursor& points, device::TimerAccessTicketCursor& tickets);

} // namespace selvo::workflows
