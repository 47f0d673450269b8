#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace selvo::idcard {

// How a card file starts: cards of 2008 have a 6-byte header with the body's length in bytes 4-5, later
// cards a 4-byte header with it in bytes 2-3 (little-endian both).
enum class HeaderKind
{
    Year2008,
    Year2014
};

// No file of the kind read here comes near this; a longer one is refused rather than read.
inline constexpr std::size_t MaxFileSize = 4096;

std::size_t HeaderSize(HeaderKind kind);

// The whole file's length (header and body) from its first HeaderSize bytes; nullopt when the header is
// short or the file would be longer than MaxFileSize.
std::optional<std::size_t> FileSize(std::string_view header, HeaderKind kind);

struct CardRecord
{
    std::uint16_t Tag = 0;
    std::string_view Value; // into the file's bytes
};

// The body's records (tag and length 2 bytes each, little-endian, then the value). nullopt when the file
// is refused: its header does not match its size, it is over MaxFileSize, or a record runs past the end.
std::optional<std::vector<CardRecord>> ParseCardFile(std::string_view file, HeaderKind kind);

} // namespace selvo::idcard
