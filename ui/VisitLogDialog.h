#pragma once

#include <functional>
#include <vector>

#include <QDialog>

#include "VisitLog.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPrinter;
class QProgressBar;
class QPushButton;
class QTableView;

namespace selvo::data {
class TTavrinReserveGuestDM;
class TZConnection;
} // namespace selvo::data

namespace selvo::ui {

class VisitGridModel;

// The visit log, "Posete": who was on site between "Od" and "Do" (today by default), searched by the
// start of any word; the newest 10 000 visits in a read-only grid with their number, and every visit
// printed or saved as CSV. The grid is read on the desk's connection; the print and the file stream
// every visit on a connection of their own, with a progress bar meanwhile, so nothing the window does
// in the meantime can get in their way. UI thread only.
class VisitLogDialog final : public QDialog
{
    Q_OBJECT

public:
    VisitLogDialog(data::TTavrinReserveGuestDM& dm, QWidget* parent);
    ~VisitLogDialog() override;

    // Reads the grid for the dates and the search as they stand (the hourglass meanwhile); a database
    // failure goes to the general error report and leaves the grid empty.
    void Search();

    // Asks where the file goes, an .xlsx workbook or a CSV by its extension; an empty name cancels. The
    // file dialog by default (tests answer it).
    std::function<QString()> AskSaveFileName;

private:
    workflows::VisitLogQuery Query() const;
    // A connection of its own with the desk's settings, for the streamed reading.
    void ConnectForStreaming(data::TZConnection& connection) const;
    void Print();
    // Every visit of the search shown onto the printer the porter chose in the preview (a PDF file when
    // "Print to File"), with the bar and the stop button meanwhile.
    void PrintWhole(QPrinter& printer);
    void reject() override;
    void Save();
    // The bar while `work` runs, its buttons disabled; `total` the number the grid found.
    void WithProgress(const std::function<void(const std::function<void(std::int64_t)>&)>& work);

    data::TTavrinReserveGuestDM& m_dm;
    workflows::VisitLogQuery m_shown; // the search the grid shows, which the print and the file take
    std::int64_t m_total = 0;
    data::DateTime m_readAt; // when the grid was read
    QString m_capNotice;
    bool m_printing = false;
    bool m_stopRequested = false;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_searchButton = nullptr;
    QTableView* m_grid = nullptr;
    VisitGridModel* m_model = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_notice = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_printButton = nullptr;
    QPushButton* m_csvButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_stopPrintButton = nullptr;
};

// The visits button's work: the dialog over `parent`, modal, searched for today; returns when it closes.
void ShowVisitLog(data::TTavrinReserveGuestDM& dm, QWidget* parent);

} // namespace selvo::ui
