// The visit log from the main window: its button, the dialog it opens by click and by Alt+O, a search by
// Enter, Esc closing it, the file saved from it with the bar meanwhile; and nothing left open.
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "DialogTestSupport.h"
#include "ErrorReport.h"
#include "NoWindowLeftOpen.h"
#include "PdfText.h"
#include "TavrinReserveGuestDM.h"
#include "TestServer.h"
#include "VisitLogDialog.h"
#include "WindowDesk.h"
#include "XlsxText.h"

namespace selvo::ui::test {

using selvo::test::PdfPages;
using selvo::test::XlsxLines;

namespace {

// Three visits today (one still on site), one a week ago. Windows-1250: S caron, c acute.
void LoadVisits(selvo::test::TestDatabase& db)
{
    // Each of these rows is a separate visit. The one tied to card 21 has no end time, so it is
    // still on site. The last one falls a week back and appears only once From is moved back seven
    // days. The first last name is split into two literals because a hex escape swallows every hex
    // digit after it, and "a" is one.
    db.Exec("INSERT INTO employeecard (employeecardid, cardcode, name, active, comment) VALUES "
            "(21, 3000021, 'G-01', 'Y', 'GOST');"
            "INSERT INTO timerguest (firstname, lastname, personalidentificator, startdatetime, enddatetime, "
            "description, employeecardid) VALUES "
            "('Ana', '\x8A"
            "ari\xE6', '0101990710011', CURDATE() + INTERVAL 8 HOUR, NULL, 'Servis', 21),"
            "('Ivo', 'Petrovi\xE6', NULL, CURDATE() + INTERVAL 9 HOUR, CURDATE() + INTERVAL 10 HOUR, NULL, NULL),"
            "('Eva', 'Jovi\xE6', NULL, CURDATE() + INTERVAL 7 HOUR, CURDATE() + INTERVAL 11 HOUR, NULL, NULL),"
            "('Stari', 'Gost', NULL, CURDATE() - INTERVAL 7 DAY, CURDATE() - INTERVAL 7 DAY + INTERVAL 1 HOUR, NULL, "
            "NULL)");
}

// The visits above and 10 200 more today: more than the grid's 10 000.
void LoadManyVisits(selvo::test::TestDatabase& db)
{
    // 4 visits from LoadVisits plus the 10 200 generated here gives the 10 204 that the print test
    // expects. The seq_1_to_10200 table yields one row per number, which gives last names G1 to
    // G10200, each visiting from 1h to 2h today.
    LoadVisits(db);
    db.Exec("INSERT INTO timerguest (firstname, lastname, startdatetime, enddatetime) SELECT 'Ime', CONCAT('G', seq), "
            "CURDATE() + INTERVAL 1 HOUR, CURDATE() + INTERVAL 2 HOUR FROM seq_1_to_10200");
}

// Runs `inside` once the visit log is the active modal window, then expects it to have closed.
class WhileOpen final : public QObject
{
public:
    // The dialog opens modally in a nested event loop, so a single shot would fire too early or
    // too late. Instead, a 5 ms poll keeps firing inside that loop until the visit log is up.
    explicit WhileOpen(std::function<void(VisitLogDialog&)> inside) : m_inside(std::move(inside))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<VisitLogDialog*>(QApplication::activeModalWidget());
            // `m_inside` itself clicks keys and waits, which spins the loop and fires this timer
            // again. `Done` makes those nested timeouts return, so `inside` runs only once.
            if (dialog == nullptr || !dialog->isVisible() || Done) {
                return;
            }
            // `Done` is set before the call rather than after, because the call re-enters the
            // event loop while the timer is still running.
            Done = true;
            m_inside(*dialog);
        });
        m_poll.start(5);
    }

    // The test body waits on this flag with qWaitFor after opening the dialog. It is set as soon
    // as `inside` starts, not when it finishes.
    bool Done = false;

private:
    std::function<void(VisitLogDialog&)> m_inside;
    // Being a member, the poll stops when this object is destroyed at the end of the test.
    QTimer m_poll;
};

