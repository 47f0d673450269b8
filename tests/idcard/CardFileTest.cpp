/*
 * Checks the card-file parser against files built by test::CardFile and against hand-made bytes.
 * Records come back in file order, the length is read from each header kind's own bytes, and sizes
 * past 4096 bytes are refused. Any file whose records do not exactly fill the length its header
 * gives is refused.
 */
#include "CardFile.h"
#include "IdCardTestSupport.h"

#include <gtest/gtest.h>

namespace selvo::idcard {
namespace {

TEST(CardFile, RecordsOfBothHeaderKindsComeBackInOrder)
{
    for (const HeaderKind kind : {HeaderKind::Year2008, HeaderKind::Year2014}) {
        // The tags are out of order and one value is empty, so the checks show that records keep
        // file order and that an empty value survives.
        const std::string file = test::CardFile(kind, {{1559, "Petrović"}, {1560, ""}, {1558, "0101990710006"}});
        const auto records = ParseCardFile(file, kind);
        ASSERT_TRUE(records.has_value());
        ASSERT_EQ(records->size(), 3U);
        EXPECT_EQ((*records)[0].Tag, 1559);
        EXPECT_EQ((*records)[0].Value, "Petrović");
        EXPECT_EQ((*records)[1].Value, "");
        EXPECT_EQ((*records)[2].Tag, 1558);
        EXPECT_EQ((*records)[2].Value, "0101990710006");
    }
}

TEST(CardFile, TheLengthIsReadFromEachKindsOwnHeaderBytes)
{
    // 2008: bytes 4-5; 2014 on: bytes 2-3; the others are not the length.
    EXPECT_EQ(FileSize(std::string("\x01\x02\x03\x04\x10\x01", 6), HeaderKind::Year2008), 6U + 0x110U);
    // Read low byte first, 0x10, 0x01 is 0x110; the result adds the 4 header bytes, as the 2008
    // case above adds its 6.
    EXPECT_EQ(FileSize(std::string("\x01\x02\x10\x01", 4), HeaderKind::Year2014), 4U + 0x110U);
    // Fewer bytes than the header needs give no size at all.
    EXPECT_EQ(FileSize(std::string("\x00\x00\x00", 3), HeaderKind::Year2014), std::nullopt);
    EXPECT_EQ(FileSize(std::string("\x00\x00\x00\x00\x00", 5), HeaderKind::Year2008), std::nullopt);
}

TEST(CardFile, FilesOverFourKibibytesAreRefused)
{
    // 0x0FFC plus the 4 header bytes is exactly 4096, the largest accepted; 0x0FFD would make
    // 4097.
    EXPECT_EQ(FileSize(std::string("\0\0\xFC\x0F", 4), HeaderKind::Year2014), 4096U);
    EXPECT_EQ(FileSize(std::string("\0\0\xFD\x0F", 4), HeaderKind::Year2014), std::nullopt);
    EXPECT_EQ(FileSize(std::string("\0\0\0\0\xFB\x0F", 6), HeaderKind::Year2008), std::nullopt);
    // A body of 4 + 4093 bytes plus the 4-byte header is 4101 bytes, past the limit.
    const std::string big = test::CardFile(HeaderKind::Year2014, {{1, std::string(4093, 'x')}});
    EXPECT_FALSE(ParseCardFile(big, HeaderKind::Year2014).has_value());
}

TEST(CardFile, MalformedFilesAreRefused)
{
    const std::string good = test::CardFile(HeaderKind::Year2014, {{1546, "012345678"}});
    struct Case
    {
        const char* What;
        std::string File;
    };
    // Byte 6 is the low byte of the first record's length, after the 4-byte header and the 2-byte
    // tag.
    std::string recordPastEnd = good;
    recordPastEnd[6] = 10; // the record's length, one byte more than there is
    const Case cases[] = {
        {"a record running past the file", recordPastEnd},
        {"a file shorter than its header says", good.substr(0, good.size() - 1)},
        {"a file longer than its header says", good + "x"},
        {"a record header cut short", std::string("\x01\x00\x03\x00\x0A\x06\x01", 7)},
        {"a header cut short", good.substr(0, 3)},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ParseCardFile(c.File, HeaderKind::Year2014).has_value()) << c.What;
    }
    // The unchanged file and a header with no records are both accepted, so each refusal above
    // comes from its one change.
    EXPECT_TRUE(ParseCardFile(good, HeaderKind::Year2014).has_value());
    EXPECT_TRUE(ParseCardFile(test::CardFile(HeaderKind::Year2014, {}), HeaderKind::Year2014).has_value());
}

} // namespace
} // namespace selvo::idcard
