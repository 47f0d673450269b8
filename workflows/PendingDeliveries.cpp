#include "PendingDeliveries.h"

#include <algorithm>
#include <map>
#include <optional>

#include "DeviceLink.h"

namespace selvo::workflows {

namespace {

bool SameCard(const PendingCard& a, const PendingCard& b)
{
    return a.CardId == b.CardId && a.List == b.List;
}

} // namespace

PendingDeliveries::PendingDeliveries(PendingStore& store) : m_store(store) {}

void PendingDeliveries::Load()
{
    m_entries.clear();
    m_notice.clear();
    try {
        m_entries = m_store.Load();
    } catch (const PendingStoreUnreadable& unreadable) {
        m_entries.clear();
        m_notice = std::string(PendingUnreadableText) + unreadable.MovedTo;
    }
    for (const PendingDelivery& entry : m_entries) {
        m_nextArisen = std::max(m_nextArisen, entry.Arisen + 1);
    }
    Tell();
}

void PendingDeliveries::Record(const PendingCard& card, const device::DeliveryReport& report)
{
    const std::vector<PendingDelivery> before = m_entries;
    for (const device::PointDelivery& point : report) {
        if (device::DeliveryComplete(point.State)) {
            Remove(card, point.PointId);
        } else {
            Set(card, point);
        }
    }
    m_hasLast = true;
    m_lastCard = card;
    m_lastReport = report;
    // The new report takes the line; a notice about the store stays only while it still applies.
    m_notice.clear();
    Keep(m_entries != before);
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
    const std::size_t before = m_entries.size();
    Remove(card, pointId);
    Keep(m_entries.size() != before);
    Tell();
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
    if (m_entries.empty()) {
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
    return text;
}

// Writes the list when it changed, or when an earlier write failed; a failure keeps it in memory for
// the next change to write.
void PendingDeliveries::Keep(bool changed)
{
    if (!changed && !m_unsaved) {
        return;
    }
    try {
        m_store.Save(m_entries);
        m_unsaved = false;
    } catch (const PendingStoreFailure& failure) {
        m_unsaved = true;
        m_notice = std::string(PendingUnsavedText) + failure.Reason;
    }
}

void PendingDeliveries::Tell()
{
    if (m_watcher != nullptr) {
        m_watcher->PendingChanged();
    }
}

bool PushRecorded(device::DeviceLink& link, PendingDeliveries* pending, const PendingCard* card, bool enable,
                  device::TimerAccessPointCursor& points, device::TimerAccessTicketCursor& tickets)
{
    link.SetPushedCard(card != nullptr ? std::optional<std::string>(card->Card) : std::nullopt);
    const auto record = [&] {
        if (pending != nullptr && card != nullptr) {
            pending->Record(*card, link.LastDelivery());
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

} // namespace selvo::workflows
