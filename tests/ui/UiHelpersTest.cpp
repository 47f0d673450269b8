#include <QListWidget>
#include <QMessageBox>
#include <QPointingDevice>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "NoWindowLeftOpen.h"
#include "ApplicationEvents.h"
#include "DeliveryLabel.h"
#include "ErrorReport.h"
#include "Pixels.h"

using namespace selvo::ui;

namespace {

// Whether some pixel is reddish: a red letter's edges blended into the background are still red
// rather than grey.
bool HasRedTint(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() - pixel.green() > 40 && pixel.red() - pixel.blue() > 40) {
                return true;
            }
        }
    }
    return false;
}

// Presses OK on the message box that is about to open, and remembers what it showed.
struct BoxAnswer
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool plainButton = false;
    bool seen = false;
};

void AnswerNextBox(BoxAnswer& answer)
{
    QTimer::singleShot(0, [&answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            AnswerNextBox(answer); // not open yet
            return;
        }
        answer.seen = true;
        answer.title = box->windowTitle();
        answer.text = box->text();
        answer.icon = box->icon();
        answer.buttons = static_cast<int>(box->buttons().size());
        answer.plainButton = box->button(QMessageBox::Ok) != nullptr && box->button(QMessageBox::Ok)->icon().isNull();
        QTest::keyClick(box, Qt::Key_Escape);
    });
}

class Thrower final : public QObject
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            throw std::runtime_error("SQL Error: Table 'vardeno.employeecard' doesn't exist");
        }
        return QObject::event(e);
    }
};

} // namespace

