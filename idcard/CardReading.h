#pragma once

#include "CardBytes.h"
#include "IdCardValues.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace selvo::idcard {

// One command to the card in a reader and its reply (data and the two status bytes); nullopt when the card
// no longer answers (pulled, reset, the reader or the service gone).
class CardChannel
{
public:
    virtual ~CardChannel() = default;
    virtual std::optional<CardBytes> Transmit(std::span<const std::uint8_t> command) = 0;
};

// The connection a reading runs on: the card's commands, and a transaction around them.
class CardSession : public CardChannel
{
public:
    enum class Begun
    {
        Done,
        Reset, // the card was reset since it was taken up: it must be taken up again first
        Failed
    };
    virtual Begun BeginTransaction() = 0;
    virtual void EndTransaction() = 0;
    // Takes the card up again after a reset; false when it cannot be.
    virtual bool Reconnect() = 0;
    // Whether the last command that failed did so because the card was reset under it.
    virtual bool ResetUnderCommand() const = 0;
};

enum class ReadResult
{
    Read,      // all four values (those the card has) were read
    NotIdCard, // the card answers, but as no identity card does
    Failed     // pulled mid-read, an error status, or a file that is refused: nothing read
};

struct CardReading
{
    ReadResult Result = ReadResult::Failed;
    IdCardValues Values; // only with ReadResult::Read
};

// Reads the document file and the personal file of the card, telling the card's kind by its answers:
// the citizen's, the foreigner's or the residence permit's application, or else the files of a 2008 card
// that has no application. Reads no other file and never asks for a PIN. Without `withJmbg` the JMBG is
// dropped as the personal file is parsed. The files' bytes are wiped before their memory is given back.
CardReading ReadIdCard(CardChannel& channel, bool withJmbg);

// One reading in one transaction, so that no other program's command comes between a file's select and
// its reads; a card reset meanwhile (before the reading or in it) is taken up again and read once more.
CardReading ReadInTransaction(CardSession& session, bool withJmbg);

// The commands, for the benchmark's bare loop and the card emulators' tests.
std::vector<std::uint8_t> SelectApplicationCommand(std::string_view name); // SERID, SERIF, SERRP (5 letters)
std::vector<std::uint8_t> SelectFileCommand(std::uint8_t file);            // 0F xx
std::vector<std::uint8_t> ReadBinaryCommand(std::size_t offset, std::size_t length);

} // namespace selvo::idcard
