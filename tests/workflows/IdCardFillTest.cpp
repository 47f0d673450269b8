/*
 * Tests how an ID card reading becomes the guest dialog's field values and the employee search's
 * request. GuestFillFromCard takes a reading and whether the personal number is taken. It returns
 * optional field values, a Fill flag and a status line; a nullopt field leaves the typed text as
 * it is. EmployeeSearchFromCard returns whether to search, whether to show nobody, the JMBG to
 * match and a status line. Names come out in Latin letters and are checked against their column
 * lengths, and any problem is named in the status line.
 */
#include "IdCardFill.h"

#include <gtest/gtest.h>

namespace selvo::workflows {
namespace {

// Builds a successfully read card; the fields go surname, given name, JMBG, card number.
idcard::CardReading Card(std::string surname, std::string given, std::string jmbg, std::string number)
{
    return {idcard::ReadResult::Read, {std::move(surname), std::move(given), std::move(jmbg), std::move(number)}};
}

TEST(IdCardFill, TheGuestGetsTheNamesAndTheNumberAndTheJmbgOnlyWhenTheSiteSaysSo)
{
    const auto reading = Card("Петровић", "Љиљана", "0101990710008", "009876543");
    // Without the flag the personal number stays nullopt, so whatever is typed in that field is
    // kept.
    const GuestCardFill without = GuestFillFromCard(reading, false);
    EXPECT_TRUE(without.Fill);
    EXPECT_EQ(without.LastName, "Petrovi\xe6");
    EXPECT_EQ(without.FirstName, "Ljiljana");
    EXPECT_EQ(without.RegCode, "009876543");
    EXPECT_EQ(without.PersonalIdentificator, std::nullopt);
    EXPECT_EQ(without.Status, "Podaci su pro\xe8itani sa li\xe8ne karte.");

    const GuestCardFill with = GuestFillFromCard(reading, true);
    EXPECT_EQ(with.PersonalIdentificator, "0101990710008");
    // The status line does not depend on the flag.
    EXPECT_EQ(with.Status, without.Status);
}

TEST(IdCardFill, EachProblemFieldIsNamedOnTheLine)
{
    struct Case
    {
        idcard::CardReading Reading;
        bool WithJmbg;
        std::optional<std::string> LastName;
        std::optional<std::string> FirstName; // nullopt: the typed text stays
        std::string Status;
    };
    // Each Cyrillic letter here becomes one Latin letter, so the result is also 30 characters
    // long.
    const std::string longName = "Петровић-Станковић-Милорадовић"; // 30 letters: fits
    // One letter more still fills the last name, at full length, and the status asks for it to be
    // shortened. A given name with a letter the database can't hold fills nothing for that field.
    // With the flag set, both over-long numbers are named in one line, JMBG first. Without the
    // flag the same JMBG is not checked.
    const Case cases[] = {
        {Card(longName, "Ана", "1", "2"), false, "Petrovi\xe6-Stankovi\xe6-Miloradovi\xe6", "Ana",
         "Podaci su pro\xe8itani sa li\xe8ne karte."},
        {Card(longName + "а", "Ана", "1", "2"), false,
         "Petrovi\xe6-Stankovi\xe6-Miloradovi\xe6"
         "a",
         "Ana",
         "Prezime sa li\xe8ne karte je du\x9e"
         "e od 30 znakova; skratite ga pre potvrde."},
        {Card("Ана", "Дмитрий", "1", "2"), false, "Ana", std::nullopt,
         "Ime sa li\xe8ne karte ima slova koja baza ne mo\x9e"
         "e da sa\xe8uva; upi\x9aite ga ru\xe8no."},
        {Card("Ана", "Ана", "012345678901234567890", "0123456789012345678901"), true, "Ana", "Ana",
         "JMBG sa li\xe8ne karte je du\x9e"
         "e od 20 znakova; skratite ga pre potvrde. Broj li\xe8ne karte sa li\xe8ne "
         "karte je du\x9e"
         "e od 20 znakova; skratite ga pre potvrde."},
        {Card("Ана", "Ана", "012345678901234567890", "2"), false, "Ana", "Ana",
         "Podaci su pro\xe8itani sa li\xe8ne karte."}, // the JMBG is not taken, so not checked
    };
    for (const Case& c : cases) {
        const GuestCardFill fill = GuestFillFromCard(c.Reading, c.WithJmbg);
        EXPECT_TRUE(fill.Fill);
        EXPECT_EQ(fill.LastName, c.LastName);
        EXPECT_EQ(fill.FirstName, c.FirstName);
        EXPECT_EQ(fill.Status, c.Status);
    }
}

// A card without a surname, a given name or a card number once filled "" over the porter's typing and
// said it was read.
TEST(IdCardFill, ACardLackingANameOrTheNumberFillsNothingAndSaysWhatItLacks)
{
    struct Case
    {
        idcard::CardReading Reading;
        std::string Status;
    };
    // A surname of blanks counts as missing here, and both missing names are listed last name
    // first.
    const Case cases[] = {
        {Card("Ана", "", "0101990710008", "009876543"), "Na li\xe8noj karti nedostaje: Ime."},
        {Card("", "Ана", "0101990710008", "009876543"), "Na li\xe8noj karti nedostaje: Prezime."},
        {Card("Ана", "Ана", "0101990710008", ""), "Na li\xe8noj karti nedostaje: Broj li\xe8ne karte."},
        {Card("  ", "", "0101990710008", "009876543"), "Na li\xe8noj karti nedostaje: Prezime, Ime."},
    };
    // Any missing field stops the whole fill: no field is set, so nothing typed is overwritten.
    for (const Case& c : cases) {
        const GuestCardFill fill = GuestFillFromCard(c.Reading, true);
        EXPECT_FALSE(fill.Fill) << c.Status;
        EXPECT_EQ(fill.LastName, std::nullopt);
        EXPECT_EQ(fill.FirstName, std::nullopt);
        EXPECT_EQ(fill.PersonalIdentificator, std::nullopt);
        EXPECT_EQ(fill.RegCode, std::nullopt);
        EXPECT_EQ(fill.Status, c.Status);
    }
    // The JMBG is not among them: the card number meets the dialog's rule.
    EXPECT_TRUE(GuestFillFromCard(Card("Ана", "Ана", "", "009876543"), false).Fill);
}

// "Muñoz" once emptied the field; a decomposed Č and a name in capitals with an initial come out whole.
TEST(IdCardFill, NamesAreFoldedAsAPersonWouldWriteThemAndTheLineSaysSo)
{
    // ñ becomes n, and the Cyrillic capitals become Latin capitals, with Љ as LJ. The C followed
    // by a combining caron comes out as one character ahead of the digits.
    const GuestCardFill fill = GuestFillFromCard(Card("Muñoz", "ПЕТАР Љ.", "", "C\u030C12"), false);
    EXPECT_TRUE(fill.Fill);
    EXPECT_EQ(fill.LastName, "Munoz");
    EXPECT_EQ(fill.FirstName, "PETAR LJ.");
    EXPECT_EQ(fill.RegCode, "\xc8"
                            "12");
    // Only the last name is reported as having replaced letters; the given name's change of
    // alphabet is not.
    EXPECT_EQ(fill.Status, "Prezime sa li\xe8ne karte ima slova kojih baza nema; zamenjena su najbli\x9eim.");
}

TEST(IdCardFill, ACardNotReadFillsNothingAndSaysWhy)
{
    // Each pass checks one of the two functions; both give the same text for a card that is not an
    // ID card and the same text for a failed read.
    for (const bool employee : {false, true}) {
        const idcard::CardReading notId{idcard::ReadResult::NotIdCard, {}};
        const idcard::CardReading failed{idcard::ReadResult::Failed, {}};
        const std::string notIdText = "Kartica u \xe8ita\xe8u nije li\xe8na karta.";
        const std::string failedText = "Li\xe8na karta nije pro\xe8itana; ostavite je u \xe8ita\xe8u i pritisnite F5.";
        if (employee) {
            EXPECT_FALSE(EmployeeSearchFromCard(notId).Search);
            EXPECT_EQ(EmployeeSearchFromCard(notId).Status, notIdText);
            EXPECT_FALSE(EmployeeSearchFromCard(failed).Search);
            EXPECT_EQ(EmployeeSearchFromCard(failed).Status, failedText);
        } else {
            EXPECT_FALSE(GuestFillFromCard(notId, true).Fill);
            EXPECT_EQ(GuestFillFromCard(notId, true).Status, notIdText);
            EXPECT_FALSE(GuestFillFromCard(failed, true).Fill);
            EXPECT_EQ(GuestFillFromCard(failed, true).Status, failedText);
        }
    }
}

TEST(IdCardFill, TheEmployeeIsSearchedByTheCardsWholeJmbgOnly)
{
    // A full 13-digit number is searched for exactly as read.
    const EmployeeCardSearch search = EmployeeSearchFromCard(Card("Ана", "Ана", "0101990710008", "1"));
    EXPECT_TRUE(search.Search);
    EXPECT_FALSE(search.FindNobody);
    EXPECT_EQ(search.Jmbg, "0101990710008");
    EXPECT_EQ(search.Status, "Podaci su pro\xe8itani sa li\xe8ne karte.");
    // Each of these once listed every employee without a card, or those whose JMBG begins so.
    for (const char* jmbg : {"", "0101%", "0101", "0101990710009", "01019907100080", "0101_90710008",
                             "01019907150\xef\xbc\x90"
                             "3"}) {
        // Each of these turns off the search, asks for an empty list and passes no JMBG, so
        // nothing can match by prefix or wildcard. The values are empty, wildcard, short, one off
        // in the last digit, 14 digits long, holding an underscore, and holding non-digit bytes.
        const EmployeeCardSearch bad = EmployeeSearchFromCard(Card("Ана", "Ана", jmbg, "1"));
        EXPECT_FALSE(bad.Search) << jmbg;
        EXPECT_TRUE(bad.FindNobody) << jmbg;
        EXPECT_EQ(bad.Jmbg, "") << jmbg;
        EXPECT_EQ(bad.Status, "Li\xe8na karta nema ispravan JMBG") << jmbg;
    }
}

} // namespace
} // namespace selvo::workflows
