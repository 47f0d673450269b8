// The roster button of the main window: where it sits, the print preview it opens by click and by
// Alt+L, the file it saves, and a failed reading that goes to the general error report instead.
#include <sys/stat.h>

#include <QFileInfo>
#include <QMessageBox>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "DialogTestSupport.h"
#include "ErrorReport.h"
#include "FolderFiles.h"
#include "NoWindowLeftOpen.h"
#include "PdfText.h"
#include "WindowDesk.h"

namespace selvo::ui::test {

namespace {

void LoadSite(selvo::test::TestDatabase& db)
{
    db.Exec("INSERT INTO employee (employeeid, lastname, firstname, active) VALUES (1, 'Ilic', 'Jelena', 'Y');"
            "INSERT INTO employeecard (employeecardid, employeeid, cardcode, name, active, comment) VALUES "
            "(11, 1, 2000011, 'REZ-01', 'Y', 'REZERVNA'), (21, NULL, 3000021, 'G-01', 'Y', 'GOST');"
            "INSERT INTO timerguest (firstname, lastname, startdatetime, employeecardid) VALUES "
            "('Ana', 'Markovic', '2026-12-10 08:00:00', 21)");
}

// What the preview showed when it was closed.
struct SeenPreview
{
    bool Seen = false;
    int Pages = 0;
    QPageLayout Layout;
};

// Waits for the roster's preview to be the active modal window, records it and closes it with Esc.
class PreviewCloser final : public QObject
{
public:
    PreviewCloser()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (preview == nullptr || !preview->isVisible() || Preview.Seen) {
                return;
            }
            Preview.Seen = true;
            Preview.Pages = preview->findChild<QPrintPreviewWidget*>()->pageCount();
            Preview.Layout = preview->printer()->pageLayout();
            QTest::keyClick(preview, Qt::Key_Escape);
        });
        m_poll.start(5);
    }

    SeenPreview Preview;

private:
    QTimer m_poll;
};

} // namespace

class RosterWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Left of the delivery line in the bottom panel; it takes no focus, so Tab, Enter, Esc and the wheel
    // work as they did.
    void ButtonSitsLeftInTheBottomPanelAndTakesNoFocus()
    {
        WindowDesk desk(LoadSite);
        auto* roster = desk.Child<QPushButton>("RosterButton");
        QCOMPARE(roster->parentWidget()->objectName(), QStringLiteral("BottomPanel"));
        QCOMPARE(roster->text(), QStringLiteral("Spisak &lica"));
        QVERIFY(roster->geometry().right() < desk.Child("DeliveryLabel")->geometry().left());
        QCOMPARE(roster->focusPolicy(), Qt::NoFocus);
        QVERIFY(!roster->autoDefault());
    }

    void PreviewOpensByTheButtonAndByAltL_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("click") << false;
        QTest::newRow("Alt+L") << true;
    }

    void PreviewOpensByTheButtonAndByAltL()
    {
        QFETCH(bool, byKey);
        WindowDesk desk(LoadSite);
        QWidget* focusBefore = QApplication::focusWidget();
        PreviewCloser closer;
        if (byKey) {
            QTest::keyClick(desk.Form.get(), Qt::Key_L, Qt::AltModifier);
        } else {
            QTest::mouseClick(desk.Child<QPushButton>("RosterButton"), Qt::LeftButton);
        }
        QVERIFY(QTest::qWaitFor([&closer] { return closer.Preview.Seen; }, 20000));
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000));

        QCOMPARE(closer.Preview.Pages, 1);
        QCOMPARE(closer.Preview.Layout.pageSize().id(), QPageSize::A4);
        QCOMPARE(closer.Preview.Layout.orientation(), QPageLayout::Portrait);
        // The focus comes back where it was, not to the roster button (the platform may need the window
        // activated again after a modal dialog).
        desk.Form->activateWindow();
        QVERIFY(QTest::qWaitFor([focusBefore] { return QApplication::focusWidget() == focusBefore; }, 2000));
        // Reading the roster wrote nothing.
        QCOMPARE(desk.Value("SELECT COUNT(*) FROM timerguest WHERE enddatetime IS NULL"), std::string("1"));
        QCOMPARE(desk.Value("SELECT employeeid FROM employeecard WHERE employeecardid = 11"), std::string("1"));
    }

    // "Print to File" in the print dialog: the roster holds names and identity numbers, so its file is the
    // owner's alone under the usual umask 022, as the command line's; a file already there is replaced.
    void PrintToFileSavesTheRosterReadableByItsOwnerOnly()
    {
        WindowDesk desk(LoadSite);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("spisak.pdf"));
        QFile earlier(file);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.close();
        QVERIFY(QFile::setPermissions(file, QFileInfo(file).permissions() | QFileDevice::ReadOther));
        const mode_t umaskBefore = ::umask(022);
        bool printed = false;
        QTimer printer;
        connect(&printer, &QTimer::timeout, [&] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (preview == nullptr || !preview->isVisible() || printed) {
                return;
            }
            printed = true;
            // As the print dialog leaves the printer when the porter picks "Print to File (PDF)".
            preview->printer()->setOutputFileName(file);
            preview->findChild<QPrintPreviewWidget*>()->print();
            preview->accept();
        });
        printer.start(5);
        MessageBoxAnswerer boxes;
        QTest::mouseClick(desk.Child<QPushButton>("RosterButton"), Qt::LeftButton);
        ::umask(umaskBefore);
        QVERIFY(printed);
        QCOMPARE(boxes.Texts, QStringList());
        QCOMPARE(QFileInfo(file).permissions(), selvo::test::OwnerOnly());
        const QList<QStringList> pages = selvo::test::PdfPages(file);
        QCOMPARE(pages.size(), 1);
        QVERIFY2(pages.front().join(QLatin1Char(' ')).contains(QStringLiteral("Markovic")),
                 qPrintable(pages.front().join(QLatin1Char('|'))));
    }

    void ReadingFailureGoesToTheErrorReportAndNoPreviewOpens()
    {
        WindowDesk desk(LoadSite);
        // A port that cannot be used: the reading's connection fails before the server is asked.
        desk.Dm->ZConnection.Disconnect();
        desk.Dm->ZConnection.Port = -1;
        MessageBoxAnswerer boxes;
        PreviewCloser closer;
        QTest::mouseClick(desk.Child<QPushButton>("RosterButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&boxes] { return !boxes.Texts.isEmpty(); }, 5000));
        QCOMPARE(boxes.Texts, QStringList({QStringLiteral("Range check error.")}));
        QCOMPARE(boxes.Icons.front(), QMessageBox::Critical);
        QTest::qWait(200);
        QVERIFY(!closer.Preview.Seen);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void cleanup()
    {
        QCoreApplication::processEvents();
        VerifyNoWindowLeftOpen();
    }
};

} // namespace selvo::ui::test

int main(int argc, char** argv)
{
    selvo::ui::SelvoApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    selvo::ui::test::RosterWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "RosterWindowTest.moc"
