// The push as the porter follows it in the main window: the progress bar beside the delivery line and
// each door's answer as soon as that door is done, sampled at the end of every pause of a return to
// simulated doors; the actions that never push never show the bar; and a push with the display sends the
// same frames, as far apart, and the same statements as one without it.
#include <memory>
#include <string>
#include <vector>

#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "AnsiText.h"
#include "CardGrid.h"
#include "DeliveryLabel.h"
#include "DeviceLink.h"
#include "DialogTestSupport.h"
#include "DoorHosts.h"
#include "ErrorReport.h"
#include "MainForm.h"
#include "NoWindowLeftOpen.h"
#include "Pixels.h"
#include "WindowDesk.h"

using namespace selvo;
using namespace selvo::ui;
using namespace selvo::ui::test;
using selvo::device::test::DoorHost;
using selvo::device::test::SimFrame;
using selvo::device::test::SimulatedAccessPoint;

namespace {

const QColor Attention(255, 64, 64);
const QString Removed = QString::fromUtf8("Kartica je uspešno izbrisana!");

// An all-access door of the test installation: its name, how its simulated access point answers and
// how many tickets REZ-01 holds for it.
struct ProgressDoor
{
    const char* Name;
    const char* Mode;
    int Tickets;
};

// Three all-access doors behind simulated access points: Ulaz answers and holds two tickets of REZ-01,
// Garaža is silent, Kapija answers. REZ-01 is lent with its tickets, REZ-02 is free, REZ-03 is lent and
// has never had a ticket.
const std::vector<ProgressDoor> ThreeDoors = {{"Ulaz", "ok", 2},
                                              {"Gara\x9E"
                                               "a",
                                               "silent", 1},
                                              {"Kapija", "ok", 1}};

class ProgressDesk final
{
public:
    explicit ProgressDesk(const std::vector<DoorHost>& hosts)
        : m_window([&](selvo::test::TestDatabase& db) { Load(db, hosts); })
    {
    }

    template <typename T = QWidget> T* Child(const char* name) const { return m_window.Child<T>(name); }
    TMainForm& Form() const { return *m_window.Form; }
    DeliveryLabel& Line() const { return *Child<DeliveryLabel>("DeliveryLabel"); }
    QProgressBar& Bar() const { return *Child<QProgressBar>("PushProgress"); }

    void Press(const char* button, int spareRow)
    {
        auto* grid = Child<CardGrid>("SpareCardDBG");
        grid->setCurrentIndex(grid->model()->index(spareRow, 0));
        Child<QPushButton>(button)->click();
    }

    // The window's statements, the test database's own name read as "<db>".
    std::vector<std::string> Statements()
    {
        std::vector<std::string> statements =
            m_window.Db().StatementsOf(m_window.Dm->ZConnection.ThreadId(), selvo::test::LineEnds::Drop);
        const std::string name = m_window.Db().Name();
        for (std::string& statement : statements) {
            for (auto at = statement.find(name); at != std::string::npos; at = statement.find(name, at)) {
                statement.replace(at, name.size(), "<db>");
            }
        }
        return statements;
    }
    std::string Value(const std::string& sql) { return m_window.Value(sql); }

    std::vector<std::unique_ptr<SimulatedAccessPoint>> Doors;

private:
    void Load(selvo::test::TestDatabase& db, const std::vector<DoorHost>& hosts)
    {
        db.Exec("INSERT INTO employee (employeeid, lastname, firstname, active) VALUES (1, 'Ilic', 'Jelena', 'Y'), "
                "(2, 'Petrovic', 'Marko', 'Y'), (3, 'Jovanovic', 'Ana', 'Y')");
        db.Exec("INSERT INTO employeecard (employeecardid, employeeid, cardcode, name, active, comment) VALUES "
                "(11, 1, 2000011, 'REZ-01', 'Y', 'REZERVNA'), (12, NULL, 2000012, 'REZ-02', 'Y', 'REZERVNA'), "
                "(13, 2, 2000013, 'REZ-03', 'Y', 'REZERVNA')");
        const auto ports = device::test::FreeUdpPorts(ThreeDoors.size());
        int ticket = 100;
        for (std::size_t i = 0; i < ThreeDoors.size(); ++i) {
            const DoorHost& host = hosts[i];
            const std::string id = std::to_string(i + 1);
            Doors.push_back(std::make_unique<SimulatedAccessPoint>(host, ports[i], ThreeDoors[i].Mode));
            db.Exec("INSERT INTO timeraccesspoint (timeraccesspointid, name, macaddress, localip, publicip, udpport, "
                    "tcpport, currentdeviceindex, active, allaccess, readaccess, outdoor) VALUES (" +
                    id + ", '" + ThreeDoors[i].Name + "', '00:00:00:00:00:0" + id + "', '" + host.DoorAddress +
                    "', '0.0.0.0', " + std::to_string(ports[i]) + ", 4370, 0, 'Y', 'Y', 'Y', 'N')");
            for (int t = 0; t < ThreeDoors[i].Tickets; ++t) {
                db.Exec("INSERT INTO timeraccessticket (timeraccessticketid, timeraccesspointid, employeecardid, "
                        "employeeid, active) VALUES (" +
                        std::to_string(ticket++) + ", " + id + ", 11, 1, 'Y')");
            }
        }
    }

