/*
 * Turns one identity-card reading into what the guest dialog and the employee search dialog should
 * do. The guest fill checks that the names and card number are there, fits each value to its
 * column and gathers a status line of problems. The employee search uses only a valid JMBG, to
 * search for it exactly.
 */
#include "IdCardFill.h"

#include <string_view>
#include <utility>

#include "Jmbg.h"
#include "WorkflowTexts.h"

namespace selvo::workflows {

namespace {

using idcard::DeskField;
using idcard::FieldProblem;

// Nothing filled: the line says why.
std::string StatusOfUnread(idcard::ReadResult result)
{
    return std::string(result == idcard::ReadResult::NotIdCard ? IdCardNotIdCardText : IdCardNotReadText);
}

// Appends the field's notes to the status line, each separated by one space. A folded field is
// named once for the folding and once more for any problem. With column 30, a too-long field adds
// its name, IdCardTooLongText, "30" and IdCardTooLongEndText.
void AddProblem(std::string& problems, std::string_view fieldName, const DeskField& field, std::size_t column)
{
    if (field.Folded) {
        problems += problems.empty() ? "" : " ";
        problems += fieldName;
        problems += IdCardFoldedText;
    }
    if (field.Problem == FieldProblem::None) {
        return;
    }
    if (!problems.empty()) {
        problems += ' ';
    }
    problems += fieldName;
    if (field.Problem == FieldProblem::TooLong) {
        problems += IdCardTooLongText;
        problems += std::to_string(column);
        problems += IdCardTooLongEndText;
    } else {
        problems += IdCardNotStorableText;
    }
}

} // namespace

GuestCardFill GuestFillFromCard(const idcard::CardReading& reading, bool withJmbg)
{
    GuestCardFill fill;
    if (reading.Result != idcard::ReadResult::Read) {
        fill.Status = StatusOfUnread(reading.Result);
        return fill;
    }
    const idcard::IdCardValues& values = reading.Values;
    // Half a person is worse than none: the porter would take the rest for read.
    std::string missing;
    // The surname, given name and card number are checked before anything is filled; the JMBG is
    // not required.
    for (const auto& [value, name] :
         {std::pair{&values.Surname, IdCardFieldLastName}, std::pair{&values.GivenName, IdCardFieldFirstName},
          std::pair{&values.CardNumber, IdCardFieldRegCode}}) {
        // An empty value or one of spaces counts as missing. For example, a surname of "   " and
        // an empty card number give those two field names joined by ", ".
        if (value->find_first_not_of(' ') == std::string::npos) {
            missing += missing.empty() ? "" : ", ";
            missing += name;
        }
    }
    if (!missing.empty()) {
        fill.Status = std::string(IdCardMissingText) + missing + ".";
        return fill;
    }
    std::string problems;
    // Each value is fitted to its column through ForColumn, its notes are added to the status
    // line, and it is stored unless it cannot be stored.
    const auto take = [&](std::optional<std::string>& out, std::string_view name, const std::string& value,
                          std::size_t column) {
        DeskField field = idcard::ForColumn(value, column);
        AddProblem(problems, name, field, column);
        // A NotStorable value leaves its optional empty, so that edit keeps the porter's text. A
        // TooLong value is still filled in full and is only named on the status line.
        if (field.Problem != FieldProblem::NotStorable) {
            out = std::move(field.Bytes);
        }
    };
    take(fill.LastName, IdCardFieldLastName, values.Surname, idcard::SurnameColumnLength);
    take(fill.FirstName, IdCardFieldFirstName, values.GivenName, idcard::GivenNameColumnLength);
    if (withJmbg) {
        take(fill.PersonalIdentificator, IdCardFieldJmbg, values.Jmbg, idcard::JmbgColumnLength);
    }
    take(fill.RegCode, IdCardFieldRegCode, values.CardNumber, idcard::CardNumberColumnLength);
    // Fill is set even when some fields were left out as not storable.
    fill.Fill = true;
    // IdCardReadText appears only when no field was folded or had a problem.
    fill.Status = problems.empty() ? std::string(IdCardReadText) : problems;
    return fill;
}

EmployeeCardSearch EmployeeSearchFromCard(const idcard::CardReading& reading)
{
    EmployeeCardSearch search;
    if (reading.Result != idcard::ReadResult::Read) {
        search.Status = StatusOfUnread(reading.Result);
        return search;
    }
    // Only the whole number finds the employee: anything else would list people it is not.
    if (!idcard::IsJmbg(reading.Values.Jmbg)) {
        search.FindNobody = true;
        search.Status = std::string(IdCardNoJmbgText);
        return search;
    }
    search.Search = true;
    search.Jmbg = reading.Values.Jmbg; // digits: the same bytes in Windows-1250
    search.Status = std::string(IdCardReadText);
    return search;
}

} // namespace selvo::workflows
