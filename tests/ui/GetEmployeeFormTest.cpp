// The employee search dialog driven as the porter drives it, on a test database.
#include "NoWindowLeftOpen.h"
#include "GetEmployeeForm.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QWheelEvent>

#include "AnsiText.h"
#include "ApplicationEvents.h"
#include "DialogTestSupport.h"
#include "ErrorReport.h"

using namespace selvo;
using namespace selvo::ui;
using namespace selvo::ui::test;

namespace {

// Four employees, the last one inactive, so a search with every value empty brings back the three
// active ones (the wheel test expects 3 rows); "Pe" in the surname value finds two of them, and
// "Zo" in the given name finds one.
void AddEmployees(DialogDesk& desk)
{
    desk.Db.Exec("INSERT INTO employee (lastname, firstname, personalidentificator, active) VALUES "
                 "('Petrovic','Ana','0101','Y'),('Peric','Marko','0202','Y'),('Jovic','Zoran','0303','Y'),"
                 "('Pasivni','Boris','0404','N')");
    // Two spare cards, so the single Next() in the binding test lands on the second one rather
    // than the first.
    desk.Db.Exec("INSERT INTO employeecard (cardcode, name, active, comment) VALUES (500,'R1','Y','REZERVA'),"
                 "(501,'R2','Y','REZERVA')");
}

// Reads one column's display text straight from the grid's model, row by row. A closed or
// never-run search gives an empty list, which is how the tests see an emptied grid.
QStringList Column(const QTableView& grid, int column)
{
    QStringList texts;
    for (int row = 0; row < grid.model()->rowCount(); ++row) {
        texts << grid.model()->index(row, column).data().toString();
    }
    return texts;
}

// Looks the control up by object name and type anywhere below the form. A missing or renamed
// control stops the whole run with qFatal, so no later line dereferences a null pointer.
template <typename T> T* Child(QWidget& form, const char* name)
{
    T* child = form.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) {
        qFatal("no control %s", name);
    }
    return child;
}

} // namespace

class GetEmployeeFormTest final : public QObject
{
    Q_OBJECT

private slots:
    // A fresh DialogDesk per test means a fresh test database and data module, so rows bound or
    // searched in one test never reach the next.
    void init() { m_desk = std::make_unique<DialogDesk>(); }

    // The desk, with its database and data module, goes first. Then every WhileModal script must
    // have run, and no window may be left open.
    void cleanup()
    {
        m_desk.reset();
        VerifyEveryDialogScriptRan();
        selvo::ui::VerifyNoWindowLeftOpen();
    }

