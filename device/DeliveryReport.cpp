/*
 * Builds the porter's delivery line from a push's report, either as one string or as entries that
 * carry a colour flag. Each point gives a "name: state" entry, the entries are joined by the
 * shared separators, and the line starts with a lead that may name the card. All texts are
 * Windows-1250 bytes. Literals that hold the stroked d end the escape and resume in a new literal,
 * so the letter that follows is not read as another hex digit.
 */
#include "DeliveryReport.h"

namespace selvo::device {

namespace {

// Windows-1250 bytes: 0xF0 is the letter d with stroke.
constexpr std::string_view ReportLead = "Ure\xf0"
                                        "aji: ";

} // namespace

std::string DeliveryEntryText(const PointDelivery& point)
{
    std::string text = point.Name + std::string(DeliveryNameSeparator);
    // A LocalPort of 0 carries no number, so the entry falls back to the general state text. For
    // example, port 4370 at point "A" gives "A: lokalni port 4370 je zauzet".
    if (point.State == DeliveryState::LocalPortBusy && point.LocalPort != 0) {
        return text + "lokalni port " + std::to_string(point.LocalPort) + " je zauzet";
    }
    return text + std::string(DeliveryStateText(point.State));
}

namespace {

// The lead followed by the entries.
std::string Entries(std::string text, const DeliveryReport& report)
{
    // Separators go only between entries, so an empty report yields the lead alone.
    for (std::size_t i = 0; i < report.size(); ++i) {
        if (i > 0) {
            text += DeliveryEntrySeparator;
        }
        text += DeliveryEntryText(report[i]);
    }
    return text;
}

} // namespace

std::string_view DeliveryStateText(DeliveryState state)
{
    switch (state) {
    case DeliveryState::Confirmed:
        // The literal is split so that 'e' is not taken into the \xf0 escape.
        return "potvr\xf0"
               "eno";
    case DeliveryState::Refused:
        return "odbijeno";
    case DeliveryState::Unclear:
        return "nejasan odgovor";
    case DeliveryState::NoReply:
        return "bez odgovora";
    case DeliveryState::NoTicket:
        return "nema tiketa";
    case DeliveryState::Unreachable:
        return "nije dostupan";
    case DeliveryState::NotSent:
        return "nije poslato";
    case DeliveryState::TicketGone:
        // A comma, not "; ": that joins the line's entries.
        return "nema tiketa, proverite karticu u instalaciji";
    case DeliveryState::LocalPortBusy:
        return "lokalni port je zauzet";
    }
    // This is reached only for a value outside the enumerators, and it returns an empty view.
    return {};
}

std::string DeliveryReportText(const DeliveryReport& report)
{
    return Entries(std::string(ReportLead), report);
}

std::string DeliveryReportText(const DeliveryReport& report, std::string_view card)
{
    return Entries(DeliveryReportLead(card), report);
}

std::string DeliveryReportLead(std::string_view card)
{
    // The plain lead with its trailing ": " cut off, then " (card)", then ": " again. For card
    // 0042 this gives the lead word followed by " (0042): ".
    std::string lead(ReportLead.substr(0, ReportLead.size() - DeliveryNameSeparator.size()));
    lead += " (";
    lead += card;
    lead += ")";
    lead += DeliveryNameSeparator;
    return lead;
}

std::vector<DeliveryEntry> DeliveryLineEntries(std::string lead, std::vector<DeliveryEntry> points)
{
    std::vector<DeliveryEntry> entries;
    // The line holds the lead, n points and n-1 separators, which is at most 2n+1 entries.
    entries.reserve(2 * points.size() + 1);
    // The lead and the separators never ask for attention; only point entries can.
    entries.push_back({std::move(lead), false});
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            entries.push_back({std::string(DeliveryEntrySeparator), false});
        }
        entries.push_back(std::move(points[i]));
    }
    return entries;
}

std::vector<DeliveryEntry> DeliveryReportEntries(const DeliveryReport& report, std::string_view card)
{
    std::vector<DeliveryEntry> points;
    points.reserve(report.size());
    for (const PointDelivery& point : report) {
        // Attention is set for every state except the two that DeliveryComplete accepts.
        points.push_back({DeliveryEntryText(point), !DeliveryComplete(point.State)});
    }
    return DeliveryLineEntries(DeliveryReportLead(card), std::move(points));
}

bool DeliveryComplete(DeliveryState state)
{
    return state == DeliveryState::Confirmed || state == DeliveryState::NoTicket;
}

} // namespace selvo::device