    WindowDesk m_window; // last: the doors stand before the window opens
};

// What the porter sees at one moment: the bar and the line, entry by entry.
struct Sample
{
    bool Visible = false;
    int Minimum = 0;
    int Maximum = 0;
    int Value = 0;
    QString Text;
    QList<DeliveryLabel::Entry> Entries;
    bool RedDrawn = false;
};

// Counts how often a widget is shown.
class ShowCounter final : public QObject
{
public:
    explicit ShowCounter(QWidget& watched) { watched.installEventFilter(this); }
    int Shown = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            ++Shown;
        }
        return false;
    }
};

// The line's entries while every door is named with the word given (in the window text colour unless
// red): "Uređaji (REZ-01): ", then "<door>: <word>" joined by "; ".
QList<DeliveryLabel::Entry> Line(const QColor& text, const std::vector<std::pair<QString, bool>>& words)
{
    const QStringList names = {QStringLiteral("Ulaz"), QString::fromUtf8("Garaža"), QStringLiteral("Kapija")};
    QList<DeliveryLabel::Entry> entries = {{QString::fromUtf8("Uređaji (REZ-01): "), text}};
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            entries.push_back({QStringLiteral("; "), text});
        }
        entries.push_back(
            {names[static_cast<int>(i)] + QStringLiteral(": ") + words[i].first, words[i].second ? Attention : text});
    }
    return entries;
}

// One frame as a door logged it, without its time and source port (which differ from run to run).
QString FrameText(const SimFrame& frame)
{
    return QStringLiteral("%1 %2 %3 crc=%4 ticket=%5 card=%6 enable=%7")
        .arg(frame.Bytes)
        .arg(QString::fromStdString(frame.Command), QString::fromStdString(frame.Status))
        .arg(frame.CrcOk)
        .arg(frame.Ticket)
        .arg(frame.Card)
        .arg(frame.Enable);
}

// What a return of REZ-01 did: the frames at each door, the gaps between consecutive frames (in the
// push's order), the action's statements, the boxes and the final line.
struct ReturnRun
{
    QStringList Frames;
    std::vector<double> Gaps;
    std::vector<std::string> Statements;
    QStringList Boxes;
    QString Line;
    QColor LineColour;
};

} // namespace

class PushProgressWindowTest final : public QObject
{
    Q_OBJECT

private:
    std::vector<DoorHost> m_hosts;

    ReturnRun ReturnRez01(bool withProgress)
    {
        ProgressDesk desk(m_hosts);
        if (!withProgress) {
            desk.Form().Device().SetProgressWatcher(nullptr);
        }
        MessageBoxAnswerer shown;
        const std::size_t before = desk.Statements().size();
        desk.Press("RemoveButton", 0);

        ReturnRun run;
        std::vector<double> times;
        for (std::size_t i = 0; i < desk.Doors.size(); ++i) {
            const auto count = static_cast<std::size_t>(ThreeDoors[i].Tickets);
            for (const SimFrame& frame : desk.Doors[i]->Frames(count)) {
                run.Frames.push_back(QString::number(i) + QStringLiteral(": ") + FrameText(frame));
                times.push_back(frame.Time);
            }
        }
        for (std::size_t i = 1; i < times.size(); ++i) {
            run.Gaps.push_back(times[i] - times[i - 1]);
        }
        const std::vector<std::string> statements = desk.Statements();
        run.Statements.assign(statements.begin() + static_cast<std::ptrdiff_t>(before), statements.end());
        run.Boxes = shown.Texts;
        run.Line = desk.Line().text();
        run.LineColour = desk.Line().palette().color(QPalette::WindowText);
        return run;
    }

private slots:
    void init()
    {
        const auto hosts = device::test::ReadDoorHosts();
        if (!hosts.Unavailable.empty() || hosts.Hosts.size() < ThreeDoors.size()) {
            const QString why = hosts.Unavailable.empty() ? QStringLiteral("fewer than three door hosts")
                                                          : QString::fromStdString(hosts.Unavailable);
            if (device::test::InCi()) {
                qFatal("door hosts unavailable in CI: %s", qPrintable(why));
            }
            QSKIP(qPrintable(QStringLiteral("door hosts unavailable: ") + why));
        }
        m_hosts = hosts.Hosts;
    }

