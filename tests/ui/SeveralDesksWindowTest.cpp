// Two gates' windows in one process, each with its own data module and connection to one database: a
// change at one shows at the other within the interval, without a key press, and leaves the porter's
// world there as it was.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "CardGrid.h"
#include "CardGridModel.h"
#include "DialogTestSupport.h"
#include "ErrorReport.h"
#include "FileRegistry.h"
#include "IdleLookTimer.h"
#include "MainForm.h"
#include "NoWindowLeftOpen.h"
#include "PrivateServer.h"
#include "SessionRelay.h"
#include "TavrinReserveGuestDM.h"
#include "TestServer.h"
#include "WindowDesk.h"

using namespace selvo;
using namespace selvo::ui;

namespace {

// Forty spare cards R01..R40 (R05 lent), two guest cards, G1 with an open visit.
void LoadGate(selvo::test::TestDatabase& db)
{
    db.Exec("INSERT INTO employee (employeeid, lastname, firstname, active) VALUES (1, 'Ilic', 'Jelena', 'Y')");
    std::string cards;
    for (int i = 1; i <= 40; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "R%02d", i);
        cards += std::string(cards.empty() ? "" : ",") + "(" + std::to_string(i) + "," + (i == 5 ? "1" : "NULL") + "," +
                 std::to_string(1000 + i) + ",'" + name + "','Y','REZERVA')";
    }
    db.Exec("INSERT INTO employeecard (employeecardid, employeeid, cardcode, name, active, comment) VALUES " + cards +
            ",(101,NULL,5001,'G1','Y','GOST'),(102,NULL,5002,'G2','Y','GOST')");
    db.Exec("INSERT INTO timerguest (firstname, lastname, regcode, startdatetime, employeecardid) VALUES "
            "('Mila', 'Ilic', 'AB1', '2026-12-13 08:00:00', 101)");
}

// One gate's program on the database: settings beside a stand-in executable (looking every
// `refreshSeconds`), the data module and the main window, shown.
class GateWindow final
{
public:
    using BeforeStart = std::function<void(data::TTavrinReserveGuestDM&)>;

    // `port`: where the desk connects instead of the server's own port (a relay in between).
    GateWindow(const selvo::test::TestDatabase& db, int refreshSeconds, const BeforeStart& beforeStart = {},
               int port = 0)
        : m_registry(m_dir.filePath("registry.ini").toStdString())
    {
        qputenv("XDG_STATE_HOME", m_dir.filePath("state").toLocal8Bit());
        const selvo::test::ServerAddress& server = db.Server();
        std::ofstream ini(m_dir.filePath("Selvo.ini").toStdString(), std::ios::binary);
        ini << "[Database]\r\nHostName=" << server.Host << "\r\nDatabaseName=" << db.Name()
            << "\r\nPort=" << (port != 0 ? port : server.Port) << "\r\nUsername=" << server.User
            << "\r\nPassword=" << ui::test::StoredPassword(server.Password)
            << "\r\n[Options]\r\nMode=0\r\nRefreshSeconds=" << refreshSeconds
            << "\r\n"
            // The visits start on fixed days, out longer than a site's hours: no overdue marks here.
            << "GuestHours=0\r\n";
        ini.close();
        Dm = std::make_unique<data::TTavrinReserveGuestDM>();
        if (beforeStart) {
            beforeStart(*Dm);
        }
        Form =
            std::make_unique<TMainForm>(*Dm, std::filesystem::path(m_dir.filePath("Selvo").toStdString()), m_registry);
        Form->ShowCentred();
        if (!QTest::qWaitForWindowExposed(Form.get())) {
            qFatal("the main window was not shown");
        }
    }
    ~GateWindow()
    {
        Form->close();
        Form.reset();
        Dm.reset();
    }
    GateWindow(const GateWindow&) = delete;
    GateWindow& operator=(const GateWindow&) = delete;

    CardGrid* Grid(const char* name) const { return Form->findChild<CardGrid*>(QString::fromLatin1(name)); }
    CardGrid* Spare() const { return Grid("SpareCardDBG"); }
    CardGrid* Guest() const { return Grid("GuestCardDBG"); }
    QString FirstLine() const { return Form->findChild<QLabel*>("DeliveryLabel")->text(); }
    QString Cell(CardGrid* grid, int row, int column) const
    {
        return grid->model()->index(row, column).data().toString();
    }

    std::unique_ptr<data::TTavrinReserveGuestDM> Dm;
    std::unique_ptr<TMainForm> Form;

private:
    QTemporaryDir m_dir;
    FileRegistry m_registry;
};

