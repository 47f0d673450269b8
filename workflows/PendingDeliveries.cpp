#include "PendingDeliveries.h"

#include <algorithm>
#include <map>
#include <optional>

#include "CardLock.h"
#include "DatabaseError.h"
#include "DeviceLink.h"

namespace selvo::workflows {

namespace {

bool SameCard(const PendingCard& a, const PendingCard& b)
{
    return a.CardId == b.CardId && a.List == b.List;
}

bool SameEntry(const PendingDelivery& a, const PendingDelivery& b)
{
    return SameCard(a.Card, b.Card) && a.PointId == b.PointId;
}

auto FindEntry(std::vector<PendingDelivery>& entries, const PendingDelivery& like)
{
    return std::find_if(entries.begin(), entries.end(),
                        [&](const PendingDelivery& entry) { return SameEntry(entry, like); });
}

std::uint64_t NextArisen(const std::vector<PendingDelivery>& entries)
{
    std::uint64_t next = 1;
    for (const PendingDelivery& entry : entries) {
        next = std::max(next, entry.Arisen + 1);
    }
    return next;
}

// Adds what changed from `before` to `after` to the change not yet stored: the later word on an entry
// replaces an earlier one.
void AddChange(PendingChange& change, const std::vector<PendingDelivery>& before,
               const std::vector<PendingDelivery>& after)
{
    for (const PendingDelivery& gone : before) {
        if (std::none_of(after.begin(), after.end(),
                         [&](const PendingDelivery& entry) { return SameEntry(entry, gone); })) {
            std::erase_if(change.Set, [&](const PendingDelivery& entry) { return SameEntry(entry, gone); });
            change.Removed.push_back(gone);
        }
    }
    for (const PendingDelivery& entry : after) {
        const auto was = std::find_if(before.begin(), before.end(),
                                      [&](const PendingDelivery& old) { return SameEntry(old, entry); });
        if (was != before.end() && *was == entry) {
            continue;
        }
        std::erase_if(change.Removed, [&](const PendingDelivery& old) { return SameEntry(old, entry); });
        if (auto set = FindEntry(change.Set, entry); set != change.Set.end()) {
            *set = entry;
        } else {
            change.Set.push_back(entry);
        }
    }
}

// Whether the line's notice is one the store's reading gives (and its next good reading takes away).
bool IsStoreNotice(const std::string& notice)
{
    return notice.starts_with(PendingNotReadText);
}

} // namespace

std::vector<PendingDelivery> ApplyPendingChange(std::vector<PendingDelivery> stored, const PendingChange& change)
{
    for (const PendingDelivery& gone : change.Removed) {
        std::erase_if(stored, [&](const PendingDelivery& entry) { return SameEntry(entry, gone); });
    }
    std::vector<const PendingDelivery*> added;
    for (const PendingDelivery& set : change.Set) {
        for (PendingDelivery& entry : stored) {
            if (SameCard(entry.Card, set.Card)) {
                entry.Card.Card = set.Card.Card;
            }
        }
        if (auto found = FindEntry(stored, set); found != stored.end()) {
            found->Point = set.Point;
            found->State = set.State;
        } else {
            added.push_back(&set);
        }
    }
    // New entries in the order they arose here, after everything stored.
    std::stable_sort(added.begin(), added.end(),
                     [](const PendingDelivery* a, const PendingDelivery* b) { return a->Arisen < b->Arisen; });
    std::uint64_t next = NextArisen(stored);
    for (const PendingDelivery* set : added) {
        PendingDelivery entry = *set;
        entry.Arisen = next++;
        stored.push_back(std::move(entry));
    }
    return stored;
}

PendingChange AccountListJoining(const std::vector<PendingDelivery>& desk, std::vector<PendingDelivery> own)
{
    std::erase_if(own, [&](const PendingDelivery& entry) {
        return std::any_of(desk.begin(), desk.end(),
                           [&](const PendingDelivery& listed) { return SameEntry(listed, entry); });
    });
    return PendingChange{std::move(own), {}};
}

std::string PendingDropItemText(const std::string& card, const std::string& point)
{
    return "Ukloni sa \xe8"
           "ekanja: " +
           card + ", " + point;
}

std::string PendingDropQuestionText(const std::string& card, const std::string& point)
{
    return "Kartica " + card + " se vi\x9a" + "e ne\xe6" + "e slati ure\xf0" + "aju " + point + ", a on mo\x9e" +
           "da jo\x9a" + " nema njeno poslednje stanje. Ukloniti je sa spiska neposlatih?";
}

PendingDeliveries::PendingDeliveries(PendingStore& store) : m_store(store) {}

namespace {

std::string NotReadNotice(const PendingStoreNotRead& notRead)
{
    return std::string(PendingNotReadText) + notRead.Reason + std::string(PendingNotReadQuestion);
}

} // namespace

void PendingDeliveries::Load()
{
    m_entries.clear();
    m_notice.clear();
    try {
        try {
            m_entries = m_store.Open();
        } catch (const PendingStoreUnreadable& unreadable) {
            // Start-up may have written the list again after moving the old one aside: the notice stays.
            m_notice = std::string(PendingUnreadableText) + unreadable.MovedTo;
            m_entries = m_store.Load();
        }
        m_unknown = m_store.UnknownEntries();
    } catch (const PendingStoreUnreadable& unreadable) {
        m_entries.clear();
        m_notice = std::string(PendingUnreadableText) + unreadable.MovedTo;
    } catch (const PendingStoreNotRead& notRead) {
        m_entries.clear();
        m_notice = NotReadNotice(notRead);
    } catch (const PendingStoreBusy&) {
        // Another program holds a list it is mending; the next look reads it.
        m_entries.clear();
    }
    m_nextArisen = std::max(m_nextArisen, NextArisen(m_entries));
    Tell();
}

// Takes the list as the store holds it now (other programs of the desk change it too), with this
// program's change not yet stored made on top of it. A stored list found unreadable has been moved
// aside: what this program knows is all there is, and the next write puts it back. A list that cannot
// be read now leaves the entries as last read. Gives the notice for the line, if any; nothing when
// the store could not be read without waiting (the notice stays as it is).
std::optional<std::string> PendingDeliveries::Reread()
{
    try {
        m_entries = ApplyPendingChange(m_store.Load(), m_unsaved);
        m_unknown = m_store.UnknownEntries();
        m_nextArisen = std::max(m_nextArisen, NextArisen(m_entries));
        return std::string();
    } catch (const PendingStoreUnreadable& unreadable) {
        m_unsaved = PendingChange{m_entries, {}};
        m_unknown = 0;
        return std::string(PendingUnreadableText) + unreadable.MovedTo;
    } catch (const PendingStoreNotRead& notRead) {
        return NotReadNotice(notRead);
    } catch (const PendingStoreBusy&) {
        return std::nullopt;
    }
}

void PendingDeliveries::Refresh()
{
    if (m_storing) {
        return;
    }
    const std::vector<PendingDelivery> before = m_entries;
    const std::size_t unknownBefore = m_unknown;
    std::optional<std::string> reread = Reread();
    if (!reread) {
        return;
    }
    if (reread->starts_with(PendingUnreadableText)) {
        // Moved aside: what this program knows is written back.
        m_notice = std::move(*reread);
        Keep(m_entries);
    } else if (*reread != m_notice && (!reread->empty() || IsStoreNotice(m_notice))) {
        // Not readable now, or readable again: the line says so, or stops saying so.
        m_notice = std::move(*reread);
    } else if (m_entries == before && m_unknown == unknownBefore) {
        return;
    }
    Tell();
}

void PendingDeliveries::Record(const PendingCard& card, const device::DeliveryReport& report)
{
    const std::string reread = Reread().value_or(std::string());
    const std::vector<PendingDelivery> before = m_entries;
    device::DeliveryReport shown = report;
    for (device::PointDelivery& point : shown) {
        if (point.State == device::DeliveryState::NoTicket && Holds(card, point.PointId)) {
            // The door owed the card a delivery and nothing was sent: it may still hold what it last
            // got (a retired card whose tickets the installation deleted). Only its confirmation or the
            // porter clears the entry.
            point.State = device::DeliveryState::TicketGone;
        }
        if (point.State == device::DeliveryState::Confirmed || point.State == device::DeliveryState::NoTicket) {
            Remove(card, point.PointId);
        } else {
            Set(card, point);
        }
    }
    m_hasLast = true;
    m_lastCard = card;
    m_lastReport = std::move(shown);
    // The new report takes the line; a notice about the store stays only while it still applies.
    m_notice = reread;
    Keep(before);
    Tell();
}

void PendingDeliveries::RecordNotSent(const PendingCard& card, const std::vector<device::PointDelivery>& points)
{
    device::DeliveryReport report;
    for (const device::PointDelivery& point : points) {
        report.push_back({point.Name, device::DeliveryState::NotSent, point.PointId});
    }
    Record(card, report);
}

void PendingDeliveries::Drop(const PendingCard& card, std::int64_t pointId)
{
    if (std::optional<std::string> reread = Reread(); reread && !reread->empty()) {
        m_notice = std::move(*reread);
    }
    const std::vector<PendingDelivery> before = m_entries;
    Remove(card, pointId);
    Keep(before);
    Tell();
}

bool PendingDeliveries::Holds(const PendingCard& card, std::int64_t pointId) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const PendingDelivery& entry) {
        return SameCard(entry.Card, card) && entry.PointId == pointId;
    });
}

