/*
 * Implements the employee picker. A two-column search editor hands its values to the
 * EmployeeSearch workflow. A grid model shows the employee query's rows and keeps the grid's
 * current row and the query's current record in step. The OK and Cancel buttons act on the
 * workflow's outcome. A delegate's event filter routes Enter, Tab and Esc from an open value
 * editor back into the form. An identity-card watch, started in the constructor, fills the JMBG
 * row and runs the search again, unless the porter has edited since the same card was last read.
 * Guarded catches handler failures and shows them in the error report.
 */
#include "GetEmployeeForm.h"

#include <algorithm>
#include <array>
#include <exception>

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>

#include "AnsiText.h"
#include "ErrorReport.h"
#include "Hourglass.h"
#include "IdCardLine.h"
#include "IdCardWatch.h"
#include "TavrinReserveGuestDM.h"
#include "WorkflowTexts.h"

namespace selvo::ui {

namespace {

// The virtual key code for Enter that SearchVLEKeyDown expects. Both key paths translate Qt's
// Return and keypad Enter keys into it.
constexpr int VkReturn = 13;

// A pixel size, not a point size, keeps the text in step with the fixed pixel geometries set in
// CreateControls.
QFont Face(int pixelSize)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

// Runs a handler; a failure goes to the general error report and the dialog stays as it is.
template <typename Handler> void Guarded(Handler handler)
{
    // Both std::exception and any other thrown value are caught, so nothing unwinds into Qt's
    // signal dispatch.
    try {
        handler();
    } catch (const std::exception& failure) {
        ShowErrorReport(failure.what());
    } catch (...) {
        ShowErrorReport("Unknown error");
    }
}

// Any event that is not a key press returns false before the cast to QKeyEvent is made.
bool IsEnter(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The value editor of SearchVLE: Enter while editing takes the value and searches.
class SearchValueDelegate final : public QStyledItemDelegate
{
public:
    // The form receives the keys that this delegate takes away from the open editor.
    SearchValueDelegate(TGetEmployeeForm& form, QObject* parent) : QStyledItemDelegate(parent), m_form(form) {}

protected:
    bool eventFilter(QObject* editor, QEvent* event) override
    {
        if (IsEnter(event)) {
            auto* widget = static_cast<QWidget*>(editor);
            // Commits before closing so the typed value is in the item by the time Values() reads
            // it for the search.
            emit commitData(widget);
            emit closeEditor(widget, QAbstractItemDelegate::NoHint);
            // Goes through SearchVLEKeyDown, as Enter on the table without an open editor does, so
            // both paths search the same way.
            m_form.SearchVLEKeyDown(VkReturn);
            return true;
        }
        // Tab leaves the editor for the next control, as it does when no value is being edited.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
                auto* widget = static_cast<QWidget*>(editor);
                emit commitData(widget);
                emit closeEditor(widget, QAbstractItemDelegate::NoHint);
                // The focus is moved by hand: the table has tab-key navigation turned off, and
                // this key event is consumed here.
                m_form.LeaveSearchVLE(key == Qt::Key_Tab);
                return true;
            }
        }
        // Esc cancels the dialog, not only the edit.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // RevertModelCache drops the half-typed value before the dialog is rejected.
            emit closeEditor(static_cast<QWidget*>(editor), QAbstractItemDelegate::RevertModelCache);
            m_form.cancelBTNClick();
            return true;
        }
        return QStyledItemDelegate::eventFilter(editor, event);
    }

private:
    TGetEmployeeForm& m_form;
};

} // namespace

// mainDBG's rows: EmployeeZQ through EmployeeDS, columns last name, first name, personal number,
// titled by the fields' labels. The grid's current row is the query's current row, both ways.
class EmployeeGridModel final : public QAbstractTableModel, private data::DataSourceListener
{
public:
    // Keeps the three column fields in view-column order for data() and headerData(). It listens
    // to EmployeeDS for reloads and record moves until the destructor removes the listener.
    EmployeeGridModel(data::TTavrinReserveGuestDM& dm, QObject* parent)
        : QAbstractTableModel(parent),
          m_dm(dm), m_columns{&dm.EmployeeZQlastname, &dm.EmployeeZQfirstname, &dm.EmployeeZQpersonalidentificator}
    {
        m_dm.EmployeeDS.AddListener(*this);
    }
    ~EmployeeGridModel() override { m_dm.EmployeeDS.RemoveListener(*this); }
    EmployeeGridModel(const EmployeeGridModel&) = delete;
    EmployeeGridModel& operator=(const EmployeeGridModel&) = delete;

    static constexpr int ColumnCount = 3;

