// The delivery report in the main window's bottom panel, after card actions that push to simulated
// doors in the door hosts: its text and colour per door, and the frames, rows and boxes of the
// actions, which stay what they are without it.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "AnsiText.h"
#include "CardLock.h"
#include "CardState.h"
#include "CardGrid.h"
#include "DeliveryLabel.h"
#include "DeliveryReport.h"
#include "DeviceLink.h"
#include "DialogTestSupport.h"
#include "DoorHosts.h"
#include "ErrorReport.h"
#include "MainForm.h"
#include "NoWindowLeftOpen.h"
#include "Pixels.h"
#include "PosixUdpEndpoint.h"
#include "TavrinReserveGuestDM.h"
#include "TestServer.h"
#include "WindowDesk.h"

using namespace selvo;
using namespace selvo::documents;
using namespace selvo::ui;
using namespace selvo::ui::test;
using selvo::device::test::DoorHost;
using selvo::device::test::SimFrame;
using selvo::device::test::SimulatedAccessPoint;

namespace {

const QColor Attention(255, 64, 64); // the guest list header's colour

// One access point of the test installation and what stands behind its address.
struct DoorSpec
{
    const char* Name;        // Windows-1250
    const char* Mode = "ok"; // the simulated access point's answer
    bool Ticket = true;      // the card has a ticket for it
    bool PortTaken = false;  // another program holds its UDP port
    bool NoAddress = false;  // its localip is empty: the send fails
};

// The program on a test database whose all-access points are simulated doors: a lent spare card
// (REZ-01, Ilic Jelena's) and a guest card in use (G-01), with tickets at the doors that have one.
class DoorDesk final
{
public:
    DoorDesk(const std::vector<DoorHost>& hosts, const std::vector<DoorSpec>& doors)
        : m_window([&](selvo::test::TestDatabase& db) { Load(db, hosts, doors); })
    {
    }

    DeliveryLabel* Label() const { return m_window.Child<DeliveryLabel>("DeliveryLabel"); }
    template <typename T = QWidget> T* Child(const char* name) const { return m_window.Child<T>(name); }
    TMainForm& Form() const { return *m_window.Form; }

    // Clicks the button with the card's row current in its list.
    void Press(const char* button, int row)
    {
        auto* grid = Child<CardGrid>(QByteArray(button) == "StopButton" ? "GuestCardDBG" : "SpareCardDBG");
        grid->setCurrentIndex(grid->model()->index(row, 0));
        Child<QPushButton>(button)->click();
    }

    std::string Value(const std::string& sql) { return m_window.Value(sql); }
    // Which session holds the card's lock, as another session sees it ("" for none).
    std::string CardLockHolder(int card)
    {
        return Value("SELECT IS_USED_LOCK('" + data::CardLockName(m_window.Db().Name(), card) + "')");
    }
    bool DeskHoldsACard() const { return m_window.Dm->CardLock.Held(); }
    std::vector<std::string> Statements()
    {
        return m_window.Db().StatementsOf(m_window.Dm->ZConnection.ThreadId(), selvo::test::LineEnds::Drop);
    }

