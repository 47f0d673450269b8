/*
 * Runs SQL text over a MySQL connection, keeps the whole stored result on the client, and presents
 * it as a dataset with a cursor that can be browsed and edited. Opening fills parameter literals
 * into the text, selects, and types each result column: first from the server's field metadata,
 * then from the described table columns that a parse of the select list ties them to. Each row is
 * remembered by its offset in the stored result, and the cursor seeks back to that offset on each
 * move. Edits collect in an edit buffer, go to the server through RowPoster on Post, and are then
 * kept as overlay images that shadow the stored row. The "Silently" variants change state without
 * notifying the registered data sources, so callers that chain them can send the state, rows and
 * current-row notifications once, in that order.
 */
#include "TZQuery.h"

#include <algorithm>

#include <mysql.h>

#include "DatabaseError.h"
#include "RowPoster.h"
#include "SelectAnalysis.h"
#include "SqlText.h"
#include "TDataSource.h"
#include "TField.h"
#include "ValueText.h"

namespace selvo::data {

namespace {

// The type of a computed column as the server reports it.
FieldType TypeOfResultField(const MYSQL_FIELD& field)
{
    // Any server type not listed below falls through to String.
    switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
    case MYSQL_TYPE_BIT:
        return FieldType::LargeInt;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return FieldType::Float;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return FieldType::Date;
    case MYSQL_TYPE_TIME:
        return FieldType::Time;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return FieldType::DateTime;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        // The four blob type codes cover both binary and text columns, so only character set
        // number 63 gives Blob and any other gives Memo.
        return field.charsetnr == 63 ? FieldType::Blob : FieldType::Memo;
    default:
        return FieldType::String;
    }
}

// A named field fits a column of the same type; a floating-point field also takes any number
// (the server reports ROUND of an integer as an integer).
bool Fits(FieldType fieldType, FieldType columnType)
{
    // Fits(Float, LargeInt) is true, Fits(LargeInt, Float) is false: only the floating-point side
    // widens.
    return fieldType == columnType || (fieldType == FieldType::Float && columnType == FieldType::LargeInt);
}

} // namespace

TZQuery::TZQuery(TZConnection& connection, std::string name, bool requestLive)
    : m_connection(connection), m_name(std::move(name)), m_requestLive(requestLive)
{
    // The query stays registered for its whole lifetime; the destructor unregisters it.
    m_connection.Register(*this);
}

TZQuery::~TZQuery()
{
    // Closed without notifications, before leaving the connection.
    CloseSilently();
    m_connection.Unregister(*this);
}

void TZQuery::SetSQL(std::string text)
{
    // Closes first, with notifications, so an open result never belongs to text other than m_sql.
    Close();
    m_sql = std::move(text);
    std::deque<TParam> params;
    // Parameters are rebuilt in placeholder order; a parameter already present under the same
    // name, ignoring case, is kept with its value, and any parameter no longer named is dropped.
    for (auto& name : PlaceholderNames(m_sql)) {
        auto kept = std::find_if(m_params.begin(), m_params.end(),
                                 [&](const TParam& p) { return EqualsIgnoreCase(p.Name(), name); });
        if (kept != m_params.end()) {
            params.push_back(*kept);
        } else {
            params.emplace_back(name);
        }
    }
    m_params = std::move(params);
}

std::string TZQuery::ProcessedSQL()
{
    // Each placeholder becomes the named parameter's literal as the connection renders it; a name
    // without a parameter throws from ParamByName.
    return ProcessQueryText(m_sql, [this](std::string_view name) { return ParamByName(name).Literal(m_connection); });
}

TParam& TZQuery::ParamByName(std::string_view name)
{
    // Names compare ignoring case; the first match wins.
    for (auto& param : m_params) {
        if (EqualsIgnoreCase(param.Name(), name)) {
            return param;
        }
    }
    throw DatabaseError("Parameter '" + std::string(name) + "' not found");
}

// ---- Opening and closing ----

void TZQuery::Open()
{
    // Open on an open query does not re-run the SQL; Reopen or Refresh do that.
    if (Active()) {
        return;
    }
    OpenSilently();
    NotifyStateChanged();
    NotifyRowsReloaded();
    NotifyCurrentRowChanged();
}

