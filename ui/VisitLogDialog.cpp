/*
 * Searches the visit log for a date range and a text, shows the visits found in a read-only grid,
 * and prints or saves every visit that matches. The constructor builds the widgets and wires them
 * up. Search turns the editors into a query, keeps it in m_shown with the time it ran, and fills
 * the grid, the count and the cap notice from the page it reads. Print opens a preview of the
 * grid's rows only; printing from that preview goes to PrintWhole, which reads every visit of
 * m_shown on a connection of its own. Save takes the same path through WithProgress. While
 * PrintWhole runs, m_printing makes reject refuse to close the dialog.
 */
#include "VisitLogDialog.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "AnsiText.h"
#include "Clock.h"
#include "ErrorReport.h"
#include "Hourglass.h"
#include "ListFile.h"
#include "RosterDocument.h"
#include "DocumentPreview.h"
#include "TavrinReserveGuestDM.h"
#include "VisitCsv.h"
#include "VisitLogFile.h"

namespace selvo::ui {

namespace {

// Column titles of the grid; columnCount returns their number (7), and headerData reads them with
// value(), so a section past the end gets an empty title.
const QStringList Headers = {QStringLiteral("Kartica"),      QStringLiteral("Prezime i ime"),
                             QStringLiteral("JMBG"),         QStringLiteral("Broj li\u010Dne karte"),
                             QStringLiteral("Po\u010Detak"), QStringLiteral("Kraj"),
                             QStringLiteral("Opis")};

// Midnight at the start of the given day. Both ends of the query are built this way, so how far
// into the "Do" day the search reaches is up to ReadVisitLog.
data::DateTime DayOf(const QDate& date)
{
    return {date.year(), date.month(), date.day(), 0, 0, 0};
}

// A failure's text for the general error report, which takes the program's Windows-1250 bytes.
void Report(const std::exception& failure, bool unicode)
{
    // A ListFileError's text is decoded as UTF-8 and converted to the ANSI bytes; any other
    // failure's text is passed on as it stands.
    ShowErrorReport(unicode ? documents::ToAnsi(QString::fromUtf8(failure.what())) : std::string(failure.what()));
}

// The file dialog's kinds of file, the workbook first: a spreadsheet reads it right.
const QString XlsxFilter = QStringLiteral("Excel (*.xlsx)");
const QString CsvFilter = QStringLiteral("CSV (*.csv)");

// A name typed without either extension gets that of the kind chosen in the dialog.
QString WithExtension(const QString& fileName, const QString& filter)
{
    // Empty means the dialog was cancelled and stays empty, so Save returns. For example "posete"
    // with CsvFilter becomes "posete.csv", "posete.XLSX" is kept, and "posete.txt" with XlsxFilter
    // becomes "posete.txt.xlsx".
    if (fileName.isEmpty() || documents::IsXlsxFileName(fileName) || documents::IsCsvFileName(fileName)) {
        return fileName;
    }
    return fileName + (filter == CsvFilter ? QStringLiteral(".csv") : QStringLiteral(".xlsx"));
}

} // namespace

// The grid's rows: the visits the last search found, newest first.
class VisitGridModel final : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Read by Print's preview, which paints exactly these rows.
    const std::vector<workflows::Visit>& Visits() const { return m_visits; }

