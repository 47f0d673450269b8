/*
 * Converts text between Windows-1250 bytes and UTF-8. Going to UTF-8, each byte is mapped to a
 * UTF-16 unit (bytes of 0x80 and above through the table) and encoded as one to three bytes. Going
 * back, DecodeUtf8Char checks and decodes each sequence, and Windows1250Byte finds its byte by
 * searching the table. Utf8AsWindows1250 turns anything either step rejects into '?', so no input
 * makes a conversion fail.
 */
#include "Windows1250.h"

namespace selvo::data {

const std::array<char16_t, 128> Windows1250HighHalf = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

void AppendWindows1250AsUtf8(std::string_view bytes, std::string& out)
{
    for (const char byte : bytes) {
        const char16_t c = FromWindows1250(byte);
        // Every character of the code page lies in the Basic Multilingual Plane: one to three bytes.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes carry 11 bits; for example, U+00E9 gives 0xC0|0x03 and 0x80|0x29, that is
            // C3 A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // Three bytes carry 16 bits; for example, U+20AC gives E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

std::optional<char> Windows1250Byte(char32_t c)
{
    if (c < 0x80) {
        return static_cast<char>(c);
    }
    // A linear search over the 128 entries, and the first match wins. Characters below 0x80 skip
    // it because the low half maps to itself.
    for (std::size_t i = 0; i < Windows1250HighHalf.size(); ++i) {
        if (Windows1250HighHalf[i] == c) {
            return static_cast<char>(0x80 + i);
        }
    }
    return std::nullopt;
}

std::size_t DecodeUtf8Char(std::string_view text, char32_t& c)
{
    // The caller must pass a non-empty text, because the lead byte is read unchecked.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        lowest = 0x80;
        c = lead & 0x1FU;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
        c = lead & 0x0FU;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
        c = lead & 0x07U;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is rejected before any byte past the end is
    // read.
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        // Each continuation byte must have the form 10xxxxxx; its six low bits are shifted into c.
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (next & 0x3FU);
    }
    // For example, ED A0 80 decodes to 0xD800, a surrogate, and is rejected.
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return length;
}

std::string Utf8AsWindows1250(std::string_view text)
{
    std::string bytes;
    // The output never outgrows the input, because every sequence or stray byte yields exactly one
    // byte.
    bytes.reserve(text.size());
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8Char(text, c);
        // A rejected sequence costs one '?' and advances a single byte. A lone C3 at the end
        // becomes '?', and the next byte is tried on its own.
        bytes.push_back(length == 0 ? '?' : Windows1250Byte(c).value_or('?'));
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return bytes;
}

} // namespace selvo::data
