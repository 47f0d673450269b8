/*
 * Tests the card-value helpers: Serbian Cyrillic to Latin, the JMBG check, folding and encoding
 * into Windows-1250 columns, UTF-8 decoding, and picking the four values out of parsed card files.
 * Each test runs a table of cases through one function, tagging every failure with its input.
 */
#include "IdCardValues.h"
#include "Jmbg.h"
#include "IdCardTestSupport.h"
#include "Transliteration.h"

#include <memory>

#include <gtest/gtest.h>

namespace selvo::idcard {
namespace {

// Invalid UTF-8 fails the test here but still goes on with an empty text, so the comparison also
// fails instead of throwing on value().
std::u32string Latin(std::string_view utf8)
{
    const auto text = DecodeUtf8(utf8);
    EXPECT_TRUE(text.has_value()) << utf8;
    return ToSerbianLatin(text.value_or(U""));
}

TEST(Transliteration, SerbianCyrillicBecomesLatinLetterByLetterKeepingCase)
{
    struct Case
    {
        const char* Cyrillic;
        std::u32string_view Latin;
    };
    // Per these cases, Љ, Њ and Џ become two capitals when the word or its neighbours are in
    // capitals, and a capital and a small letter otherwise.
    const Case cases[] = {
        {"Петровић", U"Petrović"},
        {"ПЕТРОВИЋ", U"PETROVIĆ"},
        {"Ђорђе Џаја", U"Đorđe Džaja"},
        {"ЂОРЂЕ ЏАЈА", U"ĐORĐE DŽAJA"},
        {"Љиљана", U"Ljiljana"},
        {"ЉИЉАНА", U"LJILJANA"},
        {"Његош", U"Njegoš"},
        {"ЊЕГОШ", U"NJEGOŠ"},
        {"ЏЕЛАТОВИЋ-ЉУБА", U"DŽELATOVIĆ-LJUBA"},
        {"Џ. ЉУБА", U"DŽ. LJUBA"}, // an initial among names in capitals is in capitals
        {"ПЕТАР Љ. ПЕТРОВИЋ", U"PETAR LJ. PETROVIĆ"},
        {"Петар Љ. Петровић", U"Petar Lj. Petrović"},
        {"Џ. Љуба", U"Dž. Ljuba"},
        {"ИЉ", U"ILJ"}, // at a word's end after capitals
        {"Жарко Чабрић Шћекић", U"Žarko Čabrić Šćekić"},
        {"абвгдђежзијклљмнњопрстћуфхцчџш", U"abvgdđežzijklljmnnjoprstćufhcčdžš"},
        {"АБВГДЂЕЖЗИЈКЛЉМНЊОПРСТЋУФХЦЧЏШ", U"ABVGDĐEŽZIJKLLJMNNJOPRSTĆUFHCČDŽŠ"},
        {"Marković Ana", U"Marković Ana"}, // Latin as printed
        {"Дмитрий", U"Dmitriй"},           // letters Serbian lacks are kept, and then cannot be stored
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Latin(c.Cyrillic), c.Latin) << c.Cyrillic;
    }
}

TEST(Jmbg, ThirteenDigitsWithTheirCheckDigitAndNothingElse)
{
    struct Case
    {
        const char* Text;
        bool Jmbg;
    };
    // For 0101990710008 the weights 7 to 2 over digit pairs (1st+7th … 6th+12th) give
    // 0+48+5+4+27+18 = 102, remainder 3, and 11−3 = 8 is the last digit. For 0202990715000 the sum
    // 132 leaves remainder 0, so the check digit is 0.
    const Case cases[] = {
        {"0101990710008", true},  {"0202990715000", true},  // remainder 0: the check digit is 0
        {"1503985710010", true},  {"0101990710009", false}, // a wrong check digit
        {"0101990715003", false},                           // remainder 1: no number has it
        {"0101990715000", false}, {"010199071000", false},  {"01019907100080", false}, {"", false},
        {"0101%", false},         {"0101_90710008", false}, {" 0101990710008", false}, {"010199071000\xef", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsJmbg(c.Text), c.Jmbg) << c.Text;
    }
}

// ICU's answers, letter by letter, for what Windows-1250 lacks; what it has is kept as it is.
TEST(Transliteration, LettersTheCodePageLacksAreFoldedToTheNearestItHas)
{
    struct Case
    {
        const char* Text;
        const char* Folded; // UTF-8
        bool Changed;
    };
    // Changed stays false when the only change is composing decomposed letters, and for letters
    // the code page already has (Ł, ę, ü, Ş).
    const Case cases[] = {
        {"Muñoz", "Munoz", true},
        {"Hélène Lefèvre", "Hélene Lefevre", true}, // é is in the code page, è is not
        {"Søren Ångström", "Soren Angström", true},
        {"Yağmur Işık", "Yagmur Işik", true},
        {"\u01C7ubica \u01C8ubica \u01C9ubica", "LJubica Ljubica ljubica", true},
        {"\u01C4 \u01C5 \u01C6 \u01CA \u01CB \u01CC", "DŽ Dž dž NJ Nj nj", true},
        {"Ærø", "AEro", true},
        {"C\u030Cabric\u0301", "Čabrić", false}, // decomposed: composed, not folded
        {"Łęcka-Müller Ştefan", "Łęcka-Müller Ştefan", false},
        {"Дмитрий", "Дмитрий", false}, // another script: kept, and then not storable
    };
    for (const Case& c : cases) {
        bool folded = false;
        const auto text = DecodeUtf8(c.Text);
        ASSERT_TRUE(text.has_value()) << c.Text;
        EXPECT_EQ(FoldForWindows1250(*text, folded), DecodeUtf8(c.Folded).value()) << c.Text;
        EXPECT_EQ(folded, c.Changed) << c.Text;
    }
}

TEST(Transliteration, InvalidUtf8IsRefused)
{
    // A cut-off sequence, an overlong form, an encoded surrogate, a stray continuation byte and a
    // five-byte form.
    for (const std::string& bad : {std::string("\xC3"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
                                   std::string("a\x80"), std::string("\xF8\x88\x80\x80\x80")}) {
        EXPECT_FALSE(DecodeUtf8(bad).has_value()) << bad;
    }
    // A valid four-byte sequence gives one code point beyond the 16-bit range.
    EXPECT_EQ(DecodeUtf8("\xF0\x9F\x98\x80"), std::u32string(1, U'\U0001F600'));
}

TEST(DeskField, ValuesBecomeWindows1250WithTheirProblemsNamed)
{
    struct Case
    {
        const char* Card;
        std::size_t Column;
        std::string Bytes;
        FieldProblem Problem;
    };
    // Column is the limit in bytes. TooLong still gives the whole converted text: the alphabet
    // case is 31 bytes against 30. NotStorable gives no bytes. A letter after a \x escape is
    // written as an escape too, since \x would otherwise swallow the hex digits that follow it.
    const Case cases[] = {
        {"Шћекић", 30, "\x8A\xE6\x65\x6B\x69\xE6", FieldProblem::None},
        {"ĐORĐE", 20, "\xD0OR\xD0\x45", FieldProblem::None},
        {"Müller-Łęcka", 30, "M\xFCller-\xA3\xEA\x63ka", FieldProblem::None},
        {"АБВГДЂЕЖЗИЈКЛЉМНЊОПРСТЋУФХЦЧШ", 30, "ABVGD\xD0\x45\x8EZIJKLLJMNNJOPRST\xC6UFHC\xC8\x8A",
         FieldProblem::TooLong},
        {"Љубомирка-Анастасија", 20, "Ljubomirka-Anastasija", FieldProblem::TooLong}, // 20 letters, 21 bytes
        {"Љубомирка-Анастасиј", 20, "Ljubomirka-Anastasij", FieldProblem::None},
        {"Дмитрий", 20, "", FieldProblem::NotStorable},
        {"Muñoz", 20, "Munoz", FieldProblem::None},
        {"\xD0\xA7\xD0\xB5", 20, "\xC8\x65", FieldProblem::None},         // Че
        {"\x43\xCC\x8C\x61\x62", 20, "\xC8\x61\x62", FieldProblem::None}, // C + caron, decomposed
        {"Ana ☺", 20, "", FieldProblem::NotStorable},
        {"Ana\x01", 20, "", FieldProblem::NotStorable},
        {"Ana\xC2\x81", 20, "", FieldProblem::NotStorable}, // a C1 control, though its byte exists
        {"Ana\xC3", 20, "", FieldProblem::NotStorable},
        {"", 20, "", FieldProblem::None},
    };
    for (const Case& c : cases) {
        const DeskField field = ForColumn(c.Card, c.Column);
        EXPECT_EQ(field.Bytes, c.Bytes) << c.Card;
        EXPECT_EQ(field.Problem, c.Problem) << c.Card;
        // Only the ñ of Muñoz is folded; the decomposed C and caron is only composed, so it does
        // not count as folded.
        EXPECT_EQ(field.Folded, std::string_view(c.Card) == "Muñoz") << c.Card;
    }
}

TEST(IdCardValues, OnlyTheFourValuesAreTakenFromTheFiles)
{
    // By the expectations below, 1546 carries the card number, 1558 the JMBG, 1559 the surname and
    // 1560 the given name; the other tags are ignored.
    const std::string document = test::CardFile(HeaderKind::Year2014, {{1545, "x"}, {1546, "009876543"}, {1549, "y"}});
    const std::string personal =
        test::CardFile(HeaderKind::Year2014,
                       {{1558, "0101990710006"}, {1559, "Петровић"}, {1560, "Ана"}, {1561, "Милан"}, {1559, "second"}});
    const auto documentRecords = *ParseCardFile(document, HeaderKind::Year2014);
    const auto personalRecords = *ParseCardFile(personal, HeaderKind::Year2014);
    const IdCardValues values = ValuesFromRecords(documentRecords, personalRecords, true);
    EXPECT_EQ(values.CardNumber, "009876543");
    EXPECT_EQ(values.Jmbg, "0101990710006");
    EXPECT_EQ(values.Surname, "Петровић");
    EXPECT_EQ(values.GivenName, "Ана");
    // A site that does not take the JMBG never has it past the parsing.
    const IdCardValues withoutJmbg = ValuesFromRecords(documentRecords, personalRecords, false);
    EXPECT_EQ(withoutJmbg.Jmbg, "");
    EXPECT_EQ(withoutJmbg.Surname, "Петровић");
}

TEST(IdCardValues, MissingRecordsGiveEmptyValuesAndOnlyBothKeyRecordsMakeAnIdentityCard)
{
    // Each string sits behind a unique_ptr, so it stays put when the vector grows and the parsed
    // records keep pointing into it.
    std::vector<std::unique_ptr<std::string>> files; // what the records point into
    const auto parse = [&](std::vector<std::pair<std::uint16_t, std::string>> records) {
        files.push_back(std::make_unique<std::string>(test::CardFile(HeaderKind::Year2014, records)));
        return *ParseCardFile(*files.back(), HeaderKind::Year2014);
    };
    // An identity card needs 1546 in the document file and 1559 in the personal file; a record
    // with an empty value still counts.
    EXPECT_FALSE(HasIdentityRecords(parse({}), parse({{1559, "A"}})));
    EXPECT_FALSE(HasIdentityRecords(parse({{1546, "1"}}), parse({{1560, "A"}})));
    EXPECT_TRUE(HasIdentityRecords(parse({{1546, ""}}), parse({{1559, ""}})));
    // Records that are missing leave their values empty instead of failing the reading.
    const IdCardValues partial = ValuesFromRecords(parse({{1546, "1"}}), parse({{1559, "A"}}), true);
    EXPECT_EQ(partial.CardNumber, "1");
    EXPECT_EQ(partial.Surname, "A");
    EXPECT_EQ(partial.GivenName, "");
    EXPECT_EQ(partial.Jmbg, "");
}

} // namespace
} // namespace selvo::idcard