void TZQuery::OpenSilently()
{
    // Text of blanks only is rejected before any connection is made.
    if (TrimBlanks(m_sql).empty()) {
        throw DatabaseError("SQL Query is empty");
    }
    m_connection.Connect();
    // Parameters are rendered only after Connect, since each literal is built through the
    // connection.
    const std::string sql = ProcessedSQL();
    // Fetch works only on the connection and its own FetchedRows, so rows can also be fetched
    // apart from this query and handed over through Reopen(FetchedRows).
    TakeRows(Fetch(m_connection, sql));
}

FetchedRows TZQuery::Fetch(TZConnection& connection, const std::string& sql)
{
    FetchedRows fetched;
    fetched.Result = connection.Select(sql);
    // Column typing needs the same SQL that was sent, since it parses that text's select list.
    TypeColumns(sql, connection, fetched);
    return fetched;
}

void TZQuery::TakeRows(FetchedRows fetched)
{
    // Ownership of the result, columns and table descriptions moves into the query here, before
    // any row is read.
    m_result = std::move(fetched.Result);
    m_columns = std::move(fetched.Columns);
    m_tables = std::move(fetched.Tables);
    try {
        MYSQL_RES* result = m_result.get();
        m_rows.reserve(static_cast<size_t>(mysql_num_rows(result)));
        for (;;) {
            // The offset is taken before the fetch, so it points at the row the fetch is about to
            // read; SetCurrent and StoredValue seek back to it later. An Overlay of -1 marks a row
            // with no edited image.
            MYSQL_ROW_OFFSET offset = mysql_row_tell(result);
            if (mysql_fetch_row(result) == nullptr) {
                break;
            }
            m_rows.push_back(RowSlot{offset, -1});
        }
        // BindFields throws on a declared field that is missing or of the wrong type; the catch
        // closes again, so a half-opened query never remains.
        BindFields();
    } catch (...) {
        CloseSilently();
        throw;
    }
    // Browse is set only once binding has succeeded. With rows the cursor sits on row 0 with bof
    // true and eof false; with none it is -1 with both flags true.
    m_state = DataSetState::Browse;
    SetCurrent(m_rows.empty() ? -1 : 0, true, m_rows.empty());
}