    std::vector<std::uint16_t> Ports;
    std::vector<std::unique_ptr<SimulatedAccessPoint>> Sims;

private:
    void Load(selvo::test::TestDatabase& db, const std::vector<DoorHost>& hosts, const std::vector<DoorSpec>& doors)
    {
        db.Exec("INSERT INTO employee (employeeid, lastname, firstname, active) VALUES (1, 'Ilic', 'Jelena', 'Y')");
        db.Exec("INSERT INTO employeecard (employeecardid, employeeid, cardcode, name, active, comment) VALUES "
                "(11, 1, 2000011, 'REZ-01', 'Y', 'REZERVNA'), (12, NULL, 2000012, 'REZ-02', 'Y', 'REZERVNA'),"
                "(21, NULL, 3000021, 'G-01', 'Y', 'GOST 1')");
        db.Exec("INSERT INTO timerguest (timerguestid, firstname, lastname, startdatetime, employeecardid) VALUES "
                "(5, 'Ana', 'Markovic', '2026-12-10 08:00:00', 21)");
        const auto ports = device::test::FreeUdpPorts(doors.size());
        for (std::size_t i = 0; i < doors.size(); ++i) {
            const DoorSpec& door = doors[i];
            const DoorHost& host = hosts[i % hosts.size()];
            const std::string id = std::to_string(i + 1);
            Ports.push_back(ports[i]);
            Sims.push_back(std::make_unique<SimulatedAccessPoint>(host, ports[i], door.Mode));
            if (door.PortTaken) {
                auto holder = std::make_unique<device::PosixUdpEndpoint>();
                holder->SetDefaultPort(ports[i]);
                holder->Open();
                m_holders.push_back(std::move(holder));
            }
            db.Exec("INSERT INTO timeraccesspoint (timeraccesspointid, name, macaddress, localip, publicip, udpport, "
                    "tcpport, currentdeviceindex, active, allaccess, readaccess, outdoor) VALUES (" +
                    id + ", '" + door.Name + "', '00:00:00:00:00:0" + id + "', '" +
                    (door.NoAddress ? std::string() : host.DoorAddress) + "', '0.0.0.0', " + std::to_string(ports[i]) +
                    ", 4370, 0, 'Y', 'Y', 'Y', 'N')");
            if (door.Ticket) {
                db.Exec("INSERT INTO timeraccessticket (timeraccessticketid, timeraccesspointid, employeecardid, "
                        "employeeid, active) VALUES (" +
                        std::to_string(100 + i) + ", " + id + ", 11, 1, 'Y'), (" + std::to_string(200 + i) + ", " + id +
                        ", 21, NULL, 'Y')");
            }
        }
        // A door that is not all-access has no place in the report.
        db.Exec("INSERT INTO timeraccesspoint (timeraccesspointid, name, macaddress, localip, publicip, udpport, "
                "tcpport, currentdeviceindex, active, allaccess, readaccess, outdoor) VALUES "
                "(9, 'Magacin', '00:00:00:00:00:09', '198.18.0.2', '0.0.0.0', 9, 4370, 0, 'Y', 'N', 'Y', 'N')");
    }

    std::vector<std::unique_ptr<device::PosixUdpEndpoint>> m_holders;
    WindowDesk m_window; // last: the doors stand before the window opens
};

// The statements that are not table descriptions (those come once per connection, whenever a table
// is first opened).
// The action's own statements: without table descriptions and without the card guard's lock taken with
// the card read under it and released (the return's two), and the server's name of the database read for
// the lock's name once a session.
std::vector<std::string> WithoutDescriptions(const std::vector<std::string>& statements)
{
    std::vector<std::string> kept;
    for (const std::string& statement : statements) {
        if (statement.rfind("SHOW", 0) != 0 && statement.rfind("SELECT l.got,", 0) != 0 &&
            statement.rfind("SELECT RELEASE_LOCK(", 0) != 0 && statement != "SELECT BINARY DATABASE()") {
            kept.push_back(statement);
        }
    }
    return kept;
}

const QString Removed = QString::fromUtf8("Kartica je uspešno izbrisana!");
const QString Refused = QStringLiteral("Greska! Upis korisnika NEUSPESAN!");
const QString Unclear = QStringLiteral("Odgovor iz uredjaja nejasan!");
const QString Unreachable = QString::fromUtf8("Greška u konekciji sa uređajima!");

} // namespace

Q_DECLARE_METATYPE(std::vector<DoorSpec>)

class DeliveryReportWindowTest final : public QObject
{
    Q_OBJECT

private:
    std::vector<DoorHost> m_hosts;

    bool RequireDoorHosts()
    {
        const auto hosts = device::test::ReadDoorHosts();
        if (!hosts.Unavailable.empty() || hosts.Hosts.size() < 3) {
            const QString why = hosts.Unavailable.empty() ? QStringLiteral("fewer than three door hosts")
                                                          : QString::fromStdString(hosts.Unavailable);
            if (device::test::InCi()) {
                qFatal("door hosts unavailable in CI: %s", qPrintable(why));
            }
            qWarning("door hosts unavailable: %s", qPrintable(why));
            return false;
        }
        m_hosts = hosts.Hosts;
        return true;
    }

private slots:
    void init()
    {
        if (!RequireDoorHosts()) {
            QSKIP("door hosts unavailable");
        }
    }

