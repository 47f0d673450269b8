// Guest cards that did not come back, in the main window: the overdue row's own colour and its hours out
// after the guest's name, the bottom line that counts them and names the oldest, and Alt+N, which makes
// the oldest current.
#include <ctime>
#include <string>

#include <QTest>

#include "CardGrid.h"
#include "CardGridModel.h"
#include "DeliveryLabel.h"
#include "ErrorReport.h"
#include "NoWindowLeftOpen.h"
#include "OverdueMarks.h"
#include "Pixels.h"
#include "WindowDesk.h"

namespace selvo::ui::test {

namespace {

// The desk's local time `hours` before the server's clock, as a desk would have stamped a start.
std::string HoursAgo(selvo::test::TestDatabase& db, int hours)
{
    const data::DateTime utc = *data::DateTime::Parse(db.Scalar("SELECT UTC_TIMESTAMP()").value_or(""));
    const auto start = static_cast<std::time_t>(utc.UtcSeconds() - hours * 3600 - 60);
    std::tm local{};
    localtime_r(&start, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Three guest cards: GOST-02 in use for two hours, GOST-05 free, GOST-07 out 27 hours; one spare card lent
// for days (spare cards have no such rule).
void LoadSite(selvo::test::TestDatabase& db)
{
    db.Exec("INSERT INTO employee (employeeid, lastname, firstname, active) VALUES (1, 'Ilic', 'Jelena', 'Y');"
            "INSERT INTO employeecard (employeecardid, employeeid, cardcode, name, active, comment) VALUES "
            "(11, 1, 2000011, 'REZ-01', 'Y', 'REZERVNA'), (27, NULL, 3000027, 'GOST-07', 'Y', 'GOST'),"
            "(22, NULL, 3000022, 'GOST-02', 'Y', 'GOST'), (25, NULL, 3000025, 'GOST-05', 'Y', 'GOST')");
    db.Exec("INSERT INTO timerguest (firstname, lastname, regcode, startdatetime, employeecardid) VALUES "
            "('Marko', 'Petrovi\xe6', 'LK7', '" +
            HoursAgo(db, 27) + "', 27), ('Ana', 'Jovi\xe6', 'LK2', '" + HoursAgo(db, 2) + "', 22)");
}

const std::string SiteHours = "GuestHours=12\r\n";
const QColor LightRed(255, 128, 128); // a guest card in use

QColor Background(CardGrid& grid, int row, int column)
{
    const QImage image = grid.grab().toImage();
    QRect cell = grid.visualRect(grid.model()->index(row, column));
    cell.translate(grid.viewport()->mapTo(&grid, QPoint(0, 0)));
    return image.pixelColor(cell.right() - 2, cell.center().y());
}

QStringList Column(const CardGrid& grid, int column)
{
    QStringList texts;
    for (int row = 0; row < grid.model()->rowCount(); ++row) {
        texts << grid.model()->index(row, column).data().toString();
    }
    return texts;
}

} // namespace

class OverdueWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // The overdue row is darker than the row in use, in colour and in grey, with white text; the others
    // keep their colours, and the list its order.
    void OverdueRowHasItsOwnColourAndItsHoursAfterTheName()
    {
        WindowDesk desk(LoadSite, std::nullopt, {}, SiteHours);
        auto* grid = desk.Child<CardGrid>("GuestCardDBG");
        QCOMPARE(Column(*grid, CardGridModel::NameColumn),
                 QStringList({QStringLiteral("GOST-02"), QStringLiteral("GOST-05"), QStringLiteral("GOST-07")}));
        QCOMPARE(Column(*grid, CardGridModel::EnameColumn),
                 QStringList({QStringLiteral("Jović Ana"), QString(), QStringLiteral("Petrović Marko · 27 h")}));
        for (const int column : {CardGridModel::NameColumn, CardGridModel::EnameColumn}) {
            QCOMPARE(Background(*grid, 2, column), OverdueMarks::RowColour);
            QCOMPARE(Background(*grid, 0, column), LightRed);
        }
        QVERIFY(qGray(LightRed.rgb()) - qGray(OverdueMarks::RowColour.rgb()) > 100);
        QVERIFY(qGray(OverdueMarks::TextColour.rgb()) - qGray(OverdueMarks::RowColour.rgb()) > 150);
        // The name cell's text is drawn in white on it.
        const QImage image = grid->grab().toImage();
        QRect cell = grid->visualRect(grid->model()->index(2, CardGridModel::EnameColumn));
        cell.translate(grid->viewport()->mapTo(grid, QPoint(0, 0)));
        QVERIFY(HasPixel(image.copy(cell), OverdueMarks::TextColour));
    }

    // The bottom line counts the overdue cards and names the oldest; Alt+N makes it current in the guest
    // list and gives the list the focus. Ended elsewhere and read again, the line and the mark go.
    void BottomLineNamesTheOldestAndAltNSelectsIt()
    {
        WindowDesk desk(LoadSite, std::nullopt, {}, SiteHours);
        auto* label = desk.Child<DeliveryLabel>("DeliveryLabel");
        const QString line = QStringLiteral("Nevraćene kartice: 1 (najstarija GOST-07, 27 h)");
        QCOMPARE(label->text(), line);

        auto* grid = desk.Child<CardGrid>("GuestCardDBG");
        desk.Child("CloseButton")->setFocus();
        QCOMPARE(desk.Dm->GuestCardZQ.RecNo(), 0);
        QTest::keyClick(desk.Form.get(), Qt::Key_N, Qt::AltModifier);
        QCOMPARE(desk.Dm->GuestCardZQ.RecNo(), 2);
        QCOMPARE(grid->currentIndex().row(), 2);
        QVERIFY(grid->hasFocus());

        desk.Db().Exec("UPDATE timerguest SET enddatetime = NOW() WHERE employeecardid = 27");
        desk.Dm->GuestCardZQ.Refresh();
        QCOMPARE(label->text(), QString());
        QCOMPARE(Column(*grid, CardGridModel::EnameColumn).last(), QString());
        QCOMPARE(Background(*grid, 2, CardGridModel::NameColumn), grid->CellBackground({}));
    }

    // GuestHours=0: the row stays the colour of a card in use, the name plain, the line empty, Alt+N does
    // nothing.
    void HoursAtZeroMarkNothing()
    {
        WindowDesk desk(LoadSite, std::nullopt, {}, "GuestHours=0\r\n");
        auto* grid = desk.Child<CardGrid>("GuestCardDBG");
        QCOMPARE(Background(*grid, 2, CardGridModel::NameColumn), LightRed);
        QCOMPARE(Column(*grid, CardGridModel::EnameColumn).last(), QStringLiteral("Petrović Marko"));
        QCOMPARE(desk.Child<DeliveryLabel>("DeliveryLabel")->text(), QString());
        QTest::keyClick(desk.Form.get(), Qt::Key_N, Qt::AltModifier);
        QCOMPARE(desk.Dm->GuestCardZQ.RecNo(), 0);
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
    selvo::ui::test::OverdueWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "OverdueWindowTest.moc"