void TZQuery::TypeColumns(const std::string& sql, TZConnection& connection, FetchedRows& fetched)
{
    MYSQL_RES* result = fetched.Result.get();
    std::vector<ResultColumn>& columns = fetched.Columns;
    unsigned count = mysql_num_fields(result);
    MYSQL_FIELD* fields = mysql_fetch_fields(result);
    // Every column is reset to default values, so nothing from an earlier typing survives.
    columns.assign(count, ResultColumn{});
    for (unsigned i = 0; i < count; ++i) {
        ResultColumn& column = columns[i];
        column.Name.assign(fields[i].name, fields[i].name_length);
        column.Type = TypeOfResultField(fields[i]);
        // Only String columns take the server's length as their size; other types keep the
        // default.
        if (column.Type == FieldType::String) {
            column.Size = static_cast<int>(fields[i].length);
        }
    }

    SelectAnalysis analysis = AnalyseSelect(sql);
    // Without any table in the parsed statement the server's types are final.
    if (analysis.Tables.empty()) {
        return;
    }
    // Each described table is kept once in fetched.Tables, compared by pointer; that shared
    // pointer keeps alive the reference handed back and later stored in each column's Table.
    auto describe = [&connection, &fetched](const TableReference& table) -> const TableDescription& {
        std::shared_ptr<const TableDescription> described = connection.Describe(table.Database, table.Table);
        if (std::find(fetched.Tables.begin(), fetched.Tables.end(), described) == fetched.Tables.end()) {
            fetched.Tables.push_back(described);
        }
        return *described;
    };
    // Pass 0 matches the alias, or the table name when there is no alias, exactly, and pass 1 does
    // so ignoring case; after that the real table name is tried ignoring case even when aliased.
    // For "FROM Orders o", the qualifier "ORDERS" misses the alias in both passes and then matches
    // the real name.
    auto tableOf = [&](const std::string& qualifier) -> const TableReference* {
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& table : analysis.Tables) {
                bool exact = pass == 0;
                const std::string& name = table.Alias.empty() ? table.Table : table.Alias;
                if (exact ? name == qualifier : EqualsIgnoreCase(name, qualifier)) {
                    return &table;
                }
            }
        }
        for (const auto& table : analysis.Tables) {
            if (EqualsIgnoreCase(table.Table, qualifier)) {
                return &table;
            }
        }
        return nullptr;
    };

    // The select list with its star lists expanded into the tables' columns.
    struct Candidate
    {
        const TableDescription* Table = nullptr;
        int TableColumn = -1;
        const SelectItem* Item = nullptr;
        std::string Name;
    };
    std::vector<Candidate> expanded;
    for (const auto& item : analysis.Items) {
        switch (item.ItemKind) {
        // A bare star expands every table, in the order the statement lists them.
        case SelectItem::Kind::AllTables:
            for (const auto& table : analysis.Tables) {
                const TableDescription& description = describe(table);
                for (size_t c = 0; c < description.Columns.size(); ++c) {
                    expanded.push_back({&description, static_cast<int>(c), nullptr, description.Columns[c].Name});
                }
            }
            break;
        case SelectItem::Kind::TableStar:
            // A qualifier that names no table adds nothing, which leaves fewer candidates than
            // result columns and so forces matching by name below.
            if (const TableReference* table = tableOf(item.Table)) {
                const TableDescription& description = describe(*table);
                for (size_t c = 0; c < description.Columns.size(); ++c) {
                    expanded.push_back({&description, static_cast<int>(c), nullptr, description.Columns[c].Name});
                }
            }
            break;
        case SelectItem::Kind::Column:
            expanded.push_back({nullptr, -1, &item, item.Alias.empty() ? item.Column : item.Alias});
            break;
        case SelectItem::Kind::Expression:
            // An expression is known only by its alias, which may be empty.
            expanded.push_back({nullptr, -1, &item, item.Alias});
            break;
        }
    }

    // A star candidate gives its table column outright; a Column item is looked up in its
    // qualified table, or in the first table that has it. Failing those, including for expressions
    // and for a null candidate, the result column's own name is looked up in every table. For
    // "SELECT COUNT(*) AS n FROM t" where t has no column n, nothing matches and the server's type
    // stays.
    auto resolve = [&](const Candidate* candidate, const std::string& resultName, ResultColumn& column) {
        const TableDescription* table = nullptr;
        int index = -1;
        if (candidate != nullptr && candidate->Table != nullptr) {
            table = candidate->Table;
            index = candidate->TableColumn;
        } else if (candidate != nullptr && candidate->Item->ItemKind == SelectItem::Kind::Column) {
            const SelectItem& item = *candidate->Item;
            if (!item.Table.empty()) {
                if (const TableReference* ref = tableOf(item.Table)) {
                    table = &describe(*ref);
                    index = table->FindColumn(item.Column);
                }
            } else {
                // If no table has the column, table is left pointing at the last one with index
                // -1, and the name lookup below runs.
                for (const auto& ref : analysis.Tables) {
                    table = &describe(ref);
                    index = table->FindColumn(item.Column);
                    if (index >= 0) {
                        break;
                    }
                }
            }
        }
        if (index < 0) {
            // An expression aliased with a table column's name takes that column's type and size
            // here.
            for (const auto& ref : analysis.Tables) {
                table = &describe(ref);
                index = table->FindColumn(resultName);
                if (index >= 0) {
                    break;
                }
            }
        }
        if (index < 0) {
            return; // computed
        }
        const ColumnDescription& described = table->Columns[static_cast<size_t>(index)];
        column.Table = table;
        column.TableColumn = index;
        column.Type = described.Type;
        column.Size = described.Size;
    };

    // Equal counts pair candidates and result columns by position; otherwise each result column
    // takes the first candidate of the same name, exactly and then ignoring case.
    if (expanded.size() == count) {
        for (unsigned i = 0; i < count; ++i) {
            resolve(&expanded[i], columns[i].Name, columns[i]);
        }
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        const Candidate* match = nullptr;
        for (int pass = 0; pass < 2 && match == nullptr; ++pass) {
            for (const auto& candidate : expanded) {
                if (pass == 0 ? candidate.Name == columns[i].Name : EqualsIgnoreCase(candidate.Name, columns[i].Name)) {
                    match = &candidate;
                    break;
                }
            }
        }
        resolve(match, columns[i].Name, columns[i]);
    }
}

