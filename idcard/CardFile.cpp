/*
 * Checks a card file's declared length against its actual bytes and splits its body into
 * tag-length-value records. Each record's value is a view into the caller's bytes, so those bytes
 * must outlive the records.
 */
#include "CardFile.h"

namespace selvo::idcard {

namespace {

std::size_t LittleEndian16(std::string_view bytes, std::size_t at)
{
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

} // namespace

std::size_t HeaderSize(HeaderKind kind)
{
    return kind == HeaderKind::Year2008 ? 6 : 4;
}

std::optional<std::size_t> FileSize(std::string_view header, HeaderKind kind)
{
    const std::size_t headerSize = HeaderSize(kind);
    if (header.size() < headerSize) {
        return std::nullopt;
    }
    // The length field is the header's last two bytes. For Year2008, a header ending 10 00 gives 6
    // + 16 = 22.
    const std::size_t size = headerSize + LittleEndian16(header, headerSize - 2);
    if (size > MaxFileSize) {
        return std::nullopt;
    }
    return size;
}

std::optional<std::vector<CardRecord>> ParseCardFile(std::string_view file, HeaderKind kind)
{
    const auto size = FileSize(file, kind);
    // A file shorter or longer than its header declares is refused outright.
    if (!size || *size != file.size()) {
        return std::nullopt;
    }
    std::vector<CardRecord> records;
    std::size_t at = HeaderSize(kind);
    while (at < file.size()) {
        // Fewer than four bytes left cannot hold a tag and a length.
        if (file.size() - at < 4) {
            return std::nullopt;
        }
        const auto tag = static_cast<std::uint16_t>(LittleEndian16(file, at));
        const std::size_t length = LittleEndian16(file, at + 2);
        at += 4;
        if (length > file.size() - at) {
            return std::nullopt;
        }
        records.push_back({tag, file.substr(at, length)});
        at += length;
    }
    return records;
}

} // namespace selvo::idcard
