/*
 * Checks a JMBG: digit i and digit i+6 share the weight 7−i, and the weighted sum modulo 11 gives
 * the thirteenth digit.
 */
#include "Jmbg.h"

#include <algorithm>

namespace selvo::idcard {

bool IsJmbg(std::string_view text)
{
    if (text.size() != 13 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const auto digit = [&](std::size_t at) { return text[at] - '0'; };
    int sum = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        sum += static_cast<int>(7 - i) * (digit(i) + digit(i + 6));
    }
    const int remainder = sum % 11;
    if (remainder == 1) {
        return false;
    }
    // A remainder of 10 gives the check digit 11−10 = 1; remainder 1 was already refused above,
    // since it would need the two-digit 10.
    return digit(12) == (remainder == 0 ? 0 : 11 - remainder);
}

} // namespace selvo::idcard