void TZQuery::BindFields()
{
    // Without declared fields, one dynamic field is made per column, in column order, bound to
    // that column's index.
    if (m_declaredFields.empty()) {
        for (size_t i = 0; i < m_columns.size(); ++i) {
            auto field = std::make_unique<TField>(TField::Dynamic{}, *this, m_columns[i].Name, m_columns[i].Type,
                                                  m_columns[i].Size);
            field->Bind(static_cast<int>(i));
            m_dynamicFieldList.push_back(field.get());
            m_dynamicFields.push_back(std::move(field));
        }
        return;
    }
    // Each declared field binds to the first column whose name matches, ignoring case. A field
    // bound before a later one throws stays bound until the caller's CloseSilently unbinds it.
    for (TField* field : m_declaredFields) {
        int found = -1;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (EqualsIgnoreCase(m_columns[i].Name, field->FieldName())) {
                found = static_cast<int>(i);
                break;
            }
        }
        if (found < 0) {
            throw DatabaseError("Field '" + field->DisplayLabel() + "' not found");
        }
        FieldType columnType = m_columns[static_cast<size_t>(found)].Type;
        if (!Fits(field->DataType(), columnType)) {
            throw DatabaseError("Type mismatch for field '" + field->DisplayLabel() +
                                "', expecting: " + std::string(FieldTypeName(field->DataType())) +
                                " actual: " + std::string(FieldTypeName(columnType)));
        }
        field->Bind(found);
    }
}

void TZQuery::Reopen()
{
    // A failed reopen of an open query restores the previous rows; see ReplaceRows.
    ReplaceRows([this] { OpenSilently(); });
}

void TZQuery::Reopen(FetchedRows fetched)
{
    // fetched is captured by reference, which holds because ReplaceRows runs the lambda before
    // this call returns.
    ReplaceRows([this, &fetched] { TakeRows(std::move(fetched)); });
}

void TZQuery::ReplaceRows(const std::function<void()>& open)
{
    // A closed query just opens; a failure there leaves it closed with no notification.
    if (!Active()) {
        open();
        NotifyStateChanged();
        NotifyRowsReloaded();
        NotifyCurrentRowChanged();
        return;
    }
    // An open query being edited is refused here instead of posting or cancelling.
    if (m_state != DataSetState::Browse) {
        throw DatabaseError("Dataset not in browse mode");
    }
    // What the opening replaces, kept aside until it has succeeded.
    MysqlResult result = std::move(m_result);
    std::vector<ResultColumn> columns = std::move(m_columns);
    std::vector<std::shared_ptr<const TableDescription>> tables = std::move(m_tables);
    std::vector<RowSlot> rows = std::move(m_rows);
    std::deque<RowImage> overlays = std::move(m_overlays);
    std::vector<std::unique_ptr<TField>> dynamicFields = std::move(m_dynamicFields);
    std::vector<TField*> dynamicFieldList = std::move(m_dynamicFieldList);
    std::optional<std::vector<int>> keyColumns = std::move(m_keyColumns);
    const int current = m_current;
    const bool bof = m_bof;
    const bool eof = m_eof;
    CloseSilently();
    try {
        open();
    } catch (...) {
        m_result = std::move(result);
        m_columns = std::move(columns);
        m_tables = std::move(tables);
        m_rows = std::move(rows);
        m_overlays = std::move(overlays);
        m_dynamicFields = std::move(dynamicFields);
        m_dynamicFieldList = std::move(dynamicFieldList);
        m_keyColumns = std::move(keyColumns);
        if (!m_declaredFields.empty()) {
            BindFields(); // as at the opening that gave these columns
        }
        m_state = DataSetState::Browse;
        SetCurrent(current, bof, eof);
        throw;
    }
    // Data sources never hear of the closed state in between; they get a single set of
    // notifications for the replacement.
    NotifyStateChanged();
    NotifyRowsReloaded();
    NotifyCurrentRowChanged();
}

void TZQuery::Close()
{
    // Closing a closed query sends no notifications.
    if (!Active()) {
        return;
    }
    CloseSilently();
    NotifyStateChanged();
    NotifyRowsReloaded();
    NotifyCurrentRowChanged();
}