// Reads the display text of every model row, so rows scrolled out of view count too.
QStringList Column(QTableView& grid, int column)
{
    QStringList texts;
    for (int row = 0; row < grid.model()->rowCount(); ++row) {
        texts << grid.model()->index(row, column).data().toString();
    }
    return texts;
}

} // namespace

class VisitLogWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Beside the roster's button, before the re-send button and the delivery line; out of the focus
    // order like the roster's.
    void ButtonSitsBesideTheRosterButtonAndTakesNoFocus()
    {
        WindowDesk desk(LoadVisits);
        auto* visits = desk.Child<QPushButton>("VisitsButton");
        auto* roster = desk.Child<QPushButton>("RosterButton");
        QCOMPARE(visits->parentWidget()->objectName(), QStringLiteral("BottomPanel"));
        // The ampersand makes O the button's Alt mnemonic, which is the Alt+O that the next test
        // uses to open the log.
        QCOMPARE(visits->text(), QStringLiteral("P&osete"));
        QCOMPARE(visits->focusPolicy(), Qt::NoFocus);
        QVERIFY(!visits->autoDefault());
        // The strict `<` means each widget ends before the next begins, giving the order roster,
        // visits, re-send, delivery line.
        QVERIFY(roster->geometry().right() < visits->geometry().left());
        QVERIFY(visits->geometry().right() < desk.Child("ResendButton")->geometry().left());
        QVERIFY(desk.Child("ResendButton")->geometry().right() < desk.Child("DeliveryLabel")->geometry().left());
    }

    void OpensByTheButtonAndByAltOSearchesByEnterAndEscCloses_data()
    {
        // The same checks run once for each way of opening the dialog.
        QTest::addColumn<bool>("byKey");
        QTest::newRow("click") << false;
        QTest::newRow("Alt+O") << true;
    }

    void OpensByTheButtonAndByAltOSearchesByEnterAndEscCloses()
    {
        QFETCH(bool, byKey);
        WindowDesk desk(LoadVisits);
        QStringList firstNames;
        QString firstCount;
        QStringList found;
        QString foundCount;
        QStringList ends;
        // Everything is read while the modal dialog is open, into locals captured by reference.
        // The comparisons run after it has closed and the outer wait returns.
        WhileOpen open([&](VisitLogDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Posete"));
            auto* grid = dialog.findChild<QTableView*>(QStringLiteral("VisitGrid"));
            // Both dates start at today, which is why the week-old visit is missing here.
            QCOMPARE(dialog.findChild<QDateEdit*>(QStringLiteral("FromEdit"))->date(), QDate::currentDate());
            QCOMPARE(dialog.findChild<QDateEdit*>(QStringLiteral("ToEdit"))->date(), QDate::currentDate());
            // Column 1 holds last name then first name, and column 5 holds the end time. With Ivo
            // at 9h, Ana at 8h and Eva at 7h, Ana is row 1, the one still on site.
            firstNames = Column(*grid, 1);
            ends = Column(*grid, 5);
            firstCount = dialog.findChild<QLabel*>(QStringLiteral("CountLabel"))->text();
            auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("SearchEdit"));
            search->setFocus();
            // The lower-case "šar" is expected to find "Šarić", so the search must ignore case.
            search->setText(QStringLiteral("\u0161ar")); // typed; Qt Test types ASCII only
            QTest::keyClick(search, Qt::Key_Return);
            found = Column(*grid, 1);
            foundCount = dialog.findChild<QLabel*>(QStringLiteral("CountLabel"))->text();
            // Esc ends the dialog's nested loop, so the outer wait for no modal window can
            // succeed.
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        if (byKey) {
            QTest::keyClick(desk.Form.get(), Qt::Key_O, Qt::AltModifier);
        } else {
            QTest::mouseClick(desk.Child<QPushButton>("VisitsButton"), Qt::LeftButton);
        }
        // `Done` only shows that `inside` started. The second wait checks that the dialog really
        // closed.
        QVERIFY(QTest::qWaitFor([&open] { return open.Done; }, 20000));
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000));

        // Newest first; the one still on site says so.
        QCOMPARE(firstNames, QStringList({QStringLiteral("Petrovi\u0107 Ivo"), QStringLiteral("\u0160ari\u0107 Ana"),
                                          QStringLiteral("Jovi\u0107 Eva")}));
        QCOMPARE(ends.value(1), QStringLiteral("na lokaciji"));
        // Only today's three visits count, because From and To are both today.
        QCOMPARE(firstCount, QStringLiteral("Poseta: 3"));
        QCOMPARE(found, QStringList({QStringLiteral("\u0160ari\u0107 Ana")}));
        QCOMPARE(foundCount, QStringLiteral("Poseta: 1"));
        // The log wrote nothing.
        QCOMPARE(desk.Value("SELECT COUNT(*) FROM timerguest WHERE enddatetime IS NULL"), std::string("1"));
    }

    // The file of the search the grid shows, 0600, on a connection of its own; the bar only meanwhile.
    void SavesTheFileOfTheSearchShown_data()
    {
        // Both kinds go through the same button, so the extension of the returned name decides the
        // format.
        QTest::addColumn<QString>("name");
        QTest::newRow("csv") << QStringLiteral("posete.csv");
        QTest::newRow("xlsx") << QStringLiteral("posete.xlsx");
    }

    void SavesTheFileOfTheSearchShown()
    {
        QFETCH(QString, name);
        WindowDesk desk(LoadVisits);
        QTemporaryDir folder;
        const QString file = folder.filePath(name);
        // This starts true so that, if the check inside never runs, the assertion fails.
        bool barShownAfter = true;
        QString content;
        WhileOpen open([&](VisitLogDialog& dialog) {
            // A week back brings in the old visit, making four. Enter then re-runs the search, and
            // the file follows what the grid shows.
            dialog.findChild<QDateEdit*>(QStringLiteral("FromEdit"))->setDate(QDate::currentDate().addDays(-7));
            QTest::keyClick(dialog.findChild<QLineEdit*>(QStringLiteral("SearchEdit")), Qt::Key_Return);
            // Replacing the name prompt keeps the native file dialog out of this test.
            dialog.AskSaveFileName = [&file] { return file; };
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("CsvButton")), Qt::LeftButton);
            // The bar is read right after the click returns, and the test expects it hidden by
            // then.
            barShownAfter = dialog.findChild<QProgressBar*>(QStringLiteral("ExportProgress"))->isVisible();
            QFile written(file);
            if (written.open(QIODevice::ReadOnly)) {
                content = QString::fromUtf8(written.readAll());
            }
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("CloseButton")), Qt::LeftButton);
        });
        QTest::mouseClick(desk.Child<QPushButton>("VisitsButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&open] { return open.Done; }, 20000));
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000));

        QVERIFY(!barShownAfter);
        // On Unix the owner and the current user are the same here, so both pairs of flags show up
        // for mode 0600.
        QCOMPARE(QFileInfo(file).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        if (name.endsWith(QLatin1String(".csv"))) {
            // Every line ends in CRLF: one header plus four visits gives 5.
            QCOMPARE(content.count(QStringLiteral("\r\n")), 5); // the header and four visits
            // Fields are separated by semicolons, with the last name before the first.
            QVERIFY2(content.contains(QStringLiteral(";Gost;Stari;")), qPrintable(content));
            return;
        }
        const QStringList lines = XlsxLines(file);
        QCOMPARE(lines.size(), 6); // the sheet, the header and four visits
        // There is one header row plus four visits, so rows 1 to 5 and eight columns A to H. The
        // filter therefore covers A1:H5 and the freeze sits below the header at A2.
        QCOMPARE(lines.value(0), QStringLiteral("sheet Posete freeze=A2 filter=A1:H5"));
        QVERIFY2(lines.value(5).startsWith(QStringLiteral("|s:Gost|s:Stari|")), qPrintable(lines.join('\n')));
    }

    // Alt+C opens the file dialog: the workbook offered first, then the CSV; a name typed without an
    // extension gets the chosen kind's, and the file is of that kind.
    void SaveOffersTheWorkbookFirstAndTheChosenKindNamesTheFile_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("start");
        // An xlsx workbook is a ZIP archive, so it starts with the ZIP signature. The CSV starts
        // with a UTF-8 byte order mark.
        const QByteArray zip("PK\x03\x04");
        const QByteArray bom("\xEF\xBB\xBF");
        QTest::newRow("excel, no extension") << "Excel (*.xlsx)"
                                             << "izvoz"
                                             << "izvoz.xlsx" << zip;
        QTest::newRow("csv, no extension") << "CSV (*.csv)"
                                           << "izvoz"
                                           << "izvoz.csv" << bom;
        // The typed extension wins over the chosen filter, even in upper case, and the name is
        // kept as typed.
        QTest::newRow("excel filter, csv typed") << "Excel (*.xlsx)"
                                                 << "izvoz.CSV"
                                                 << "izvoz.CSV" << bom;
    }

    void SaveOffersTheWorkbookFirstAndTheChosenKindNamesTheFile()
    {
        QFETCH(QString, filter);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(QByteArray, start);
        WindowDesk desk(LoadVisits);
        QTemporaryDir folder;
        QStringList filters;
        QString buttonText;
        bool opened = false;
        QTimer answerer;
        // This poll answers the file dialog. A non-empty `filters` doubles as both the "done" mark
        // and the signal that `inside` waits on.
        connect(&answerer, &QTimer::timeout, [&] {
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (files == nullptr || !files->isVisible() || !filters.isEmpty()) {
                return;
            }
            filters = files->nameFilters();
            files->selectNameFilter(filter);
            files->setDirectory(folder.path());
            files->selectFile(typed);
            // `accept` is a slot, so it is invoked by name to close the dialog as if OK had been
            // pressed.
            QMetaObject::invokeMethod(files, "accept");
        });
        answerer.start(5);
        WhileOpen open([&](VisitLogDialog& dialog) {
            buttonText = dialog.findChild<QPushButton*>(QStringLiteral("CsvButton"))->text();
            // The offscreen platform leaves the desk's window the active one until told.
            QApplication::setActiveWindow(&dialog);
            // The button text has no ampersand, so Alt+C is checked on its own here.
            QTest::keyClick(&dialog, Qt::Key_C, Qt::AltModifier);
            // A button's shortcut clicks it a moment later, as it shows the button pressed.
            opened = QTest::qWaitFor([&filters] { return !filters.isEmpty(); }, 5000);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("CloseButton")), Qt::LeftButton);
        });
        QTest::mouseClick(desk.Child<QPushButton>("VisitsButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&open] { return open.Done; }, 20000));
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000));

        QCOMPARE(buttonText, QStringLiteral("Sa\u010Duvaj\u2026"));
        QVERIFY(opened);
        QCOMPARE(filters, QStringList({QStringLiteral("Excel (*.xlsx)"), QStringLiteral("CSV (*.csv)")}));
        // Exactly one file must exist. A name with a doubled or missing extension would fail here.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList({written}));
        QFile file(folder.filePath(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Only the leading bytes are read, enough to tell a workbook from a CSV.
        QCOMPARE(file.read(start.size()), start);
    }

    // The file's connection of its own is opened with the desk's TLS settings, against a server that refuses
    // any session without TLS; the grid's reading on the desk's connection alone would not show it.
    void SavesTheCsvOnAConnectionWithTheDesksTls()
    {
        selvo::test::TestDatabase db(selvo::test::TlsTestServer(), selvo::test::TestDatabase::UniqueName());
        LoadVisits(db);
        data::TTavrinReserveGuestDM dm;
        db.Configure(dm.ZConnection);
        // The connection insists on verifying the server identity against the test server's CA.
        // The export's own connection must carry this setting for the server to accept it.
        dm.ZConnection.Tls = {"VERIFY_IDENTITY", db.Server().Certificates + "/ca.pem", "", ""};
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("posete.csv"));
        // Any connection failure would surface as a box. The test requires that none appear.
        MessageBoxAnswerer boxes;
        {
            // The dialog is built straight on the data module, without the main window. The block
            // ends its life before the file is read.
            VisitLogDialog dialog(dm, nullptr);
            dialog.show();
            dialog.findChild<QDateEdit*>(QStringLiteral("FromEdit"))->setDate(QDate::currentDate().addDays(-7));
            // `Search` is called directly, since there is no event loop waiting on an Enter key
            // here.
            dialog.Search();
            dialog.AskSaveFileName = [&file] { return file; };
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("CsvButton")), Qt::LeftButton);
            dialog.close();
        }
        QCOMPARE(boxes.Texts, QStringList());
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(written.readAll());
        QCOMPARE(content.count(QStringLiteral("\r\n")), 5); // the header and four visits
    }

    // The visits of the search shown, as the grid holds them, on A4 pages in Qt's print preview over the
    // dialog; nothing is read for it and no bar shows.
    void PrintOpensThePreviewOfTheSearchShown()
    {
        WindowDesk desk(LoadVisits);
        int pages = 0;
        QPageLayout layout;
        bool barShownAfter = true;
        QTimer closer;
        // `pages == 0` makes this act only on the first visible preview. Esc then closes it
        // without printing.
        connect(&closer, &QTimer::timeout, [&] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (preview != nullptr && preview->isVisible() && pages == 0) {
                pages = preview->findChild<QPrintPreviewWidget*>()->pageCount();
                layout = preview->printer()->pageLayout();
                QTest::keyClick(preview, Qt::Key_Escape);
            }
        });
        closer.start(5);
        WhileOpen open([&](VisitLogDialog& dialog) {
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("PrintButton")), Qt::LeftButton);
            barShownAfter = dialog.findChild<QProgressBar*>(QStringLiteral("ExportProgress"))->isVisible();
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QTest::mouseClick(desk.Child<QPushButton>("VisitsButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&open] { return open.Done; }, 20000));
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000));
        // Today's three visits fit on one page.
        QCOMPARE(pages, 1);
        QCOMPARE(layout.pageSize().id(), QPageSize::A4);
        QVERIFY(!barShownAfter);
    }

    // The preview holds the grid's newest 10 000 visits; printing from it (here to a PDF file, 0600) takes
    // all 10 204 of the search from the server, page by page, with the bar counting the visits laid out and
    // painted. The porter may stop the print: no file is left, and the dialog refuses to close until then.
    void PrintFromThePreviewStreamsEveryVisitAndCanBeStopped_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("to the end") << false;
        QTest::newRow("stopped") << true;
    }
    void PrintFromThePreviewStreamsEveryVisitAndCanBeStopped()
    {
        QFETCH(bool, stop);
        // There are 10 204 visits in all, more than the grid's 10 000, so the print must read past
        // what the preview holds.
        WindowDesk desk(LoadManyVisits);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("posete.pdf"));
        int previewPages = 0;
        QStringList barTexts;
        bool stillOpenAfterEsc = false;
        bool barShownAfter = true;
        bool printEnabledAfter = false;
        QTimer watcher;
        // One poll serves both phases. First it prints from the preview. Then, with the visit log
        // modal again, it samples the progress bar.
        connect(&watcher, &QTimer::timeout, [&] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (preview != nullptr && preview->isVisible() && previewPages == 0) {
                auto* pages = preview->findChild<QPrintPreviewWidget*>();
                previewPages = pages->pageCount();
                // As the print dialog leaves the printer when the porter picks "Print to File (PDF)".
                preview->printer()->setOutputFileName(file);
                // This prints to the PDF file named above. `accept` then closes the preview so
                // printing runs under the visit log.
                pages->print();
                preview->accept();
                return;
            }
            auto* dialog = qobject_cast<VisitLogDialog*>(QApplication::activeModalWidget());
            auto* bar =
                dialog != nullptr ? dialog->findChild<QProgressBar*>(QStringLiteral("ExportProgress")) : nullptr;
            if (bar == nullptr || !bar->isVisible()) {
                return;
            }
            // Each bar text is recorded only when it changes, so repeated polls of the same text
            // collapse into one.
            if (barTexts.isEmpty() || barTexts.last() != bar->format()) {
                barTexts << bar->format();
            }
            // At the third distinct text it presses Esc first, to show the dialog stays open
            // mid-print, and then presses Stop.
            if (stop && barTexts.size() == 3) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                stillOpenAfterEsc = dialog->isVisible();
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("StopPrintButton")), Qt::LeftButton);
            }
        });
        watcher.start(5);
        WhileOpen open([&](VisitLogDialog& dialog) {
            dialog.findChild<QDateEdit*>(QStringLiteral("FromEdit"))->setDate(QDate::currentDate().addDays(-7));
            QTest::keyClick(dialog.findChild<QLineEdit*>(QStringLiteral("SearchEdit")), Qt::Key_Return);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("PrintButton")), Qt::LeftButton);
            // Both are read after the print has finished or stopped: the bar hidden again and
            // Print usable again.
            barShownAfter = dialog.findChild<QProgressBar*>(QStringLiteral("ExportProgress"))->isVisible();
            printEnabledAfter = dialog.findChild<QPushButton*>(QStringLiteral("PrintButton"))->isEnabled();
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        MessageBoxAnswerer boxes;
        QTest::mouseClick(desk.Child<QPushButton>("VisitsButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&open] { return open.Done; }, 20000));
        // Laying out and painting 10 204 visits may take far longer than the other tests allow.
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 120000));

        QCOMPARE(boxes.Texts, QStringList());
        QVERIFY(previewPages > 0);
        QVERIFY(!barShownAfter);
        QVERIFY(printEnabledAfter);
        QVERIFY2(barTexts.size() >= 3, qPrintable(barTexts.join(QStringLiteral(" | "))));
        // 20408 is 2 × 10204, counting each visit once when laid out and once when painted. An
        // optional seconds estimate in brackets may follow.
        const QRegularExpression barText(QStringLiteral("^\\d+ / 20408( \\(jo\u0161 oko \\d+ s\\))?$"));
        for (const QString& text : barTexts) {
            QVERIFY2(barText.match(text).hasMatch(), qPrintable(text));
        }
        if (stop) {
            QVERIFY(stillOpenAfterEsc);
            // Stopping must remove the partial PDF, leaving the folder empty.
            QVERIFY(!QFileInfo::exists(file));
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
            return;
        }
        // A list of personal data, written as the program's other files are.
        QCOMPARE(QFileInfo(file).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        // PdfPages gives the text lines of each page in order.
        const QList<QStringList> pages = PdfPages(file);
        // The preview's 10 000 visits fill fewer pages than the 10 204 of the print.
        QVERIFY2(previewPages < pages.size() && previewPages > pages.size() - 10,
                 qPrintable(QString("%1 / %2").arg(previewPages).arg(pages.size())));
        // The footer's last line names this page and the total, for example "Strana 7 od 7".
        QCOMPARE(pages.last().last(), QStringLiteral("Strana %1 od %1").arg(pages.size()));
        QVERIFY(pages.last().contains(QStringLiteral("Poseta: 10204")));
        // The oldest visit comes last in newest-first order, shown as last name then first name.
        QVERIFY(pages.last().join(QLatin1Char(' ')).contains(QStringLiteral("Gost Stari")));
    }

    void ReadingFailureGoesToTheErrorReport()
    {
        WindowDesk desk(LoadVisits);
        desk.Dm->ZConnection.Disconnect();
        // With the connection dropped and a port of -1, the dialog's first reading fails.
        desk.Dm->ZConnection.Port = -1;
        MessageBoxAnswerer boxes;
        QString count;
        WhileOpen open([&](VisitLogDialog& dialog) {
            count = dialog.findChild<QLabel*>(QStringLiteral("CountLabel"))->text();
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QTest::mouseClick(desk.Child<QPushButton>("VisitsButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&open] { return open.Done; }, 20000));
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000));
        QCOMPARE(boxes.Texts, QStringList({QStringLiteral("Range check error.")}));
        QCOMPARE(count, QStringLiteral("Poseta: 0"));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void cleanup()
    {
        // Windows closed during the test may still be pending in the event queue, and this lets
        // them go before the check.
        QCoreApplication::processEvents();
        VerifyNoWindowLeftOpen();
    }
};

} // namespace selvo::ui::test

int main(int argc, char** argv)
{
    selvo::ui::SelvoApplication app(argc, argv);
    // Every test ends by closing its last visible window, which would otherwise make Qt quit the
    // application.
    app.setQuitOnLastWindowClosed(false);
    selvo::ui::test::VisitLogWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "VisitLogWindowTest.moc"
