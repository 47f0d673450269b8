/*
 * Turns card text into what the Windows-1250 store can hold. UTF-8 is decoded into code points,
 * Cyrillic becomes Serbian Latin through a table of capitals, letters the code page lacks are
 * folded through ICU normalization and the Latin-ASCII transliterator, and the result is encoded
 * into single bytes. The case tests serve the choice between "LJ" and "Lj" for the two-letter
 * letters. Two converters carry text between std::u32string and ICU's UnicodeString, and only the
 * shared transliterator needs a lock.
 */
#include "Transliteration.h"

#include "Windows1250.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

namespace selvo::idcard {

namespace {

// Serbian Latin of the capitals U+0400..U+042F (small letters are these plus 0x20, or plus 0x50 below
// U+0410); an empty entry is a letter Serbian does not use, kept as it is.
struct LatinLetter
{
    char32_t First = 0;
    char32_t Second = 0; // the second letter of Lj, Nj, Dž
};

// Indexed by code point minus U+0400, so Ѐ..Џ take 0x00..0x0F and А..Я take 0x10..0x2F; entries
// left zero-initialized mean "no mapping".
constexpr std::array<LatinLetter, 0x30> CapitalLetters = [] {
    std::array<LatinLetter, 0x30> letters{};
    letters[0x02] = {U'\u0110'};       // Ђ Đ
    letters[0x08] = {U'J'};            // Ј
    letters[0x09] = {U'L', U'J'};      // Љ
    letters[0x0A] = {U'N', U'J'};      // Њ
    letters[0x0B] = {U'\u0106'};       // Ћ Ć
    letters[0x0F] = {U'D', U'\u017D'}; // Џ Dž
    // А to Ш in code-point order fill 0x10..0x28; the 0 at index 9 leaves Й (U+0419) unmapped, and
    // Щ..Я (0x29..0x2F) are never set.
    constexpr char32_t basic[] = {U'A', U'B', U'V', U'G', U'D', U'E',      U'\u017D', U'Z', U'I',
                                  0,    U'K', U'L', U'M', U'N', U'O',      U'P',      U'R', U'S',
                                  U'T', U'U', U'F', U'H', U'C', U'\u010C', U'\u0160'};
    for (std::size_t i = 0; i < std::size(basic); ++i) {
        letters[0x10 + i] = {basic[i]};
    }
    return letters;
}();

// The small form of one of the Latin capitals above.
char32_t SmallLatin(char32_t capital)
{
    if (capital >= U'A' && capital <= U'Z') {
        return capital + 0x20;
    }
    return capital + 1; // Đ Ć Č Š Ž are each followed by their small letter
}

bool IsCapital(char32_t c)
{
    if (c >= U'A' && c <= U'Z') {
        return true;
    }
    if (c >= 0x400 && c <= 0x42F) {
        return true;
    }
    // Latin-1 capitals À..Þ, skipping the multiplication sign U+00D7.
    if (c >= 0xC0 && c <= 0xDE) {
        return c != 0xD7;
    }
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs capital and small letter, the capital on even code points except in
        // U+0139..U+0148 and U+0179..U+017E.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
            return (c & 1U) == 1U;
        }
        // ĸ (U+0138), ŉ (U+0149) and ſ (U+017F) have no capital partner, so the even/odd rule
        // would misjudge them.
        return c != 0x138 && c != 0x149 && c != 0x17F && (c & 1U) == 0U;
    }
    return false;
}

bool IsSmall(char32_t c)
{
    // The Latin-1 range starts at ß (U+00DF) and runs to ÿ, skipping the division sign U+00F7;
    // Cyrillic small letters run U+0430..U+045F.
    if ((c >= U'a' && c <= U'z') || (c >= 0x430 && c <= 0x45F) || (c >= 0xDF && c <= 0xFF && c != 0xF7)) {
        return true;
    }
    return c >= 0x100 && c <= 0x17F && !IsCapital(c);
}

bool Storable(char32_t c)
{
    // C0 and C1 control characters count as not storable even where the code page has a byte for
    // them.
    return c >= 0x20 && !(c >= 0x7F && c < 0xA0) && data::Windows1250Byte(c).has_value();
}

bool IsLatinLetter(char32_t c)
{
    UErrorCode status = U_ZERO_ERROR;
    // A failed script lookup counts as "not a Latin letter", so such a character is never folded.
    return u_isalpha(static_cast<UChar32>(c)) && uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_LATIN &&
           U_SUCCESS(status);
}

icu::UnicodeString FromUtf32(std::u32string_view text)
{
    return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                         static_cast<int32_t>(text.size()));
}

