#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace selvo::data {

// Windows-1250 from 0x80 on, as Unicode. The five bytes the code page leaves unassigned (0x81, 0x83,
// 0x88, 0x90, 0x98) map to the C1 control of the same number, as Windows itself converts them.
extern const std::array<char16_t, 128> Windows1250HighHalf;

// The character a Windows-1250 byte stands for.
inline char16_t FromWindows1250(char byte)
{
    const auto value = static_cast<unsigned char>(byte);
    return value < 0x80 ? char16_t{value} : Windows1250HighHalf[value - 0x80U];
}

// The Windows-1250 byte of a character; nothing when the code page cannot hold it.
std::optional<char> Windows1250Byte(char32_t c);

// The length of the well-formed UTF-8 sequence at the start of `text` (which is not empty), with its
// character in `c`; 0 when there is none (a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate, a code point beyond U+10FFFF).
std::size_t DecodeUtf8Char(std::string_view text, char32_t& c);

// Windows-1250 bytes (the database's and the settings' texts) as UTF-8, appended to `out`.
void AppendWindows1250AsUtf8(std::string_view bytes, std::string& out);

// UTF-8 text as Windows-1250 bytes. A character the code page cannot hold becomes '?', and so does
// every byte that is not part of a well-formed UTF-8 sequence.
std::string Utf8AsWindows1250(std::string_view text);

} // namespace selvo::data