    void cleanup()
    {
        QCoreApplication::processEvents();
        VerifyEveryDialogScriptRan();
        selvo::ui::VerifyNoWindowLeftOpen();
    }

    // A return to three doors, one silent: the bar and the line sampled as each pause ends. The bar
    // counts the seven pauses (four frames, three doors); a door reads "šalje se" until its endpoint has
    // closed, then its answer; the doors still to come read "čeka". Afterwards the bar is gone and the
    // line is the finished report.
    void BarAndLineFollowEveryPauseAndEveryDoor()
    {
        ProgressDesk desk(m_hosts);
        MessageBoxAnswerer shown;
        QProgressBar& bar = desk.Bar();
        DeliveryLabel& line = desk.Line();
        const QRect lineGeometry = line.geometry();
        QCOMPARE(bar.parentWidget()->objectName(), QStringLiteral("BottomPanel"));
        QCOMPARE(bar.focusPolicy(), Qt::NoFocus);
        QVERIFY(bar.isHidden());
        ShowCounter shows(bar);

        std::vector<Sample> samples;
        QRect barDuring;
        QRect lineDuring;
        connect(&bar, &QProgressBar::valueChanged, this, [&] {
            samples.push_back({bar.isVisible(), bar.minimum(), bar.maximum(), bar.value(), bar.text(), line.Entries(),
                               HasPixel(line.grab().toImage(), Attention)});
            barDuring = bar.geometry();
            lineDuring = line.geometry();
        });
        desk.Press("RemoveButton", 0);

        const QColor text = desk.Form().palette().color(QPalette::WindowText);
        const QString waiting = QString::fromUtf8("čeka");
        const QString serving = QString::fromUtf8("šalje se");
        const QString confirmed = QString::fromUtf8("potvrđeno");
        const QString noReply = QStringLiteral("bez odgovora");
        const auto firstDoor = Line(text, {{serving, false}, {waiting, false}, {waiting, false}});
        const auto secondDoor = Line(text, {{confirmed, false}, {serving, false}, {waiting, false}});
        const auto thirdDoor = Line(text, {{confirmed, false}, {noReply, true}, {serving, false}});
        const std::vector<std::pair<QString, QList<DeliveryLabel::Entry>>> expected = {
            {QString::fromUtf8("0 / 7 (još oko 14 s)"),
             Line(text, {{waiting, false}, {waiting, false}, {waiting, false}})},
            {QString::fromUtf8("1 / 7 (još oko 12 s)"), firstDoor},
            {QString::fromUtf8("2 / 7 (još oko 10 s)"), firstDoor},
            {QString::fromUtf8("3 / 7 (još oko 8 s)"), firstDoor},
            {QString::fromUtf8("4 / 7 (još oko 6 s)"), secondDoor},
            {QString::fromUtf8("5 / 7 (još oko 4 s)"), secondDoor},
            {QString::fromUtf8("6 / 7 (još oko 2 s)"), thirdDoor},
            {QString::fromUtf8("7 / 7 (još oko 0 s)"), thirdDoor},
        };
        QCOMPARE(samples.size(), expected.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const Sample& sample = samples[i];
            const QByteArray where = "sample " + QByteArray::number(static_cast<int>(i));
            QVERIFY2(sample.Visible, where);
            QCOMPARE(sample.Minimum, 0);
            QCOMPARE(sample.Maximum, 7);
            QCOMPARE(sample.Value, static_cast<int>(i));
            QCOMPARE(sample.Text, expected[i].first);
            QCOMPARE(sample.Entries, expected[i].second);
            // Red is drawn exactly while a door that did not confirm is on the line.
            QCOMPARE(sample.RedDrawn, i >= 6);
        }
        // The bar stands beside the line, between it and the close button.
        QVERIFY(lineDuring.right() < barDuring.left());
        QVERIFY(barDuring.right() < desk.Child("CloseButton")->geometry().left());
        QVERIFY(lineGeometry.contains(barDuring));

        // Afterwards: no bar, and the line is the finished report, in its place and its colours, with the
        // silent door owing the card on the second line.
        QVERIFY(bar.isHidden());
        QCOMPARE(shows.Shown, 1);
        QCOMPARE(line.geometry(), lineGeometry);
        const QString report =
            QString::fromUtf8("Uređaji (REZ-01): Ulaz: potvrđeno; Garaža: bez odgovora; Kapija: potvrđeno");
        QCOMPARE(line.text(), report);
        QCOMPARE(line.ShownText(), report);
        QCOMPARE(line.Entries(),
                 Line(text, {{confirmed, false}, {noReply, true}, {QString::fromUtf8("potvrđeno"), false}}));
        QCOMPARE(line.PendingText(), QString::fromUtf8("Na čekanju: REZ-01: Garaža"));
        QCOMPARE(line.toolTip(), report + QLatin1Char('\n') + line.PendingText());
        QCOMPARE(shown.Texts, QStringList{Removed});
        QCOMPARE(desk.Value("SELECT COALESCE(employeeid, 0) FROM employeecard WHERE employeecardid = 11"),
                 std::string("0"));
    }