void PendingDeliveries::Set(const PendingCard& card, const device::PointDelivery& point)
{
    // The card's text as the lists show it now.
    for (PendingDelivery& entry : m_entries) {
        if (SameCard(entry.Card, card)) {
            entry.Card.Card = card.Card;
        }
    }
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const PendingDelivery& entry) {
        return SameCard(entry.Card, card) && entry.PointId == point.PointId;
    });
    if (found != m_entries.end()) {
        // The door still owes the card what it owed; the entry keeps its place.
        found->Point = point.Name;
        found->State = point.State;
        return;
    }
    m_entries.push_back({card, point.PointId, point.Name, point.State, m_nextArisen++});
}

void PendingDeliveries::Remove(const PendingCard& card, std::int64_t pointId)
{
    std::erase_if(m_entries,
                  [&](const PendingDelivery& entry) { return SameCard(entry.Card, card) && entry.PointId == pointId; });
}

std::vector<PendingCard> PendingDeliveries::Cards() const
{
    std::vector<const PendingDelivery*> byAge;
    for (const PendingDelivery& entry : m_entries) {
        byAge.push_back(&entry);
    }
    std::stable_sort(byAge.begin(), byAge.end(),
                     [](const PendingDelivery* a, const PendingDelivery* b) { return a->Arisen < b->Arisen; });
    std::vector<PendingCard> cards;
    for (const PendingDelivery* entry : byAge) {
        if (std::none_of(cards.begin(), cards.end(),
                         [&](const PendingCard& card) { return SameCard(card, entry->Card); })) {
            cards.push_back(entry->Card);
        }
    }
    return cards;
}