// A gate on a server of its own, which a test freezes and thaws; the desk's statements bounded at 2 s.
struct PrivateGate
{
    explicit PrivateGate(int refreshSeconds)
        : Db(Server.Address(), selvo::test::TestDatabase::UniqueName()),
          Window((LoadGate(Db), Db), refreshSeconds, [](data::TTavrinReserveGuestDM& dm) {
              dm.ZConnection.Bounds = {std::chrono::seconds(2), std::chrono::seconds(2)};
          })
    {
    }

    selvo::test::PrivateServer Server;
    selvo::test::TestDatabase Db;
    GateWindow Window;
};

// Counts the paint events of the widgets it watches.
class PaintCounter final : public QObject
{
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++Paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class SeveralDesksWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // The visit ended at gate A shows at gate B within the interval; B's selected card, scroll position,
    // focus, column widths and order stay as B's porter left them.
    void AChangeAtOneGateShowsAtTheOtherAndLeavesItsGridsAsTheyWere()
    {
        selvo::test::TestDatabase db;
        LoadGate(db);
        GateWindow a(db, 1);
        GateWindow b(db, 1);
        QCOMPARE(b.Form->LookTimer().IntervalSeconds(), 1);
        CardGrid* spare = b.Spare();
        CardGrid* guest = b.Guest();
        spare->setCurrentIndex(spare->model()->index(30, 0));
        QCOMPARE(b.Dm->SpareCardZQname.AsString(), "R31");
        spare->verticalScrollBar()->setValue(3);
        spare->horizontalHeader()->resizeSection(CardGridModel::EnameColumn, 180);
        spare->horizontalHeader()->moveSection(0, 1);
        guest->setFocus();
        QCOMPARE(b.Form->focusWidget(), guest);
        QCOMPARE(b.Cell(guest, 0, CardGridModel::EnameColumn), QString("Ilic Mila"));

        {
            ui::test::MessageBoxAnswerer answerer;
            a.Form->findChild<QPushButton*>("StopButton")->click();
            QCOMPARE(answerer.Texts, QStringList{QString::fromUtf8("Kartica je uspešno izbrisana!")});
        }

        QTRY_COMPARE_WITH_TIMEOUT(b.Cell(guest, 0, CardGridModel::EnameColumn), QString(), 2500);
        QCOMPARE(b.Dm->SpareCardZQname.AsString(), "R31");
        QCOMPARE(spare->currentIndex().row(), 30);
        QCOMPARE(spare->verticalScrollBar()->value(), 3);
        QCOMPARE(spare->horizontalHeader()->sectionSize(CardGridModel::EnameColumn), 180);
        QCOMPARE(spare->horizontalHeader()->visualIndex(0), 1);
        QCOMPARE(b.Form->focusWidget(), guest);
        QCOMPARE(b.Cell(spare, 4, CardGridModel::EnameColumn), QString("Ilic Jelena"));
    }

    // Looks that find nothing changed read nothing and paint nothing.
    void NothingIsRepaintedWhenNothingChanged()
    {
        selvo::test::TestDatabase db;
        LoadGate(db);
        GateWindow b(db, 1);
        IdleLookTimer& timer = b.Form->LookTimer();
        // The first look reads the lists once: what start-up read is not known to the look.
        QTRY_VERIFY_WITH_TIMEOUT(timer.Looks() >= 2, 5000);
        PaintCounter counter;
        for (CardGrid* grid : {b.Spare(), b.Guest()}) {
            grid->viewport()->installEventFilter(&counter);
            grid->horizontalHeader()->viewport()->installEventFilter(&counter);
            grid->verticalHeader()->viewport()->installEventFilter(&counter);
        }
        const int looks = timer.Looks();
        QTRY_VERIFY_WITH_TIMEOUT(timer.Looks() >= looks + 3, 6000);
        QCOMPARE(counter.Paints, 0);

        // A change is painted at the next look.
        db.Exec("UPDATE employeecard SET employeeid = 1 WHERE employeecardid = 6");
        QTRY_COMPARE_WITH_TIMEOUT(b.Cell(b.Spare(), 5, CardGridModel::EnameColumn), QString("Ilic Jelena"), 2500);
        QTRY_VERIFY(counter.Paints > 0);
    }