void TZQuery::CloseSilently() noexcept
{
    // The current row pointer, its lengths and the row offsets all refer to the stored result, so
    // they are cleared before the result itself is freed last. Declared fields, parameters and
    // data sources remain.
    m_state = DataSetState::Inactive;
    for (TField* field : m_declaredFields) {
        field->Bind(-1);
    }
    m_dynamicFieldList.clear();
    m_dynamicFields.clear();
    m_currentRow = nullptr;
    m_currentLengths.clear();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_overlays.clear();
    m_columns.clear();
    m_tables.clear();
    m_editBuffer.clear();
    m_modified = false;
    m_keyColumns.reset();
    m_current = -1;
    m_bof = true;
    m_eof = true;
    m_result.reset();
}

void TZQuery::CloseQuietly() noexcept
{
    // Close can throw from a data source's handler after CloseSilently has already run; running
    // CloseSilently again is harmless.
    try {
        Close();
    } catch (...) {
        CloseSilently();
    }
}

void TZQuery::ExecSQL()
{
    // Statements that return no rows run here; any open result is closed first.
    Close();
    if (TrimBlanks(m_sql).empty()) {
        throw DatabaseError("SQL Query is empty");
    }
    m_connection.Connect();
    m_connection.Execute(ProcessedSQL());
}

// ---- Cursor ----

int TZQuery::RecordCount() const
{
    if (!Active()) {
        return 0;
    }
    // In Insert the new row counts as one more, at index m_rows.size().
    return static_cast<int>(m_rows.size()) + (m_state == DataSetState::Insert ? 1 : 0);
}

void TZQuery::SetCurrent(int row, bool bof, bool eof)
{
    m_bof = bof;
    m_eof = eof;
    m_current = row;
    m_currentRow = nullptr;
    // Rows outside m_rows, such as the insert row, and rows with an overlay leave m_currentRow
    // null, so Value reads them through RowValue.
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        return;
    }
    const RowSlot& slot = m_rows[static_cast<size_t>(row)];
    if (slot.Overlay >= 0) {
        return;
    }
    MYSQL_RES* result = m_result.get();
    mysql_row_seek(result, slot.Stored);
    m_currentRow = mysql_fetch_row(result);
    const unsigned long* lengths = mysql_fetch_lengths(result);
    // The lengths are copied because StoredValue's seeks to other rows replace what
    // mysql_fetch_lengths reports.
    m_currentLengths.assign(lengths, lengths + m_columns.size());
}

void TZQuery::First()
{
    CheckBrowseMode();
    int before = m_current;
    int count = RecordCount();
    // First always sets bof and sets eof only when empty; it notifies only if the row index
    // changed.
    SetCurrent(count > 0 ? 0 : -1, true, count == 0);
    if (before != m_current) {
        NotifyCurrentRowChanged();
    }
}

void TZQuery::Next()
{
    CheckBrowseMode();
    // On the last row Next only sets eof: with 3 rows and current 2, 3 < 3 fails, and nothing
    // moves or notifies.
    if (m_current + 1 < RecordCount()) {
        SetCurrent(m_current + 1, false, false);
        NotifyCurrentRowChanged();
    } else {
        m_eof = true;
    }
}

void TZQuery::Prior()
{
    CheckBrowseMode();
    // On row 0 or with no row, Prior only sets bof.
    if (m_current > 0) {
        SetCurrent(m_current - 1, false, false);
        NotifyCurrentRowChanged();
    } else {
        m_bof = true;
    }
}

void TZQuery::Last()
{
    CheckBrowseMode();
    int before = m_current;
    int count = RecordCount();
    // An empty dataset gives SetCurrent(-1, true, true).
    SetCurrent(count - 1, count == 0, true);
    if (before != m_current) {
        NotifyCurrentRowChanged();
    }
}

void TZQuery::MoveTo(int row)
{
    CheckBrowseMode();
    int count = RecordCount();
    if (count == 0) {
        return;
    }
    // Out-of-range rows are clamped: with 4 rows, MoveTo(10) lands on 3 and MoveTo(-2) on 0.
    row = std::clamp(row, 0, count - 1);
    if (row != m_current) {
        SetCurrent(row, false, false);
        NotifyCurrentRowChanged();
    }
}

// ---- Fields and values ----

const std::vector<TField*>& TZQuery::Fields() const
{
    // Declared fields, once any exist, replace the dynamic list entirely.
    return m_declaredFields.empty() ? m_dynamicFieldList : m_declaredFields;
}