std::vector<PendingDelivery> PendingDeliveries::EntriesOf(const PendingCard& card) const
{
    std::vector<PendingDelivery> entries;
    std::copy_if(m_entries.begin(), m_entries.end(), std::back_inserter(entries),
                 [&](const PendingDelivery& entry) { return SameCard(entry.Card, card); });
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PendingDelivery& a, const PendingDelivery& b) { return a.PointId < b.PointId; });
    return entries;
}

std::string PendingDeliveries::PendingText() const
{
    if (m_entries.empty() && m_unknown == 0) {
        return {};
    }
    std::string text(PendingLead);
    const std::vector<PendingCard> cards = Cards();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (i > 0) {
            text += "; ";
        }
        text += cards[i].Card;
        text += ": ";
        const std::vector<PendingDelivery> entries = EntriesOf(cards[i]);
        for (std::size_t j = 0; j < entries.size(); ++j) {
            if (j > 0) {
                text += ", ";
            }
            text += entries[j].Point;
        }
    }
    for (std::size_t i = 0; i < m_unknown; ++i) {
        text += cards.empty() && i == 0 ? "" : "; ";
        text += PendingUnknownText;
    }
    return text;
}

// Makes the change in the store, together with any an earlier failed write left, and takes the list
// the store then holds (with what other programs have changed). A failure keeps the change in memory
// for the next one to write.
void PendingDeliveries::Keep(const std::vector<PendingDelivery>& before)
{
    AddChange(m_unsaved, before, m_entries);
    if (m_unsaved.Empty()) {
        return;
    }
    // The store may wait for another program, serving the window meanwhile: no look reads it then.
    m_storing = true;
    try {
        try {
            m_entries = m_store.Apply(m_unsaved);
        } catch (const PendingStoreUnreadable& unreadable) {
            // The stored list is gone aside: what this program knows is all there is now.
            m_notice = std::string(PendingUnreadableText) + unreadable.MovedTo;
            m_entries = m_store.Apply(PendingChange{m_entries, {}});
        }
        m_unsaved = PendingChange{};
        m_unknown = m_store.UnknownEntries();
        m_nextArisen = std::max(m_nextArisen, NextArisen(m_entries));
    } catch (const PendingStoreFailure& failure) {
        m_notice = std::string(PendingUnsavedText) + failure.Reason;
    } catch (const PendingStoreUnreadable& unreadable) {
        m_notice = std::string(PendingUnreadableText) + unreadable.MovedTo;
    } catch (const PendingStoreNotRead& notRead) {
        m_notice = NotReadNotice(notRead);
    }
    m_storing = false;
}