    // In the real window: while the door's refusal waits for the porter, the return has let go of the
    // card (another desk could take it back or lend it at once), the hourglass has given way to the
    // arrow, and the action's own box comes only after the door's.
    void TheDoorsRefusalWaitsWithTheCardLetGo()
    {
        DoorDesk desk(m_hosts, {{"Ulaz", "no"}});
        QStringList texts;
        std::string holderWhileOpen = "?";
        bool heldWhileOpen = true;
        Qt::CursorShape cursorWhileOpen = Qt::BlankCursor;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            texts << box->text();
            if (box->text() == Refused) {
                holderWhileOpen = desk.CardLockHolder(11);
                heldWhileOpen = desk.DeskHoldsACard();
                cursorWhileOpen = QGuiApplication::overrideCursor() != nullptr
                                      ? QGuiApplication::overrideCursor()->shape()
                                      : Qt::ArrowCursor;
            }
            QTest::keyClick(box, Qt::Key_Return);
        });
        poll.start(5);

        desk.Press("RemoveButton", 0);

        QCOMPARE(texts, (QStringList{Refused, Removed}));
        QCOMPARE(holderWhileOpen, std::string());
        QVERIFY(!heldWhileOpen);
        QCOMPARE(cursorWhileOpen, Qt::ArrowCursor);
        QCOMPARE(desk.Value("SELECT IFNULL(employeeid, '') FROM employeecard WHERE employeecardid = 11"),
                 std::string());
    }

    void cleanup()
    {
        QCoreApplication::processEvents();
        selvo::ui::VerifyNoWindowLeftOpen();
    }

    // Taking a spare card back from the doors: the line names each all-access door with what it made
    // of the card, red as soon as one did not confirm it; the frames, the rows and the boxes are those
    // the return always gives.
    void ReturnReportsEveryDoor_data()
    {
        QTest::addColumn<std::vector<DoorSpec>>("doors");
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("attention");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QList<int>>("frames"); // per door
        QTest::addColumn<bool>("returned");     // the card is free in the database afterwards

        QTest::newRow("ok") << std::vector<DoorSpec>{{"Ulaz", "ok"}}
                            << QString::fromUtf8("Uređaji (REZ-01): Ulaz: potvrđeno") << false << QStringList{Removed}
                            << QList<int>{1} << true;
        QTest::newRow("no") << std::vector<DoorSpec>{{"Ulaz", "no"}}
                            << QString::fromUtf8("Uređaji (REZ-01): Ulaz: odbijeno") << true
                            << QStringList{Refused, Removed} << QList<int>{1} << true;
        QTest::newRow("unclear") << std::vector<DoorSpec>{{"Ulaz", "unclear"}}
                                 << QString::fromUtf8("Uređaji (REZ-01): Ulaz: nejasan odgovor") << true
                                 << QStringList{Unclear, Removed} << QList<int>{1} << true;
        QTest::newRow("silent") << std::vector<DoorSpec>{{"Ulaz", "silent"}}
                                << QString::fromUtf8("Uređaji (REZ-01): Ulaz: bez odgovora") << true
                                << QStringList{Removed} << QList<int>{1} << true;
        // The listener evaluates only the first reply to a frame: "OK", the "NO" after it is ignored.
        QTest::newRow("twice") << std::vector<DoorSpec>{{"Ulaz", "twice"}}
                               << QString::fromUtf8("Uređaji (REZ-01): Ulaz: potvrđeno") << false
                               << QStringList{Removed} << QList<int>{1} << true;
        QTest::newRow("door without a ticket")
            << std::vector<DoorSpec>{{"Ulaz", "ok"},
                                     {"Gara\x9E"
                                      "a",
                                      "ok", false}}
            << QString::fromUtf8("Uređaji (REZ-01): Ulaz: potvrđeno; Garaža: nema tiketa") << false
            << QStringList{Removed} << QList<int>{1, 0} << true;
        QTest::newRow("port taken") << std::vector<DoorSpec>{{"Ulaz", "ok"},
                                                             {"Gara\x9E"
                                                              "a",
                                                              "ok", true, true},
                                                             {"Kapija", "ok"}}
                                    << QString::fromUtf8("Uređaji (REZ-01): Ulaz: potvrđeno; Garaža: lokalni port "
                                                         "{port} je zauzet; Kapija: nije poslato")
                                    << true << QStringList{Unreachable} << QList<int>{1, 0, 0} << false;
        QTest::newRow("send error") << std::vector<DoorSpec>{{"Ulaz", "ok", true, false, true},
                                                             {"Gara\x9E"
                                                              "a",
                                                              "ok"}}
                                    << QString::fromUtf8("Uređaji (REZ-01): Ulaz: nije dostupan; Garaža: nije poslato")
                                    << true << QStringList{QStringLiteral("Cannot resolve host: empty host name.")}
                                    << QList<int>{0, 0} << false;
    }
    void ReturnReportsEveryDoor()
    {
        QFETCH(std::vector<DoorSpec>, doors);
        QFETCH(QString, report);
        QFETCH(bool, attention);
        QFETCH(QStringList, boxes);
        QFETCH(QList<int>, frames);
        QFETCH(bool, returned);

        DoorDesk desk(m_hosts, doors);
        MessageBoxAnswerer shown;
        DeliveryLabel* label = desk.Label();
        // The desk's own port that another program holds is named in the line.
        for (std::size_t i = 0; i < doors.size(); ++i) {
            if (doors[i].PortTaken) {
                report.replace(QStringLiteral("{port}"), QString::number(desk.Ports[i]));
            }
        }
        QCOMPARE(label->text(), QString());
        const std::size_t before = desk.Statements().size();

        desk.Press("RemoveButton", 0);

        QCOMPARE(label->text(), report);
        QCOMPARE(label->toolTip().section(QLatin1Char('\n'), 0, 0), report);
        QCOMPARE(label->ShownText(), report);
        QCOMPARE(ToAnsi(label->text()), device::DeliveryReportText(desk.Form().Device().LastDelivery(),
                                                                   "REZ-01")); // Windows-1250 all the way
        const QColor drawn = desk.Form().palette().color(QPalette::WindowText);
        const QImage image = label->grab().toImage();
        const QRect firstLine = label->FirstLineRect();
        QVERIFY(HasPixel(image.copy(firstLine), drawn));
        QCOMPARE(HasPixel(image.copy(firstLine), Attention), attention);
        // A door that did not confirm the card is outstanding.
        QCOMPARE(label->PendingText().isEmpty(), !attention);

        // What the action always does.
        QCOMPARE(shown.Texts, boxes);
        for (std::size_t i = 0; i < doors.size(); ++i) {
            const auto count = static_cast<std::size_t>(frames[static_cast<int>(i)]);
            const std::vector<SimFrame> logged =
                desk.Sims[i]->Frames(count, std::chrono::milliseconds(count ? 3000 : 300));
            QCOMPARE(logged.size(), count);
            for (const SimFrame& frame : logged) {
                QCOMPARE(frame.Bytes, 76);
                QVERIFY(frame.CrcOk);
                QCOMPARE(frame.Command, std::string("SE"));
                QCOMPARE(frame.Status, std::string("00"));
                QCOMPARE(frame.Ticket, std::uint32_t(100 + i));
                QCOMPARE(frame.Card, std::uint32_t(2000011));
                QCOMPARE(frame.Enable, 0);
                QCOMPARE(frame.FromPort, int(desk.Ports[i]));
            }
        }
        const std::vector<std::string> statements = desk.Statements();
        const std::vector<std::string> action = WithoutDescriptions(
            std::vector<std::string>(statements.begin() + static_cast<std::ptrdiff_t>(before), statements.end()));
        // The point list is read once, as ever, and no statement is added for the report; the guard
        // takes the card's lock with the card read under it, and releases it.
        const auto guard = std::count_if(statements.begin() + static_cast<std::ptrdiff_t>(before), statements.end(),
                                         [](const std::string& statement) {
                                             return statement.rfind("SELECT l.got,", 0) == 0 ||
                                                    statement.rfind("SELECT RELEASE_LOCK(", 0) == 0;
                                         });
        QCOMPARE(guard, 2);
        QCOMPARE(action.size(), std::size_t(returned ? 5 : 2));
        QCOMPARE(action.front(), std::string("SELECT * FROM timeraccesspoint ORDER BY timeraccesspointid"));
        if (returned) {
            QCOMPARE(action[2], std::string("UPDATE employeecard SET employeeid = NULL WHERE employeecardid = 11"));
            QCOMPARE(action[3],
                     std::string("UPDATE timeraccessticket SET employeeid = NULL WHERE employeecardid = 11"));
        }
        QCOMPARE(desk.Value("SELECT COALESCE(employeeid, 0) FROM employeecard WHERE employeecardid = 11"),
                 std::string(returned ? "0" : "1"));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // Empty at the start; naming the doors as they are served while a push runs; the report when it ends,
    // after every pushing action (a visit's end here); left as it was by actions that stop before the push.
    void ReportFollowsThePushesOnly()
    {
        DoorDesk desk(m_hosts, {{"Ulaz", "silent"}});
        MessageBoxAnswerer shown;
        DeliveryLabel* label = desk.Label();
        QCOMPARE(label->text(), QString());
        QCOMPARE(label->toolTip(), QString());
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        QCOMPARE(label->font(), desk.Child("BottomPanel")->font());
        QCOMPARE(label->parentWidget()->objectName(), QStringLiteral("BottomPanel"));
        QVERIFY(label->geometry().right() < desk.Child("CloseButton")->geometry().left());

        desk.Press("RemoveButton", 0);
        const QString afterReturn = QString::fromUtf8("Uređaji (REZ-01): Ulaz: bez odgovora");
        QCOMPARE(label->text(), afterReturn);

        // Refused cards, and a lending whose dialog is closed, end before any push.
        desk.Press("RemoveButton", 1);
        QTimer::singleShot(0, this, [] {
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() != nullptr, 5000);
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
        });
        desk.Press("ConnectButton", 1);
        QCOMPARE(shown.Texts, QStringList({Removed, QStringLiteral("Kartica nije ni dodeljena!")}));
        QCOMPARE(label->text(), afterReturn);
        QCOMPARE(label->toolTip().section(QLatin1Char('\n'), 0, 0), afterReturn);

        QString duringPush = QStringLiteral("not looked at");
        QTimer::singleShot(1000, this, [&] { duringPush = label->text(); });
        desk.Press("StopButton", 0);
        QCOMPARE(duringPush, QString::fromUtf8("Uređaji (G-01): Ulaz: šalje se"));        // the door being served
        QCOMPARE(label->text(), QString::fromUtf8("Uređaji (G-01): Ulaz: bez odgovora")); // silent again
        QCOMPARE(shown.Texts.size(), 3);
        QCOMPARE(desk.Value("SELECT COUNT(*) FROM timerguest WHERE enddatetime IS NOT NULL"), std::string("1"));

        // Tab never stops on the line.
        desk.Form().activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &desk.Form());
        desk.Child<QPushButton>("ConnectButton")->setFocus();
        QTRY_VERIFY(desk.Child<QPushButton>("ConnectButton")->hasFocus());
        for (int i = 0; i < 8; ++i) {
            QVERIFY(QApplication::focusWidget() != label);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
    }

    // A line too long for the panel is cut at its end; the tooltip keeps all of it.
    void LongReportIsElidedWithTheWholeTextInItsTooltip()
    {
        DoorDesk desk(m_hosts, {});
        device::DeliveryReport report;
        for (int i = 0; i < 12; ++i) {
            report.push_back({"Ulaz u upravnu zgradu broj " + std::to_string(i + 1), device::DeliveryState::Confirmed});
        }
        report.push_back({"Garaza", device::DeliveryState::NoReply});
        desk.Form().Pending().Record({11, workflows::CardList::Spare, "REZ-01"}, report);

        DeliveryLabel* label = desk.Label();
        const QString whole = FromAnsi(device::DeliveryReportText(report, "REZ-01"));
        QCOMPARE(label->text(), whole);
        QCOMPARE(label->toolTip().section(QLatin1Char('\n'), 0, 0), whole);
        const QString shownText = label->ShownText();
        QVERIFY(shownText.size() < whole.size());
        QVERIFY(shownText.endsWith(QChar(0x2026)));
        QVERIFY(whole.startsWith(shownText.chopped(1)));
        QVERIFY(label->fontMetrics().horizontalAdvance(shownText) <= label->contentsRect().width());
        // The door that needs a look is past the cut, but the line of outstanding doors names it.
        QVERIFY(HasPixel(label->grab().toImage().copy(label->SecondLineRect()), Attention));
    }
};

int main(int argc, char** argv)
{
    SelvoApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    DeliveryReportWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DeliveryReportWindowTest.moc"