    void SetVisits(std::vector<workflows::Visit> visits)
    {
        // The reset tells the view to forget every old row before the vector is replaced; the new
        // visits are moved in, not copied.
        beginResetModel();
        m_visits = std::move(visits);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat table: only the invisible root has rows, so no cell has children.
        return parent.isValid() ? 0 : static_cast<int>(m_visits.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(Headers.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only display text is served; the view asks only for rows below rowCount, so the row
        // index stays in range.
        if (role != Qt::DisplayRole || !index.isValid()) {
            return {};
        }
        // One line in the grid; the print and the file keep the note's line breaks.
        return documents::VisitCellText(m_visits[static_cast<std::size_t>(index.row())], index.column(),
                                        QStringLiteral(" / "));
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == Qt::DisplayRole && orientation == Qt::Horizontal) {
            return Headers.value(section);
        }
        // Vertical headers and other roles fall back to Qt's defaults, which number the rows.
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    std::vector<workflows::Visit> m_visits;
};

VisitLogDialog::VisitLogDialog(data::TTavrinReserveGuestDM& dm, QWidget* parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("VisitLogDialog"));
    setWindowTitle(QStringLiteral("Posete"));
    resize(980, 560);

    // Both dates start at today, and ShowVisitLog searches them at once.
    const QDate today = QDate::currentDate();
    m_from = new QDateEdit(today, this);
    m_from->setObjectName(QStringLiteral("FromEdit"));
    m_to = new QDateEdit(today, this);
    m_to->setObjectName(QStringLiteral("ToEdit"));
    for (QDateEdit* edit : {m_from, m_to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy."));
    }
    // "Od" never after "Do": moving one past the other takes the other along.
    connect(m_from, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        // Setting "Do" here fires its own handler, whose check then fails, so the pair never
        // loops. Example: "Do" is on the 3rd and "Od" moves to the 5th; "Do" becomes the 5th, and
        // its handler finds 5 > 5 false.
        if (m_to->date() < date) {
            m_to->setDate(date);
        }
    });
    connect(m_to, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (m_from->date() > date) {
            m_from->setDate(date);
        }
    });
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("SearchEdit"));
    m_search->setMaxLength(100);
    m_searchButton = new QPushButton(QStringLiteral("&Tra\u017Ei"), this);
    m_searchButton->setObjectName(QStringLiteral("SearchButton"));
    // Enter anywhere in the dialog searches.
    m_searchButton->setDefault(true);
    connect(m_searchButton, &QPushButton::clicked, this, &VisitLogDialog::Search);

    auto* fromLabel = new QLabel(QStringLiteral("O&d:"), this);
    fromLabel->setBuddy(m_from);
    auto* toLabel = new QLabel(QStringLiteral("D&o:"), this);
    toLabel->setBuddy(m_to);
    auto* searchLabel = new QLabel(QStringLiteral("Tra\u017Ei:"), this);
    searchLabel->setBuddy(m_search);
    auto* criteria = new QHBoxLayout;
    criteria->addWidget(fromLabel);
    criteria->addWidget(m_from);
    criteria->addSpacing(12);
    criteria->addWidget(toLabel);
    criteria->addWidget(m_to);
    criteria->addSpacing(12);
    criteria->addWidget(searchLabel);
    // Stretch factor 1: only the search field grows with the dialog.
    criteria->addWidget(m_search, 1);
    criteria->addWidget(m_searchButton);

    m_model = new VisitGridModel(this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("VisitGrid"));
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows one text line high plus 6 pixels.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // Widths for the first six columns only; the seventh, "Opis", takes the rest through
    // setStretchLastSection.
    const int widths[] = {70, 190, 110, 120, 140, 140};
    for (int column = 0; column < 6; ++column) {
        m_grid->setColumnWidth(column, widths[column]);
    }

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("CountLabel"));
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("CapNotice"));
    QPalette attention = m_notice->palette();
    // Red text for the cap notice, which Search fills only when the grid does not hold every visit
    // found.
    attention.setColor(QPalette::WindowText, QColor(192, 0, 0));
    m_notice->setPalette(attention);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ExportProgress"));
    m_progress->setTextVisible(true);
    m_progress->setFixedSize(200, 24);
    // Hidden until a save or a print shows it.
    m_progress->hide();

    m_printButton = new QPushButton(QStringLiteral("\u0160tam&paj\u2026"), this);
    m_printButton->setObjectName(QStringLiteral("PrintButton"));
    // Alt+C as when the button saved the CSV alone.
    m_csvButton = new QPushButton(QStringLiteral("Sa\u010Duvaj\u2026"), this);
    m_csvButton->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
    m_csvButton->setObjectName(QStringLiteral("CsvButton"));
    m_closeButton = new QPushButton(QStringLiteral("&Zatvori"), this);
    m_closeButton->setObjectName(QStringLiteral("CloseButton"));
    for (QPushButton* button : {m_printButton, m_csvButton, m_closeButton}) {
        // Without autoDefault these buttons never take Enter from the search button.
        button->setAutoDefault(false);
        button->setMinimumSize(95, 32);
    }
    connect(m_printButton, &QPushButton::clicked, this, &VisitLogDialog::Print);
    connect(m_csvButton, &QPushButton::clicked, this, &VisitLogDialog::Save);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // Beside the bar while the whole log is printed.
    m_stopPrintButton = new QPushButton(QStringLiteral("Prek&ini"), this);
    m_stopPrintButton->setObjectName(QStringLiteral("StopPrintButton"));
    m_stopPrintButton->setAutoDefault(false);
    m_stopPrintButton->hide();
    // Only raises the flag; PrintWhole's progress callback sees it at its next step and ends the
    // print.
    connect(m_stopPrintButton, &QPushButton::clicked, this, [this] { m_stopRequested = true; });

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_count);
    bottom->addSpacing(12);
    bottom->addWidget(m_notice, 1);
    bottom->addWidget(m_progress);
    bottom->addWidget(m_stopPrintButton);
    bottom->addWidget(m_printButton);
    bottom->addWidget(m_csvButton);
    bottom->addWidget(m_closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(criteria);
    layout->addWidget(m_grid, 1);
    layout->addLayout(bottom);

    // The default answer. Tests may replace it. The dialog writes the kind the user picked back
    // into `filter`, and XlsxFilter is preselected.
    AskSaveFileName = [this] {
        QString filter = XlsxFilter;
        const QString fileName =
            QFileDialog::getSaveFileName(this, QStringLiteral("Sa\u010Duvaj posete"), QStringLiteral("posete.xlsx"),
                                         XlsxFilter + QStringLiteral(";;") + CsvFilter, &filter);
        return WithExtension(fileName, filter);
    };
    m_search->setFocus();
}