TField* TZQuery::FindField(std::string_view name)
{
    for (TField* field : Fields()) {
        if (EqualsIgnoreCase(field->FieldName(), name)) {
            return field;
        }
    }
    return nullptr;
}

TField& TZQuery::FieldByName(std::string_view name)
{
    if (TField* field = FindField(name)) {
        return *field;
    }
    throw DatabaseError("Field '" + std::string(name) + "' not found");
}

std::optional<std::string_view> TZQuery::Value(int column) const
{
    // The view borrows from the edit buffer, an overlay or the stored result, so it must not be
    // held across changes to them.
    if (!Active() || column < 0 || column >= static_cast<int>(m_columns.size())) {
        return std::nullopt;
    }
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert) {
        const auto& value = m_editBuffer[static_cast<size_t>(column)];
        return value ? std::optional<std::string_view>(*value) : std::nullopt;
    }
    if (m_currentRow != nullptr) {
        const char* cell = m_currentRow[column];
        if (cell == nullptr) {
            return std::nullopt;
        }
        return std::string_view(cell, m_currentLengths[static_cast<size_t>(column)]);
    }
    return RowValue(m_current, column);
}

std::optional<std::string_view> TZQuery::RowValue(int row, int column) const
{
    if (!Active() || column < 0 || column >= static_cast<int>(m_columns.size()) || row < 0 || row >= RecordCount()) {
        return std::nullopt;
    }
    bool editing = m_state == DataSetState::Edit || m_state == DataSetState::Insert;
    // Only the current row reads the edit buffer; the insert row, at m_rows.size(), is served by
    // it alone, since StoredValue rejects that index.
    if (editing && row == m_current) {
        const auto& value = m_editBuffer[static_cast<size_t>(column)];
        return value ? std::optional<std::string_view>(*value) : std::nullopt;
    }
    return StoredValue(row, column);
}

std::optional<std::string_view> TZQuery::StoredValue(int row, int column) const
{
    if (!Active() || column < 0 || column >= static_cast<int>(m_columns.size()) || row < 0 ||
        row >= static_cast<int>(m_rows.size())) {
        return std::nullopt;
    }
    const RowSlot& slot = m_rows[static_cast<size_t>(row)];
    // An overlay image shadows the stored row completely.
    if (slot.Overlay >= 0) {
        const auto& value = m_overlays[static_cast<size_t>(slot.Overlay)][static_cast<size_t>(column)];
        return value ? std::optional<std::string_view>(*value) : std::nullopt;
    }
    if (row == m_current && m_currentRow != nullptr) {
        const char* cell = m_currentRow[column];
        return cell == nullptr ? std::nullopt
                               : std::optional<std::string_view>(
                                     std::string_view(cell, m_currentLengths[static_cast<size_t>(column)]));
    }
    // Another stored row: the stored result reads it in place; the result's own cursor is only a tool.
    MYSQL_RES* result = m_result.get();
    // Seeking moves only the result's own cursor; m_currentRow stays readable because the stored
    // rows remain in memory.
    mysql_row_seek(result, slot.Stored);
    MYSQL_ROW cells = mysql_fetch_row(result);
    const unsigned long* lengths = mysql_fetch_lengths(result);
    if (cells == nullptr || cells[column] == nullptr) {
        return std::nullopt;
    }
    return std::string_view(cells[column], lengths[column]);
}

std::string TZQuery::CellText(int row, const TField& field) const
{
    int column = field.ColumnIndex();
    // An unbound field, or one of another dataset, reads as empty text here and as null in
    // CellIsNull.
    if (column < 0 || &field.DataSet() != this) {
        return {};
    }
    return ValueText::ToText(m_columns[static_cast<size_t>(column)].Type, RowValue(row, column));
}

bool TZQuery::CellIsNull(int row, const TField& field) const
{
    int column = field.ColumnIndex();
    if (column < 0 || &field.DataSet() != this) {
        return true;
    }
    return ValueText::IsNull(m_columns[static_cast<size_t>(column)].Type, RowValue(row, column));
}

RowImage TZQuery::ImageOf(int row) const
{
    // Built from stored or overlay values, never from the edit buffer; a null cell stays nullopt.
    RowImage image(m_columns.size());
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (auto value = StoredValue(row, static_cast<int>(i))) {
            image[i] = std::string(*value);
        }
    }
    return image;
}

