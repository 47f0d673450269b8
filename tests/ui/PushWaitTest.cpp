// The push's pauses and the reply box on the UI thread: input swallowed, and the door's box shown and
// answered once the push has closed the point's endpoint.
#include <atomic>
#include <chrono>
#include <functional>

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "NoWindowLeftOpen.h"
#include "DoorHosts.h"
#include "DeviceLink.h"
#include "ErrorReport.h"
#include "PushSleeper.h"
#include "WorkerReplyBox.h"

using namespace selvo::ui;
using namespace std::chrono_literals;

namespace {

QMessageBox* OpenReplyBox()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(WorkerReplyBox::BoxObjectName) && w->isVisible()) {
            return qobject_cast<QMessageBox*>(w);
        }
    }
    return nullptr;
}

// Answers every reply box that opens with Enter, as the operator would, and remembers what it showed.
// With `when`, a box is answered only once that is true (the test decides when the operator acts).
class ReplyBoxAnswerer final : public QObject
{
public:
    explicit ReplyBoxAnswerer(std::chrono::milliseconds delay = 50ms, std::function<bool()> when = {})
        : m_delay(delay), m_when(std::move(when))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
        m_poll.start(5);
    }

    std::atomic<int> Answered{0};
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    Qt::WindowModality Modality = Qt::NonModal;
    bool OwnerLess = false;
    std::function<void()> OnAnswer; // called just before the answer

private:
    void Poll()
    {
        QMessageBox* box = OpenReplyBox();
        if (box == nullptr || box == m_pending || (m_when && !m_when())) {
            return;
        }
        m_pending = box;
        QTimer::singleShot(m_delay, this, [this, box = QPointer<QMessageBox>(box)] {
            if (!box) {
                return;
            }
            Title = box->windowTitle();
            Text = box->text();
            Icon = box->icon();
            Modality = box->windowModality();
            OwnerLess = box->parentWidget() == nullptr;
            ++Answered; // before the key: the waiting thread may run on at once
            if (OnAnswer) {
                OnAnswer();
            }
            QTest::keyClick(box, Qt::Key_Return);
            m_pending = nullptr;
        });
    }

    std::chrono::milliseconds m_delay;
    std::function<bool()> m_when;
    QTimer m_poll;
    QMessageBox* m_pending = nullptr;
};

// One all-access point on loopback whose port is the endpoint's own, so the tool's frame comes back
// to the tool: an intact frame with status "00", an unclear reply.
class OnePoint final : public selvo::device::TimerAccessPointCursor
{
public:
    explicit OnePoint(int port) : m_port(port) {}
    void First() override { m_eof = false; }
    void Next() override { m_eof = true; }
    bool Eof() const override { return m_eof; }
    std::int64_t TimerAccessPointId() const override { return 1; }
    std::string LocalIp() const override { return "127.0.0.1"; }
    std::int64_t UdpPort() const override { return m_port; }
    bool AllAccess() const override { return true; }

private:
    int m_port;
    bool m_eof = true;
};

class OneTicket final : public selvo::device::TimerAccessTicketCursor
{
public:
    void First() override { m_eof = false; }
    void Next() override { m_eof = true; }
    bool Eof() const override { return m_eof; }
    std::int64_t TimerAccessTicketId() const override { return 7; }
    std::int64_t TimerAccessPointId() const override { return 1; }
    std::optional<double> EmployeeCardCode() const override { return 2000012.0; }

private:
    bool m_eof = true;
};

// The program's pauses, writing down the order of events: "pause" after each pause, "wait" as the wait
// for the receiving thread begins and "waited" as it ends.
class OrderedSleeper final : public selvo::device::Sleeper
{
public:
    void Sleep(std::chrono::milliseconds duration) override
    {
        m_sleeper.Sleep(duration);
        Events << "pause";
    }
    void WaitUntil(const std::function<bool()>& done) override
    {
        Events << "wait";
        m_sleeper.WaitUntil(done);
        Events << "waited";
    }
    QStringList Events;

private:
    PushSleeper m_sleeper;
};

class RecordedMessages final : public selvo::device::PlainMessage
{
public:
    void ShowMessage(const std::string& text) override { Texts.push_back(text); }
    std::vector<std::string> Texts;
};

} // namespace

