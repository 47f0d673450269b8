#include "IdCardFill.h"

#include <string_view>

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

void AddProblem(std::string& problems, std::string_view fieldName, const DeskField& field, std::size_t column)
{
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
    const DeskField lastName = idcard::ForColumn(values.Surname, idcard::SurnameColumnLength);
    const DeskField firstName = idcard::ForColumn(values.GivenName, idcard::GivenNameColumnLength);
    const DeskField regCode = idcard::ForColumn(values.CardNumber, idcard::CardNumberColumnLength);
    std::string problems;
    AddProblem(problems, IdCardFieldLastName, lastName, idcard::SurnameColumnLength);
    AddProblem(problems, IdCardFieldFirstName, firstName, idcard::GivenNameColumnLength);
    if (withJmbg) {
        const DeskField jmbg = idcard::ForColumn(values.Jmbg, idcard::JmbgColumnLength);
        AddProblem(problems, IdCardFieldJmbg, jmbg, idcard::JmbgColumnLength);
        fill.FillJmbg = true;
        fill.PersonalIdentificator = jmbg.Bytes;
    }
    AddProblem(problems, IdCardFieldRegCode, regCode, idcard::CardNumberColumnLength);
    fill.Fill = true;
    fill.LastName = lastName.Bytes;
    fill.FirstName = firstName.Bytes;
    fill.RegCode = regCode.Bytes;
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
