/*
 * Presents a data source's query as a read-only two-column Qt table. Row counts and cells are read
 * live from the query through RecordCount and CellText. Only the current row is cached, as the
 * marked row that the vertical header shows. The constructor registers the model as the source's
 * listener and the destructor removes it, so the source, the query and both fields are held by
 * reference and must outlive the model. RowsReloaded resets the whole model, while
 * CurrentRowChanged repaints only the old and new marked rows. An optional hours-out callback
 * extends the ename cells of overdue rows.
 */
#include "CardGridModel.h"

#include "AnsiText.h"
#include "WorkflowTexts.h"
#include "TField.h"
#include "TZQuery.h"

namespace selvo::ui {

namespace {

// The indicator's mark for the current row.
const QString CurrentRowMark = QString(QChar(0x25BA));

} // namespace

CardGridModel::CardGridModel(data::TDataSource& source, const data::TField& name, const data::TField& ename,
                             QObject* parent)
    : QAbstractTableModel(parent), m_source(source), m_name(name), m_ename(ename)
{
    m_source.AddListener(*this);
    // Read now, so the indicator is right before the source sends any notification.
    m_markedRow = CurrentRow();
}

CardGridModel::~CardGridModel()
{
    m_source.RemoveListener(*this);
}

data::TZQuery& CardGridModel::Query() const
{
    return m_source.DataSet();
}

int CardGridModel::CurrentRow() const
{
    const data::TZQuery& query = Query();
    return query.Active() ? query.RecNo() : -1;
}

int CardGridModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent has no children, and a closed query shows no rows at all.
    if (parent.isValid() || !Query().Active()) {
        return 0;
    }
    return Query().RecordCount();
}

int CardGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

const data::TField& CardGridModel::FieldOf(int column) const
{
    // Any column other than NameColumn reads the ename field.
    return column == NameColumn ? m_name : m_ename;
}

bool CardGridModel::InUse(int row) const
{
    return !Query().CellText(row, m_ename).empty();
}

std::optional<std::int64_t> CardGridModel::HoursOut(int row) const
{
    // The lookup is called only for rows in use, so a row with an empty ename is never overdue,
    // whatever the callback would say.
    if (!m_hoursOut || !InUse(row)) {
        return std::nullopt;
    }
    return m_hoursOut(row);
}

void CardGridModel::HoursOutChanged()
{
    // One dataChanged covers every row and both columns; with no rows nothing is emitted.
    const int rows = rowCount();
    if (rows > 0) {
        emit dataChanged(index(0, 0), index(rows - 1, 1));
    }
}

QVariant CardGridModel::data(const QModelIndex& index, int role) const
{
    // Rows past the current count are refused, so a view that still holds an index from before a
    // shrink gets nothing.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole: {
        std::string text = Query().CellText(index.row(), FieldOf(index.column()));
        if (index.column() == EnameColumn) {
            // With 27 hours out, the cell becomes its ename text followed by HoursOutSeparator,
            // "27" and HoursUnitText, all converted from ANSI together.
            if (const std::optional<std::int64_t> hours = HoursOut(index.row())) {
                text += std::string(workflows::HoursOutSeparator) + std::to_string(*hours) +
                        std::string(workflows::HoursUnitText);
            }
        }
        return documents::FromAnsi(text);
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignTop));
    case InUseRole:
        return InUse(index.row());
    case OverdueRole:
        return HoursOut(index.row()).has_value();
    default:
        return {};
    }
}

QVariant CardGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (orientation == Qt::Horizontal) {
        return section == NameColumn || section == EnameColumn ? documents::FromAnsi(FieldOf(section).DisplayLabel())
                                                               : QString();
    }
    // Only the marked row's header carries the mark; every other row header is empty.
    return section == m_markedRow ? CurrentRowMark : QString();
}

Qt::ItemFlags CardGridModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void CardGridModel::RowsReloaded(data::TDataSource& /*source*/)
{
    // The marked row is updated between begin and end, so views re-read it together with the new
    // rows.
    beginResetModel();
    m_markedRow = CurrentRow();
    endResetModel();
    emit QueryRowChanged(m_markedRow);
}

void CardGridModel::CurrentRowChanged(data::TDataSource& /*source*/)
{
    // Both the old and the new marked row are repainted. Rows beyond the current count are
    // skipped, e.g. an old mark of 5 when only 3 rows remain.
    const int before = m_markedRow;
    m_markedRow = CurrentRow();
    const int rows = rowCount();
    if (before >= 0 && before < rows) {
        emit headerDataChanged(Qt::Vertical, before, before);
    }
    if (m_markedRow >= 0 && m_markedRow < rows) {
        // The current row's values may have been replaced as well.
        emit dataChanged(index(m_markedRow, 0), index(m_markedRow, 1));
        emit headerDataChanged(Qt::Vertical, m_markedRow, m_markedRow);
    }
    emit QueryRowChanged(m_markedRow);
}

} // namespace selvo::ui