class PushWaitTest final : public QObject
{
    Q_OBJECT

private slots:
    // During a pause the operator's clicks, keys, accelerators and close requests to the program's
    // windows are swallowed, not held back: nothing of it runs after the pause either (a close is
    // only remembered for the window's owner, below).
    void PauseSwallowsOperatorInputToTheWindows()
    {
        QWidget window;
        window.resize(200, 100);
        auto* button = new QPushButton("&Zatvori", &window);
        button->setGeometry(10, 10, 95, 48);
        QSignalSpy clicks(button, &QPushButton::clicked);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        button->setFocus();

        PushSleeper sleeper;
        bool timerRan = false;
        QTimer::singleShot(30, &window, [&] {
            timerRan = true;
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::keyClick(button, Qt::Key_Space);
            QTest::keyClick(&window, Qt::Key_Z, Qt::AltModifier);
            window.close();
        });
        // Long enough for an accelerator's delayed click to have come, had it been let through.
        sleeper.Sleep(300ms);
        QVERIFY(timerRan);
        QCOMPARE(clicks.count(), 0);
        QVERIFY(window.isVisible());

        QCoreApplication::processEvents();
        QCOMPARE(clicks.count(), 0);
        QTest::keyClick(&window, Qt::Key_Z, Qt::AltModifier);
        QTRY_COMPARE(clicks.count(), 1); // an accelerator clicks after the button's brief press
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks.count(), 2);
        window.close();
    }

    // The box shows the hourglass' opposite: while it is open the arrow is in force, afterwards the
    // action's hourglass again.
    void BoxGivesTheArrowBackToTheOperatorWhileOpen()
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        WorkerReplyBox replyBox;
        Qt::CursorShape whileOpen = Qt::BlankCursor;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (QMessageBox* box = OpenReplyBox()) {
                whileOpen = QGuiApplication::overrideCursor()->shape();
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        poll.start(10);
        replyBox.ShowError("Greska! Upis korisnika NEUSPESAN!", "Error");
        QCOMPARE(whileOpen, Qt::ArrowCursor);
        QVERIFY(QGuiApplication::overrideCursor() != nullptr);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QGuiApplication::restoreOverrideCursor();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // The whole chain in the program's arrangement: the reply arrives during the push's pause and the
    // push goes on; the close waits for the receiving thread alone, and the door's box comes once the
    // point's endpoint has closed: the error box the operator knows, answered with Enter.
    void TheDoorsBoxComesOnceThePushHasClosedItsEndpoint()
    {
        WorkerReplyBox replyBox;
        OrderedSleeper sleeper;
        RecordedMessages messages;
        selvo::device::DeviceLink link(messages, replyBox, sleeper);
        OnePoint point(selvo::device::test::FreeUdpPort());
        OneTicket ticket;

        bool closedWhileOpen = false;
        ReplyBoxAnswerer answerer;
        answerer.OnAnswer = [&] {
            sleeper.Events << "answered";
            closedWhileOpen = !link.IdUDPServer1().IsOpen();
        };
        QVERIFY(link.PushTickets(true, point, ticket));
        sleeper.Events << "push ended";

        QCOMPARE(answerer.Answered, 1);
        QCOMPARE(answerer.Text, QString("Odgovor iz uredjaja nejasan!"));
        QCOMPARE(answerer.Title, QString("Error"));
        QCOMPARE(answerer.Icon, QMessageBox::Critical);
        QCOMPARE(answerer.Modality, Qt::ApplicationModal);
        QVERIFY(answerer.OwnerLess);
        QCOMPARE(sleeper.Events, (QStringList{"pause", "pause", "wait", "waited", "answered", "push ended"}));
        QVERIFY(closedWhileOpen);
        QCOMPARE(link.ReplyState.load(), selvo::device::ReplyEvaluated);
        QVERIFY(messages.Texts.empty());
        QCOMPARE(OpenReplyBox(), nullptr);
    }

    // A close held back by a pause is remembered for its window, once however often it was asked,
    // for the window's owner to carry out; a close outside a pause goes ahead and is not remembered.
    void CloseHeldBackByAPauseIsRememberedOnceForItsWindow()
    {
        QWidget closed;
        QWidget other;
        for (QWidget* window : {&closed, &other}) {
            window->resize(200, 100);
            window->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&closed));
        PushSleeper sleeper;
        QTimer::singleShot(30, &closed, [&] {
            closed.close();
            closed.windowHandle()->close();
        });
        sleeper.Sleep(150ms);
        QVERIFY(closed.isVisible());
        QVERIFY(!sleeper.TakeCloseRequest(other));
        QVERIFY(sleeper.TakeCloseRequest(closed));
        QVERIFY(!sleeper.TakeCloseRequest(closed));

        QVERIFY(other.close());
        QVERIFY(!sleeper.TakeCloseRequest(other));
        closed.close();
    }

    void cleanup()
    {
        QCoreApplication::processEvents();
        selvo::ui::VerifyNoWindowLeftOpen();
    }
};

int main(int argc, char** argv)
{
    SelvoApplication app(argc, argv);
    PushWaitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PushWaitTest.moc"
