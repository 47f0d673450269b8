#include "GuestRegistration.h"

#include <optional>
#include <string_view>
#include <utility>

#include "CardGuard.h"
#include "CardLock.h"
#include "CardState.h"
#include "Clock.h"
#include "TavrinReserveGuestDM.h"
#include "WorkflowTexts.h"

namespace selvo::workflows {

namespace {

// An edit left empty leaves its column NULL.
void PutText(data::TField& field, const std::string& text)
{
    if (text.empty()) {
        field.Clear();
    } else {
        field.SetAsString(text);
    }
}

bool Editing(const data::TZQuery& query)
{
    return query.State() == data::DataSetState::Edit || query.State() == data::DataSetState::Insert;
}

} // namespace

std::string_view GuestFieldName(GuestField field)
{
    constexpr std::string_view names[] = {IdCardFieldLastName, IdCardFieldFirstName, IdCardFieldJmbg,
                                          IdCardFieldRegCode};
    return names[static_cast<std::size_t>(field)];
}

std::string TooLongText(const TooLongField& field)
{
    return std::string(GuestFieldName(field.Field)) +
           ": najvi\x9a"
           "e " +
           std::to_string(field.ColumnLength) + " znakova";
}

std::optional<TooLongField> GuestRegistration::FirstTooLong(const GuestEntry& entry) const
{
    const std::pair<GuestField, const std::string*> edits[] = {
        {GuestField::LastName, &entry.LastName},
        {GuestField::FirstName, &entry.FirstName},
        {GuestField::PersonalIdentificator, &entry.PersonalIdentificator},
        {GuestField::RegCode, &entry.RegCode},
    };
    for (const auto& [field, text] : edits) {
        const int column = Column(field).Size();
        if (text->size() > static_cast<std::size_t>(column)) {
            return TooLongField{field, column};
        }
    }
    return std::nullopt;
}

data::TField& GuestRegistration::Column(GuestField field) const
{
    switch (field) {
    case GuestField::FirstName:
        return m_dm.GuestZQfirstname;
    case GuestField::PersonalIdentificator:
        return m_dm.GuestZQpersonalidentificator;
    case GuestField::RegCode:
        return m_dm.GuestZQregcode;
    case GuestField::LastName:
        break;
    }
    return m_dm.GuestZQlastname;
}

GuestRegistration::GuestRegistration(data::TTavrinReserveGuestDM& dm, const Clock& clock) : m_dm(dm), m_clock(clock) {}

GuestAcceptance GuestRegistration::OkButtonClick(const GuestEntry& entry)
{
    if (entry.FirstName.empty() || entry.LastName.empty() ||
        (entry.PersonalIdentificator.empty() && entry.RegCode.empty())) {
        return GuestAcceptance::FieldsMissing;
    }
    // The row's fields keep their column's length and would cut the rest: the porter shortens it.
    if (FirstTooLong(entry)) {
        return GuestAcceptance::TooLong;
    }
    // Another desk may have started a visit on the card since the dialog opened: the card is read
    // again under its lock, which the visit start holds until the doors have the card. (A row that
    // is no longer being inserted is not written at all: its post fails below.) Whatever fails lets
    // go of the lock first: the dialog stays open and other desks are not kept waiting meanwhile.
    data::CardLock& lock = m_dm.CardLock;
    try {
        if (Editing(m_dm.GuestZQ)) {
            const data::LockedCardState locked =
                lock.Take(data::CardKind::Guest, m_dm.GuestCardZQemployeecardid.AsInteger(), std::nullopt);
            if (const std::optional<std::string_view> refusal = WriteRefusalOf(locked)) {
                lock.Refuse(*refusal);
                m_dm.GuestZQ.Cancel();
                return GuestAcceptance::Refused;
            }
            lock.Locked();
            // The visit goes out in the session that holds the lock, or not at all.
            lock.Require();
        }
        PutText(m_dm.GuestZQlastname, entry.LastName);
        PutText(m_dm.GuestZQfirstname, entry.FirstName);
        PutText(m_dm.GuestZQpersonalidentificator, entry.PersonalIdentificator);
        PutText(m_dm.GuestZQregcode, entry.RegCode);
        PutText(m_dm.GuestZQdescription, entry.Description);
        m_dm.GuestZQemployeecardid.SetAsInteger(m_dm.GuestCardZQemployeecardid.AsInteger());
        m_dm.GuestZQstartdatetime.SetAsDateTime(m_clock.Now());
        m_dm.GuestZQ.Post();
    } catch (const data::DatabaseError& failure) {
        if (failure.OutcomeUnknown()) {
            // The visit may be written: accepting again would write a second one. The row goes as a
            // cancel drops it, and the lists are read again to show what the database holds.
            m_dm.GuestZQ.Cancel();
            m_dm.ListsStale = true;
        }
        lock.Release();
        throw;
    } catch (...) {
        lock.Release();
        throw;
    }
    m_dm.GuestAccepted = true;
    return GuestAcceptance::Accepted;
}

void GuestRegistration::CancelButtonClick()
{
    if (Editing(m_dm.GuestZQ)) {
        m_dm.GuestZQ.Cancel();
    }
}

} // namespace selvo::workflows