    // Porters find their way in the dialog by sight and by its keys: every control keeps its place,
    // caption and length limit, and Tab walks them in the same order.
    void ControlsKeepTheirPlacesCaptionsAndTabOrder()
    {
        TGetEmployeeForm form(m_desk->Dm);
        QCOMPARE(form.windowTitle(), QStringLiteral("Izaberite zaposlenog"));
        // The exact size is part of the layout the porters rely on, so any change to the form's
        // geometry fails here.
        QCOMPARE(form.size(), QSize(736, 413));
        auto* vle = Child<QTableWidget>(form, "SearchVLE");
        QCOMPARE(vle->rowCount(), 4);
        QStringList keys;
        for (int row = 0; row < 4; ++row) {
            keys << vle->item(row, 0)->text();
            // The key column is read-only; the value column is editable and empty when the dialog
            // opens.
            QVERIFY(!(vle->item(row, 0)->flags() & Qt::ItemIsEditable));
            QVERIFY(vle->item(row, 1)->flags() & Qt::ItemIsEditable);
            QCOMPARE(vle->item(row, 1)->text(), QString());
        }
        QCOMPARE(keys, (QStringList{"Prezime", "Ime", "Kod", "JMBG"}));
        QVERIFY(vle->horizontalHeader()->isHidden());
        QCOMPARE(vle->geometry(), QRect(1, 0, 283, 268));

        auto* find = Child<QPushButton>(form, "FindButton");
        QCOMPARE(find->text(), QString::fromUtf8("Prona\u0111i"));
        QVERIFY(find->isDefault());
        QCOMPARE(find->geometry(), QRect(95, 283, 95, 48));
        QCOMPARE(Child<QPushButton>(form, "OkButton")->text(), QStringLiteral("&U redu"));
        QCOMPARE(Child<QPushButton>(form, "cancelBTN")->text(), QString::fromUtf8("&Otka\u017ei"));
        QCOMPARE(Child<QPushButton>(form, "OkButton")->geometry(), QRect(524, 8, 95, 48));
        QCOMPARE(Child<QPushButton>(form, "cancelBTN")->geometry(), QRect(628, 8, 95, 48));

        auto* grid = Child<QTableView>(form, "mainDBG");
        QCOMPARE(grid->model()->rowCount(), 0); // no search yet since the program started
        QStringList titles;
        for (int column = 0; column < grid->model()->columnCount(); ++column) {
            titles << grid->model()->headerData(column, Qt::Horizontal).toString();
        }
        QCOMPARE(titles, (QStringList{"Prezime", "Ime", "JMBG"}));
        QCOMPARE(grid->columnWidth(0), 160);
        QCOMPARE(grid->columnWidth(1), 120);
        QCOMPARE(grid->columnWidth(2), 120);
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        // Columns can be dragged to new places, but cells cannot be edited, and a click selects
        // the whole row.
        QVERIFY(grid->horizontalHeader()->sectionsMovable());

        // Tab order, from the focus the dialog opens with.
        form.show();
        // The focus widget is null until the window is active, so reading its name before this
        // wait would dereference nullptr.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QStringList order{QApplication::focusWidget()->objectName()};
        // Five Tabs over five controls. The recorded order ends on SearchVLE again, which shows
        // that the cycle wraps.
        for (int i = 0; i < 5; ++i) {
            PressIntoFocus(Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{"SearchVLE", "FindButton", "mainDBG", "cancelBTN", "OkButton", "SearchVLE"}));
        // The dialog was shown rather than exec'd, so it is closed here for the
        // no-window-left-open check.
        form.reject();
    }

