// Doors that did not confirm a card, in the main window: remembered in the state folder across a
// restart, shown on the delivery line's second line, served again by "Ponovi slanje"; the first line's
// colours per door; an unreadable and an unwritable list. Simulated doors in the door hosts.
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QContextMenuEvent>
#include <QTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "AnsiText.h"
#include "CardGrid.h"
#include "DeliveryLabel.h"
#include "DeliveryReport.h"
#include "DialogTestSupport.h"
#include "DoorHosts.h"
#include "ErrorReport.h"
#include "MainForm.h"
#include "NoWindowLeftOpen.h"
#include "PendingDeliveryFile.h"
#include "TestServer.h"
#include "WindowDesk.h"

using namespace selvo;
using namespace selvo::ui;
using namespace selvo::ui::test;
using selvo::device::DeliveryState;
using selvo::device::test::DoorHost;
using selvo::device::test::SimulatedAccessPoint;

namespace {

const QColor Attention(255, 64, 64);

bool HasPixel(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb()) {
                return true;
            }
        }
    }
    return false;
}

// The program on a test database with a lent spare card (REZ-01, key 11) holding a ticket at two
// all-access doors, "Ulaz" (answers OK) and "Garaža" (as the test says), whose outstanding list lives
// in the given state folder.
class PendingDesk final
{
public:
    PendingDesk(const std::vector<DoorHost>& hosts, const QString& stateHome, const char* garageMode = "silent")
        : m_ports(device::test::FreeUdpPorts(2)), m_hosts(hosts),
          m_window([this](selvo::test::TestDatabase& db) { Load(db); }, std::nullopt, stateHome)
    {
        Sims.push_back(std::make_unique<SimulatedAccessPoint>(m_hosts[0], m_ports[0], "ok"));
        Sims.push_back(std::make_unique<SimulatedAccessPoint>(m_hosts[1], m_ports[1], garageMode));
    }

    DeliveryLabel* Label() const { return m_window.Child<DeliveryLabel>("DeliveryLabel"); }
    QPushButton* Resend() const { return m_window.Child<QPushButton>("ResendButton"); }
    TMainForm& Form() const { return *m_window.Form; }

    void ReturnTheCard()
    {
        auto* grid = m_window.Child<CardGrid>("SpareCardDBG");
        grid->setCurrentIndex(grid->model()->index(0, 0));
        m_window.Child<QPushButton>("RemoveButton")->click();
    }

    // The garage door answers in another way from now on; its log starts afresh.
    void Garage(const char* mode)
    {
        Sims[1].reset();
        Sims[1] = std::make_unique<SimulatedAccessPoint>(m_hosts[1], m_ports[1], mode);
    }

    void Restart() { m_window.Restart(); }
    std::string Value(const std::string& sql) { return m_window.Value(sql); }
    selvo::test::TestDatabase& Db() { return m_window.Db(); }

    std::vector<std::unique_ptr<SimulatedAccessPoint>> Sims;

private:
    void Load(selvo::test::TestDatabase& db)
    {
        db.Exec("INSERT INTO employee (employeeid, lastname, firstname, active) VALUES (1, 'Ilic', 'Jelena', 'Y')");
        db.Exec("INSERT INTO employeecard (employeecardid, employeeid, cardcode, name, active, comment) VALUES "
                "(11, 1, 2000011, 'REZ-01', 'Y', 'REZERVNA')");
        const char* names[] = {"Ulaz", "Gara\x9e"
                                       "a"};
        for (int i = 0; i < 2; ++i) {
            const std::string id = std::to_string(i + 1);
            db.Exec("INSERT INTO timeraccesspoint (timeraccesspointid, name, macaddress, localip, publicip, udpport, "
                    "tcpport, currentdeviceindex, active, allaccess, readaccess, outdoor) VALUES (" +
                    id + ", '" + names[i] + "', '00:00:00:00:00:0" + id + "', '" + m_hosts[i].DoorAddress +
                    "', '0.0.0.0', " + std::to_string(m_ports[i]) + ", 4370, 0, 'Y', 'Y', 'Y', 'N')");
            db.Exec("INSERT INTO timeraccessticket (timeraccessticketid, timeraccesspointid, employeecardid, "
                    "employeeid, active) VALUES (" +
                    std::to_string(100 + i) + ", " + id + ", 11, 1, 'Y')");
        }
    }

