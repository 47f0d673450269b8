// Doors that did not confirm a card, in the main window: remembered in the state folder across a
// restart, shown on the delivery line's second line, served again by "Ponovi slanje"; the first line's
// colours per door; an unreadable, an unwritable and a locked list; the entries of other installations
// and of other versions; the demo's desk folder. Simulated doors in the door hosts.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QContextMenuEvent>
#include <QTimer>
#include <QProcess>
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
#include "PermissionsHold.h"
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
    const workflows::PendingInstallation& Installation() const { return m_window.Installation(); }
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

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// REZ-01's entry for the garage door (key 2), as a change by this version writes it.
const workflows::PendingDelivery GarageEntry{{11, workflows::CardList::Spare, "REZ-01"},
                                             2,
                                             "Gara\x9e"
                                             "a",
                                             DeliveryState::NoReply,
                                             1};

// Another program of the desk holding the list's lock (flock on the lock file) until it is ended.
class LockHoldingProgram final
{
public:
    explicit LockHoldingProgram(const QString& lockFile)
    {
        const QByteArray path = lockFile.toLocal8Bit();
        int ready[2];
        if (::pipe(ready) != 0) {
            qFatal("no pipe");
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
            const char answer = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char answer = 0;
        m_locked = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~LockHoldingProgram() { End(); }
    LockHoldingProgram(const LockHoldingProgram&) = delete;
    LockHoldingProgram& operator=(const LockHoldingProgram&) = delete;

    bool Locked() const { return m_locked; }
    void End()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    bool m_locked = false;
};

// The longest time the event loop stood still while it lives, as a 10 ms timer sees it.
class StallMeter final
{
public:
    StallMeter()
    {
        m_clock.start();
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.elapsed() - m_last);
            m_last = m_clock.elapsed();
        });
        m_tick.start(10);
    }
    qint64 Longest() const { return m_longest; }

