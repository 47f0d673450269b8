/*
 * Turns a running push's progress into text for the operator: the count of ended pauses with an
 * estimate of the seconds left, and the delivery line with one entry per access point. Each entry
 * is the point's name, the separator and a word for its step. A point that is done shows its
 * delivery state instead and is flagged for attention unless that state is complete.
 */
#include "PushProgress.h"

#include <string_view>
#include <utility>

namespace selvo::device {

namespace {

// Windows-1250 bytes: 0xE8 is the letter c with caron, 0x9A the letter s with caron.
constexpr std::string_view WaitingText = "\xe8"
                                         "eka";
constexpr std::string_view ServingText = "\x9a"
                                         "alje se";
constexpr std::string_view SecondsLeftLead = " (jo\x9a oko ";
constexpr std::string_view SecondsLeftEnd = " s)";

// The estimate assumes 2 s for every pause left.
constexpr std::size_t SecondsPerPause = 2;

} // namespace

std::size_t PushSecondsLeft(const PushProgress& progress)
{
    // The guard turns PausesDone above Pauses into 0 instead of a wrapped subtraction; 7 pauses
    // with 3 done give (7 - 3) * 2 = 8.
    return progress.PausesDone < progress.Pauses ? (progress.Pauses - progress.PausesDone) * SecondsPerPause : 0;
}

std::string PushProgressText(const PushProgress& progress)
{
    std::string text = std::to_string(progress.PausesDone) + " / " + std::to_string(progress.Pauses);
    text += SecondsLeftLead;
    text += std::to_string(PushSecondsLeft(progress));
    text += SecondsLeftEnd;
    return text;
}

std::vector<DeliveryEntry> PushProgressEntries(const PushProgress& progress)
{
    std::vector<DeliveryEntry> points;
    points.reserve(progress.Points.size());
    for (const ProgressPoint& point : progress.Points) {
        DeliveryEntry entry{point.Name + std::string(DeliveryNameSeparator), false};
        switch (point.Step) {
        case PointStep::Waiting:
            entry.Text += WaitingText;
            break;
        case PointStep::Serving:
            entry.Text += ServingText;
            break;
        case PointStep::Done:
            entry.Text += DeliveryStateText(point.State);
            entry.Attention = !DeliveryComplete(point.State);
            break;
        }
        points.push_back(std::move(entry));
    }
    // The lead comes from the card name when the caller gave one.
    return DeliveryLineEntries(progress.Card ? DeliveryReportLead(*progress.Card) : DeliveryReportText({}),
                               std::move(points));
}

} // namespace selvo::device
