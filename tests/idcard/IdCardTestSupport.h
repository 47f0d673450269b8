#pragma once

#include "CardFile.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace selvo::idcard::test {

// A card file of the kind with these records (tag, UTF-8 value).
std::string CardFile(HeaderKind kind, const std::vector<std::pair<std::uint16_t, std::string>>& records);

} // namespace selvo::idcard::test