private:
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    QTimer m_tick;
};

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
        // No temporary file is left behind: the list and its lock.
        QCOMPARE(
            QDir(state.path() + QStringLiteral("/tavrin-selvo")).entryList(QDir::Files),
            (QStringList{QStringLiteral("pending-deliveries.json"), QStringLiteral("pending-deliveries.json.lock")}));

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

        workflows::PendingDeliveryFile(ListFile(state.path()).toStdString(), desk.Installation())
            .Apply({{GarageEntry}, {}});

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

    // One desk list, two installations (the site's and another's on the same machine): the window shows
    // and re-sends only its own installation's doors, and keeps the other's entry byte for byte.
    void AnotherInstallationsDoorsAreNeitherShownNorResent()
    {
        QTemporaryDir state;
        const std::string list = ListFile(state.path()).toStdString();
        // The other installation owes REZ-01 (its own card with that key) at its door 1.
        workflows::PendingDeliveryFile(list, workflows::PendingInstallation{"10.0.0.9", 3306, "vardeno"})
            .Apply({{{{11, workflows::CardList::Spare, "SP02"}, 1, "Izlaz", DeliveryState::NoReply, 1}}, {}});
        const QByteArray other = FileBytes(QString::fromStdString(list));
        const QByteArray otherEntry =
            other.mid(other.indexOf("        {"), other.indexOf("\n        }") + 10 - other.indexOf("        {"));
        PendingDesk desk(m_hosts, state.path());
        MessageBoxAnswerer shown;
        QCOMPARE(desk.Label()->PendingText(), QString());
        QVERIFY(!desk.Resend()->isEnabled());

        desk.ReturnTheCard();
        QCOMPARE(desk.Label()->PendingText(), GaragePending);
        QVERIFY(FileBytes(QString::fromStdString(list)).contains(otherEntry));

        desk.Garage("ok");
        const std::size_t atUlaz = desk.Sims[0]->Frames(1).size();
        desk.Resend()->click();
        QCOMPARE(desk.Label()->text(), QString::fromUtf8("Uređaji (REZ-01): Garaža: potvrđeno"));
        QCOMPARE(desk.Label()->PendingText(), QString());
        QCOMPARE(desk.Sims[0]->Frames(2, std::chrono::milliseconds(300)).size(), atUlaz); // its door 1 is not ours
        QCOMPARE(FileBytes(QString::fromStdString(list)), other);
    }

    // The demo's start-up on a machine whose desk folder holds a list: the demo's window shows none of
    // it, and the machine's file is the same afterwards; the demo's doors go to the demo's own folder.
    void TheDemosWindowKeepsToItsOwnDeskFolder()
    {
        QTemporaryDir machine;
        QTemporaryDir work;
        const QByteArray savedDesk = qgetenv("SELVO_DESK_STATE_DIR");
        const QString machineList = machine.path() + QStringLiteral("/pending-deliveries.json");
        // An earlier version's entry, which names no installation.
        workflows::PendingDeliveryFile(machineList.toStdString()).Apply({{GarageEntry}, {}});
        qputenv("SELVO_DESK_STATE_DIR", machine.path().toLocal8Bit());

        QProcess script;
        script.start(QStringLiteral("bash"),
                     {QStringLiteral("-c"),
                      QStringLiteral("set -eu; root=$1; . \"$root/scripts/lib/demo-installation.sh\"; "
                                     "selvo_demo_desk_folder \"$2\"; printf '%s\\n%s\\n' \"$SELVO_DESK_STATE_DIR\" "
                                     "\"$XDG_STATE_HOME\""),
                      QStringLiteral("demo"), QStringLiteral(SELVO_SOURCE_DIR), work.path()});
        QVERIFY(script.waitForFinished(10000));
        QCOMPARE(script.exitCode(), 0);
        const QStringList folders = QString::fromLocal8Bit(script.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(folders.mid(0, 2),
                 (QStringList{work.path() + QStringLiteral("/desk"), work.path() + QStringLiteral("/state")}));
        qputenv("SELVO_DESK_STATE_DIR", folders[0].toLocal8Bit());
        const QByteArray before = FileBytes(machineList);
        {
            PendingDesk desk(m_hosts, folders[1]);
            MessageBoxAnswerer shown;
            // The machine's list with an entry of the demo's own installation: still not the demo's list.
            workflows::PendingDeliveryFile(machineList.toStdString(), desk.Installation()).Apply({{GarageEntry}, {}});
            const QByteArray machineBytes = FileBytes(machineList);
            QTest::qWait(3500); // a look at the list
            QCOMPARE(desk.Label()->PendingText(), QString());
            desk.ReturnTheCard();
            QCOMPARE(desk.Label()->PendingText(), GaragePending);
            QCOMPARE(FileBytes(machineList), machineBytes);
            QVERIFY(machineBytes.startsWith(before.left(before.indexOf("\n    ]"))));
        }
        QVERIFY(QFile::exists(folders[0] + QStringLiteral("/pending-deliveries.json")));
        qputenv("SELVO_DESK_STATE_DIR", savedDesk);
    }

    // Another program holds the list's lock for 30 s (stopped, hung): the idle window's event loop never
    // stands more than 200 ms, as the lists' look is measured; an action meanwhile waits for the lock
    // with the hourglass, keeps the window turning, and records its doors once the lock is free.
    void AListHeldByAnotherProgramNeverStallsTheWindow()
    {
        QTemporaryDir state;
        PendingDesk desk(m_hosts, state.path());
        const QString list = ListFile(state.path());
        workflows::PendingDeliveryFile(list.toStdString(), desk.Installation()).Apply({{}, {}});
        auto holder = std::make_unique<LockHoldingProgram>(list + QStringLiteral(".lock"));
        QVERIFY(holder->Locked());
        // Meanwhile another program records a door: the window shows it without waiting for the lock.
        workflows::PendingDeliveryFile(list.toStdString() + ".other", desk.Installation())
            .Apply({{{{12, workflows::CardList::Spare, "REZ-02"}, 1, "Ulaz", DeliveryState::NoReply, 1}}, {}});
        QCOMPARE(::rename((list + QStringLiteral(".other")).toLocal8Bit().constData(), list.toLocal8Bit().constData()),
                 0);
        const QString otherPending = QString::fromUtf8("Na čekanju: REZ-02: Ulaz");
        {
            StallMeter meter;
            QElapsedTimer held;
            held.start();
            while (held.elapsed() < 30000) {
                QTest::qWait(100);
            }
            QVERIFY2(meter.Longest() <= 200,
                     qPrintable(QStringLiteral("the event loop stood for %1 ms").arg(meter.Longest())));
        }
        QCOMPARE(desk.Label()->PendingText(), otherPending);

        // The action: once its push has ended, its change waits for the lock, which is let go after a
        // second; the line's doors are not recorded until then.
        MessageBoxAnswerer shown;
        StallMeter meter;
        auto* bar = desk.Form().findChild<QProgressBar*>(QStringLiteral("PushProgress"));
        QVERIFY(bar != nullptr);
        bool pushed = false;
        bool hourglassWhileHeld = false;
        QString pendingWhileHeld = QStringLiteral("(not let go)");
        QTimer release;
        release.setSingleShot(true);
        connect(&release, &QTimer::timeout, this, [&] {
            hourglassWhileHeld = QGuiApplication::overrideCursor() != nullptr &&
                                 QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
            pendingWhileHeld = desk.Label()->PendingText();
            holder->End();
        });
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            pushed = pushed || bar->isVisible();
            if (pushed && bar->isHidden() && !release.isActive() && holder != nullptr) {
                watch.stop();
                release.start(1000);
            }
        });
        watch.start(20);
        desk.ReturnTheCard();
        QVERIFY(pushed);
        QVERIFY(!release.isActive());
        QCOMPARE(pendingWhileHeld, otherPending);
        QVERIFY(hourglassWhileHeld);
        QVERIFY2(meter.Longest() <= 200,
                 qPrintable(QStringLiteral("the event loop stood for %1 ms").arg(meter.Longest())));
        QCOMPARE(desk.Label()->text(), QString::fromUtf8("Uređaji (REZ-01): Ulaz: potvrđeno; Garaža: bez odgovora"));
        QCOMPARE(desk.Label()->PendingText(), otherPending + QString::fromUtf8("; REZ-01: Garaža"));
        QCOMPARE(StoredEntries(state.path()).size(), 2);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // A list the account may not read (it is not in the desk's group yet): nothing is moved aside, the
    // line names the file and the cause, and once the permissions are mended the list is read again
    // with every entry.
    void AListUnreadableThroughPermissionsIsNamedAndReadAgain()
    {
        QTemporaryDir state;
        const QString list = ListFile(state.path());
        QString notice;
        {
            PendingDesk desk(m_hosts, state.path());
            workflows::PendingDeliveryFile(list.toStdString(), desk.Installation()).Apply({{GarageEntry}, {}});
            QVERIFY(QFile::setPermissions(list, {}));
            const selvo::test::PermissionsHold hold;
            desk.Restart();
            notice = QString::fromUtf8("nije moguće pročitati ") + list +
                     QString::fromUtf8(": Permission denied; da li je nalog u grupi tavrin-selvo?");
            QCOMPARE(desk.Label()->text(), notice);
            QCOMPARE(desk.Label()->PendingText(), QString());
            QCOMPARE(QDir(state.path() + QStringLiteral("/tavrin-selvo")).entryList(QDir::Files),
                     (QStringList{QStringLiteral("pending-deliveries.json"),
                                  QStringLiteral("pending-deliveries.json.lock")}));
            QTest::qWait(3500);
            QCOMPARE(desk.Label()->text(), notice);

            QVERIFY(QFile::setPermissions(list,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup));
            QTRY_COMPARE_WITH_TIMEOUT(desk.Label()->PendingText(), GaragePending, 10000);
            QCOMPARE(desk.Label()->text(), QString());
            QVERIFY(desk.Resend()->isEnabled());
        }
    }

    // An entry of a state this version does not know (a newer version's, on the same desk during an
    // upgrade) is shown as "nepoznat zapis", and survives this version's change as it was.
    void AnEntryOfAnUnknownStateIsShownAndKept()
    {
        QTemporaryDir state;
        PendingDesk desk(m_hosts, state.path());
        const QString list = ListFile(state.path());
        workflows::PendingDeliveryFile(list.toStdString(), desk.Installation()).Apply({{GarageEntry}, {}});
        QByteArray bytes = FileBytes(list);
        bytes.replace("\"no-reply\"", "\"door-offline\"");
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const QByteArray unknown =
            bytes.mid(bytes.indexOf("        {"), bytes.indexOf("\n        }") + 10 - bytes.indexOf("        {"));

        const QString unknownPending = QString::fromUtf8("Na čekanju: nepoznat zapis");
        QTRY_COMPARE_WITH_TIMEOUT(desk.Label()->PendingText(), unknownPending, 10000);
        QVERIFY(!desk.Resend()->isEnabled());
        MessageBoxAnswerer shown;
        desk.ReturnTheCard();
        QCOMPARE(desk.Label()->PendingText(), GaragePending + QStringLiteral("; nepoznat zapis"));
        QVERIFY(FileBytes(list).contains(unknown));
        QCOMPARE(StoredEntries(state.path()).size(), 2);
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
