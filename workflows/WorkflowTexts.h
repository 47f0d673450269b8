#pragma once

#include <string_view>

namespace selvo::workflows {

// The card actions' and dialogs' operator texts, as the program shows them: Windows-1250 bytes
// (0xE6 c with acute, 0xE8 c with caron, 0x9A s with caron, 0x9E z with caron, 0xF0 d with stroke).
inline constexpr std::string_view CardAlreadyLentText = "Kartica je ve\xe6"
                                                        " dodeljena, morate je osloboditi ili morate izabrati drugu "
                                                        "karticu!";
inline constexpr std::string_view CardNotLentText = "Kartica nije ni dodeljena!";
inline constexpr std::string_view CardAddedText = "Kartica je uspe\x9a"
                                                  "no dodata!";
inline constexpr std::string_view CardRemovedText = "Kartica je uspe\x9a"
                                                    "no izbrisana!";
// Another desk changed the card since this desk's list was read (CardGuard.h).
inline constexpr std::string_view CardChangedElsewhereText = "Stanje kartice je promenjeno na drugom mestu. Spisak je "
                                                             "osve\x9e"
                                                             "en; proverite ga i poku\x9a"
                                                             "jte ponovo.";
// The employee chosen in the dialog received a card at another desk while the dialog was open.
inline constexpr std::string_view EmployeeTakenText = "Zaposleni je u me\xf0"
                                                      "uvremenu dobio karticu na drugom mestu.";
// The bottom panel's first line while the server does not answer the lists' look (ChangeProbe.h); %s is
// the time of the first look it did not answer.
inline constexpr std::string_view DatabaseUnreachableText =
    "Baza podataka nije dostupna od %s; spiskovi su od tada nepromenjeni.";
// The bottom panel's line of the guest cards out longer than the site's hours (OverdueGuests.h):
// "Nevraćene kartice: 3 (najstarija GOST-07, 27 h)", and the name cell's " · 27 h" (0xB7 middle dot).
inline constexpr std::string_view OverdueCardsText = "Nevra\xe6"
                                                     "ene kartice: ";
inline constexpr std::string_view OverdueOldestText = " (najstarija ";
inline constexpr std::string_view HoursUnitText = " h";
inline constexpr std::string_view HoursOutSeparator = " \xb7 ";
inline constexpr std::string_view MissingFieldsText = "Niste uneli polja ozna\xe8"
                                                      "ena *!";

// The identity-card line of the guest and employee dialogs. A field's notice is its name, then the text.
inline constexpr std::string_view IdCardReadText = "Podaci su pro\xe8"
                                                   "itani sa li\xe8"
                                                   "ne karte.";
inline constexpr std::string_view IdCardNotIdCardText = "Kartica u \xe8"
                                                        "ita\xe8u nije li\xe8na karta.";
// F5 reads the card again (IdCardWatch::ReadAgain).
inline constexpr std::string_view IdCardNotReadText = "Li\xe8na karta nije pro\xe8"
                                                      "itana; ostavite je u \xe8"
                                                      "ita\xe8u i pritisnite F5.";
inline constexpr std::string_view IdCardTooLongText = " sa li\xe8ne karte je du\x9e"
                                                      "e od ";
inline constexpr std::string_view IdCardTooLongEndText = " znakova; skratite ga pre potvrde.";
inline constexpr std::string_view IdCardNotStorableText = " sa li\xe8ne karte ima slova koja baza ne mo\x9e"
                                                          "e da sa\xe8uva; "
                                                          "upi\x9aite ga ru\xe8no.";
// A card without one of the values the guest needs: the names of those it lacks follow, then a full stop.
inline constexpr std::string_view IdCardMissingText = "Na li\xe8noj karti nedostaje: ";
inline constexpr std::string_view IdCardNoJmbgText = "Li\xe8na karta nema ispravan JMBG";
// The guest dialog's line while "JMBG" holds a text that is no JMBG (IsJmbg); the visit is still accepted.
inline constexpr std::string_view JmbgInvalidText = "JMBG nije ispravan; proverite ga.";
// A field's letters that the database lacks, put as the nearest it has (ñ as n): from the card, and typed.
inline constexpr std::string_view IdCardFoldedText = " sa li\xe8ne karte ima slova kojih baza nema; zamenjena su "
                                                     "najbli\x9eim.";
inline constexpr std::string_view TypedFoldedText = ": slova kojih baza nema zamenjena su najbli\x9eim.";
inline constexpr std::string_view IdCardFieldLastName = "Prezime";
inline constexpr std::string_view IdCardFieldFirstName = "Ime";
inline constexpr std::string_view IdCardFieldJmbg = "JMBG";
inline constexpr std::string_view IdCardFieldRegCode = "Broj li\xe8ne karte";

} // namespace selvo::workflows
