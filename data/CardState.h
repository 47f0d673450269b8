#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace selvo::data {

class TZConnection;

// Which card list a card is read by: the spare cards with their holders, the guest cards with their
// open visits.
enum class CardKind
{
    Spare,
    Guest,
};

// One line of a card list for the card: its holder's key and the holder's or guest's name as the list
// reads them ("" for NULL).
struct CardLine
{
    std::string EmployeeId;
    std::string Ename;

    friend bool operator==(const CardLine&, const CardLine&) = default;
};

// What the card's list would show for the card now, read by the list's own rules (its joins and its
// filter on the comment): one line per listing, sorted; none when the list would not hold the card.
struct CardState
{
    std::vector<CardLine> Lines;

    bool Listed() const { return !Lines.empty(); }
    // Lent or in use, as the list decides it: a line with a name.
    bool Out() const;

    friend bool operator==(const CardState&, const CardState&) = default;
};

// The state read under the card's named lock.
struct LockedCardState
{
    bool Locked = false;        // the lock came within the wait: nobody else is writing the card
    CardState State;            // meaningful only when Locked
    bool EmployeeTaken = false; // the employee asked about holds another card already
};

// How long a desk waits for another desk to finish writing a card. Another desk holds a card's lock
// only while it writes the card and tells the doors, a matter of seconds; the wait stays well inside
// the statement bound (WaitBounds.h), so a desk never hangs on it.
inline constexpr std::chrono::seconds CardLockWait{20};

// The card's state, one SELECT.
CardState ReadCardState(TZConnection& connection, CardKind kind, int cardId);

// The card lists' own join, name column and filter (SpareCardListSql, GuestCardListSql), for reading
// one card by its list's rules.
std::string CardListJoin(CardKind kind);
std::string CardListName(CardKind kind);
std::string CardListFilter(CardKind kind);

// One small row that changes whenever anything either card list shows changes: for the cards, the
// employees and the visits bound to a card, the number of rows and a checksum over the values the lists
// show (it changes on more than they show, never on less). Plain scans, no joins, no sorting, so that it
// costs a fraction of reading the lists; read as one text, and no list row travels.
std::string ProbeCardLists(TZConnection& connection);

// The lock's name for a card or an employee of one database, and the one lock of the whole installation
// where a session holds no more (server-wide names, at most 64 characters). `database` is the server's
// name of it (TZConnection::ServerDatabase), the same for every spelling a desk's settings may give.
std::string CardLockName(const std::string& database, int cardId);
std::string EmployeeLockName(const std::string& database, int employeeId);
std::string InstallationLockName(const std::string& database);

} // namespace selvo::data