std::u32string ToUtf32(const icu::UnicodeString& text)
{
    std::u32string out(static_cast<std::size_t>(text.countChar32()), U'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        text.toUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), status);
    // A failed conversion yields an empty string, which the callers treat as "no answer".
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// ICU's Latin-ASCII transliteration of one letter; made once, used under a lock (an ICU transliterator is
// not to be used by two threads at once).
std::u32string LatinAscii(char32_t c)
{
    static std::mutex mutex;
    // Created on the first call; if ICU cannot make it, every call returns empty and folding falls
    // through to keeping the character.
    static const std::unique_ptr<icu::Transliterator> latinAscii = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(
            icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!latinAscii) {
        return {};
    }
    icu::UnicodeString text = FromUtf32(std::u32string(1, c));
    {
        const std::lock_guard lock(mutex);
        latinAscii->transliterate(text);
    }
    return ToUtf32(text);
}

} // namespace

std::optional<std::u32string> DecodeUtf8(std::string_view bytes)
{
    std::u32string text;
    while (!bytes.empty()) {
        char32_t c = 0;
        const std::size_t length = data::DecodeUtf8Char(bytes, c);
        // A length of 0 marks a bad sequence; the whole text is rejected, with no partial result.
        if (length == 0) {
            return std::nullopt;
        }
        text.push_back(c);
        bytes.remove_prefix(length);
    }
    return text;
}

std::u32string ToSerbianLatin(std::u32string_view text)
{
    // Judged once over the whole text, so a lone Љ among names in capitals still gives "LJ".
    const bool allCapitals = std::none_of(text.begin(), text.end(), IsSmall);
    std::u32string latin;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        const bool capital = c >= 0x400 && c <= 0x42F;
        const bool small = c >= 0x430 && c <= 0x45F;
        if (!capital && !small) {
            latin.push_back(c);
            continue;
        }
        // Example: љ U+0459 is at least U+0450, so minus 0x50 gives Љ U+0409; а U+0430 minus 0x20
        // gives А U+0410.
        const char32_t asCapital = small ? (c >= 0x450 ? c - 0x50 : c - 0x20) : c;
        const LatinLetter letter = CapitalLetters[asCapital - 0x400];
        // A Cyrillic letter Serbian does not use stays Cyrillic, and so cannot be stored later.
        if (letter.First == 0) {
            latin.push_back(c);
            continue;
        }
        if (small) {
            latin.push_back(SmallLatin(letter.First));
            if (letter.Second != 0) {
                latin.push_back(SmallLatin(letter.Second));
            }
            continue;
        }
        latin.push_back(letter.First);
        if (letter.Second != 0) {
            // LJ in a word in capitals: the next letter is a capital, or there is none and the one before is.
            const bool nextCapital = i + 1 < text.size() && IsCapital(text[i + 1]);
            const bool nextLetter = i + 1 < text.size() && (IsCapital(text[i + 1]) || IsSmall(text[i + 1]));
            const bool previousCapital = i > 0 && IsCapital(text[i - 1]);
            // Traced: "ЉУБА" has capital У next, giving LJ; "Љиља" has small и next, giving Lj; in
            // "Петар Љ. Петровић" the dot is no letter, the space before is no capital and the
            // text has small letters, giving Lj.
            const bool inCapitals = nextCapital || (!nextLetter && (previousCapital || allCapitals));
            latin.push_back(inCapitals ? letter.Second : SmallLatin(letter.Second));
        }
    }
    return latin;
}

std::u32string Composed(std::u32string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        // Without ICU's NFC data the text comes back unchanged.
        return std::u32string(text);
    }
    return ToUtf32(nfc->normalize(FromUtf32(text), status));
}

std::u32string FoldForWindows1250(std::u32string_view text, bool& folded)
{
    folded = false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // Both lookups share one status, so either failing returns the text unchanged with `folded`
    // still false.
    if (U_FAILURE(status)) {
        return std::u32string(text);
    }
    std::u32string out;
    // Folding walks the NFC form, so a letter that was only composed is stored as it is and does
    // not set `folded`.
    for (const char32_t c : Composed(text)) {
        if (Storable(c)) {
            out.push_back(c);
            continue;
        }
        std::u32string best;
        UErrorCode each = U_ZERO_ERROR;
        const std::u32string compatible = ToUtf32(nfkc->normalize(FromUtf32(std::u32string(1, c)), each));
        if (IsLatinLetter(c) && U_SUCCESS(each) && std::all_of(compatible.begin(), compatible.end(), Storable)) {
            best = compatible;
        }
        if (best.empty()) {
            // The base letter is kept only when a mark follows it: ñ decomposes to n plus a
            // combining tilde and gives n, while an undecomposable letter gives a single code
            // point and is skipped.
            const std::u32string parts = ToUtf32(nfd->normalize(FromUtf32(std::u32string(1, c)), each));
            if (U_SUCCESS(each) && parts.size() > 1 && Storable(parts[0]) && IsLatinLetter(parts[0])) {
                best = parts.substr(0, 1);
            }
        }
        if (best.empty() && IsLatinLetter(c)) {
            best = LatinAscii(c);
        }
        // Letters of other scripts and symbols reach this point with no storable answer; they are
        // kept as they are, and ToWindows1250 refuses them later.
        if (best.empty() || !std::all_of(best.begin(), best.end(), Storable)) {
            out.push_back(c);
            continue;
        }
        out += best;
        folded = true;
    }
    return out;
}

std::optional<std::string> ToWindows1250(std::u32string_view text)
{
    std::string bytes;
    // One byte per code point, since the code page is single-byte.
    bytes.reserve(text.size());
    for (const char32_t c : text) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            return std::nullopt;
        }
        const std::optional<char> byte = data::Windows1250Byte(c);
        if (!byte) {
            return std::nullopt;
        }
        bytes.push_back(*byte);
    }
    return bytes;
}

} // namespace selvo::idcard
