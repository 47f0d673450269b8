#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace selvo::idcard {

// The code points of UTF-8 text; nullopt when it is not valid UTF-8 (overlong forms and surrogates included).
std::optional<std::u32string> DecodeUtf8(std::string_view bytes);

// Serbian Cyrillic as Serbian Latin, letter by letter, keeping each letter's case. Љ, Њ and Џ become two
// letters: both capitals inside a word written in capitals (or a capital on its own beside one), otherwise
// a capital and a small one. Other characters are kept as they are.
std::u32string ToSerbianLatin(std::u32string_view text);

// Windows-1250 bytes of the text; nullopt when a character is not in the code page, or is a control
// character, which no name or number holds.
std::optional<std::string> ToWindows1250(std::u32string_view text);

} // namespace selvo::idcard
