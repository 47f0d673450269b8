#pragma once

#include "CardFile.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selvo::idcard {

// The tags kept from the two files read; everything else on them is dropped as it is parsed.
inline constexpr std::uint16_t CardNumberTag = 1546; // document data (0F02)
inline constexpr std::uint16_t JmbgTag = 1558;       // fixed personal data (0F03)
inline constexpr std::uint16_t SurnameTag = 1559;
inline constexpr std::uint16_t GivenNameTag = 1560;

// The four values the desk takes from an identity card, as the card has them (UTF-8, Cyrillic or Latin).
struct IdCardValues
{
    std::string Surname;
    std::string GivenName;
    std::string Jmbg;
    std::string CardNumber;
};

// The values of the document file's and the personal file's records; a record the files lack gives an
// empty value (what the desk makes of that is its own affair). Without `withJmbg` the JMBG is not taken.
IdCardValues ValuesFromRecords(const std::vector<CardRecord>& documentFile, const std::vector<CardRecord>& personalFile,
                               bool withJmbg);

// Whether the files have the card number's and the surname's records, which every identity card has: a
// card without an application is an identity card only if they are there.
bool HasIdentityRecords(const std::vector<CardRecord>& documentFile, const std::vector<CardRecord>& personalFile);

// The columns the values go into, in characters.
inline constexpr std::size_t SurnameColumnLength = 30;
inline constexpr std::size_t GivenNameColumnLength = 20;
inline constexpr std::size_t JmbgColumnLength = 20;
inline constexpr std::size_t CardNumberColumnLength = 20;

enum class FieldProblem
{
    None,
    TooLong,    // kept in full, longer than its column
    NotStorable // a character Windows-1250 lacks (or not valid UTF-8): the value is left empty
};

// A card value as the desk stores typed text: Serbian Latin, Windows-1250 bytes.
struct DeskField
{
    std::string Bytes;
    FieldProblem Problem = FieldProblem::None;
    bool Folded = false; // a letter Windows-1250 lacks was folded to the nearest it has (FoldForWindows1250)
};

DeskField ForColumn(std::string_view cardValue, std::size_t columnLength);

} // namespace selvo::idcard
