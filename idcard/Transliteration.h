#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace selvo::idcard {

// The code points of UTF-8 text; nullopt when it is not valid UTF-8 (overlong forms and surrogates included).
std::optional<std::u32string> DecodeUtf8(std::string_view bytes);

// Serbian Cyrillic as Serbian Latin, letter by letter, keeping each letter's case. Љ, Њ and Џ become two
// letters: both capitals inside a word written in capitals, and anywhere in a text without small letters
// (an initial among names in capitals: "ПЕТАР Љ. ПЕТРОВИЋ" gives "PETAR LJ. PETROVIĆ"), otherwise a capital
// and a small one. Other characters are kept as they are.
std::u32string ToSerbianLatin(std::u32string_view text);

// The text in NFC, each letter Windows-1250 lacks folded to the nearest it has, as a person would write
// it: its compatibility form where that fits (the digraph letters U+01C4..U+01CC become two letters), else
// its base letter without accents (ñ n, è e, å a, ğ g), else ICU's Latin-ASCII answer (ø o, ı i, æ ae).
// Anything else (letters of other scripts, symbols) is kept, and cannot be stored. `folded` says whether a
// letter was changed (composing a decomposed letter is no change).
std::u32string FoldForWindows1250(std::u32string_view text, bool& folded);
// NFC alone.
std::u32string Composed(std::u32string_view text);

// Windows-1250 bytes of the text; nullopt when a character is not in the code page, or is a control
// character, which no name or number holds.
std::optional<std::string> ToWindows1250(std::u32string_view text);

} // namespace selvo::idcard