void TZQuery::CheckEditing() const
{
    if (!Active()) {
        throw DatabaseError("Operation is not allowed for closed dataset");
    }
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert) {
        throw DatabaseError("Dataset not in edit or insert mode");
    }
}

void TZQuery::SetValue(const TField& field, std::optional<std::string> value)
{
    CheckEditing();
    int column = field.ColumnIndex();
    if (column < 0 || &field.DataSet() != this) {
        throw DatabaseError("Field '" + field.DisplayLabel() + "' not found");
    }
    // Marks the row modified even when the value is unchanged, so leaving edit mode then posts
    // instead of cancelling.
    m_editBuffer[static_cast<size_t>(column)] = std::move(value);
    m_modified = true;
    NotifyFieldChanged(field);
}

// ---- Changing rows ----

void TZQuery::CheckActive() const
{
    if (!Active()) {
        throw DatabaseError("Cannot perform this operation on a closed dataset");
    }
}

void TZQuery::CheckCanModify() const
{
    // A query made without requestLive refuses Edit and Append.
    if (!m_requestLive) {
        throw DatabaseError("Cannot modify a read-only dataset");
    }
}

void TZQuery::CheckBrowseMode()
{
    CheckActive();
    // Moving off an edited row posts it when modified and cancels it otherwise; a failing Post
    // throws and leaves the row in edit mode.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert) {
        if (m_modified) {
            Post();
        } else {
            Cancel();
        }
    }
}

void TZQuery::SetState(DataSetState state)
{
    // Notifies only on an actual change of state.
    if (m_state != state) {
        m_state = state;
        NotifyStateChanged();
    }
}

void TZQuery::Edit()
{
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert) {
        return;
    }
    CheckActive();
    // Editing an empty dataset starts an insert instead.
    if (RecordCount() == 0) {
        Append();
        return;
    }
    CheckCanModify();
    // The edit buffer starts as the row's current stored image, overlay included.
    m_editBuffer = ImageOf(m_current);
    m_modified = false;
    SetState(DataSetState::Edit);
}

void TZQuery::Append()
{
    CheckBrowseMode();
    CheckCanModify();
    // Remembered so Cancel can return to this row.
    m_currentBeforeInsert = m_current;
    m_editBuffer.assign(m_columns.size(), std::nullopt);
    m_modified = false;
    m_current = static_cast<int>(m_rows.size());
    m_currentRow = nullptr;
    m_bof = false;
    m_eof = false;
    SetState(DataSetState::Insert);
    // Rows are reported reloaded because RecordCount has grown by the insert row.
    NotifyRowsReloaded();
    NotifyCurrentRowChanged();
}

void TZQuery::Post()
{
    CheckActive();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert) {
        throw DatabaseError("Dataset not in edit or insert mode");
    }
    RowPoster poster(*this);
    // A copy, so a failing post leaves the edit buffer and Edit or Insert state untouched.
    RowImage image = m_editBuffer;
    if (m_state == DataSetState::Edit) {
        // The poster gets the row's image before and after the edit.
        poster.PostUpdate(ImageOf(m_current), image);
        RowSlot& slot = m_rows[static_cast<size_t>(m_current)];
        // A row edited again reuses its overlay slot; a first edit appends a new one.
        if (slot.Overlay >= 0) {
            m_overlays[static_cast<size_t>(slot.Overlay)] = std::move(image);
        } else {
            m_overlays.push_back(std::move(image));
            slot.Overlay = static_cast<int>(m_overlays.size()) - 1;
        }
    } else {
        poster.PostInsert(image);
        m_overlays.push_back(std::move(image));
        // An inserted row has no stored offset and lives only in its overlay, at the end of the
        // rows.
        m_rows.push_back(RowSlot{nullptr, static_cast<int>(m_overlays.size()) - 1});
    }
    m_editBuffer.clear();
    m_modified = false;
    m_state = DataSetState::Browse;
    // After an insert m_current already equals the new row's index, now the last one.
    SetCurrent(m_current, false, false);
    NotifyStateChanged();
    NotifyRowsReloaded();
    NotifyCurrentRowChanged();
}

