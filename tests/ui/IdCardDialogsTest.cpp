// The guest and employee dialogs filled by an identity card in a virtual reader of the private PC/SC
// service, on a test database.
#include "NoWindowLeftOpen.h"
#include "GetEmployeeForm.h"
#include "GuestForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include "AnsiText.h"
#include "Clock.h"
#include "DialogTestSupport.h"
#include "PcscService.h"
#include "PushSleeper.h"

using namespace selvo;
using namespace selvo::ui;
using namespace selvo::ui::test;
using idcard::test::Card;
using idcard::test::PcscService;

namespace {

// Finds a control by object name and type; a missing one stops the run with qFatal.
template <typename T> T* Child(QWidget& form, const char* name)
{
    T* child = form.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) {
        qFatal("no control %s", name);
    }
    return child;
}

// The text of a named line edit, fatal if the edit is missing.
QString Text(QWidget& form, const char* edit)
{
    return Child<QLineEdit>(form, edit)->text();
}

// The notice after a reading that failed with the card still in the reader.
const QString NotReadText =
    QString::fromUtf8("Li\u010dna karta nije pro\u010ditana; ostavite je u \u010dita\u010du i pritisnite F5.");
// The notice after a successful reading.
const QString ReadText = QString::fromUtf8("Podaci su pro\u010ditani sa li\u010dne karte.");
// The upper bound for every wait on a reading. The lock test also waits this long, so that a
// reading would have finished within it.
constexpr int ReadWaitMs = 5000;

// Options whose second member is false: the card fills the names and the number but leaves the
// JMBG, as the first test shows. Compare {"0", true} further down, which switches reading off.
const workflows::IdCardOptions EveryReader{"", false};

} // namespace

class IdCardDialogsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // An empty answer means the service can be used; otherwise the answer carries the reason.
        const std::string why = PcscService::Unavailable();
        if (!why.empty()) {
            const char* ci = std::getenv("CI");
            // With CI set to anything but empty, "false" or "0", a missing service fails the run
            // instead of skipping every test.
            if (ci != nullptr && *ci != '\0' && std::string(ci) != "false" && std::string(ci) != "0") {
                QFAIL(("PC/SC service unavailable in CI: " + why).c_str());
            }
            // QSKIP in initTestCase skips every test of this class.
            QSKIP(("PC/SC service unavailable: " + why).c_str());
        }
        // One connection to the service, made once for all tests.
        PcscService::Connect();
    }

    void init()
    {
        m_desk = std::make_unique<DialogDesk>();
        // Each guest dialog here edits the empty visit row appended on guest card 700.
        PrepareGuestVisit(*m_desk);
    }

    void cleanup()
    {
        // The desk goes before the checks that each dialog script ran and that no window is left
        // open.
        m_desk.reset();
        VerifyEveryDialogScriptRan();
        selvo::ui::VerifyNoWindowLeftOpen();
    }

    // The card replaces the typed names and number, leaves the JMBG and the note, and the visit row
    // gets the values as the desk stores typed text. The line below adds its height; nothing moves.
    void ACardFillsTheGuestWithoutTheJmbgByDefault()
    {
        // The system clock is enough, since no test here checks the start time.
        TGuestForm form(m_desk->Dm, workflows::TheSystemClock(), EveryReader);
        // Taken before any card, to show that the notice line moves nothing already placed.
        const QRect okPlace = Child<QPushButton>(form, "OkButton")->geometry();
        std::optional<Card> card;
        WhileModal(form, [&] {
            // The dialog opens with the focus on the surname edit.
            TypeIntoFocus(QStringLiteral("Typed"));
            FocusOn(Child<QLineEdit>(form, "personalDBE"));
            // A JMBG typed by hand. With the second option member false, the card's own JMBG must
            // not replace it.
            TypeIntoFocus(QStringLiteral("1503985710010"));
            FocusOn(Child<QPlainTextEdit>(form, "descDBM"));
            TypeIntoFocus(QStringLiteral("sastanak"));
            QVERIFY(!Child<QLabel>(form, "IdCardLine")->isVisible());
            // Reader 0 gets a card with Cyrillic names. The dialog reads it by itself, with no key
            // pressed.
            card.emplace(PcscService::Insert(0, {"--kind", "id2014", "--surname", "ЂОРЂЕВИЋ", "--given", "Љиљана",
                                                 "--jmbg", "0101990710008", "--number", "009876543"}));
            // The wait ends when the line reads ReadText, that is, once the fill is done.
            QTRY_COMPARE_WITH_TIMEOUT(Child<QLabel>(form, "IdCardLine")->text(), ReadText, ReadWaitMs);
            QVERIFY(Child<QLabel>(form, "IdCardLine")->isVisible());
            // The card's Cyrillic names arrive in Latin letters; "Ljiljana" shows a letter written
            // as two.
            QCOMPARE(Text(form, "lnameDBE"), QString::fromUtf8("\u0110OR\u0110EVI\u0106"));
            QCOMPARE(Text(form, "fnameDBE"), QStringLiteral("Ljiljana"));
            QCOMPARE(Text(form, "personalDBE"), QStringLiteral("1503985710010"));
            QCOMPARE(Text(form, "regcodeDBE"), QStringLiteral("009876543"));
            QCOMPARE(Child<QPlainTextEdit>(form, "descDBM")->toPlainText(), QStringLiteral("sastanak"));
            QCOMPARE(Child<QPushButton>(form, "OkButton")->geometry(), okPlace);
            QCOMPARE(Child<QLineEdit>(form, "lnameDBE")->geometry(), QRect(8, 24, 200, 24));
            const QLabel* line = Child<QLabel>(form, "IdCardLine");
            // The line sits at the old bottom edge, and the form grows by its height plus 4 px.
            QCOMPARE(line->y(), 413);
            QCOMPARE(form.size(), QSize(336, 413 + line->height() + 4));
            // Still the porter's to edit.
            FocusOn(Child<QLineEdit>(form, "fnameDBE"));
            // End followed by x appends to the card's given name. The filled values stay editable,
            // and the stored name ends in x.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
            TypeIntoFocus(QStringLiteral("x"));
            QTest::mouseClick(Child<QPushButton>(form, "OkButton"), Qt::LeftButton);
        });
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        const auto rows =
            m_desk->Db.Query("SELECT lastname, firstname, personalidentificator, regcode, description FROM timerguest");
        QCOMPARE(rows.size(), std::size_t(1));
        // The surname as the bytes the column holds.
        QCOMPARE(rows[0][0], std::optional<std::string>("\xd0OR\xd0\x45VI\xc6"));
        QCOMPARE(rows[0][1], std::optional<std::string>("Ljiljanax"));
        QCOMPARE(rows[0][2], std::optional<std::string>("1503985710010"));
        QCOMPARE(rows[0][3], std::optional<std::string>("009876543"));
        QCOMPARE(rows[0][4], std::optional<std::string>("sastanak"));
    }

    // *U redu* waits for the card's lock, which another desk holds, serving the window as the main window
    // has it serve: a card read meanwhile changes nothing beneath the confirmation under way. It is handed
    // to the dialog once the wait is over, and the visit is written as the porter typed it.
    void ACardReadWhileTheConfirmationWaitsForTheLockWaitsForIt()
    {
        PushSleeper sleeper;
        // The data module's lock wait is handed to the sleeper, which waits until `answered`
        // returns true.
        m_desk->Dm.CardLock.WaitForLock = [&sleeper](const std::function<bool()>& answered) {
            sleeper.WaitUntil(answered);
        };
        // Named like the data module's lock on the guest card: the database name plus the card id,
        // quoted for SQL.
        const std::string lock =
            "'selvo.card." + m_desk->Db.Name() + "." + m_desk->Dm.GuestCardZQemployeecardid.AsString() + "'";
        // Taken with a zero timeout on the test's own connection. A result of "1" means the lock
        // is held, so the dialog's confirmation has to wait for it.
        QCOMPARE(m_desk->Value("SELECT GET_LOCK(" + lock + ", 0)"), std::string("1"));
        TGuestForm form(m_desk->Dm, workflows::TheSystemClock(), EveryReader);
        std::optional<Card> card;
        QString namedDuringTheWait;
        bool lineDuringTheWait = true;
        WhileModal(form, [&] {
            TypeIntoFocus(QStringLiteral("Typed"));
            FocusOn(Child<QLineEdit>(form, "fnameDBE"));
            TypeIntoFocus(QStringLiteral("Ime"));
            FocusOn(Child<QLineEdit>(form, "regcodeDBE"));
            TypeIntoFocus(QStringLiteral("AB1"));
            // The card goes in 100 ms later, once the OK click below has started waiting for the
            // lock.
            QTimer::singleShot(100, [&] {
                card.emplace(PcscService::Insert(0, {"--kind", "id2014", "--surname", "Karta", "--given", "Iz"}));
                // Longer than a reading takes (the other tests wait for one at most ReadWaitMs).
                QTimer::singleShot(ReadWaitMs, [&] {
                    namedDuringTheWait = Text(form, "lnameDBE");
                    lineDuringTheWait = Child<QLabel>(form, "IdCardLine")->isVisible();
                    m_desk->Value("SELECT RELEASE_LOCK(" + lock + ")");
                });
            });
            // The click starts the confirmation, which waits for the lock until the timer above
            // releases it.
            QTest::mouseClick(Child<QPushButton>(form, "OkButton"), Qt::LeftButton);
        });
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        // The card read during the wait did not touch the surname.
        QCOMPARE(namedDuringTheWait, QStringLiteral("Typed"));
        // Nor did it show its line.
        QVERIFY(!lineDuringTheWait);
        // The reading is handed over once the confirmation is done; the closed form still gets it.
        QTRY_COMPARE_WITH_TIMEOUT(Child<QLabel>(form, "IdCardLine")->text(), ReadText, ReadWaitMs);
        // The visit holds what was typed, not the card's names.
        QCOMPARE(m_desk->Value("SELECT CONCAT(lastname, '/', regcode) FROM timerguest"), std::string("Typed/AB1"));
        // Cleared before `sleeper` goes out of scope, because the hook holds a reference to it.
        m_desk->Dm.CardLock.WaitForLock = nullptr;
    }

    // With IdCardJmbg=1 the JMBG comes from the card too; a card already in the reader fills at once.
    void WithTheSettingTheJmbgIsFilledToo()
    {
        // A card in reader 1 before the dialog is made; the dialog fills from it without any
        // insertion.
        Card card = PcscService::Insert(1, {"--kind", "id2008", "--surname", "Kovač", "--given", "Živko", "--jmbg",
                                            "0101990710008", "--number", "123456789"});
        // With the second member true, the card fills the JMBG too.
        TGuestForm form(m_desk->Dm, workflows::TheSystemClock(), workflows::IdCardOptions{"", true});
        WhileModal(form, [&] {
            QTRY_COMPARE_WITH_TIMEOUT(Text(form, "personalDBE"), QStringLiteral("0101990710008"), ReadWaitMs);
            QCOMPARE(Text(form, "lnameDBE"), QString::fromUtf8("Kova\u010d"));
            QCOMPARE(Child<QLabel>(form, "IdCardLine")->text(), ReadText);
            // Return accepts, since the card gave both names and both numbers.
            PressIntoFocus(Qt::Key_Return);
        });
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        // HEX makes the comparison independent of how the connection returns text. The expected
        // value is the single-byte string turned into upper-case hex the same way.
        QCOMPARE(m_desk->Value("SELECT HEX(CONCAT(lastname, '|', firstname, '|', personalidentificator, '|', regcode)) "
                               "FROM timerguest"),
                 QByteArray("Kova\xe8|\x8eivko|0101990710008|123456789").toHex().toUpper().toStdString());
    }

    // The notices: a name over its column in full, a letter the database cannot keep left out, a card
    // that is no identity card, and one pulled mid-read fill nothing more.
    void ProblemCardsAreNamedOnTheLine()
    {
        TGuestForm form(m_desk->Dm, workflows::TheSystemClock(), EveryReader);
        WhileModal(form, [&] {
            QLabel* line = Child<QLabel>(form, "IdCardLine");
            {
                // A surname longer than 30 letters and a given name with letters the database
                // cannot keep; both notices appear on one line.
                Card card = PcscService::Insert(
                    0, {"--kind", "id2014", "--surname", "Петровић-Станковић-Милорадовићи", "--given", "Дмитрий"});
                QTRY_VERIFY_WITH_TIMEOUT(line->isVisible(), ReadWaitMs);
                QCOMPARE(line->text(), QString::fromUtf8("Prezime sa li\u010dne karte je du\u017ee od 30 znakova; "
                                                         "skratite ga pre potvrde. Ime sa li\u010dne karte ima slova "
                                                         "koja baza ne mo\u017ee da sa\u010duva; upi\u0161ite ga "
                                                         "ru\u010dno."));
                QCOMPARE(Text(form, "lnameDBE"),
                         QString::fromUtf8("Petrovi\u0107-Stankovi\u0107-Miloradovi\u0107i")); // 31, in full
                // The given name is left empty rather than filled in part.
                QCOMPARE(Text(form, "fnameDBE"), QString());
            }
            {
                // A card of another kind changes only the line.
                Card card = PcscService::Insert(0, {"--kind", "health"});
                QTRY_COMPARE_WITH_TIMEOUT(
                    line->text(), QString::fromUtf8("Kartica u \u010dita\u010du nije li\u010dna karta."), ReadWaitMs);
            }
            {
                // A card that fails mid-reading: the notice asks for F5, and the fields keep what
                // they held.
                Card card = PcscService::Insert(0, {"--kind", "id2014", "--surname", "Drugi", "--fault", "pull:6"});
                QTRY_COMPARE_WITH_TIMEOUT(line->text(),
                                          QString::fromUtf8("Li\u010dna karta nije pro\u010ditana; ostavite je u "
                                                            "\u010dita\u010du i pritisnite F5."),
                                          ReadWaitMs);
            }
            // The first card's values remain, including a number it filled although no --number
            // was passed.
            QCOMPARE(Text(form, "lnameDBE"), QString::fromUtf8("Petrovi\u0107-Stankovi\u0107-Miloradovi\u0107i"));
            QCOMPARE(Text(form, "regcodeDBE"), QStringLiteral("009876543"));
            form.reject();
        });
        form.exec();
    }

    // A 31-letter surname from the card is shown in full, but "U redu" refuses it (it was cut to 30 as the
    // row was written) with the field marked and its length named; once it fits, the edit holds 30 again.
    void ASurnameLongerThanItsColumnIsRefusedUntilShortened()
    {
        TGuestForm form(m_desk->Dm, workflows::TheSystemClock(), EveryReader);
        MessageBoxAnswerer boxes;
        WhileModal(form, [&] {
            auto* lastName = Child<QLineEdit>(form, "lnameDBE");
            Card card = PcscService::Insert(
                0, {"--kind", "id2014", "--surname", "Петровић-Станковић-Милорадовићи", "--given", "Ана"});
            // 31 letters: the edit holds the full surname although its limit is 30.
            QTRY_COMPARE_WITH_TIMEOUT(lastName->text().size(), 31, ReadWaitMs);
            // The edit is also marked as too long.
            QVERIFY(lastName->property("marked").toBool());
            QTest::mouseClick(Child<QPushButton>(form, "OkButton"), Qt::LeftButton);
            // QTRY, because the answerer's poll answers the box and records its text a few ms
            // later.
            QTRY_COMPARE(boxes.Texts, QStringList{QString::fromUtf8("Prezime: najvi\u0161e 30 znakova")});
            QVERIFY(form.isVisible());
            // The refusal wrote nothing.
            QCOMPARE(m_desk->Value("SELECT COUNT(*) FROM timerguest"), std::string("0"));
            FocusOn(lastName);
            // End followed by Backspace leaves 30 letters; the limit returns to 30 and the mark
            // goes.
            QTest::keyClick(lastName, Qt::Key_End);
            PressIntoFocus(Qt::Key_Backspace);
            QCOMPARE(lastName->maxLength(), 30);
            QVERIFY(!lastName->property("marked").toBool());
            // At 30 letters the limit refuses the extra letter.
            TypeIntoFocus(QStringLiteral("x"));
            QCOMPARE(lastName->text().size(), 30);
            QTest::mouseClick(Child<QPushButton>(form, "OkButton"), Qt::LeftButton);
        });
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        // The shortened surname as stored bytes.
        QCOMPARE(m_desk->Value("SELECT lastname FROM timerguest"),
                 std::string("Petrovi\xe6-Stankovi\xe6-Miloradovi\xe6"));
    }

    // A card without a given name fills nothing over what the porter typed, and says what it lacks; one
    // whose given name the database cannot store fills the rest and leaves the typed given name.
    void ACardLackingAGivenNameLeavesTheTypingAlone()
    {
        TGuestForm form(m_desk->Dm, workflows::TheSystemClock(), EveryReader);
        WhileModal(form, [&] {
            QLabel* line = Child<QLabel>(form, "IdCardLine");
            // Typed by hand before any card.
            TypeIntoFocus(QStringLiteral("Markovic"));
            PressIntoFocus(Qt::Key_Tab);
            TypeIntoFocus(QStringLiteral("Milan"));
            {
                // The card's given name is empty. The line names the missing field, and nothing is
                // filled, neither the surname nor the number.
                Card card = PcscService::Insert(0, {"--kind", "id2014", "--surname", "Петровић", "--given", ""});
                QTRY_COMPARE_WITH_TIMEOUT(line->text(), QString::fromUtf8("Na li\u010dnoj karti nedostaje: Ime."),
                                          ReadWaitMs);
            }
            QCOMPARE(Text(form, "lnameDBE"), QStringLiteral("Markovic"));
            QCOMPARE(Text(form, "fnameDBE"), QStringLiteral("Milan"));
            // The number stays empty.
            QCOMPARE(Text(form, "regcodeDBE"), QString());
            {
                // A given name the database cannot store: the surname and the number are filled,
                // and the typed given name stays.
                Card card = PcscService::Insert(0, {"--kind", "id2014", "--surname", "Петровић", "--given", "Дмитрий"});
                QTRY_COMPARE_WITH_TIMEOUT(Text(form, "lnameDBE"), QString::fromUtf8("Petrovi\u0107"), ReadWaitMs);
            }
            QCOMPARE(Text(form, "fnameDBE"), QStringLiteral("Milan"));
            QCOMPARE(Text(form, "regcodeDBE"), QStringLiteral("009876543"));
            // Accepts with the typed given name.
            PressIntoFocus(Qt::Key_Return);
        });
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        QCOMPARE(m_desk->Value("SELECT firstname FROM timerguest"), std::string("Milan"));
    }

    // A reading that failed with the card left in says so, and F5 reads the card again.
    void F5ReadsACardLeftInTheReaderAgain()
    {
        TGuestForm form(m_desk->Dm, workflows::TheSystemClock(), EveryReader);
        WhileModal(form, [&] {
            QLabel* line = Child<QLabel>(form, "IdCardLine");
            // The fault option makes the first reading fail while the card stays in.
            Card card = PcscService::Insert(0, {"--kind", "id2014", "--surname", "Kova\u010d", "--fault", "once"});
            QTRY_COMPARE_WITH_TIMEOUT(line->text(), NotReadText, ReadWaitMs);
            QCOMPARE(Text(form, "lnameDBE"), QString());
            // F5 on the form starts another reading of the same card.
            QTest::keyClick(&form, Qt::Key_F5);
            QTRY_COMPARE_WITH_TIMEOUT(line->text(), ReadText, ReadWaitMs);
            QCOMPARE(Text(form, "lnameDBE"), QString::fromUtf8("Kova\u010d"));
            form.reject();
        });
        form.exec();
    }

    // The service restarted with the card still in the reader reads it again: the porter's edits stay; another
    // card still fills.
    void TheSameCardReadAgainAfterARestartKeepsThePortersEdits()
    {
        TGuestForm form(m_desk->Dm, workflows::TheSystemClock(), EveryReader);
        WhileModal(form, [&] {
            // The same options both times, so the second card is the same card as the first.
            const std::vector<std::string> sample = {"--kind", "id2014", "--surname", "Petrović", "--given", "Ana"};
            {
                Card card = PcscService::Insert(0, sample);
                QTRY_COMPARE_WITH_TIMEOUT(Text(form, "fnameDBE"), QStringLiteral("Ana"), ReadWaitMs);
                // The porter then appends to the filled given name.
                FocusOn(Child<QLineEdit>(form, "fnameDBE"));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
                TypeIntoFocus(QStringLiteral("-Marija"));
                // Stopped while the card is still in.
                PcscService::Stop();
            }
            PcscService::Start();
            {
                Card card = PcscService::Insert(0, sample);
                // A fixed wait, since the test checks that nothing changes.
                QTest::qWait(3000);
                // The same card read again leaves the porter's edit alone.
                QCOMPARE(Text(form, "fnameDBE"), QStringLiteral("Ana-Marija"));
            }
            // A different card fills over the edit; it gets a longer timeout than a plain reading.
            Card other = PcscService::Insert(0, {"--kind", "id2014", "--surname", "Jovanović", "--given", "Vera"});
            QTRY_COMPARE_WITH_TIMEOUT(Text(form, "fnameDBE"), QStringLiteral("Vera"), 10000);
            form.reject();
        });
        form.exec();
    }

    // The lending dialog likewise: the same card read again after a restart leaves the porter's own search.
    void TheSameCardReadAgainAfterARestartKeepsThePortersSearch()
    {
        // Surnames inserted as single-byte text, as the desk stores them.
        m_desk->Db.Exec("INSERT INTO employee (lastname, firstname, code, personalidentificator, active) VALUES "
                        "('Petrovi\xe6','Ana','11','0101990710008','Y'), ('Jovanovi\xe6','Vera','12','','Y')");
        TGetEmployeeForm form(m_desk->Dm, EveryReader);
        WhileModal(form, [&] {
            auto* search = Child<QTableWidget>(form, "SearchVLE");
            {
                Card card = PcscService::Insert(0, {"--kind", "id2014", "--jmbg", "0101990710008"});
                // The card's JMBG goes into the JMBG value, row 3.
                QTRY_COMPARE_WITH_TIMEOUT(search->item(3, 1)->text(), QStringLiteral("0101990710008"), ReadWaitMs);
                search->item(3, 1)->setText(QString());
                search->item(0, 1)->setText(QStringLiteral("Jov"));
                // The porter then clears it and searches by "Jov" instead, which makes that
                // employee current.
                form.FindButtonClick();
                QCOMPARE(m_desk->Dm.EmployeeZQlastname.AsString(), std::string("Jovanovi\xe6"));
                PcscService::Stop();
            }
            PcscService::Start();
            {
                // The same card, after the restart.
                Card card = PcscService::Insert(0, {"--kind", "id2014", "--jmbg", "0101990710008"});
                QTest::qWait(3000);
                // Neither the porter's search value nor the current employee changed.
                QCOMPARE(search->item(0, 1)->text(), QStringLiteral("Jov"));
                QCOMPARE(m_desk->Dm.EmployeeZQlastname.AsString(), std::string("Jovanovi\xe6"));
            }
            form.reject();
        });
        form.exec();
    }

    // Reading switched off, or no service: the dialog as it was, without the line.
    void WithoutReadingTheDialogIsAsBefore()
    {
        // A card is already in the reader, yet nothing is read.
        Card card = PcscService::Insert(0, {"--kind", "id2014"});
        // "0" as the first member switches reading off.
        TGuestForm form(m_desk->Dm, workflows::TheSystemClock(), workflows::IdCardOptions{"0", true});
        WhileModal(form, [&] {
            // A fixed wait, since the test checks that nothing happens.
            QTest::qWait(1500);
            QCOMPARE(Text(form, "lnameDBE"), QString());
            QVERIFY(!Child<QLabel>(form, "IdCardLine")->isVisible());
            // No line, so the form does not grow.
            QCOMPARE(form.size(), QSize(336, 413));
            form.reject();
        });
        form.exec();
    }

    // The lending dialog: the card's JMBG is searched for, the other values cleared; the one employee found
    // is the current row, and confirming still is the porter's.
    void TheEmployeeIsFoundByTheCardsJmbg()
    {
        m_desk->Db.Exec(
            "INSERT INTO employee (lastname, firstname, code, personalidentificator, active) VALUES "
            "('Petrovi\xe6','Ana','11','0101990710008','Y'), ('Jovanovi\xe6','Ana','12','0202990715000','Y')");
        TGetEmployeeForm form(m_desk->Dm, EveryReader);
        WhileModal(form, [&] {
            auto* search = Child<QTableWidget>(form, "SearchVLE");
            // A given-name value that the card's reading must clear.
            search->item(1, 1)->setText(QStringLiteral("Ana"));
            Card card = PcscService::Insert(0, {"--kind", "id2014", "--jmbg", "0101990710008"});
            QTRY_COMPARE_WITH_TIMEOUT(Child<QLabel>(form, "IdCardLine")->text(), ReadText, ReadWaitMs);
            QCOMPARE(search->item(3, 1)->text(), QStringLiteral("0101990710008"));
            QCOMPARE(search->item(1, 1)->text(), QString());
            // The search ran on the JMBG alone: one employee, although both are named Ana and the
            // cleared value would have matched both.
            QCOMPARE(m_desk->Dm.EmployeeZQ.RecordCount(), 1);
            QCOMPARE(m_desk->Dm.EmployeeZQlastname.AsString(), std::string("Petrovi\xe6"));
            // That one employee is the grid's current row.
            QCOMPARE(Child<QTableView>(form, "mainDBG")->currentIndex().row(), 0);
            const QLabel* line = Child<QLabel>(form, "IdCardLine");
            // The line sits at the old bottom edge; the form grows by its height plus 4 px, and
            // its width is unchanged.
            QCOMPARE(line->y(), 413);
            QCOMPARE(form.size(), QSize(736, 413 + line->height() + 4));
            QCOMPARE(Child<QPushButton>(form, "OkButton")->geometry(), QRect(524, 8, 95, 48));
            // The bottom panel keeps its place above the line.
            QCOMPARE(Child<QWidget>(form, "bottomPanel")->geometry(), QRect(0, 348, 736, 65));
            QVERIFY(form.isVisible());
            form.reject();
        });
        form.exec();
    }

    // A card whose JMBG is empty or no JMBG at all ("0101%" once matched every number by prefix): the list
    // is emptied, no employee is current, and "U redu" lends the card to nobody.
    void ACardWithoutAValidJmbgFindsNobody()
    {
        m_desk->Db.Exec("INSERT INTO employee (lastname, firstname, code, personalidentificator, active) VALUES "
                        "('Petrovi\xe6','Ana','11','0101990710008','Y'), ('Bez','Broja','12','','Y')");
        // An empty JMBG, and one ending in %, which as a LIKE pattern would match the first
        // employee's number by prefix. Both must count as no JMBG.
        for (const char* jmbg : {"", "0101%"}) {
            TGetEmployeeForm form(m_desk->Dm, EveryReader);
            WhileModal(form, [&] {
                // First a search with every value empty, which shows both employees, so that the
                // emptying below can be seen.
                form.FindButtonClick();
                QCOMPARE(m_desk->Dm.EmployeeZQ.RecordCount(), 2);
                Card card = PcscService::Insert(0, {"--kind", "id2014", "--jmbg", jmbg});
                QTRY_COMPARE_WITH_TIMEOUT(Child<QLabel>(form, "IdCardLine")->text(),
                                          QString::fromUtf8("Li\u010dna karta nema ispravan JMBG"), ReadWaitMs);
                // The list is closed and the grid is empty.
                QVERIFY(!m_desk->Dm.EmployeeZQ.Active());
                QCOMPARE(Child<QTableView>(form, "mainDBG")->model()->rowCount(), 0);
                // The invalid JMBG is not kept in the search value.
                QCOMPARE(Child<QTableWidget>(form, "SearchVLE")->item(3, 1)->text(), QString());
                // With no current employee, OK leaves the dialog open.
                QTest::mouseClick(Child<QPushButton>(form, "OkButton"), Qt::LeftButton);
                QVERIFY(form.isVisible());
                form.reject();
            });
            form.exec();
            // After the reject, no employee was chosen and no card was bound.
            QVERIFY(!m_desk->Dm.EmployeeChosen);
            QCOMPARE(m_desk->Value("SELECT COUNT(*) FROM employeecard WHERE employeeid IS NOT NULL"), std::string("0"));
        }
    }

private:
    std::unique_ptr<DialogDesk> m_desk;
};

QTEST_MAIN(IdCardDialogsTest)
#include "IdCardDialogsTest.moc"