    // Must come after the view's setModel(), because the selection model it connects to exists
    // only from then on. Selecting a row moves the query, and the query's current record is put on
    // the view at once.
    void SetView(QTableView& view)
    {
        m_view = &view;
        connect(view.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current) { Guarded([&] { MoveQuery(current.row()); }); });
        FollowQuery();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        const data::TZQuery& query = m_dm.EmployeeZQ;
        // An inactive query, or any child index, gives zero rows, so the view asks for no cells.
        return parent.isValid() || !query.Active() ? 0 : query.RecordCount();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : ColumnCount;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only display text is given, and rows at or past rowCount() give an empty value.
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) {
            return {};
        }
        return documents::FromAnsi(
            m_dm.EmployeeZQ.CellText(index.row(), *m_columns[static_cast<std::size_t>(index.column())]));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole) {
            return {};
        }
        if (orientation == Qt::Horizontal) {
            return section >= 0 && section < ColumnCount
                       ? documents::FromAnsi(m_columns[static_cast<std::size_t>(section)]->DisplayLabel())
                       : QVariant();
        }
        // The row indicator marks the current row.
        return section == m_dm.EmployeeZQ.RecNo() ? QStringLiteral("\u25B8") : QString();
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    // A reload becomes a full model reset. The grid's current row is then put back on the query's
    // record, because the reset cleared it.
    void RowsReloaded(data::TDataSource&) override
    {
        beginResetModel();
        endResetModel();
        FollowQuery();
    }
    // A record move changes only the row mark in the vertical header, so the header is refreshed
    // rather than the cells.
    void CurrentRowChanged(data::TDataSource&) override
    {
        if (rowCount() > 0) {
            emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
        }
        FollowQuery();
    }

    void MoveQuery(int row)
    {
        // m_following stops the echo: when FollowQuery sets the view's row, the currentRowChanged
        // that follows must not move the query again. Rows out of range, and the record that is
        // already current, are skipped as well.
        if (m_following || row < 0 || row >= rowCount() || row == m_dm.EmployeeZQ.RecNo()) {
            return;
        }
        m_dm.EmployeeZQ.MoveTo(row);
    }

    // Puts the view's current index on the query's record. It does nothing before SetView, for a
    // record outside the rows, or when the view is already on that row.
    void FollowQuery()
    {
        if (m_view == nullptr) {
            return;
        }
        const int row = m_dm.EmployeeZQ.RecNo();
        if (row < 0 || row >= rowCount() || m_view->currentIndex().row() == row) {
            return;
        }
        m_following = true;
        // Keeps the column the porter was on. With no current index, column() is -1, so column 0
        // is used.
        const int column = std::max(m_view->currentIndex().column(), 0);
        m_view->setCurrentIndex(index(row, column));
        m_following = false;
    }

    data::TTavrinReserveGuestDM& m_dm;
    std::array<data::TField*, ColumnCount> m_columns;
    QTableView* m_view = nullptr;
    // True only while FollowQuery is setting the view's index.
    bool m_following = false;
};

TGetEmployeeForm::TGetEmployeeForm(data::TTavrinReserveGuestDM& dm, QWidget* parent)
    : TGetEmployeeForm(dm, workflows::IdCardOptions(), parent)
{
}

// The one-argument constructor delegates here with default card options.
TGetEmployeeForm::TGetEmployeeForm(data::TTavrinReserveGuestDM& dm, const workflows::IdCardOptions& idCard,
                                   QWidget* parent)
    : QDialog(parent), m_dm(dm), m_search(dm)
{
    CreateControls();
    // If a reading arrives while m_idCardWatch is still empty, only IdCardRead runs and
    // ReadAgainOnKey is skipped.
    m_idCardWatch = WatchIdCards(*this, idCard.Reader, true, [this](const idcard::CardReading& reading) {
        IdCardRead(reading);
        if (m_idCardWatch) {
            ReadAgainOnKey(*this, *m_idCardWatch);
        }
    });
}

TGetEmployeeForm::~TGetEmployeeForm() = default;