void PendingDeliveries::Tell()
{
    if (m_watcher != nullptr) {
        m_watcher->PendingChanged();
    }
}

bool PushRecorded(device::DeviceLink& link, PendingDeliveries* pending, const PendingCard* card, bool enable,
                  device::TimerAccessPointCursor& points, device::TimerAccessTicketCursor& tickets,
                  const device::DeliveryReport& notServed)
{
    link.SetPushedCard(card != nullptr ? std::optional<std::string>(card->Card) : std::nullopt);
    const auto record = [&] {
        if (pending != nullptr && card != nullptr) {
            device::DeliveryReport report = link.LastDelivery();
            report.insert(report.end(), notServed.begin(), notServed.end());
            pending->Record(*card, report);
        }
    };
    bool reached = false;
    try {
        reached = link.PushTickets(enable, points, tickets);
    } catch (...) {
        record();
        throw;
    }
    record();
    return reached;
}

void RecordTold(PendingDeliveries* pending, const PendingCard& card, const device::DeliveryReport& report)
{
    if (pending == nullptr) {
        return;
    }
    std::vector<device::PointDelivery> told;
    for (const device::PointDelivery& point : report) {
        if (point.State != device::DeliveryState::NoTicket && point.State != device::DeliveryState::NotSent) {
            told.push_back(point);
        }
    }
    if (!told.empty()) {
        pending->RecordNotSent(card, told);
    }
}

void ConfirmPushUnderLock(data::CardLock& lock, device::DeviceLink& link, PendingDeliveries* pending,
                          const PendingCard& card)
{
    try {
        lock.Confirm();
    } catch (const data::DatabaseError&) {
        RecordTold(pending, card, link.LastDelivery());
        throw;
    }
}

} // namespace selvo::workflows
