// The guest registration dialog driven as the porter drives it, on a test database.
#include "NoWindowLeftOpen.h"
#include "GuestForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "AnsiText.h"
#include "Clock.h"
#include "DialogTestSupport.h"

using namespace selvo;
using namespace selvo::ui;
using namespace selvo::ui::test;

namespace {

// A clock whose time the test sets. Time is public so a script can move it while the dialog is
// open, and the stored start time then shows which reading was used.
class SetClock final : public workflows::Clock
{
public:
    data::DateTime Now() const override { return Time; }
    data::DateTime Time{2026, 3, 5, 14, 7, 9};
};

// Fails the run with qFatal when the named control is missing, so no later line touches a null
// pointer.
template <typename T> T* Child(QWidget& form, const char* name)
{
    T* child = form.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) {
        qFatal("no control %s", name);
    }
    return child;
}

// The missing-fields message, compared whole against every box the answerer records.
const QString MissingFields = QString::fromUtf8("Niste uneli polja ozna\u010dena *!");

} // namespace

class GuestFormTest final : public QObject
{
    Q_OBJECT

private slots:
    // As the visit start prepares it: a guest card selected, an empty visit row appended.
    void init()
    {
        m_desk = std::make_unique<DialogDesk>();
        // Each dialog here edits the empty visit row appended on the guest card with code 700.
        PrepareGuestVisit(*m_desk);
    }

    void cleanup()
    {
        // The desk goes before the checks that every dialog script ran and that no window is left
        // open.
        m_desk.reset();
        VerifyEveryDialogScriptRan();
        selvo::ui::VerifyNoWindowLeftOpen();
    }

    // Porters find their way in the dialog by sight and by its keys: every control keeps its place,
    // caption and length limit, and Tab walks them in the same order.
    void ControlsKeepTheirPlacesCaptionsAndTabOrder()
    {
        TGuestForm form(m_desk->Dm);
        QCOMPARE(form.windowTitle(), QStringLiteral("Gost"));
        QCOMPARE(form.size(), QSize(336, 413));
        // One entry per edit: its label, caption, top edge and length limit. Each label sits 16 px
        // above its edit; for example, lnameDBE at top 24 has Label2 at y 8.
        const struct
        {
            const char* Edit;
            const char* Label;
            QString Caption;
            int Top;
            int MaxLength;
        } edits[] = {
            {"lnameDBE", "Label2", QStringLiteral("Prezime*:"), 24, 30},
            {"fnameDBE", "Label1", QStringLiteral("Ime*:"), 72, 20},
            {"personalDBE", "Label3", QStringLiteral("JMBG*:"), 120, 20},
            {"regcodeDBE", "Label4", QString::fromUtf8("Broj li\u010dne karte:"), 168, 20},
        };
        for (const auto& expected : edits) {
            auto* edit = Child<QLineEdit>(form, expected.Edit);
            QCOMPARE(edit->geometry(), QRect(8, expected.Top, 200, 24));
            // The surname takes 30 characters, the other three edits 20.
            QCOMPARE(edit->maxLength(), expected.MaxLength);
            auto* label = Child<QLabel>(form, expected.Label);
            QCOMPARE(label->text(), expected.Caption);
            QCOMPARE(label->pos(), QPoint(8, expected.Top - 16));
        }
        QCOMPARE(Child<QLabel>(form, "Label5")->text(), QStringLiteral("Opis:"));
        QCOMPARE(Child<QPlainTextEdit>(form, "descDBM")->geometry(), QRect(8, 216, 320, 121));
        auto* ok = Child<QPushButton>(form, "OkButton");
        QVERIFY(ok->isDefault());
        QCOMPARE(ok->text(), QStringLiteral("&U redu"));
        QCOMPARE(ok->geometry(), QRect(132, 356, 95, 48));
        QCOMPARE(Child<QPushButton>(form, "CancelButton")->text(), QString::fromUtf8("&Otka\u017ei"));
        QCOMPARE(Child<QPushButton>(form, "CancelButton")->geometry(), QRect(232, 356, 95, 48));

        form.show();
        // The focus widget is null until the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QStringList order{QApplication::focusWidget()->objectName()};
        // Seven Tabs over seven controls, ending back on lnameDBE; Cancel comes before OK in the
        // cycle.
        for (int i = 0; i < 7; ++i) {
            PressIntoFocus(Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{"lnameDBE", "fnameDBE", "personalDBE", "regcodeDBE", "descDBM", "CancelButton",
                                     "OkButton", "lnameDBE"}));
        form.reject();
    }