class UiHelpersTest final : public QObject
{
    Q_OBJECT

private slots:
    void ErrorReportTextAddsAFullStopOnlyAfterALaterCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Can not connect to SQL server"
                                << "Can not connect to SQL server.";
        QTest::newRow("full stop") << "Range check error."
                                   << "Range check error.";
        QTest::newRow("exclamation") << "Greska!"
                                     << "Greska!";
        QTest::newRow("letter after quotes") << "Field 'ename' not found"
                                             << "Field 'ename' not found.";
        QTest::newRow("closing quote") << "Invalid data type for 'InstallLocation'"
                                       << "Invalid data type for 'InstallLocation'";
        QTest::newRow("closing bracket") << "Access denied (using password: YES)"
                                         << "Access denied (using password: YES)";
        QTest::newRow("digit") << "error 2003"
                               << "error 2003.";
        QTest::newRow("blank") << "text "
                               << "text ";
        QTest::newRow("empty") << ""
                               << "";
    }
    void ErrorReportTextAddsAFullStopOnlyAfterALaterCharacter()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(ErrorReportText(text.toStdString())), shown);
    }

    void ErrorReportTextTreatsHighBytesAsLetters() { QCOMPARE(ErrorReportText("ure\xF0"), std::string("ure\xF0.")); }

    void ApplicationTitleStopsAtTheFirstDotAndLowersTheRest_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("two dots") << "DESKTOOL.V2.EXE"
                                  << "Desktool";
        QTest::newRow("plain") << "Selvo"
                               << "Selvo";
        QTest::newRow("lower first") << "selvo.exe"
                                     << "selvo";
        QTest::newRow("mixed") << "TavrinSelvo"
                               << "Tavrinselvo";
        QTest::newRow("leading dot") << ".hidden"
                                     << "";
    }
    void ApplicationTitleStopsAtTheFirstDotAndLowersTheRest()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(file), title);
    }

    // The wheel walks a list one row a notch, whatever the notch's size, and stops at the ends.
    void WheelBecomesOneArrowKeyForTheFocusedControl()
    {
        ApplicationEvents hook;
        hook.Install();
        QListWidget list;
        list.addItems({"a", "b", "c"});
        list.setCurrentRow(0);
        list.show();
        list.activateWindow();
        list.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&list));

        auto turn = [&list](QPoint delta) {
            QPointF at(5, 5);
            QWheelEvent wheel(at, list.mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(list.viewport(), &wheel);
        };
        turn(QPoint(0, -120)); // towards the operator
        QCOMPARE(list.currentRow(), 1);
        turn(QPoint(0, -480)); // a fast turn is still one row
        QCOMPARE(list.currentRow(), 2);
        turn(QPoint(0, -120)); // at the last row nothing happens
        QCOMPARE(list.currentRow(), 2);
        QCOMPARE(list.count(), 3);
        turn(QPoint(0, 120));
        QCOMPARE(list.currentRow(), 1);
        turn(QPoint(0, 0)); // no rotation reads as Down
        QCOMPARE(list.currentRow(), 2);
        turn(QPoint(120, 0)); // a sideways tilt is left alone
        QCOMPARE(list.currentRow(), 2);
    }

    // A failure escaping an event handler reaches the general error report and the loop goes on.
    void EscapedFailureIsReportedWithTitleIconAndFullStop()
    {
        Thrower thrower;
        BoxAnswer answer;
        AnswerNextBox(answer);
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QTRY_VERIFY_WITH_TIMEOUT(answer.seen, 5000);
        QCOMPARE(answer.title, QApplication::applicationName());
        QCOMPARE(answer.icon, QMessageBox::Critical);
        QCOMPARE(answer.text, QString("SQL Error: Table 'vardeno.employeecard' doesn't exist."));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void PlainMessageHasNoIconAndOneButton()
    {
        BoxAnswer answer;
        AnswerNextBox(answer);
        ShowPlainMessage("Kartica je uspe\x9Ana dodata!");
        QVERIFY(answer.seen);
        QCOMPARE(answer.icon, QMessageBox::NoIcon);
        QCOMPARE(answer.buttons, 1);
        QVERIFY(answer.plainButton);
        QCOMPARE(answer.text, QString::fromUtf8("Kartica je uspešna dodata!"));
        QCOMPARE(answer.title, QApplication::applicationName());
    }

    // A touchpad's scroll gesture is framed by events that turn nothing; they move no row, while the
    // gesture's turns and a wheel's own event with a rotation of 0 each move one row.
    void OnlyWheelTurnsMoveTheRow_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<bool>("fromTouchpad");
        QTest::addColumn<int>("rowAfter"); // from row 1 of 0..2
        QTest::newRow("gesture begins") << int(Qt::ScrollBegin) << QPoint(0, 0) << true << 1;
        QTest::newRow("gesture ends") << int(Qt::ScrollEnd) << QPoint(0, 0) << true << 1;
        QTest::newRow("momentum without a turn") << int(Qt::ScrollMomentum) << QPoint(0, 0) << true << 1;
        QTest::newRow("begin from the core pointer") << int(Qt::ScrollBegin) << QPoint(0, 0) << false << 1;
        QTest::newRow("touchpad without a phase or a turn") << int(Qt::NoScrollPhase) << QPoint(0, 0) << true << 1;
        QTest::newRow("gesture turns up") << int(Qt::ScrollUpdate) << QPoint(0, 15) << true << 0;
        QTest::newRow("gesture turns down") << int(Qt::ScrollUpdate) << QPoint(0, -15) << true << 2;
        QTest::newRow("wheel without rotation") << int(Qt::NoScrollPhase) << QPoint(0, 0) << false << 2;
        QTest::newRow("wheel notch up") << int(Qt::NoScrollPhase) << QPoint(0, 120) << false << 0;
    }
    void OnlyWheelTurnsMoveTheRow()
    {
        QFETCH(int, phase);
        QFETCH(QPoint, delta);
        QFETCH(bool, fromTouchpad);
        QFETCH(int, rowAfter);
        ApplicationEvents hook;
        hook.Install();
        QListWidget list;
        list.addItems({"a", "b", "c"});
        list.setCurrentRow(1);
        list.show();
        list.activateWindow();
        list.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&list));

        const QPointingDevice touchpad(QStringLiteral("touchpad"), 7, QInputDevice::DeviceType::TouchPad,
                                       QPointingDevice::PointerType::Finger, QInputDevice::Capability::Scroll, 2, 0);
        const QPointF at(5, 5);
        QWheelEvent wheel(at, list.mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                          Qt::ScrollPhase(phase), false, Qt::MouseEventNotSynthesized,
                          fromTouchpad ? &touchpad : QPointingDevice::primaryPointingDevice());
        QApplication::sendEvent(list.viewport(), &wheel);
        QCOMPARE(list.currentRow(), rowAfter);
        QCOMPARE(list.count(), 3);
    }

    // The line drawn entry by entry: each entry in its own colour, cut at the label's end with "…" in
    // the colour of the entry it cuts off, the whole text in the tooltip.
    void DeliveryLineEntriesKeepTheirColoursWhenCut_data()
    {
        QTest::addColumn<int>("room");      // pixels the label has beyond the entries before the red one
        QTest::addColumn<bool>("cut");      // the line is too long for the label
        QTest::addColumn<bool>("redEntry"); // some of the red entry's own letters are drawn

        QTest::newRow("fits") << 1000 << false << true;
        QTest::newRow("cut inside the red entry") << 60 << true << true;
        // Only the "…" stands for the red entry, and it is red.
        QTest::newRow("red entry cut off") << 0 << true << false;
    }
    void DeliveryLineEntriesKeepTheirColoursWhenCut()
    {
        QFETCH(int, room);
        QFETCH(bool, cut);
        QFETCH(bool, redEntry);

        const QColor red(255, 64, 64);
        const QColor black(Qt::black);
        const QString head = QString::fromUtf8("Uređaji: Ulaz: potvrđeno; Garaža: šalje se; ");
        const QString tail = QStringLiteral("Ulaz u upravnu zgradu, stepenište B, treći sprat: bez odgovora");
        const QList<DeliveryLabel::Entry> entries = {
            {QString::fromUtf8("Uređaji: "), black}, {QString::fromUtf8("Ulaz: potvrđeno"), black},
            {QStringLiteral("; "), black},           {QString::fromUtf8("Garaža: šalje se"), black},
            {QStringLiteral("; "), black},           {tail, red}};
        QWidget panel;
        DeliveryLabel line(&panel);
        const QFontMetrics metrics = line.fontMetrics();
        line.setGeometry(0, 0, metrics.horizontalAdvance(head) + metrics.horizontalAdvance(QChar(0x2026)) + room, 24);
        line.ShowEntries(entries);

        QCOMPARE(line.Entries(), entries);
        QCOMPARE(line.text(), head + tail);
        QCOMPARE(line.toolTip(), head + tail);
        const QString shownText = line.ShownText();
        QCOMPARE(shownText.endsWith(QChar(0x2026)), cut);
        QCOMPARE(shownText.size() > head.size() + 1, redEntry);
        const QImage drawn = line.grab().toImage();
        QVERIFY(HasPixel(drawn, black));
        // The "…" alone is too thin for a pixel of the pure colour: its dots are told by their tint.
        const int ellipsisAt = cut ? metrics.horizontalAdvance(shownText.chopped(1)) : drawn.width();
        QCOMPARE(HasRedTint(drawn.copy(ellipsisAt, 0, drawn.width() - ellipsisAt, drawn.height())), cut);
        QCOMPARE(HasRedTint(drawn.copy(0, 0, ellipsisAt - 1, drawn.height())), redEntry);
    }

    void cleanup() { selvo::ui::VerifyNoWindowLeftOpen(); }
};

int main(int argc, char** argv)
{
    SelvoApplication app(argc, argv);
    UiHelpersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "UiHelpersTest.moc"
