#pragma once

#include <stdexcept>
#include <string>

namespace selvo::data {

// The one failure type of the data module. what() is the failure's own text as the operator sees it
// in the general error report ("SQL Error: ...", "Field 'Kod' not found", ...); ErrorCode() is the
// client library's error number when the failure came from the client or the server, 0 otherwise.
class DatabaseError final : public std::runtime_error
{
public:
    // Whether the server may have applied the statement that failed.
    enum class Outcome
    {
        NotApplied, // refused by the server, or never sent
        Unknown,    // sent, then the session ended (or timed out) before its answer or the new key came
    };

    explicit DatabaseError(const std::string& text, unsigned errorCode = 0, Outcome outcome = Outcome::NotApplied)
        : std::runtime_error(text), m_errorCode(errorCode), m_outcome(outcome)
    {
    }

    unsigned ErrorCode() const noexcept { return m_errorCode; }
    // A write whose outcome is unknown must never be sent again: its row may already be in the table.
    bool OutcomeUnknown() const noexcept { return m_outcome == Outcome::Unknown; }

private:
    unsigned m_errorCode;
    Outcome m_outcome;
};

} // namespace selvo::data