    // Names typed, the identity card number only, a two-line description; Enter in an edit accepts.
    void TypingAndEnterAcceptAndWriteTheVisit()
    {
        SetClock clock;
        // The clock passed here supplies the visit's start time.
        TGuestForm form(m_desk->Dm, clock);
        // Answers the missing-fields box inside the modal loop and keeps its text.
        MessageBoxAnswerer boxes;
        // Another desk writing the card would keep the acceptance waiting for its lock.
        bool hourglassWhileLocking = false;
        m_desk->Dm.CardLock.AfterLocked = [&] {
            hourglassWhileLocking = QGuiApplication::overrideCursor() != nullptr &&
                                    QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        };
        WhileModal(form, [&] {
            TypeIntoFocus(QString::fromUtf8("\u0110or\u0111evi\u0107")); // Windows-1250 letters
            PressIntoFocus(Qt::Key_Tab);
            TypeIntoFocus(QString(25, QLatin1Char('F'))); // the edit keeps 20
            QCOMPARE(Child<QLineEdit>(form, "fnameDBE")->text(), QString(20, QLatin1Char('F')));
            // Names alone are not enough. Acceptance also needs either the JMBG or the identity
            // card number, as the later acceptances with only one of them show.
            QTest::mouseClick(Child<QPushButton>(form, "OkButton"), Qt::LeftButton);
            QVERIFY2(form.isVisible(), "no number yet");
            QCOMPARE(boxes.Texts, QStringList{MissingFields});

            FocusOn(Child<QPlainTextEdit>(form, "descDBM"));
            TypeIntoFocus(QStringLiteral("prvi"));
            PressIntoFocus(Qt::Key_Return); // a new line, not acceptance
            TypeIntoFocus(QStringLiteral("drugi"));
            QVERIFY(form.isVisible());

            FocusOn(Child<QLineEdit>(form, "regcodeDBE"));
            TypeIntoFocus(QStringLiteral("AB123"));
            clock.Time = {2026, 3, 5, 14, 9, 0}; // the porter took his time
            // Return in a line edit presses the default OK. The visit is written now, so its start
            // time is 14:09:00 from the moved clock, not 14:07:09 from when the dialog was made.
            PressIntoFocus(Qt::Key_Return);
        });
        QCOMPARE(form.exec(), int(QDialog::Accepted));

        // The wait cursor was up while the card lock was taken and is gone after exec.
        QVERIFY(hourglassWhileLocking);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(m_desk->Dm.GuestAccepted);
        // Still the one box from the first attempt; the acceptance itself raised none.
        QCOMPARE(boxes.Texts.size(), 1);
        const auto rows = m_desk->Db.Query("SELECT lastname, firstname, personalidentificator, regcode, description, "
                                           "startdatetime, employeecardid FROM timerguest");
        QCOMPARE(rows.size(), std::size_t(1));
        // The surname is compared as the bytes the database column holds, not as UTF-8.
        QCOMPARE(rows[0][0], std::optional<std::string>("\xd0or\xf0\x65vi\xe6"));
        QCOMPARE(rows[0][1], std::optional<std::string>(std::string(20, 'F')));
        // A JMBG that was never typed is stored as NULL, not as an empty string.
        QVERIFY(!rows[0][2].has_value());
        QCOMPARE(rows[0][3], std::optional<std::string>("AB123"));
        // The plain-text edit's line break is stored as CR LF.
        QCOMPARE(rows[0][4], std::optional<std::string>("prvi\r\ndrugi"));
        QCOMPARE(rows[0][5], std::optional<std::string>("2026-03-05 14:09:00"));
        // The visit belongs to the guest card selected in init.
        QCOMPARE(rows[0][6],
                 std::optional<std::string>(std::to_string(m_desk->Dm.GuestCardZQemployeecardid.AsInteger())));
    }