void TGetEmployeeForm::CreateControls()
{
    setObjectName(QStringLiteral("GetEmployeeForm"));
    setWindowTitle(QStringLiteral("Izaberite zaposlenog"));
    // Fixed single border; among the border icons only the system menu (with its close box).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(Face(13));
    setFixedSize(736, 413);

    auto* background = new QWidget(this);
    background->setObjectName(QStringLiteral("BackgroundPanel"));
    background->setGeometry(0, 0, 736, 348);

    auto* srcPanel = new QWidget(background);
    srcPanel->setObjectName(QStringLiteral("srcPanel"));
    srcPanel->setGeometry(0, 0, 285, 348);

    // One row for each workflows::SearchRows entry, with the key in column 0 and the value in
    // column 1. Values() reads column 1 in this same row order.
    m_searchVLE = new QTableWidget(static_cast<int>(workflows::SearchRows.size()), 2, srcPanel);
    m_searchVLE->setObjectName(QStringLiteral("SearchVLE"));
    m_searchVLE->setGeometry(1, 0, 283, 268);
    m_searchVLE->horizontalHeader()->hide(); // no title row
    m_searchVLE->verticalHeader()->hide();
    m_searchVLE->setColumnWidth(0, 150);
    m_searchVLE->setColumnWidth(1, 127);
    // The last column stretches to fill the 283-pixel table, and the sections cannot be resized by
    // hand.
    m_searchVLE->horizontalHeader()->setStretchLastSection(true);
    m_searchVLE->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_searchVLE->setSelectionMode(QAbstractItemView::SingleSelection);
    // Turned off so that Tab leaves the table instead of moving between cells. The delegate does
    // the same while a value is being edited.
    m_searchVLE->setTabKeyNavigation(false);
    // Any trigger opens the editor, so typing on a value cell edits it at once.
    m_searchVLE->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Only the value column gets the key-handling delegate, because the key cells are not
    // editable.
    m_searchVLE->setItemDelegateForColumn(1, new SearchValueDelegate(*this, m_searchVLE));
    for (int row = 0; row < m_searchVLE->rowCount(); ++row) {
        auto* key = new QTableWidgetItem(documents::FromAnsi(workflows::SearchRows[static_cast<std::size_t>(row)].Key));
        key->setFlags(Qt::ItemIsEnabled); // the key column cannot be edited
        m_searchVLE->setItem(row, 0, key);
        auto* value = new QTableWidgetItem(QString());
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        m_searchVLE->setItem(row, 1, value);
    }
    // Starts on the first value cell rather than on its key.
    m_searchVLE->setCurrentCell(0, 1);
    // The dialog also filters the table itself, which catches Enter when no editor is open.
    m_searchVLE->installEventFilter(this);
    // Every item change counts as the porter's edit, except the writes IdCardRead makes while
    // m_fillingFromCard is set. This flag decides whether a repeated reading of the same card may
    // overwrite the values.
    connect(m_searchVLE, &QTableWidget::itemChanged, this, [this] {
        if (!m_fillingFromCard) {
            m_editedSinceCard = true;
        }
    });

    m_findButton = new QPushButton(documents::FromAnsi("Prona\xf0i"), srcPanel);
    m_findButton->setObjectName(QStringLiteral("FindButton"));
    m_findButton->setGeometry(95, 283, 95, 48);
    m_findButton->setFont(Face(16));
    // The default button, so Enter elsewhere in the dialog searches rather than accepting.
    m_findButton->setDefault(true);
    connect(m_findButton, &QPushButton::clicked, this, [this] { FindButtonClick(); });

    auto* viewPanel = new QWidget(background);
    viewPanel->setObjectName(QStringLiteral("viewPanel"));
    viewPanel->setGeometry(286, 1, 449, 346);

    m_employeeModel = new EmployeeGridModel(m_dm, this);
    m_mainDBG = new QTableView(viewPanel);
    m_mainDBG->setObjectName(QStringLiteral("mainDBG"));
    m_mainDBG->setGeometry(0, 0, 449, 346);
    m_mainDBG->setModel(m_employeeModel);
    m_mainDBG->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_mainDBG->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_mainDBG->setSelectionMode(QAbstractItemView::SingleSelection);
    m_mainDBG->setTabKeyNavigation(false);
    m_mainDBG->setShowGrid(true);
    m_mainDBG->setWordWrap(false);
    m_mainDBG->horizontalHeader()->setSectionsMovable(true);
    m_mainDBG->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_mainDBG->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_mainDBG->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is three pixels taller than a line of the dialog's font.
    m_mainDBG->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 3);
    // The width is sized for the current-row mark that headerData gives.
    m_mainDBG->verticalHeader()->setFixedWidth(12);
    m_mainDBG->setColumnWidth(0, 160);
    m_mainDBG->setColumnWidth(1, 120);
    m_mainDBG->setColumnWidth(2, 120);
    // Called only after setModel(), as SetView requires.
    m_employeeModel->SetView(*m_mainDBG);

    auto* bottomPanel = new QWidget(this);
    bottomPanel->setObjectName(QStringLiteral("bottomPanel"));
    bottomPanel->setGeometry(0, 348, 736, 65);

    m_okButton = new QPushButton(QStringLiteral("&U redu"), bottomPanel);
    m_okButton->setObjectName(QStringLiteral("OkButton"));
    m_okButton->setGeometry(524, 8, 95, 48);
    m_okButton->setFont(Face(16));
    connect(m_okButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });

    m_cancelBTN = new QPushButton(documents::FromAnsi("&Otka\x9ei"), bottomPanel);
    m_cancelBTN->setObjectName(QStringLiteral("cancelBTN"));
    m_cancelBTN->setGeometry(628, 8, 95, 48);
    m_cancelBTN->setFont(Face(16));
    connect(m_cancelBTN, &QPushButton::clicked, this, [this] { cancelBTNClick(); });

    setTabOrder(m_searchVLE, m_findButton);
    setTabOrder(m_findButton, m_mainDBG);
    setTabOrder(m_mainDBG, m_cancelBTN);
    setTabOrder(m_cancelBTN, m_okButton);
    m_searchVLE->setFocus();

    m_idCardLine = AddIdCardLine(*this, 8, 720);
}

