/*
 * Builds card files for tests. Each record is a tag and a byte length, both two bytes with the low
 * byte first, followed by the value. The header of the chosen kind ends with the body's length.
 */
#include "IdCardTestSupport.h"

namespace selvo::idcard::test {

namespace {

// Only the low 16 bits are kept, so larger values wrap.
void Append16(std::string& out, std::size_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

} // namespace

std::string CardFile(HeaderKind kind, const std::vector<std::pair<std::uint16_t, std::string>>& records)
{
    std::string body;
    for (const auto& [tag, value] : records) {
        Append16(body, tag);
        Append16(body, value.size());
        body += value;
    }
    std::string file = kind == HeaderKind::Year2008 ? std::string("\x01\x00\x00\x00", 4) : std::string("\x01\x00", 2);
    Append16(file, body.size());
    return file + body;
}

} // namespace selvo::idcard::test