    // Both names empty: the message once, nothing written, the dialog still open.
    void MissingNamesShowTheMessageOnce()
    {
        TGuestForm form(m_desk->Dm);
        MessageBoxAnswerer boxes;
        bool open = false;
        WhileModal(form, [&] {
            // Only the JMBG is filled; both names stay empty.
            FocusOn(Child<QLineEdit>(form, "personalDBE"));
            TypeIntoFocus(QStringLiteral("0101990"));
            PressIntoFocus(Qt::Key_Return);
            open = form.isVisible();
            form.reject();
        });
        form.exec();
        QVERIFY(open);
        QCOMPARE(boxes.Texts, QStringList{MissingFields});
        // NoIcon marks a plain notice, unlike the Critical box of a database error.
        QCOMPARE(boxes.Icons[0], QMessageBox::NoIcon);
        // Nothing reached timerguest.
        QCOMPARE(m_desk->Value("SELECT COUNT(*) FROM timerguest"), std::string("0"));
    }

    // A JMBG that is none (wrong length, or a wrong check digit) is marked and named on the line once the
    // porter leaves it, and still accepted as typed; a valid one takes the mark and the line away.
    void AnInvalidJmbgIsWarnedOfButAccepted()
    {
        TGuestForm form(m_desk->Dm);
        MessageBoxAnswerer boxes;
        WhileModal(form, [&] {
            auto* jmbg = Child<QLineEdit>(form, "personalDBE");
            auto* line = Child<QLabel>(form, "IdCardLine");
            FocusOn(jmbg);
            // A 13-digit number that passes the check, so there is no mark and no line.
            TypeIntoFocus(QStringLiteral("0101990710008"));
            PressIntoFocus(Qt::Key_Tab);
            QVERIFY(!jmbg->property("marked").toBool());
            QVERIFY(!line->isVisible());
            FocusOn(jmbg);
            // Replacing the last digit with 9 marks the edit at once, while typing.
            PressIntoFocus(Qt::Key_Backspace);
            TypeIntoFocus(QStringLiteral("9"));
            QVERIFY(jmbg->property("marked").toBool());
            QVERIFY2(!line->isVisible(), "not while typing");
            PressIntoFocus(Qt::Key_Tab);
            QCOMPARE(line->text(), QStringLiteral("JMBG nije ispravan; proverite ga."));
            QVERIFY(line->isVisible());
            // The form grows just enough to show the line plus 4 px below it.
            QCOMPARE(form.height(), line->y() + line->height() + 4);
            FocusOn(jmbg);
            PressIntoFocus(Qt::Key_Backspace);
            TypeIntoFocus(QStringLiteral("8"));
            QVERIFY(!jmbg->property("marked").toBool());
            QVERIFY(!line->isVisible());
            // With the line gone, the dialog returns to its base size.
            QCOMPARE(form.size(), QSize(336, 413));
            // The number is made invalid again on purpose: the warning never stops acceptance.
            PressIntoFocus(Qt::Key_Backspace);
            TypeIntoFocus(QStringLiteral("9"));
            FocusOn(Child<QLineEdit>(form, "lnameDBE"));
            TypeIntoFocus(QStringLiteral("Petrovic"));
            PressIntoFocus(Qt::Key_Tab);
            TypeIntoFocus(QStringLiteral("Ana"));
            PressIntoFocus(Qt::Key_Return);
        });
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        // No message box at all; the invalid JMBG was only warned of on the line.
        QCOMPARE(boxes.Texts, QStringList());
        QCOMPARE(m_desk->Value("SELECT personalidentificator FROM timerguest"), std::string("0101990710009"));
    }

    // "Muñoz" typed was stored as "Mu?oz": the letter is folded as it is typed, and the line says so; a
    // decomposed letter is put together without a word.
    void LettersTheDatabaseLacksAreFoldedAsTheyAreTyped()
    {
        TGuestForm form(m_desk->Dm);
        WhileModal(form, [&] {
            // ñ is replaced by n as it is typed, and the line names the surname as the field that
            // changed.
            TypeIntoFocus(QString::fromUtf8("Mu\u00f1oz"));
            QCOMPARE(Child<QLineEdit>(form, "lnameDBE")->text(), QStringLiteral("Munoz"));
            QCOMPARE(Child<QLabel>(form, "IdCardLine")->text(),
                     QString::fromUtf8("Prezime: slova kojih baza nema zamenjena su najbli\u017eim."));
            PressIntoFocus(Qt::Key_Tab);
            // A C followed by a combining caron is composed into one letter.
            TypeIntoFocus(QString::fromUtf8("C\u030Cedomir"));
            QCOMPARE(Child<QLineEdit>(form, "fnameDBE")->text(), QString::fromUtf8("\u010Cedomir"));
            FocusOn(Child<QLineEdit>(form, "regcodeDBE"));
            // A number is needed before Return can accept.
            TypeIntoFocus(QStringLiteral("AB1"));
            PressIntoFocus(Qt::Key_Return);
        });
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        // Compared as stored bytes; the given name begins with the database's single-byte code for
        // the composed letter.
        QCOMPARE(m_desk->Value("SELECT CONCAT(lastname, '|', firstname) FROM timerguest"), std::string("Munoz|\xc8"
                                                                                                       "edomir"));
    }

