#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace selvo::data {
class TField;
class TTavrinReserveGuestDM;
} // namespace selvo::data

namespace selvo::workflows {

class Clock;

// The texts in the guest dialog's edits when the operator accepts (Windows-1250 bytes).
struct GuestEntry
{
    std::string LastName;              // lnameDBE
    std::string FirstName;             // fnameDBE
    std::string PersonalIdentificator; // personalDBE
    std::string RegCode;               // regcodeDBE, identity card number
    std::string Description;           // descDBM
};

// The single-line edits of the dialog, in its order.
enum class GuestField
{
    LastName,
    FirstName,
    PersonalIdentificator,
    RegCode,
};

// An edit whose text is longer than its column keeps.
struct TooLongField
{
    GuestField Field;
    int ColumnLength = 0;
};

// The edit's name as the porter knows it ("Prezime", "Broj lične karte").
std::string_view GuestFieldName(GuestField field);

// "Prezime: najviše 30 znakova", as the porter is shown it (Windows-1250 bytes).
std::string TooLongText(const TooLongField& field);

enum class GuestAcceptance
{
    FieldsMissing, // the operator is to be shown MissingFieldsText; the dialog stays open
    TooLong,       // an edit holds more than its column keeps (TooLong()): nothing written, the dialog
                   // stays open for the porter to shorten it
    Accepted,      // the visit row is written; the dialog closes
    Refused,       // another desk started a visit on the card meanwhile: nothing written, the row
                   // dropped, the refusal kept by the card lock
                   // (CardLock::Refuse); the dialog closes and the visit start tells the porter
};

// The logic of the guest registration dialog TGuestForm over the appended row of GuestZQ. Database
// failures propagate to the caller. A refused row stays being inserted, to be corrected and accepted
// again; a row whose INSERT has an unknown outcome (DatabaseError::OutcomeUnknown) is dropped as a
// cancel drops it and ListsStale is set: the dialog is to close. UI thread only.
class GuestRegistration final
{
public:
    GuestRegistration(data::TTavrinReserveGuestDM& dm, const Clock& clock);
    GuestRegistration(const GuestRegistration&) = delete;
    GuestRegistration& operator=(const GuestRegistration&) = delete;

    // Checks first name, last name, then personal number or identity card number (a text of blanks
    // counts as filled in), then that no edit holds more than its column keeps (nothing is cut); then puts the texts
    // into the row, binds it to the selected guest card, stamps the start time now, posts it and sets GuestAccepted.
    // The card is read again under its lock (CardLock.h) first; the visit start holds the lock until the doors have the
    // card.
    GuestAcceptance OkButtonClick(const GuestEntry& entry);

    // Discards the appended row.
    void CancelButtonClick();

    // The first edit, in the dialog's order, whose text is longer than its column; nullopt when all fit.
    // (The description is kept to its column as it is written.)
    std::optional<TooLongField> FirstTooLong(const GuestEntry& entry) const;

    // The row's field an edit goes into.
    data::TField& Column(GuestField field) const;

private:
    data::TTavrinReserveGuestDM& m_dm;
    const Clock& m_clock;
};

} // namespace selvo::workflows
