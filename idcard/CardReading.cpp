#include "CardReading.h"

#include <array>
#include <string>

namespace selvo::idcard {

namespace {

constexpr std::uint8_t DocumentFile = 0x02;
constexpr std::uint8_t PersonalFile = 0x03;
constexpr std::size_t MaxChunk = 255;

enum class Answer
{
    Ok,
    Refused, // a status word other than success
    Gone     // no reply at all
};

struct Reply
{
    Answer Status = Answer::Gone;
    CardBytes Data;
};

Reply Send(CardChannel& channel, std::vector<std::uint8_t> command)
{
    // 6C xx: the length asked is wrong and xx is right (T=0 cards); asked again once with it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto reply = channel.Transmit(command);
        if (!reply || reply->size() < 2) {
            return {};
        }
        const std::uint8_t sw1 = (*reply)[reply->size() - 2];
        const std::uint8_t sw2 = (*reply)[reply->size() - 1];
        reply->resize(reply->size() - 2);
        if (sw1 == 0x6C && command[1] == 0xB0 && attempt == 0) {
            command.back() = sw2;
            continue;
        }
        // 61 xx to a select: done, xx more bytes of its answer, which is not needed. 62 82: the file ended
        // before the length asked; what there is comes with it.
        const bool ok = (sw1 == 0x90 && sw2 == 0x00) || (sw1 == 0x61 && command[1] == 0xA4) ||
                        (sw1 == 0x62 && sw2 == 0x82 && command[1] == 0xB0);
        return {ok ? Answer::Ok : Answer::Refused, std::move(*reply)};
    }
    return {Answer::Refused, {}};
}

// The file's bytes: the header first, then the rest in chunks; nullopt on any status but success, a reply
// without data or longer than asked, and a header giving more than the limit.
std::optional<CardFileBytes> ReadFile(CardChannel& channel, HeaderKind kind)
{
    const std::size_t headerSize = HeaderSize(kind);
    const Reply header = Send(channel, ReadBinaryCommand(0, headerSize));
    if (header.Status != Answer::Ok || header.Data.size() != headerSize) {
        return std::nullopt;
    }
    CardFileBytes file(header.Data.begin(), header.Data.end());
    const auto size = FileSize(std::string_view(file), kind);
    if (!size) {
        return std::nullopt;
    }
    file.reserve(*size);
    while (file.size() < *size) {
        const std::size_t wanted = std::min(MaxChunk, *size - file.size());
        const Reply chunk = Send(channel, ReadBinaryCommand(file.size(), wanted));
        if (chunk.Status != Answer::Ok || chunk.Data.empty() || chunk.Data.size() > wanted) {
            return std::nullopt;
        }
        file.append(chunk.Data.begin(), chunk.Data.end());
    }
    return file;
}

struct FileRecords
{
    CardFileBytes Bytes; // owns what Records point into
    std::vector<CardRecord> Records;
};

enum class FileOutcome
{
    Parsed,
    NotThere, // the select was refused
    Unreadable,
    Refused // read in full, but not a file of records
};

FileOutcome ReadRecords(CardChannel& channel, std::uint8_t file, HeaderKind kind, FileRecords& out)
{
    const Reply selected = Send(channel, SelectFileCommand(file));
    if (selected.Status == Answer::Gone) {
        return FileOutcome::Unreadable;
    }
    if (selected.Status == Answer::Refused) {
        return FileOutcome::NotThere;
    }
    auto bytes = ReadFile(channel, kind);
    if (!bytes) {
        return FileOutcome::Unreadable;
    }
    out.Bytes = std::move(*bytes);
    auto records = ParseCardFile(std::string_view(out.Bytes), kind);
    if (!records) {
        return FileOutcome::Refused;
    }
    out.Records = std::move(*records);
    return FileOutcome::Parsed;
}

} // namespace

std::vector<std::uint8_t> SelectApplicationCommand(std::string_view name)
{
    std::array<std::uint8_t, 16> command = {0x00, 0xA4, 0x04, 0x00, 0x0B, 0xF3, 0x81, 0x00,
                                            0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    for (std::size_t i = 0; i < 5 && i < name.size(); ++i) {
        command[10 + i] = static_cast<std::uint8_t>(name[i]);
    }
    return {command.begin(), command.end()};
}

std::vector<std::uint8_t> SelectFileCommand(std::uint8_t file)
{
    return {0x00, 0xA4, 0x08, 0x00, 0x02, 0x0F, file, 0x04};
}

std::vector<std::uint8_t> ReadBinaryCommand(std::size_t offset, std::size_t length)
{
    return {0x00, 0xB0, static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset & 0xFF),
            static_cast<std::uint8_t>(length)};
}

CardReading ReadInTransaction(CardSession& session, bool withJmbg)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const CardSession::Begun begun = session.BeginTransaction();
        if (begun == CardSession::Begun::Failed) {
            return {};
        }
        if (begun == CardSession::Begun::Done) {
            CardReading reading = ReadIdCard(session, withJmbg);
            session.EndTransaction();
            if (reading.Result != ReadResult::Failed || !session.ResetUnderCommand()) {
                return reading;
            }
        }
        if (attempt > 0 || !session.Reconnect()) {
            return {};
        }
    }
    return {};
}

CardReading ReadIdCard(CardChannel& channel, bool withJmbg)
{
    bool application = false;
    for (const std::string_view name : {"SERID", "SERIF", "SERRP"}) {
        const Reply reply = Send(channel, SelectApplicationCommand(name));
        if (reply.Status == Answer::Gone) {
            return {};
        }
        if (reply.Status == Answer::Ok) {
            application = true;
            break;
        }
    }
    const HeaderKind kind = application ? HeaderKind::Year2014 : HeaderKind::Year2008;

    // Without an application only a 2008 identity card's files make it one: a card without them, or with
    // files of another layout (health and vehicle cards share answers-to-reset with identity cards), is not.
    const auto notOurs = [&](FileOutcome outcome) {
        return !application && (outcome == FileOutcome::NotThere || outcome == FileOutcome::Refused);
    };
    FileRecords document;
    const FileOutcome documentOutcome = ReadRecords(channel, DocumentFile, kind, document);
    if (documentOutcome != FileOutcome::Parsed) {
        return {notOurs(documentOutcome) ? ReadResult::NotIdCard : ReadResult::Failed, {}};
    }
    FileRecords personal;
    const FileOutcome personalOutcome = ReadRecords(channel, PersonalFile, kind, personal);
    if (personalOutcome != FileOutcome::Parsed) {
        return {notOurs(personalOutcome) ? ReadResult::NotIdCard : ReadResult::Failed, {}};
    }
    if (!application && !HasIdentityRecords(document.Records, personal.Records)) {
        return {ReadResult::NotIdCard, {}};
    }
    // A card of ours that lacks a value is read as it is: the desk names what is missing.
    return {ReadResult::Read, ValuesFromRecords(document.Records, personal.Records, withJmbg)};
}

} // namespace selvo::idcard