    // While a box is open (an action's dialogs are opened inside it the same way), no look is made and a
    // change waits until the box has gone.
    void NoLookWhileABoxIsOpen()
    {
        selvo::test::TestDatabase db;
        LoadGate(db);
        GateWindow b(db, 1);
        IdleLookTimer& timer = b.Form->LookTimer();
        QTRY_VERIFY_WITH_TIMEOUT(timer.Looks() >= 1, 5000);
        const int looks = timer.Looks();
        int looksWithTheBoxOpen = -1;
        QString shownWithTheBoxOpen;
        QTimer::singleShot(200, [&] { db.Exec("UPDATE employeecard SET employeeid = 1 WHERE employeecardid = 6"); });
        QTimer::singleShot(2600, [&] {
            looksWithTheBoxOpen = timer.Looks();
            shownWithTheBoxOpen = b.Cell(b.Spare(), 5, CardGridModel::EnameColumn);
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
        });
        ShowPlainMessage("Poruka");
        QCOMPARE(looksWithTheBoxOpen, looks);
        QCOMPARE(shownWithTheBoxOpen, QString());
        QTRY_COMPARE_WITH_TIMEOUT(b.Cell(b.Spare(), 5, CardGridModel::EnameColumn), QString("Ilic Jelena"), 2500);
    }

    // Another desk holds a card's lock: *Kraj* waits for it without holding the window. The hourglass
    // shows and the window repaints meanwhile; once the other desk lets go, the visit ends as ever.
    void AWaitForAnotherDesksLockKeepsTheWindowPaintingUnderTheHourglass()
    {
        selvo::test::TestDatabase db;
        LoadGate(db);
        GateWindow a(db, 0);
        const std::string g1Lock = "'selvo.card." + db.Name() + ".101'";
        QCOMPARE(db.Scalar("SELECT GET_LOCK(" + g1Lock + ", 0)").value_or(""), std::string("1"));
        QCOMPARE(a.Dm->GuestCardZQname.AsString(), "G1");
        PaintCounter counter;
        a.Guest()->viewport()->installEventFilter(&counter);
        bool hourglass = false;
        int paints = -1;
        QTimer::singleShot(300, [&] {
            hourglass = QGuiApplication::overrideCursor() != nullptr &&
                        QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
            const int before = counter.Paints;
            a.Guest()->viewport()->update();
            QTimer::singleShot(300, [&, before] {
                paints = counter.Paints - before;
                db.Scalar("SELECT RELEASE_LOCK(" + g1Lock + ")");
            });
        });
        ui::test::MessageBoxAnswerer answerer;

        a.Form->findChild<QPushButton*>("StopButton")->click();

        QVERIFY(hourglass);
        QVERIFY(paints > 0);
        QTRY_COMPARE(answerer.Texts, QStringList{QString::fromUtf8("Kartica je uspešno izbrisana!")});
        QCOMPARE(db.Scalar("SELECT COUNT(*) FROM timerguest WHERE enddatetime IS NULL").value_or(""), std::string("0"));
    }

    // A server that stops answering: no box from the looks; the notice on the bottom panel's first line
    // and the lists keeping their rows; a failed action's box first, with the lists as they were; after
    // the thaw the lists read again, the notice gone, the selected card still selected.
    void FrozenServerShowsTheNoticeAndTheThawTheLists()
    {
        PrivateGate gate(1);
        selvo::test::PrivateServer& server = gate.Server;
        GateWindow& b = gate.Window;
        CardGrid* spare = b.Spare();
        spare->setCurrentIndex(spare->model()->index(12, 0));
        QTRY_VERIFY_WITH_TIMEOUT(b.Form->LookTimer().Looks() >= 1, 5000);
        const QString noticeStart = QStringLiteral("Baza podataka nije dostupna od ");

        struct Box
        {
            QString Text;
            int SpareRows = 0;
        };
        std::vector<Box> boxes;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
                boxes.push_back({box->text(), spare->model()->rowCount()});
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        poll.start(5);

        server.Freeze();
        // The probe waits for the silent server on a thread of its own: the window handles its events
        // meanwhile instead of freezing for the probe's bounds at every look.
        QTRY_VERIFY_WITH_TIMEOUT(b.Form->LookTimer().Probing(), 5000);
        bool handledWhileProbing = false;
        QTimer::singleShot(0, [&] { handledWhileProbing = b.Form->LookTimer().Probing(); });
        QTRY_VERIFY(handledWhileProbing);
        QTRY_VERIFY_WITH_TIMEOUT(b.FirstLine().startsWith(noticeStart), 12000);
        QVERIFY2(b.FirstLine().endsWith("; spiskovi su od tada nepromenjeni."), qPrintable(b.FirstLine()));
        QCOMPARE(spare->model()->rowCount(), 40);
        QVERIFY(boxes.empty());

        // The return of the lent R05: the guard's statement fails within the bound, the box comes with
        // the lists as they were, and only then are they looked at again (the notice stays).
        spare->setCurrentIndex(spare->model()->index(4, 0));
        b.Form->findChild<QPushButton*>("RemoveButton")->click();
        QCOMPARE(boxes.size(), std::size_t(1));
        QVERIFY2(boxes[0].Text.startsWith("SQL Error: "), qPrintable(boxes[0].Text));
        QCOMPARE(boxes[0].SpareRows, 40);
        QCOMPARE(spare->model()->rowCount(), 40);
        QVERIFY(b.FirstLine().startsWith(noticeStart));

        server.Thaw();
        QTRY_VERIFY_WITH_TIMEOUT(!b.FirstLine().startsWith(noticeStart), 12000);
        QCOMPARE(spare->currentIndex().row(), 4);
        QCOMPARE(b.Dm->SpareCardZQname.AsString(), "R05");
        QCOMPARE(spare->model()->rowCount(), 40);
        QVERIFY(!b.Dm->ListsStale);
        QCOMPARE(boxes.size(), std::size_t(1));
    }