VisitLogDialog::~VisitLogDialog() = default;

workflows::VisitLogQuery VisitLogDialog::Query() const
{
    // The search text is converted to the program's ANSI bytes before it reaches the query.
    return {DayOf(m_from->date()), DayOf(m_to->date()), documents::ToAnsi(m_search->text())};
}

void VisitLogDialog::Search()
{
    // Kept as it was searched: dates or text changed later reach the print and the file only after
    // the next Search.
    m_shown = Query();
    m_readAt = workflows::TheSystemClock().Now();
    workflows::VisitLogPage page;
    try {
        const Hourglass hourglass;
        page = workflows::ReadVisitLog(m_dm.ZConnection, m_shown);
    } catch (const std::exception& failure) {
        // After a failure the page is empty, so the total is 0 and both export buttons end up
        // disabled.
        page = {};
        Report(failure, false);
    }
    m_total = page.Total;
    m_count->setText(QString::fromStdString(workflows::VisitLogCountText(page)));
    m_capNotice = QString::fromStdString(workflows::VisitLogCapNotice(page));
    m_notice->setText(m_capNotice);
    m_model->SetVisits(std::move(page.Visits));
    // With nothing found there is nothing to print or save.
    m_printButton->setEnabled(m_total > 0);
    m_csvButton->setEnabled(m_total > 0);
}

void VisitLogDialog::ConnectForStreaming(data::TZConnection& connection) const
{
    connection.UseServerOf(m_dm.ZConnection);
    // The streaming connection also takes the desk connection's Bounds.
    connection.Bounds = m_dm.ZConnection.Bounds;
}

void VisitLogDialog::WithProgress(const std::function<void(const std::function<void(std::int64_t)>&)>& work)
{
    // The close button is not among these controls, and reject is not blocked while a save runs.
    const std::array<QWidget*, 6> controls = {m_from, m_to, m_search, m_searchButton, m_printButton, m_csvButton};
    for (QWidget* control : controls) {
        control->setEnabled(false);
    }
    // QProgressBar counts in int, so the range is capped at 1 << 30 (1 073 741 824); a total of 2
    // 000 000 000 shows that cap as the maximum.
    m_progress->setRange(0, static_cast<int>(std::min<std::int64_t>(m_total, 1 << 30)));
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("Poseta: 0 od %1").arg(m_total));
    m_progress->show();
    // Example: 120 visits streamed while the grid counted 100 gives "Poseta: 120 od 120" and a
    // full bar.
    const auto progressed = [this](std::int64_t visits) {
        // The server may hold more by now than the grid counted: the bar stays full then.
        const std::int64_t total = std::max(visits, m_total);
        m_progress->setMaximum(static_cast<int>(std::min<std::int64_t>(total, 1 << 30)));
        m_progress->setValue(static_cast<int>(std::min<std::int64_t>(visits, 1 << 30)));
        m_progress->setFormat(QStringLiteral("Poseta: %1 od %2").arg(visits).arg(total));
        // Repaints the bar but holds back clicks and keys, so the disabled dialog cannot be driven
        // while the work runs.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    try {
        work(progressed);
    } catch (...) {
        m_progress->hide();
        for (QWidget* control : controls) {
            control->setEnabled(true);
        }
        throw;
    }
    m_progress->hide();
    for (QWidget* control : controls) {
        control->setEnabled(true);
    }
}

void VisitLogDialog::Print()
{
    // The preview holds no more than the grid: a year of a busy gate would be thousands of pages kept in
    // memory and laid out before the preview could show. Printing from it takes every visit.
    PreviewTableDocument(
        this, QStringLiteral("VisitLogPreview"), QStringLiteral("Posete"),
        [this](QPagedPaintDevice& target) {
            const Hourglass hourglass;
            // The grid's rows plus the total and cap notice from the last Search, so the preview
            // can state how many visits there are in all.
            documents::PaintVisitLogPreview(m_model->Visits(), m_total, m_capNotice, m_shown, m_readAt, target);
        },
        [this](QPrinter& printer) { PrintWhole(printer); });
}