    std::vector<std::uint16_t> m_ports;
    std::vector<DoorHost> m_hosts;
    WindowDesk m_window; // last: the doors' rows stand before the window opens
};

QString ListFile(const QString& stateHome)
{
    return stateHome + QStringLiteral("/tavrin-selvo/pending-deliveries.json");
}

QJsonArray StoredEntries(const QString& stateHome)
{
    QFile file(ListFile(stateHome));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("entries")).toArray();
}

const QString GaragePending = QString::fromUtf8("Na čekanju: REZ-01: Garaža");

} // namespace

class PendingDeliveryWindowTest final : public QObject
{
    Q_OBJECT

private:
    std::vector<DoorHost> m_hosts;

private slots:
    void init()
    {
        const auto hosts = device::test::ReadDoorHosts();
        if (!hosts.Unavailable.empty() || hosts.Hosts.size() < 2) {
            if (device::test::InCi()) {
                qFatal("door hosts unavailable in CI");
            }
            QSKIP("door hosts unavailable");
        }
        m_hosts = hosts.Hosts;
    }

    void cleanup()
    {
        QCoreApplication::processEvents();
        selvo::ui::VerifyNoWindowLeftOpen();
    }

    // The garage door is silent while the card is taken back: it is remembered in the file, shown again
    // after a restart, and once it answers, "Ponovi slanje" (Alt+S) withdraws the card there alone.
    void SilentDoorIsKeptAcrossARestartAndServedAgain()
    {
        QTemporaryDir state;
        PendingDesk desk(m_hosts, state.path());
        MessageBoxAnswerer shown;
        QVERIFY(!desk.Resend()->isEnabled());
        QCOMPARE(desk.Label()->PendingText(), QString());

        desk.ReturnTheCard();

        QCOMPARE(desk.Label()->text(), QString::fromUtf8("Uređaji (REZ-01): Ulaz: potvrđeno; Garaža: bez odgovora"));
        QCOMPARE(desk.Label()->PendingText(), GaragePending);
        QVERIFY(desk.Resend()->isEnabled());
        const QJsonArray stored = StoredEntries(state.path());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].toObject().value(QStringLiteral("point")).toString(), QString::fromUtf8("Garaža"));
        QCOMPARE(stored[0].toObject().value(QStringLiteral("cardId")).toInt(), 11);
        QCOMPARE(desk.Value("SELECT COALESCE(employeeid, 0) FROM employeecard"), std::string("0"));
        // No temporary file is left behind.
        QCOMPARE(QDir(state.path() + QStringLiteral("/tavrin-selvo")).entryList(QDir::Files).size(), 1);

        desk.Restart();
        QCOMPARE(desk.Label()->text(), QString());
        QCOMPARE(desk.Label()->PendingText(), GaragePending);
        QCOMPARE(desk.Label()->ShownPendingText(), GaragePending);
        QVERIFY(desk.Resend()->isEnabled());

        desk.Garage("ok");
        const std::vector<device::test::SimFrame> before = desk.Sims[0]->Frames(1);
        // The re-send is followed like any push: the bar counts its two pauses (one frame, one door) and
        // the line names the card and the one door it serves.
        auto* bar = desk.Form().findChild<QProgressBar*>(QStringLiteral("PushProgress"));
        QVERIFY(bar != nullptr);
        QStringList followed;
        connect(bar, &QProgressBar::valueChanged, this, [&] {
            followed << QStringLiteral("%1 %2: %3").arg(bar->isVisible()).arg(bar->text(), desk.Label()->text());
        });
        // The accelerator clicks after the button's brief press.
        QTest::keyClick(&desk.Form(), Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!desk.Resend()->isEnabled(), 20000);
        bar->disconnect(this);
        QCOMPARE(followed,
                 (QStringList{QString::fromUtf8("1 0 / 2 (još oko 4 s): Uređaji (REZ-01): Garaža: čeka"),
                              QString::fromUtf8("1 1 / 2 (još oko 2 s): Uređaji (REZ-01): Garaža: šalje se"),
                              QString::fromUtf8("1 2 / 2 (još oko 0 s): Uređaji (REZ-01): Garaža: šalje se")}));
        QVERIFY(bar->isHidden());

        const auto frames = desk.Sims[1]->Frames(1);
        QCOMPARE(frames.size(), std::size_t(1));
        QCOMPARE(frames[0].Enable, 0);
        QCOMPARE(frames[0].Ticket, std::uint32_t(101));
        QCOMPARE(desk.Sims[0]->Frames(2, std::chrono::milliseconds(300)).size(), before.size());
        QCOMPARE(desk.Label()->text(), QString::fromUtf8("Uređaji (REZ-01): Garaža: potvrđeno"));
        QCOMPARE(desk.Label()->PendingText(), QString());
        QVERIFY(!desk.Resend()->isEnabled());
        QCOMPARE(StoredEntries(state.path()).size(), 0);
        // The re-send adds no message of its own.
        QCOMPARE(shown.Texts, QStringList{QString::fromUtf8("Kartica je uspešno izbrisana!")});
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // The porter takes one door off the list from the line's context menu, after one plain question:
    // "Ne" (or Esc) keeps it, "Da" drops it from the window and from the file.
    void APorterDropsOneDoorAfterOneQuestion()
    {
        QTemporaryDir state;
        PendingDesk desk(m_hosts, state.path());
        {
            MessageBoxAnswerer shown;
            desk.ReturnTheCard();
        }
        QCOMPARE(desk.Label()->PendingText(), GaragePending);

        const QString item = QString::fromUtf8("Ukloni sa čekanja: REZ-01, Garaža");
        const QString question = QString::fromUtf8("Kartica REZ-01 se više neće slati uređaju Garaža, a on možda "
                                                   "još nema njeno poslednje stanje. Ukloniti je sa spiska "
                                                   "neposlatih?");
        for (const QString& answer : {QStringLiteral("Ne"), QStringLiteral("Da")}) {
            QStringList items;
            QStringList asked;
            QTimer poll;
            connect(&poll, &QTimer::timeout, this, [&] {
                if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                    for (QAction* action : menu->actions()) {
                        items << action->text();
                    }
                    menu->setActiveAction(menu->actions().front());
                    QTest::keyClick(menu, Qt::Key_Return);
                } else if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    asked << box->text();
                    for (QAbstractButton* button : box->buttons()) {
                        if (button->text() == answer) {
                            button->click();
                        }
                    }
                }
            });
            poll.start(20);
            QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(10, 40),
                                      desk.Label()->mapToGlobal(QPoint(10, 40)));
            QApplication::sendEvent(desk.Label(), &request);
            poll.stop();

            QCOMPARE(items, QStringList{item});
            QCOMPARE(asked, QStringList{question});
            if (answer == QStringLiteral("Ne")) {
                QCOMPARE(desk.Label()->PendingText(), GaragePending);
                QCOMPARE(StoredEntries(state.path()).size(), 1);
            }
        }
        QCOMPARE(desk.Label()->PendingText(), QString());
        QVERIFY(!desk.Resend()->isEnabled());
        QCOMPARE(StoredEntries(state.path()).size(), 0);
        QCOMPARE(desk.Sims[1]->Frames(2, std::chrono::milliseconds(300)).size(), std::size_t(1)); // nothing sent
    }

    // Another program of the desk (another porter's session) lists a door: an idle window shows it
    // within a few seconds and "Ponovi slanje" is enabled for it.
    void AnotherProgramsDoorShowsWhileIdle()
    {
        QTemporaryDir state;
        PendingDesk desk(m_hosts, state.path());
        QVERIFY(!desk.Resend()->isEnabled());

        workflows::PendingDeliveryFile(ListFile(state.path()).toStdString())
            .Apply({{{{11, workflows::CardList::Spare, "REZ-01"},
                      2,
                      "Gara\x9e"
                      "a",
                      DeliveryState::NoReply,
                      1}},
                    {}});

        QTRY_COMPARE_WITH_TIMEOUT(desk.Label()->PendingText(), GaragePending, 10000);
        QVERIFY(desk.Resend()->isEnabled());
    }

    // Each door of the first line in its own colour, read from the widget's pixels; the second line in
    // red; an ellipsis that cuts a red door is red; the tooltip holds both lines whole.
    void EveryDoorInItsOwnColour()
    {
        QTemporaryDir state;
        PendingDesk desk(m_hosts, state.path());
        DeliveryLabel* label = desk.Label();
        const QColor text = desk.Form().palette().color(QPalette::WindowText);
        const workflows::PendingCard card{11, workflows::CardList::Spare, "REZ-01"};
        desk.Form().Pending().Record(card, {{"Ulaz", DeliveryState::Confirmed, 1},
                                            {"Jug", DeliveryState::Refused, 2},
                                            {"Sever", DeliveryState::NoTicket, 3},
                                            {"Hol", DeliveryState::NotSent, 4}});

        const QString lead = QString::fromUtf8("Uređaji (REZ-01): ");
        const QStringList entries = {QString::fromUtf8("Ulaz: potvrđeno"), QStringLiteral("Jug: odbijeno"),
                                     QStringLiteral("Sever: nema tiketa"), QStringLiteral("Hol: nije poslato")};
        QCOMPARE(label->text(), lead + entries.join(QStringLiteral("; ")));
        const QString pending = QString::fromUtf8("Na čekanju: REZ-01: Jug, Hol");
        QCOMPARE(label->PendingText(), pending);
        QCOMPARE(label->toolTip(), label->text() + QLatin1Char('\n') + pending);

        const QImage image = label->grab().toImage();
        const QFontMetrics metrics = label->fontMetrics();
        const QRect line = label->FirstLineRect();
        const QList<bool> red = {false, true, false, true};
        QString before = lead;
        for (int i = 0; i < entries.size(); ++i) {
            const int left = line.left() + metrics.horizontalAdvance(before);
            const QRect entry(left, line.top(), metrics.horizontalAdvance(entries[i]), line.height());
            const QImage drawn = image.copy(entry);
            QVERIFY2(HasPixel(drawn, red[i] ? Attention : text), qPrintable(entries[i]));
            QVERIFY2(!HasPixel(drawn, red[i] ? text : Attention), qPrintable(entries[i]));
            before += entries[i] + QStringLiteral("; ");
        }
        QVERIFY(!HasPixel(image.copy(QRect(line.left(), line.top(), metrics.horizontalAdvance(lead), line.height())),
                          Attention));
        const QImage second = image.copy(label->SecondLineRect());
        QVERIFY(HasPixel(second, Attention));
        QVERIFY(!HasPixel(second, text));

        // Cut inside a red door's name, then inside a confirmed one's: the ellipsis takes its colour.
        for (const DeliveryState cut : {DeliveryState::NoReply, DeliveryState::Confirmed}) {
            const std::string longName(200, 'W');
            desk.Form().Pending().Record(card, {{"Ulaz", DeliveryState::Confirmed, 1}, {longName, cut, 5}});
            const QString shownText = label->ShownText();
            QVERIFY(shownText.endsWith(QChar(0x2026)));
            const int at = line.left() + metrics.horizontalAdvance(shownText.chopped(1));
            const QImage ellipsis = label->grab().toImage().copy(
                QRect(at, line.top(), metrics.horizontalAdvance(QChar(0x2026)), line.height()));
            const bool cutsRed = cut != DeliveryState::Confirmed;
            QVERIFY(HasPixel(ellipsis, cutsRed ? Attention : text));
            QVERIFY(!HasPixel(ellipsis, cutsRed ? text : Attention));
        }
        // A second line too long for the label is cut too; the tooltip keeps it whole.
        for (int id = 10; id < 60; ++id) {
            desk.Form().Pending().Record(card, {{"Vrata " + std::to_string(id), DeliveryState::NoReply, id}});
        }
        QVERIFY(label->ShownPendingText().endsWith(QChar(0x2026)));
        QVERIFY(label->toolTip().endsWith(label->PendingText()));
        QVERIFY(label->PendingText().endsWith(QStringLiteral("Vrata 59")));
    }

    // A list that cannot be read is moved aside under a name with the time, the line says where, and
    // the desk goes on with an empty list.
    void UnreadableListIsMovedAsideAndNamed()
    {
        QTemporaryDir state;
        QDir().mkpath(state.path() + QStringLiteral("/tavrin-selvo"));
        QFile corrupt(ListFile(state.path()));
        QVERIFY(corrupt.open(QIODevice::WriteOnly));
        corrupt.write("{\"version\": 1, \"entries\": [{\"cardId\": 11,");
        corrupt.close();

        PendingDesk desk(m_hosts, state.path());

        const QStringList aside = QDir(state.path() + QStringLiteral("/tavrin-selvo"))
                                      .entryList({QStringLiteral("pending-deliveries.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QVERIFY(!QFile::exists(ListFile(state.path())));
        const QString movedTo = state.path() + QStringLiteral("/tavrin-selvo/") + aside[0];
        QFile kept(movedTo);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{\"version\": 1, \"entries\": [{\"cardId\": 11,"));
        QCOMPARE(desk.Label()->text(), QString::fromUtf8("Spisak neposlatih nije čitljiv; sačuvan je kao ") + movedTo);
        QCOMPARE(desk.Label()->PendingText(), QString());
        QVERIFY(!desk.Resend()->isEnabled());
    }

    // A state folder that cannot be made: the line says why, the door stays listed, and the next change
    // writes the list once the folder can be made.
    void UnwritableListStaysInMemoryAndIsWrittenLater()
    {
        QTemporaryDir state;
        QFile blocker(state.path() + QStringLiteral("/tavrin-selvo"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        PendingDesk desk(m_hosts, state.path());
        MessageBoxAnswerer shown;

        desk.ReturnTheCard();

        const QString notice = QString::fromUtf8("Spisak neposlatih nije moguće sačuvati: ");
        QVERIFY2(desk.Label()->text().startsWith(notice), qPrintable(desk.Label()->text()));
        QVERIFY(desk.Label()->text().endsWith(QString::fromUtf8("Uređaji (REZ-01): Ulaz: potvrđeno; Garaža: bez "
                                                                "odgovora")));
        QVERIFY(HasPixel(desk.Label()->grab().toImage().copy(desk.Label()->FirstLineRect()), Attention));
        QCOMPARE(desk.Label()->PendingText(), GaragePending);
        QVERIFY(desk.Resend()->isEnabled());

        QVERIFY(QFile::remove(state.path() + QStringLiteral("/tavrin-selvo")));
        desk.Resend()->click(); // the door is still silent: the entry is the same, written now
        QCOMPARE(StoredEntries(state.path()).size(), 1);
        QCOMPARE(desk.Label()->text(), QString::fromUtf8("Uređaji (REZ-01): Garaža: bez odgovora"));
        QCOMPARE(desk.Label()->PendingText(), GaragePending);
    }
};

int main(int argc, char** argv)
{
    SelvoApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    PendingDeliveryWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PendingDeliveryWindowTest.moc"
