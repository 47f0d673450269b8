#pragma once

#include <optional>
#include <string>

#include "CardReading.h"

namespace selvo::workflows {

// The settings of the identity-card reader the two dialogs use.
struct IdCardOptions
{
    std::string Reader = "0"; // [Options] IdCardReader; "0": off
    bool Jmbg = false;        // [Options] IdCardJmbg: the guest's JMBG is filled too
};

// What a card reading does to the guest dialog. The texts are Windows-1250 bytes; an edit whose value is
// nullopt keeps what the porter typed.
struct GuestCardFill
{
    bool Fill = false; // false: no edit changes
    std::optional<std::string> LastName;
    std::optional<std::string> FirstName;
    std::optional<std::string> PersonalIdentificator; // only with IdCardOptions::Jmbg
    std::optional<std::string> RegCode;
    std::string Status; // the dialog's card line
};

// The card's last name, first name and card number (and JMBG when `withJmbg`), each as the desk stores typed
// text, or nothing: a card without a surname, a given name or a card number fills no edit and the line
// names what it lacks. A value longer than its column is filled in full and named on the line; one with a
// character the database cannot keep is named and leaves its edit alone. A card that is not read fills
// nothing.
GuestCardFill GuestFillFromCard(const idcard::CardReading& reading, bool withJmbg);

// What a card reading does to the employee dialog: the JMBG to search for exactly, the other values
// cleared; a card read without a valid JMBG (IsJmbg) empties the list instead, so that no one is current.
struct EmployeeCardSearch
{
    bool Search = false;
    bool FindNobody = false;
    std::string Jmbg;
    std::string Status;
};

EmployeeCardSearch EmployeeSearchFromCard(const idcard::CardReading& reading);

} // namespace selvo::workflows
