#include "DeliveryReport.h"

#include <algorithm>

namespace selvo::device {

std::string_view DeliveryStateText(DeliveryState state)
{
    switch (state) {
    case DeliveryState::Confirmed:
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
    }
    return {};
}

std::string DeliveryReportText(const DeliveryReport& report)
{
    std::string text(DeliveryReportLead);
    for (std::size_t i = 0; i < report.size(); ++i) {
        if (i > 0) {
            text += DeliveryEntrySeparator;
        }
        text += report[i].Name;
        text += DeliveryNameSeparator;
        text += DeliveryStateText(report[i].State);
    }
    return text;
}

bool DeliveryStateWantsAttention(DeliveryState state)
{
    return state != DeliveryState::Confirmed && state != DeliveryState::NoTicket;
}

bool DeliveryWantsAttention(const DeliveryReport& report)
{
    return std::any_of(report.begin(), report.end(),
                       [](const PointDelivery& point) { return DeliveryStateWantsAttention(point.State); });
}

} // namespace selvo::device
