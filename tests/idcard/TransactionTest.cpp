// The reading's transaction over a card that answers as a 2014 identity card, reset where a test says.
#include "CardReading.h"
#include "IdCardTestSupport.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace selvo::idcard {
namespace {

class ResettingCard final : public CardSession
{
public:
    ResettingCard()
    {
        m_files[0x02] = test::CardFile(HeaderKind::Year2014, {{CardNumberTag, "009876543"}});
        m_files[0x03] = test::CardFile(HeaderKind::Year2014, {{SurnameTag, "Marković"}, {GivenNameTag, "Ana"}});
    }

    // Commands (counted from 1 over the card's life) at which the card is reset instead of answering.
    std::set<int> ResetAt;
    // Transactions (counted from 1) that find the card reset since it was taken up.
    std::set<int> ResetBeforeTransaction;
    int Reconnects = 0;
    int OpenTransactions = 0;

    std::optional<CardBytes> Transmit(std::span<const std::uint8_t> command) override
    {
        EXPECT_EQ(OpenTransactions, 1) << "a command outside the transaction";
        if (ResetAt.count(++m_commands) != 0) {
            m_reset = true;
            m_application = false;
            m_selected = 0;
            return std::nullopt;
        }
        if (m_reset) {
            return std::nullopt; // nothing goes through until the card is taken up again
        }
        CardBytes reply;
        const auto status = [&](std::uint8_t sw1, std::uint8_t sw2) {
            reply.push_back(sw1);
            reply.push_back(sw2);
            return reply;
        };
        if (command[1] == 0xA4 && command[2] == 0x04) {
            m_application = command.size() > 14 && command[10] == 'S' && command[14] == 'D'; // SERID
            m_selected = 0;
            return m_application ? status(0x90, 0x00) : status(0x6A, 0x82);
        }
        if (command[1] == 0xA4 && m_application && m_files.count(command[6]) != 0) {
            m_selected = command[6];
            return status(0x90, 0x00);
        }
        if (command[1] == 0xB0 && m_selected != 0) {
            const std::string& file = m_files[m_selected];
            const std::size_t offset = (static_cast<std::size_t>(command[2]) << 8) | command[3];
            const std::string part = file.substr(std::min(offset, file.size()), command[4]);
            reply.assign(part.begin(), part.end());
            return status(0x90, 0x00);
        }
        return status(0x6A, 0x82);
    }

    Begun BeginTransaction() override
    {
        if (ResetBeforeTransaction.count(++m_transactions) != 0) {
            m_reset = true;
        }
        if (m_reset) {
            return Begun::Reset;
        }
        ++OpenTransactions;
        return Begun::Done;
    }
    void EndTransaction() override { --OpenTransactions; }
    bool Reconnect() override
    {
        EXPECT_EQ(OpenTransactions, 0) << "taken up again inside the transaction";
        ++Reconnects;
        m_reset = false;
        return true;
    }
    bool ResetUnderCommand() const override { return m_reset; }

private:
    std::map<std::uint8_t, std::string> m_files;
    int m_commands = 0;
    int m_transactions = 0;
    bool m_reset = false;
    bool m_application = false;
    std::uint8_t m_selected = 0;
};

// A reset, by another program or the reader, before the reading began or in its middle: the card is taken
// up again and read once more; a second reset ends the reading as failed, to be read again on request.
TEST(ReadInTransaction, AResetCardIsTakenUpAgainAndReadOnceMore)
{
    struct Case
    {
        const char* What;
        std::set<int> ResetAt;
        std::set<int> ResetBefore;
        ReadResult Result;
        int Reconnects;
    };
    const Case cases[] = {
        {"no reset", {}, {}, ReadResult::Read, 0},
        {"before the reading", {}, {1}, ReadResult::Read, 1},
        {"between the document file's select and its read", {3}, {}, ReadResult::Read, 1},
        {"in the personal file", {6}, {}, ReadResult::Read, 1},
        {"twice", {3, 10}, {}, ReadResult::Failed, 1},
        {"before, and again in the second reading", {4}, {1}, ReadResult::Failed, 1},
    };
    for (const Case& c : cases) {
        ResettingCard card;
        card.ResetAt = c.ResetAt;
        card.ResetBeforeTransaction = c.ResetBefore;
        const CardReading reading = ReadInTransaction(card, true);
        EXPECT_EQ(reading.Result, c.Result) << c.What;
        EXPECT_EQ(reading.Values.Surname, c.Result == ReadResult::Read ? "Marković" : "") << c.What;
        EXPECT_EQ(card.Reconnects, c.Reconnects) << c.What;
        EXPECT_EQ(card.OpenTransactions, 0) << c.What;
    }
}

} // namespace
} // namespace selvo::idcard