    // With the looks switched off, the notice of a failed action's look still goes once an action has
    // read the lists from the server again: it must not go on saying they are unchanged since then.
    void WithoutLooksTheNoticeGoesOnceAnActionReachesTheServer()
    {
        PrivateGate gate(0);
        selvo::test::PrivateServer& server = gate.Server;
        GateWindow& b = gate.Window;
        QCOMPARE(b.Form->LookTimer().IntervalSeconds(), 0);
        CardGrid* spare = b.Spare();
        const QString noticeStart = QStringLiteral("Baza podataka nije dostupna od ");
        QStringList boxes;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
                boxes.push_back(box->text());
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        poll.start(5);

        server.Freeze();
        spare->setCurrentIndex(spare->model()->index(4, 0));
        b.Form->findChild<QPushButton*>("RemoveButton")->click();
        QCOMPARE(boxes.size(), 1);
        // The look after the box waits for the silent server beside the window.
        QTRY_VERIFY_WITH_TIMEOUT(b.FirstLine().startsWith(noticeStart), 12000);

        server.Thaw();
        b.Form->findChild<QPushButton*>("RemoveButton")->click();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1], QString::fromUtf8("Kartica je uspešno izbrisana!"));
        QTRY_VERIFY2_WITH_TIMEOUT(!b.FirstLine().startsWith(noticeStart), qPrintable(b.FirstLine()), 12000);
        QCOMPARE(b.Cell(spare, 4, CardGridModel::EnameColumn), QString());
        QVERIFY(!b.Dm->ListsStale);
    }

    // The server answers the look's probe, which finds a change, and then stops answering: the lists'
    // reading waits beside the window, whose event loop keeps turning (no gap over 200 ms) until the
    // notice comes with the lists as they were. Closing the window while the next look's probe waits for
    // the stopped server takes under a second.
    void AnIdleDeskKeepsTurningWhenTheServerStopsAfterTheProbe()
    {
        using Cut = selvo::test::SessionRelay::Cut;
        selvo::test::TestDatabase db;
        LoadGate(db);
        selvo::test::SessionRelay relay(db.Server().Port);
        auto b = std::make_unique<GateWindow>(db, 1, GateWindow::BeforeStart{}, relay.Port());
        IdleLookTimer& timer = b->Form->LookTimer();
        QTRY_VERIFY_WITH_TIMEOUT(timer.Looks() >= 1, 5000);
        const QString noticeStart = QStringLiteral("Baza podataka nije dostupna od ");

        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        tick.start(10);
        relay.CutAt(b->Dm->SpareCardZQ.ProcessedSQL().substr(0, 40), Cut::Hold);
        db.Exec("UPDATE employeecard SET employeeid = 1 WHERE employeecardid = 6");
        QTRY_COMPARE_WITH_TIMEOUT(relay.Cuts(), 1, 5000);
        // The relay passes the next session's statements again, and the next look would read the lists
        // and clear the notice as soon as the held one has failed: no look more until the notice has been
        // seen, so what it shows cannot change meanwhile.
        timer.SetInterval(0);
        QTRY_VERIFY_WITH_TIMEOUT(b->FirstLine().startsWith(noticeStart), 12000);
        QVERIFY2(longest <= 200, qPrintable(QString("the event loop stood for %1 ms").arg(longest)));
        QCOMPARE(b->Cell(b->Spare(), 5, CardGridModel::EnameColumn), QString());
        QCOMPARE(b->Spare()->model()->rowCount(), 40);

        relay.CutAt("SELECT (SELECT CONCAT", Cut::Hold);
        timer.SetInterval(1);
        QTRY_COMPARE_WITH_TIMEOUT(relay.Cuts(), 2, 5000);
        QVERIFY(timer.Probing());
        QElapsedTimer closing;
        closing.start();
        b.reset();
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString("closing took %1 ms").arg(closing.elapsed())));
    }

    void cleanup() { VerifyNoWindowLeftOpen(); }
};

QTEST_MAIN(SeveralDesksWindowTest)
#include "SeveralDesksWindowTest.moc"
