#pragma once

#include <string_view>

namespace selvo::idcard {

// A JMBG: 13 digits whose last is the check digit of the first 12 (weights 7 6 5 4 3 2 7 6 5 4 3 2,
// modulo 11; a remainder of 1 is no number at all, one of 0 gives the check digit 0). Anything else is no
// JMBG, whatever its length.
bool IsJmbg(std::string_view text);

} // namespace selvo::idcard