void TGetEmployeeForm::showEvent(QShowEvent* event)
{
    // The dialog is centred on the primary screen's available area on every show the program
    // makes. A spontaneous show from the window system leaves the position alone.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr && !event->spontaneous()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

workflows::SearchValues TGetEmployeeForm::Values() const
{
    workflows::SearchValues values;
    for (std::size_t row = 0; row < values.size(); ++row) {
        const QTableWidgetItem* item = m_searchVLE->item(static_cast<int>(row), 1);
        // A missing item gives an empty value. Any other value is converted to the bytes the
        // search takes.
        values[row] = item == nullptr ? std::string() : documents::ToAnsi(item->text());
    }
    return values;
}

void TGetEmployeeForm::FindButtonClick()
{
    // A search by hand counts as the porter's own search, so a repeated reading of the same card
    // will not replace it.
    m_editedSinceCard = true;
    Guarded([this] { m_search.FindButtonClick(Values()); });
}

bool TGetEmployeeForm::SearchVLEKeyDown(int key)
{
    // Returns false for any other key, so the caller lets that key through.
    if (key != VkReturn) {
        return false;
    }
    FindButtonClick();
    return true;
}

void TGetEmployeeForm::LeaveSearchVLE(bool forward)
{
    if (forward) {
        m_findButton->setFocus(Qt::TabFocusReason);
    } else {
        m_okButton->setFocus(Qt::BacktabFocusReason);
    }
}

void TGetEmployeeForm::OkButtonClick()
{
    Guarded([this] {
        // The card and the employee are locked first: another desk writing either keeps this one
        // waiting, under the hourglass.
        const workflows::EmployeeChoice choice = [this] {
            // The hourglass lives only inside the lambda, so it is gone before accept(), reject()
            // or any message box runs.
            const Hourglass hourglass;
            return m_search.OkButtonClick();
        }();
        switch (choice) {
        case workflows::EmployeeChoice::Chosen:
            accept();
            break;
        case workflows::EmployeeChoice::CardRefused:
            // The lending reads the lists again and tells the porter.
            reject();
            break;
        case workflows::EmployeeChoice::EmployeeTaken:
            // The search has run again without the employee; the dialog stays open.
            ShowPlainMessage(std::string(workflows::EmployeeTakenText));
            break;
        case workflows::EmployeeChoice::None:
            break;
        }
    });
}

void TGetEmployeeForm::IdCardRead(const idcard::CardReading& reading)
{
    const workflows::EmployeeCardSearch search = workflows::EmployeeSearchFromCard(reading);
    // Either case replaces the search values, so both take part in the repeat check.
    const bool searches = search.Search || search.FindNobody;
    // The same card read again (the service restarted with it in the reader) never undoes the porter's search.
    if (searches && m_lastCardJmbg == search.Jmbg && m_editedSinceCard) {
        return;
    }
    // The status line is shown even for a reading that searches for nothing.
    ShowIdCardLine(*this, *m_idCardLine, search.Status);
    if (!searches) {
        return;
    }
    // Recorded before the fill, so the next reading of this JMBG is compared with it.
    m_lastCardJmbg = search.Jmbg;
    m_editedSinceCard = false;
    // Raised around the fill so that itemChanged does not count the card's own writes as the
    // porter's edits. Every value row except JMBG is cleared.
    m_fillingFromCard = true;
    for (int row = 0; row < m_searchVLE->rowCount(); ++row) {
        const bool jmbg = row == static_cast<int>(workflows::SearchKey::JMBG);
        m_searchVLE->item(row, 1)->setText(jmbg ? documents::FromAnsi(search.Jmbg) : QString());
    }
    m_fillingFromCard = false;
    // The search runs after the values are in the editor, so they stay shown if the search fails.
    Guarded([&] {
        if (search.Search) {
            m_search.FindByJmbg(search.Jmbg);
        } else {
            m_search.FindNobody();
        }
    });
}

void TGetEmployeeForm::cancelBTNClick()
{
    reject();
}

bool TGetEmployeeForm::eventFilter(QObject* watched, QEvent* event)
{
    // Handles Enter on the table itself when no editor is open. Inside an open editor, the
    // delegate handles Enter.
    if (watched == m_searchVLE && IsEnter(event)) {
        return SearchVLEKeyDown(VkReturn);
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace selvo::ui