namespace {

// Thrown through the print by its progress when the porter stops it.
struct PrintStopped
{
};

} // namespace

void VisitLogDialog::PrintWhole(QPrinter& printer)
{
    // Unlike WithProgress, the close button is disabled too: this print handles the user's events,
    // and reject also refuses while m_printing is set.
    const std::array<QWidget*, 7> controls = {m_from,        m_to,        m_search,     m_searchButton,
                                              m_printButton, m_csvButton, m_closeButton};
    for (QWidget* control : controls) {
        control->setEnabled(false);
    }
    m_printing = true;
    m_stopRequested = false;
    // The bar runs in thousandths of the work, so its range fits in an int however many steps
    // there are.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    // The starting text guesses twice the grid's total as the number of steps; the first callback
    // replaces it with the real counts.
    m_progress->setFormat(QStringLiteral("0 / %1").arg(2 * m_total));
    m_progress->show();
    m_stopPrintButton->show();
    QElapsedTimer clock;
    clock.start();
    // As the push's bar: steps done of all, and the seconds still to go at the pace so far. The porter's
    // clicks are handled meanwhile, so that the stop button works; the dialog refuses to close.
    const documents::PrintProgress progressed = [&](std::int64_t done, std::int64_t all) {
        // Example: done 250 of all 1000 sets 250. When all is 0 the bar is shown full.
        m_progress->setValue(all > 0 ? static_cast<int>(done * 1000 / all) : 1000);
        QString text = QStringLiteral("%1 / %2").arg(done).arg(all);
        if (done > 0 && done < all) {
            // Time still to go at the pace so far. Example: 20 000 ms for 250 of 1000 steps gives
            // 20000*750/250/1000 = 60 s; anything shorter shows as 1 s.
            const std::int64_t left = clock.elapsed() * (all - done) / done / 1000;
            text += QStringLiteral(" (jo\u0161 oko %1 s)").arg(std::max<std::int64_t>(left, 1));
        }
        m_progress->setFormat(text);
        // All events, clicks included, so the stop button can be pressed during the print.
        QCoreApplication::processEvents();
        if (m_stopRequested) {
            // Thrown out of the writer's own loop, this unwinds the print and is caught below.
            throw PrintStopped{};
        }
    };
    // Stamped with the moment of this print, not m_readAt, because this print reads the database
    // again.
    const data::DateTime readAt = workflows::TheSystemClock().Now();
    try {
        data::TZConnection connection;
        ConnectForStreaming(connection);
        // A name means the preview's "Print to File": the visits go into that PDF rather than to a
        // printer.
        if (const QString fileName = PrintFileName(printer); !fileName.isEmpty()) {
            documents::WriteVisitLogPdf(connection, m_shown, readAt, fileName, progressed);
        } else {
            documents::PrintVisitLog(connection, m_shown, readAt, printer, progressed);
        }
    } catch (const PrintStopped&) {
        // Nothing to report: the porter stopped it.
    } catch (const documents::ListFileError& failure) {
        Report(failure, true);
    } catch (const std::exception& failure) {
        Report(failure, false);
    }
    // Restored only after the print has ended, however it ended among the cases caught above.
    m_printing = false;
    m_progress->hide();
    m_stopPrintButton->hide();
    for (QWidget* control : controls) {
        control->setEnabled(true);
    }
}

void VisitLogDialog::reject()
{
    // The print is under way in this very call stack: it has to end (or be stopped) first.
    if (m_printing) {
        // Esc, the close button and the window's close box all end up here; while printing they do
        // nothing.
        return;
    }
    QDialog::reject();
}

void VisitLogDialog::Save()
{
    // An empty name is a cancelled dialog: nothing is written.
    const QString fileName = AskSaveFileName();
    if (fileName.isEmpty()) {
        return;
    }
    try {
        WithProgress([&](const std::function<void(std::int64_t)>& progressed) {
            data::TZConnection connection;
            ConnectForStreaming(connection);
            // The format is chosen by the file name's extension.
            documents::WriteVisitLogTable(connection, m_shown, fileName, progressed);
        });
    } catch (const documents::ListFileError& failure) {
        Report(failure, true);
    } catch (const std::exception& failure) {
        Report(failure, false);
    }
}

void ShowVisitLog(data::TTavrinReserveGuestDM& dm, QWidget* parent)
{
    VisitLogDialog dialog(dm, parent);
    // Searched before exec, so the dialog opens with today's visits; exec blocks until it closes.
    dialog.Search();
    dialog.exec();
}

} // namespace selvo::ui