    // Esc after typing: the row is discarded; the next start's dialog is empty.
    void EscDiscardsWhatWasTyped()
    {
        {
            TGuestForm form(m_desk->Dm);
            WhileModal(form, [&] {
                TypeIntoFocus(QStringLiteral("Petrovic"));
                // Typed text reaches the data module's field while the row is still unposted.
                QCOMPARE(m_desk->Dm.GuestZQlastname.AsString(), std::string("Petrovic"));
                PressIntoFocus(Qt::Key_Escape);
            });
            QCOMPARE(form.exec(), int(QDialog::Rejected));
        }
        QVERIFY(!m_desk->Dm.GuestAccepted);
        // Esc cancels the append: the data set is back in Browse with no rows, and nothing was
        // posted.
        QCOMPARE(m_desk->Dm.GuestZQ.State(), data::DataSetState::Browse);
        QVERIFY(m_desk->Dm.GuestZQ.IsEmpty());
        QCOMPARE(m_desk->Value("SELECT COUNT(*) FROM timerguest"), std::string("0"));

        // Close, reopen and append, as the next visit start does; the new dialog then shows an
        // empty surname.
        m_desk->Dm.GuestZQ.Close();
        m_desk->Dm.GuestZQ.Open();
        m_desk->Dm.GuestZQ.Append();
        TGuestForm next(m_desk->Dm);
        QCOMPARE(Child<QLineEdit>(next, "lnameDBE")->text(), QString());
    }

    // A refused post: the general error report, the dialog open, the row still in insert mode, and
    // accepting again after the correction writes it.
    void ARefusedPostIsReportedAndCanBeAcceptedAgain()
    {
        // With this column NOT NULL, the database refuses to post a visit without a JMBG.
        m_desk->Db.Exec("ALTER TABLE timerguest MODIFY personalidentificator VARCHAR(20) NOT NULL");
        TGuestForm form(m_desk->Dm);
        MessageBoxAnswerer boxes;
        WhileModal(form, [&] {
            TypeIntoFocus(QStringLiteral("Petrovic"));
            PressIntoFocus(Qt::Key_Tab);
            TypeIntoFocus(QStringLiteral("Ana"));
            FocusOn(Child<QLineEdit>(form, "regcodeDBE"));
            TypeIntoFocus(QStringLiteral("AB1"));
            // First acceptance: the post fails, the error box is answered, and the row stays in
            // insert mode for a second try.
            PressIntoFocus(Qt::Key_Return);
            QVERIFY(form.isVisible());
            QCOMPARE(m_desk->Dm.GuestZQ.State(), data::DataSetState::Insert);
            FocusOn(Child<QLineEdit>(form, "personalDBE"));
            // Filling the JMBG lets the same row post on the next Return.
            TypeIntoFocus(QStringLiteral("0101"));
            PressIntoFocus(Qt::Key_Return);
        });
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        // One box only, the error report; the second acceptance raised none.
        QCOMPARE(boxes.Texts.size(), 1);
        QVERIFY2(boxes.Texts[0].startsWith(QStringLiteral("SQL Error: ")), qPrintable(boxes.Texts[0]));
        QCOMPARE(m_desk->Value("SELECT CONCAT(lastname, ' ', personalidentificator) FROM timerguest"),
                 std::string("Petrovic 0101"));
    }

private:
    std::unique_ptr<DialogDesk> m_desk;
};

QTEST_MAIN(GuestFormTest)
#include "GuestFormTest.moc"