void TZQuery::Cancel()
{
    if (m_state == DataSetState::Edit) {
        m_editBuffer.clear();
        m_modified = false;
        SetState(DataSetState::Browse);
        NotifyCurrentRowChanged();
    } else if (m_state == DataSetState::Insert) {
        m_editBuffer.clear();
        m_modified = false;
        m_state = DataSetState::Browse;
        // Returns to the row before the insert, clamped to the rows that remain: from -1 on an
        // empty dataset it stays -1 with bof and eof true; from row 2 of 5 it is row 2 again.
        int row = std::min(m_currentBeforeInsert, static_cast<int>(m_rows.size()) - 1);
        SetCurrent(row, row <= 0, m_rows.empty());
        NotifyStateChanged();
        NotifyRowsReloaded();
        NotifyCurrentRowChanged();
    }
}

void TZQuery::Refresh()
{
    // Refresh remembers the current row, re-runs the SQL, and moves back to the first row whose
    // remembered values all match.
    CheckBrowseMode();
    struct Remembered
    {
        std::string FieldName;
        std::optional<std::string> Value;
    };
    std::vector<Remembered> remembered;
    bool hadRow = m_current >= 0 && m_current < RecordCount();
    if (hadRow) {
        for (TField* field : Fields()) {
            int column = field->ColumnIndex();
            FieldType type = m_columns[static_cast<size_t>(column)].Type;
            // Memo and Blob values are not remembered and so do not take part in the match.
            if (type == FieldType::Memo || type == FieldType::Blob) {
                continue;
            }
            auto value = Value(column);
            remembered.push_back({field->FieldName(), value ? std::optional<std::string>(*value) : std::nullopt});
        }
    }
    CloseSilently();
    try {
        OpenSilently();
    } catch (...) {
        // A failed reopen leaves the query closed and tells the data sources so.
        NotifyStateChanged();
        NotifyRowsReloaded();
        NotifyCurrentRowChanged();
        throw;
    }
    if (hadRow) {
        std::vector<int> columns;
        for (const auto& r : remembered) {
            TField* field = FindField(r.FieldName);
            // A field no longer present gets column -1, which RowValue reads as null, so only a
            // remembered null matches it.
            columns.push_back(field != nullptr ? field->ColumnIndex() : -1);
        }
        for (int row = 0; row < RecordCount(); ++row) {
            bool same = true;
            for (size_t i = 0; i < remembered.size() && same; ++i) {
                auto value = RowValue(row, columns[i]);
                // Two nulls count as equal; a null never equals a value.
                same =
                    remembered[i].Value.has_value() == value.has_value() && (!value || *remembered[i].Value == *value);
            }
            // Without a match the cursor stays on row 0, where TakeRows put it.
            if (same) {
                SetCurrent(row, row == 0, false);
                break;
            }
        }
    }
    NotifyRowsReloaded();
    NotifyCurrentRowChanged();
}

// ---- Fields, data sources ----

void TZQuery::AddField(TField& field)
{
    // The dataset keeps only the pointer; a field added while open is bound at the next opening.
    m_declaredFields.push_back(&field);
}

void TZQuery::RemoveField(TField& field) noexcept
{
    // Removes every occurrence of the field.
    m_declaredFields.erase(std::remove(m_declaredFields.begin(), m_declaredFields.end(), &field),
                           m_declaredFields.end());
}

void TZQuery::AddDataSource(TDataSource& source)
{
    m_dataSources.push_back(&source);
}

void TZQuery::RemoveDataSource(TDataSource& source) noexcept
{
    m_dataSources.erase(std::remove(m_dataSources.begin(), m_dataSources.end(), &source), m_dataSources.end());
}

void TZQuery::NotifyRowsReloaded()
{
    // Iterates over a copy, so a handler may add or remove data sources while being notified.
    for (TDataSource* source : std::vector<TDataSource*>(m_dataSources)) {
        source->NotifyRowsReloaded();
    }
}

void TZQuery::NotifyCurrentRowChanged()
{
    for (TDataSource* source : std::vector<TDataSource*>(m_dataSources)) {
        source->NotifyCurrentRowChanged();
    }
}

void TZQuery::NotifyStateChanged()
{
    for (TDataSource* source : std::vector<TDataSource*>(m_dataSources)) {
        source->NotifyStateChanged();
    }
}

void TZQuery::NotifyFieldChanged(const TField& field)
{
    for (TDataSource* source : std::vector<TDataSource*>(m_dataSources)) {
        source->NotifyFieldChanged(field);
    }
}

} // namespace selvo::data
