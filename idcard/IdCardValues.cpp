/*
 * Turns parsed card records into the desk's values and converts one value into Windows-1250 bytes
 * for a column, flagging values that are too long or cannot be encoded.
 */
#include "IdCardValues.h"

#include "Transliteration.h"

namespace selvo::idcard {

namespace {

// Only the first record with the tag counts, and later duplicates are ignored.
std::optional<std::string> FirstValue(const std::vector<CardRecord>& records, std::uint16_t tag)
{
    for (const CardRecord& record : records) {
        if (record.Tag == tag) {
            return std::string(record.Value);
        }
    }
    return std::nullopt;
}

} // namespace

IdCardValues ValuesFromRecords(const std::vector<CardRecord>& documentFile, const std::vector<CardRecord>& personalFile,
                               bool withJmbg)
{
    IdCardValues values;
    values.CardNumber = FirstValue(documentFile, CardNumberTag).value_or(std::string());
    values.Surname = FirstValue(personalFile, SurnameTag).value_or(std::string());
    values.GivenName = FirstValue(personalFile, GivenNameTag).value_or(std::string());
    if (withJmbg) {
        values.Jmbg = FirstValue(personalFile, JmbgTag).value_or(std::string());
    }
    return values;
}

bool HasIdentityRecords(const std::vector<CardRecord>& documentFile, const std::vector<CardRecord>& personalFile)
{
    // A record that is present with an empty value still counts.
    return FirstValue(documentFile, CardNumberTag) && FirstValue(personalFile, SurnameTag);
}

DeskField ForColumn(std::string_view cardValue, std::size_t columnLength)
{
    const auto text = DecodeUtf8(cardValue);
    if (!text) {
        return {{}, FieldProblem::NotStorable};
    }
    bool folded = false;
    // Decoded text is composed, transliterated to Latin and folded before encoding, so a letter
    // Windows-1250 lacks can still be stored and is reported as Folded.
    auto bytes = ToWindows1250(FoldForWindows1250(ToSerbianLatin(Composed(*text)), folded));
    if (!bytes) {
        return {{}, FieldProblem::NotStorable};
    }
    // Windows-1250 uses one byte per character, so the byte count is the character count. A value
    // that is too long is still returned whole.
    const bool tooLong = bytes->size() > columnLength;
    return {std::move(*bytes), tooLong ? FieldProblem::TooLong : FieldProblem::None, folded};
}

} // namespace selvo::idcard