    // A lending whose dialog is closed, and a return of a card that has no ticket, end before any push:
    // the bar never shows and the line keeps what it had.
    void ActionsWithoutAPushNeverShowTheBar()
    {
        ProgressDesk desk(m_hosts);
        MessageBoxAnswerer shown;
        ShowCounter shows(desk.Bar());

        QTimer::singleShot(0, this, [] {
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() != nullptr, 5000);
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
        });
        desk.Press("ConnectButton", 1);
        desk.Press("RemoveButton", 2);

        QCOMPARE(shown.Texts, QStringList{Removed});
        QCOMPARE(desk.Value("SELECT COALESCE(employeeid, 0) FROM employeecard WHERE employeecardid = 13"),
                 std::string("0"));
        QCOMPARE(shows.Shown, 0);
        QVERIFY(desk.Bar().isHidden());
        QCOMPARE(desk.Line().text(), QString());
        for (const auto& door : desk.Doors) {
            QVERIFY(door->Frames(0, std::chrono::milliseconds(300)).empty());
        }
    }

    // The same return with and without the progress display: the same frames in the same order, each
    // at least its pauses after the one before, the same statements, boxes and final line.
    void TheDisplayChangesNoFramePauseOrStatement()
    {
        const ReturnRun without = ReturnRez01(false);
        const ReturnRun with = ReturnRez01(true);

        QCOMPARE(with.Frames.size(), 4);
        QCOMPARE(with.Frames, without.Frames);
        QCOMPARE(with.Statements, without.Statements);
        QCOMPARE(with.Boxes, without.Boxes);
        QCOMPARE(with.Line, without.Line);
        QCOMPARE(with.LineColour, without.LineColour);
        // Ulaz's second frame comes one pause after its first; each next door's first frame two pauses
        // (the frame's and the closing one) after the last frame before it.
        // A door logs a frame when it has read it, which may be a little later for one frame than for the
        // next: the bounds allow for 50 ms of that.
        const std::vector<double> least = {1.95, 3.95, 3.95};
        QCOMPARE(with.Gaps.size(), least.size());
        QCOMPARE(without.Gaps.size(), least.size());
        for (std::size_t i = 0; i < least.size(); ++i) {
            qInfo("gap %zu: %.3f s with the display, %.3f s without", i, with.Gaps[i], without.Gaps[i]);
            QVERIFY(with.Gaps[i] >= least[i]);
            QVERIFY(without.Gaps[i] >= least[i]);
        }
    }
};

int main(int argc, char** argv)
{
    SelvoApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    PushProgressWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PushProgressWindowTest.moc"
