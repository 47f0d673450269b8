#pragma once

#include <string>

namespace selvo::test {

// The settings file keeps the password with every byte moved up by 5.
inline std::string StoredPassword(std::string clear)
{
    for (char& c : clear) {
        c = static_cast<char>(static_cast<unsigned char>(c) + 5);
    }
    return clear;
}

} // namespace selvo::test