    // Type a value, Enter in the editor searches; pick the second row with the mouse; "&U redu" binds.
    void TypingEnterPickingAndConfirmingBindTheEmployee()
    {
        AddEmployees(*m_desk);
        m_desk->Dm.SpareCardZQ.Open();
        m_desk->Dm.SpareCardZQ.Next(); // the porter selected R2
        // The selected card's id is taken before the dialog opens. The final query can then tell
        // that exactly this card, not the first spare, got the employee.
        const int card = m_desk->Dm.SpareCardZQemployeecardid.AsInteger();

        TGetEmployeeForm form(m_desk->Dm);
        auto* grid = Child<QTableView>(form, "mainDBG");
        int result = -1;
        // Another desk writing the card or the employee would keep the confirmation waiting for the lock.
        bool hourglassWhileLocking = false;
        // Runs once the card lock is held and records whether the wait cursor was up at that
        // moment. The check after exec shows the cursor was removed again.
        m_desk->Dm.CardLock.AfterLocked = [&] {
            hourglassWhileLocking = QGuiApplication::overrideCursor() != nullptr &&
                                    QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        };
        WhileModal(form, [&] {
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("SearchVLE"));
            // The grid is still empty, so confirming has nothing to bind and the dialog must stay
            // open.
            QTest::mouseClick(Child<QPushButton>(form, "OkButton"), Qt::LeftButton);
            QVERIFY2(form.isVisible(), "\"&U redu\" before a search does nothing");

            FocusOn(Child<QTableWidget>(form, "SearchVLE"));
            TypeIntoFocus(QStringLiteral("Pe")); // the first key opens the value editor
            // Return commits the open editor's "Pe" and runs the search; the dialog stays open.
            PressIntoFocus(Qt::Key_Return);
            QCOMPARE(Column(*grid, 0), (QStringList{"Petrovic", "Peric"}));
            QVERIFY(form.isVisible());

            // Clicking a cell of the second row makes that row EmployeeZQ's current record, which
            // the surname check below reads.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(1, 1)).center());
            QCOMPARE(m_desk->Dm.EmployeeZQlastname.AsString(), std::string("Peric"));
            QTest::mouseClick(Child<QPushButton>(form, "OkButton"), Qt::LeftButton);
        });
        // exec blocks until the script's OK click accepts. The WhileModal poll that runs the
        // script fires inside this modal loop.
        result = form.exec();

        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(hourglassWhileLocking);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(m_desk->Dm.EmployeeChosen);
        QCOMPARE(m_desk->Value("SELECT e.lastname FROM employeecard ec JOIN employee e USING (employeeid) "
                               "WHERE ec.employeecardid = " +
                               std::to_string(card)),
                 std::string("Peric"));
        // Only one card row has an employee, so binding touched the selected card alone.
        QCOMPARE(m_desk->Value("SELECT COUNT(*) FROM employeecard WHERE employeeid IS NOT NULL"), std::string("1"));
    }

    // Enter on the editor without an open value editor searches too; Esc cancels; the next dialog
    // shows that search's rows with empty values.
    void EscCancelsAndTheNextDialogShowsThePreviousResult()
    {
        AddEmployees(*m_desk);
        m_desk->Dm.SpareCardZQ.Open();
        {
            TGetEmployeeForm form(m_desk->Dm);
            auto* vle = Child<QTableWidget>(form, "SearchVLE");
            // The values are set on the items directly, with no editor open, so the search below
            // must read the item texts themselves.
            vle->item(2, 1)->setText(QString());
            vle->item(1, 1)->setText(QStringLiteral("Zo")); // Ime
            WhileModal(form, [&] {
                // Key_Enter rather than Return, sent to the table itself while no editor is open.
                QTest::keyClick(vle, Qt::Key_Enter);
                QCOMPARE(Column(*Child<QTableView>(form, "mainDBG"), 0), QStringList{"Jovic"});
                PressIntoFocus(Qt::Key_Escape);
            });
            QCOMPARE(form.exec(), int(QDialog::Rejected));
        }
        // A cancelled dialog leaves EmployeeChosen false and binds no card.
        QVERIFY(!m_desk->Dm.EmployeeChosen);
        QCOMPARE(m_desk->Value("SELECT COUNT(*) FROM employeecard WHERE employeeid IS NOT NULL"), std::string("0"));

        // The new dialog takes the same data module, which still holds the result set of the
        // cancelled search, while its search values start empty again.
        TGetEmployeeForm next(m_desk->Dm);
        QCOMPARE(Column(*Child<QTableView>(next, "mainDBG"), 0), QStringList{"Jovic"});
        QCOMPARE(next.Values(), (workflows::SearchValues{"", "", "", ""}));
    }

    // A value still in its editor counts when "Pronađi" is clicked with the mouse.
    void ClickingFindTakesTheValueBeingEdited()
    {
        AddEmployees(*m_desk);
        TGetEmployeeForm form(m_desk->Dm);
        auto* vle = Child<QTableWidget>(form, "SearchVLE");
        WhileModal(form, [&] {
            // Row 3, column 1 is the JMBG value cell, so the keys typed next open its editor.
            vle->setCurrentCell(3, 1); // JMBG
            FocusOn(vle);
            TypeIntoFocus(QStringLiteral("03"));
            QVERIFY(QApplication::focusWidget() != vle); // still in the value editor
            // Find must commit the open editor before reading the values. Without "03", all three
            // active employees would come back instead of one.
            QTest::mouseClick(Child<QPushButton>(form, "FindButton"), Qt::LeftButton);
            QCOMPARE(Column(*Child<QTableView>(form, "mainDBG"), 0), QStringList{"Jovic"});
            // Values come in the editor's row order: surname, given name, code, JMBG.
            QCOMPARE(form.Values(), (workflows::SearchValues{"", "", "", "03"}));
            form.reject();
        });
        form.exec();
    }

    // Tab out of a value being edited goes on to "Pronađi" with the value taken.
    void TabLeavesTheValueEditorForTheFindButton()
    {
        // No rows are needed here; the test only checks where the focus goes and which value holds
        // the text.
        TGetEmployeeForm form(m_desk->Dm);
        WhileModal(form, [&] {
            // SearchVLE has the focus when the dialog opens, so the first key opens the editor on
            // the surname value.
            TypeIntoFocus(QStringLiteral("Pe"));
            PressIntoFocus(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(form, "FindButton"));
            QCOMPARE(form.Values()[0], std::string("Pe"));
            form.reject();
        });
        form.exec();
    }

    // Esc while a value is being edited cancels the dialog as well.
    void EscInTheValueEditorCancels()
    {
        m_desk->Dm.SpareCardZQ.Open();
        TGetEmployeeForm form(m_desk->Dm);
        WhileModal(form, [&] {
            // One key opens the value editor, so the focus leaves the table for the editor, as
            // checked next.
            TypeIntoFocus(QStringLiteral("x"));
            QVERIFY(QApplication::focusWidget() != Child<QTableWidget>(form, "SearchVLE"));
            // Esc reaches the dialog from inside the editor and rejects it, rather than only
            // closing the editor.
            PressIntoFocus(Qt::Key_Escape);
        });
        QCOMPARE(form.exec(), int(QDialog::Rejected));
    }

    // A refused search inside the modal loop: the general error report, the list closed, the dialog open.
    void ADatabaseErrorIsReportedAndTheDialogStaysOpen()
    {
        AddEmployees(*m_desk);
        m_desk->Dm.SpareCardZQ.Open();
        TGetEmployeeForm form(m_desk->Dm);
        // Its 5 ms poll answers the error box inside the dialog's modal loop. Without it, the box
        // would hold up the script.
        MessageBoxAnswerer boxes;
        bool stillOpen = false;
        WhileModal(form, [&] {
            // With the table gone, the next search fails in the database.
            m_desk->Db.Exec("DROP TABLE employee");
            QTest::mouseClick(Child<QPushButton>(form, "FindButton"), Qt::LeftButton);
            // Read inside the script, because after reject the form is hidden anyway.
            stillOpen = form.isVisible();
            form.reject();
        });
        form.exec();
        QVERIFY(stillOpen);
        QCOMPARE(boxes.Texts.size(), 1);
        QVERIFY2(boxes.Texts[0].startsWith(QStringLiteral("SQL Error: ")), qPrintable(boxes.Texts[0]));
        QCOMPARE(boxes.Icons[0], QMessageBox::Critical);
        // The failed search leaves EmployeeZQ closed and the grid empty rather than showing
        // earlier rows.
        QVERIFY(!m_desk->Dm.EmployeeZQ.Active());
        QCOMPARE(Child<QTableView>(form, "mainDBG")->model()->rowCount(), 0);
    }

    // The wheel hook reaches the dialog's grid: one notch, one row.
    void TheWheelWalksTheResultGrid()
    {
        AddEmployees(*m_desk);
        // Installed for this test; it carries the wheel over the grid on to a record move.
        ApplicationEvents hook;
        hook.Install();
        TGetEmployeeForm form(m_desk->Dm);
        // Called directly on a form that is not shown. With every value empty, it returns the
        // three active employees.
        form.FindButtonClick();
        auto* grid = Child<QTableView>(form, "mainDBG");
        QCOMPARE(grid->model()->rowCount(), 3);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        grid->setFocus();
        QCOMPARE(m_desk->Dm.EmployeeZQ.RecNo(), 0);
        const QPointF at(5, 5);
        // An angle delta of -120 is one notch down, which moves the current record from 0 to 1.
        QWheelEvent wheel(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid->viewport(), &wheel);
        QCOMPARE(m_desk->Dm.EmployeeZQ.RecNo(), 1);
        form.reject();
    }

private:
    // Replaced in every init and released in cleanup.
    std::unique_ptr<DialogDesk> m_desk;
};

// Creates the application object and runs every private slot, with init and cleanup around each
// test.
QTEST_MAIN(GetEmployeeFormTest)
#include "GetEmployeeFormTest.moc"
