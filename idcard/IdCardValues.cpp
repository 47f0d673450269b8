#include "IdCardValues.h"

#include "Transliteration.h"

namespace selvo::idcard {

namespace {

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

std::optional<IdCardValues> ValuesFromRecords(const std::vector<CardRecord>& documentFile,
                                              const std::vector<CardRecord>& personalFile)
{
    auto cardNumber = FirstValue(documentFile, CardNumberTag);
    auto surname = FirstValue(personalFile, SurnameTag);
    if (!cardNumber || !surname) {
        return std::nullopt;
    }
    IdCardValues values;
    values.CardNumber = std::move(*cardNumber);
    values.Surname = std::move(*surname);
    values.GivenName = FirstValue(personalFile, GivenNameTag).value_or(std::string());
    values.Jmbg = FirstValue(personalFile, JmbgTag).value_or(std::string());
    return values;
}

DeskField ForColumn(std::string_view cardValue, std::size_t columnLength)
{
    const auto text = DecodeUtf8(cardValue);
    if (!text) {
        return {{}, FieldProblem::NotStorable};
    }
    auto bytes = ToWindows1250(ToSerbianLatin(*text));
    if (!bytes) {
        return {{}, FieldProblem::NotStorable};
    }
    const bool tooLong = bytes->size() > columnLength;
    return {std::move(*bytes), tooLong ? FieldProblem::TooLong : FieldProblem::None};
}

} // namespace selvo::idcard
