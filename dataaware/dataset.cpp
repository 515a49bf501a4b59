/*
 * Holds the rows of one select query in memory and edits them one row at a time. open() runs the
 * query, marks which result columns belong to the named table, and marks which result columns make
 * up its key; the current row, a state (Inactive, Browse, Edit, Insert) and a buffer for the row
 * being typed into are kept together. post() converts the buffer, writes an insert or update
 * inside a transaction, then reruns the query and finds the row again by its key. Views follow
 * through signals: rowsAboutToChange and rowsChanged bracket every change to the row list, and
 * stateChanged and currentChanged come after them. Optional rules can stop an insert, post or
 * delete.
 */
#include "dataaware/dataset.h"

#include "dataaware/field_values.h"

#include <algorithm>

namespace kelvo::dataaware {

using engine::EngineError;

Dataset::Dataset(QObject* parent) : QObject(parent) { }

// Key names are matched to result columns only in open(), so until the next open canModify()
// compares the old keyColumns_ with this new list.
void Dataset::setTable(const QString& table, const QStringList& keyFields)
{
    table_ = table;
    keyFields_ = keyFields;
}

void Dataset::setReadOnly(bool readOnly)
{
    // Leaving edit state before turning read-only drops the buffer, so a read-only dataset holds
    // no unposted values.
    if (readOnly && isEditing())
        cancel();
    readOnly_ = readOnly;
    // Controls read canModify() when the state is announced.
    if (isActive())
        emit stateChanged(state_);
}

bool Dataset::canModify() const
{
    // Every key field must be among the result columns, because updates and deletes pick their row
    // by the key alone; a select that leaves out a key column makes the dataset unmodifiable.
    return isActive() && !readOnly_ && !table_.isEmpty() && !keyFields_.isEmpty()
           && keyColumns_.size() == static_cast<size_t>(keyFields_.size());
}

// --- opening -----------------------------------------------------------------------

void Dataset::open()
{
    if (!connection_)
        throw EngineError("The dataset has no connection.");
    // close() runs before the select, so if the query throws the dataset stays closed rather than
    // showing old rows.
    close();
    engine::ResultSet result = connection_->select(selectSql_, parameters_);
    std::vector<engine::FieldInfo> tableFields;
    // Without a table name no column is marked as a table field, so isWritable() is false for
    // every field.
    if (!table_.isEmpty())
        tableFields = connection_->tableFields(table_);

    emit rowsAboutToChange();
    fields_ = std::move(result.columns);
    rows_ = std::move(result.rows);
    tableField_.assign(fields_.size(), false);
    // A result column counts as a table field when the table has a column of that name, ignoring
    // case; a computed column such as "a+1 as b" stays false and is neither converted nor written.
    for (size_t i = 0; i < fields_.size(); ++i)
        tableField_[i] = std::any_of(tableFields.begin(), tableFields.end(), [&](const engine::FieldInfo& f) {
            return f.name.compare(fields_[i].name, Qt::CaseInsensitive) == 0;
        });
    keyColumns_.clear();
    // keyColumns_ keeps keyFields_ order and skips keys missing from the result; keyValuesOf() and
    // findKey() rely on that order.
    for (const QString& key : keyFields_)
        if (const int column = fieldIndex(key); column >= 0)
            keyColumns_.push_back(column);
    state_ = DatasetState::Browse;
    // An empty result leaves no current row (-1); otherwise the first row is current.
    current_ = rows_.empty() ? -1 : 0;
    emit rowsChanged();
    emit stateChanged(state_);
    emit currentChanged(current_);
}

void Dataset::close()
{
    if (!isActive())
        return;
    emit rowsAboutToChange();
    state_ = DatasetState::Inactive;
    rows_.clear();
    fields_.clear();
    tableField_.clear();
    keyColumns_.clear();
    buffer_.clear();
    current_ = -1;
    emit rowsChanged();
    emit stateChanged(state_);
    emit currentChanged(current_);
}

bool Dataset::refresh()
{
    if (!isActive())
        return false;
    // Pending edits are posted first; if that post fails, nothing is reloaded and refresh returns
    // false.
    if (!checkBrowseMode())
        return false;
    reload(current_ >= 0 ? keyValuesOf(rows_[current_]) : std::vector<QVariant> {}, current_);
    return true;
}

// fields_, tableField_ and keyColumns_ stay as open() set them, so the query must keep returning
// the same columns.
void Dataset::reload(const std::vector<QVariant>& keepKey, int keepIndex)
{
    engine::ResultSet result = connection_->select(selectSql_, parameters_);
    const DatasetState before = state_;
    emit rowsAboutToChange();
    rows_ = std::move(result.rows);
    state_ = DatasetState::Browse;
    buffer_.clear();
    current_ = findKey(keepKey);
    // Fallback by index, e.g. after deleting row 4 of 5: the empty key finds nothing and clamp(4,
    // 0, 3) makes the new last row current.
    if (current_ < 0)
        current_ = rows_.empty() ? -1 : std::clamp(keepIndex, 0, static_cast<int>(rows_.size()) - 1);
    emit rowsChanged();
    // The state is announced only when it changed, e.g. not on a refresh from browse.
    if (before != state_)
        emit stateChanged(state_);
    emit currentChanged(current_);
}

// --- rows and fields ------------------------------------------------------------------

int Dataset::rowCount() const { return recordCount() + (state_ == DatasetState::Insert ? 1 : 0); }

int Dataset::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

bool Dataset::isTableField(int field) const
{
    return field >= 0 && field < static_cast<int>(tableField_.size()) && tableField_[field];
}

bool Dataset::isWritable(int field) const { return canModify() && isTableField(field); }

QVariant Dataset::cell(int row, int field) const
{
    if (field < 0 || field >= static_cast<int>(fields_.size()) || row < 0 || row >= rowCount())
        return {};
    // The row being edited or inserted reads from the buffer, so views show typed values before
    // the post.
    if (isEditing() && row == current_)
        return buffer_[field];
    // Rows are display rows: while inserting, the new row sits at insertPosition_ without being in
    // rows_, so later rows map one lower. Example: insertPosition_ 2, display row 3 reads
    // rows_[2].
    if (state_ == DatasetState::Insert && row > insertPosition_)
        --row;
    return rows_[row][field];
}

QVariant Dataset::value(const QString& field) const { return value(fieldIndex(field)); }

QVariant Dataset::value(int field) const { return cell(current_, field); }

QVariant Dataset::storedValue(const QString& field) const
{
    const int column = fieldIndex(field);
    // The value last read from the database, ignoring the buffer; a new row has none, so an empty
    // value.
    if (column < 0 || current_ < 0 || state_ == DatasetState::Insert)
        return {};
    return rows_[current_][column];
}

bool Dataset::setValue(const QString& field, const QVariant& value) { return setValue(fieldIndex(field), value); }

bool Dataset::setValue(int field, const QVariant& value)
{
    if (field < 0 || field >= static_cast<int>(fields_.size()))
        return false;
    // The first value set on a browsed row starts the edit by copying the row into the buffer; a
    // dataset that cannot be modified refuses it.
    if (!isEditing() && !edit())
        return false;
    buffer_[field] = value;
    emit valueChanged(field);
    return true;
}

std::vector<QVariant> Dataset::keyValuesOf(const std::vector<QVariant>& row) const
{
    std::vector<QVariant> key;
    // Key values come out in keyColumns_ order, from a stored or a buffered row alike.
    for (const int column : keyColumns_)
        key.push_back(row[column]);
    return key;
}

int Dataset::findKey(const std::vector<QVariant>& key) const
{
    // An empty key or one of the wrong length finds nothing, which sends callers to their index
    // fallback.
    if (key.empty() || key.size() != keyColumns_.size())
        return -1;
    // Linear search; the first row whose key columns all match by sameValue() wins.
    for (size_t row = 0; row < rows_.size(); ++row) {
        bool same = true;
        for (size_t k = 0; k < keyColumns_.size() && same; ++k)
            same = sameValue(rows_[row][keyColumns_[k]], key[k]);
        if (same)
            return static_cast<int>(row);
    }
    return -1;
}

// --- moving ---------------------------------------------------------------------------

void Dataset::setCurrent(int index)
{
    // Only a real change is announced; nothing is posted here, callers do that first.
    if (index == current_)
        return;
    current_ = index;
    emit currentChanged(current_);
}

bool Dataset::checkBrowseMode()
{
    // Controls holding typed text hand it over first, which may itself start an edit; any edit is
    // then posted.
    emit updateRecordRequested();
    return !isEditing() || post();
}

bool Dataset::moveTo(int index)
{
    // While inserting, indexes count the new row, so rowCount() is one more than recordCount().
    if (!isActive() || index < 0 || index >= rowCount())
        return false;
    if (index == current_)
        return true;
    if (isEditing()) {
        // Posting may move rows (a new row takes its place in the order), so the row to
        // go to is remembered by its key.
        const bool targetIsStored = !(state_ == DatasetState::Insert && index == insertPosition_);
        const int storedIndex = state_ == DatasetState::Insert && index > insertPosition_ ? index - 1 : index;
        const std::vector<QVariant> target =
            targetIsStored ? keyValuesOf(rows_[storedIndex]) : std::vector<QVariant> {};
        if (!post())
            return false;
        const int found = findKey(target);
        // post() has already reloaded, so recordCount() is the new count; a target whose key is
        // not found falls back to its clamped stored index.
        setCurrent(found >= 0 ? found : std::clamp(storedIndex, 0, recordCount() - 1));
        return true;
    }
    setCurrent(index);
    return true;
}

bool Dataset::first() { return moveTo(0); }

// Prior and next fail at either end without calling moveTo(); first() and last() fail on an empty
// dataset through moveTo's range check.
bool Dataset::prior() { return current_ > 0 && moveTo(current_ - 1); }

bool Dataset::next() { return current_ + 1 < rowCount() && moveTo(current_ + 1); }

bool Dataset::last() { return moveTo(rowCount() - 1); }

bool Dataset::locate(const QString& field, const QVariant& value)
{
    const int column = fieldIndex(field);
    if (column < 0 || !checkBrowseMode())
        return false;
    // Only stored rows are searched, after any edit is posted, and the first match wins.
    for (size_t row = 0; row < rows_.size(); ++row)
        if (sameValue(rows_[row][column], value)) {
            setCurrent(static_cast<int>(row));
            return true;
        }
    return false;
}

bool Dataset::locateKey(const QVariantList& keyValues)
{
    if (!checkBrowseMode())
        return false;
    // Key values must be given in key-field order and match the number of key columns found.
    const int found = findKey(std::vector<QVariant>(keyValues.begin(), keyValues.end()));
    if (found < 0)
        return false;
    setCurrent(found);
    return true;
}

// --- editing ----------------------------------------------------------------------------

void Dataset::setState(DatasetState state)
{
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged(state_);
}

bool Dataset::edit()
{
    if (isEditing())
        return true;
    if (!canModify() || current_ < 0)
        return false;
    // The buffer starts as a copy of the stored row, so unchanged fields post unchanged and
    // updateRow() can tell what differs.
    buffer_ = rows_[current_];
    setState(DatasetState::Edit);
    return true;
}

bool Dataset::insert() { return beginNewRow(false); }

bool Dataset::append() { return beginNewRow(true); }

bool Dataset::beginNewRow(bool appending)
{
    // Pending edits are posted before beforeInsert_ is asked; either step can refuse the new row.
    if (!canModify() || !checkBrowseMode() || !runRule(beforeInsert_))
        return false;
    emit rowsAboutToChange();
    // Remembered so that cancel() puts the cursor back where it was.
    rowBeforeInsert_ = current_;
    // An empty dataset always appends, having no current row to insert before.
    appending_ = appending || rows_.empty();
    // An insert takes the current index and pushes the current row down one; an append goes after
    // the last row.
    insertPosition_ = appending_ ? recordCount() : current_;
    buffer_.assign(fields_.size(), QVariant());
    state_ = DatasetState::Insert;
    current_ = insertPosition_;
    emit rowsChanged();
    emit stateChanged(state_);
    emit currentChanged(current_);
    // newRecord_ runs once views show the row, so it may fill defaults with setValue(); a refusal
    // takes the row out again.
    if (!runRule(newRecord_)) {
        cancel();
        return false;
    }
    return true;
}

void Dataset::cancel()
{
    if (state_ == DatasetState::Insert) {
        emit rowsAboutToChange();
        state_ = DatasetState::Browse;
        buffer_.clear();
        // The cursor returns to the row that was current before the insert, clamped into range, or
        // -1 when there are no rows.
        current_ = rows_.empty() ? -1 : std::clamp(rowBeforeInsert_, 0, recordCount() - 1);
        emit rowsChanged();
        emit stateChanged(state_);
        emit currentChanged(current_);
    } else if (state_ == DatasetState::Edit) {
        buffer_.clear();
        setState(DatasetState::Browse);
        // The row count did not change, so views only redraw values instead of resetting.
        emit rowValuesChanged();
    }
}

bool Dataset::post()
{
    // A control may hold typed text that has not started the edit yet.
    emit updateRecordRequested();
    // Outside an edit, post does nothing and succeeds only if the dataset is open.
    if (!isEditing())
        return isActive();
    // The cursor position is kept as the reload fallback if the written key cannot be found.
    const int position = current_;
    std::vector<QVariant> writtenKey;
    try {
        // The transaction spans the rule and the write; a return or throw before commit() leaves
        // it uncommitted.
        engine::Transaction transaction(*connection_);
        if (!runRule(beforePost_))
            return false;
        // A conversion error shows a notice and keeps the edit open with the buffer as typed.
        const std::optional<std::vector<QVariant>> row = convertedBuffer();
        if (!row)
            return false;
        // Both return the key the row has after the write, which reload() uses to make it current.
        writtenKey = state_ == DatasetState::Insert ? insertRow(*row) : updateRow(*row);
        transaction.commit();
    } catch (const EngineError& error) {
        // On failure the state and buffer stay, so the author can correct the row and post again.
        reportFailure(error);
        return false;
    }
    reload(writtenKey, position);
    emit posted();
    return true;
}

bool Dataset::remove()
{
    // Deleting a row not yet stored only discards it.
    if (state_ == DatasetState::Insert) {
        cancel();
        return true;
    }
    if (!canModify() || current_ < 0)
        return false;
    // A pending edit of the current row is dropped, not posted, before the delete.
    cancel();
    const int position = current_;
    try {
        engine::Transaction transaction(*connection_);
        if (!runRule(beforeDelete_))
            return false;
        QStringList conditions;
        QVariantMap parameters;
        // The row is picked by its key columns only, each bound to a parameter named k0, k1 and so
        // on.
        const std::vector<QVariant> key = keyValuesOf(rows_[current_]);
        for (size_t k = 0; k < key.size(); ++k) {
            conditions << QStringLiteral("%1 = :k%2").arg(fields_[keyColumns_[k]].name).arg(k);
            parameters.insert(QStringLiteral("k%1").arg(k), key[k]);
        }
        connection_->execute(
            QStringLiteral("delete from %1 where %2;").arg(table_, conditions.join(QStringLiteral(" and "))),
            parameters);
        transaction.commit();
    } catch (const EngineError& error) {
        reportFailure(error);
        return false;
    }
    // With an empty key the cursor keeps its index, clamped, landing on the row that followed the
    // deleted one or the new last row.
    reload({}, position);
    emit removed();
    return true;
}

// --- writing ------------------------------------------------------------------------------

std::optional<std::vector<QVariant>> Dataset::convertedBuffer()
{
    std::vector<QVariant> row(buffer_.size());
    for (size_t i = 0; i < buffer_.size(); ++i) {
        // Columns that are not written (a computed one) are not checked either.
        if (!isTableField(static_cast<int>(i))) {
            row[i] = buffer_[i];
            continue;
        }
        // The typed value becomes the field type's stored form or an error text; the first error
        // stops the whole post.
        ConvertedValue converted = valueToStore(fields_[i].type, buffer_[i]);
        if (!converted.error.isEmpty()) {
            showNotice({NoticeKind::Error, converted.error});
            return std::nullopt;
        }
        row[i] = std::move(converted.value);
    }
    return row;
}

std::vector<QVariant> Dataset::insertRow(const std::vector<QVariant>& row)
{
    // A column left empty is left out, so that the table's default applies.
    QStringList columns;
    QStringList values;
    QVariantMap parameters;
    for (size_t i = 0; i < row.size(); ++i) {
        if (!isTableField(static_cast<int>(i)) || row[i].isNull())
            continue;
        const QString name = QStringLiteral("v%1").arg(i);
        columns << fields_[i].name;
        values << u':' + name;
        parameters.insert(name, row[i]);
    }
    // A row with every table field empty still needs one column in the statement, so the first key
    // column is written as null.
    if (columns.isEmpty()) {
        columns << fields_[keyColumns_.front()].name;
        values << QStringLiteral("null");
    }
    connection_->execute(QStringLiteral("insert into %1 (%2) values (%3);")
                             .arg(table_, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
                         parameters);
    std::vector<QVariant> key = keyValuesOf(row);
    // A key the table numbers itself (a counter) is the largest one just after the insert.
    if (key.size() == 1 && key.front().isNull()) {
        const engine::ResultSet latest = connection_->select(
            QStringLiteral("select max(%1) from %2;").arg(fields_[keyColumns_.front()].name, table_));
        if (latest.rowCount() == 1)
            key.front() = latest.rows.front().front();
    }
    return key;
}

std::vector<QVariant> Dataset::updateRow(const std::vector<QVariant>& row)
{
    const std::vector<QVariant>& stored = rows_[current_];
    QStringList assignments;
    QVariantMap parameters;
    for (size_t i = 0; i < row.size(); ++i) {
        // Only fields that differ from the stored row are written; an edit that changed nothing
        // writes nothing and returns the stored key.
        if (!isTableField(static_cast<int>(i)) || sameValue(row[i], stored[i]))
            continue;
        const QString name = QStringLiteral("v%1").arg(i);
        assignments << QStringLiteral("%1 = :%2").arg(fields_[i].name, name);
        parameters.insert(name, row[i]);
    }
    if (assignments.isEmpty())
        return keyValuesOf(stored);
    QStringList conditions;
    const std::vector<QVariant> key = keyValuesOf(stored);
    // The where clause uses the stored key, so an edit that changes a key field still finds the
    // old row.
    for (size_t k = 0; k < key.size(); ++k) {
        conditions << QStringLiteral("%1 = :k%2").arg(fields_[keyColumns_[k]].name).arg(k);
        parameters.insert(QStringLiteral("k%1").arg(k), key[k]);
    }
    const int changed = connection_->execute(
        QStringLiteral("update %1 set %2 where %3;")
            .arg(table_, assignments.join(QStringLiteral(", ")), conditions.join(QStringLiteral(" and "))),
        parameters);
    // The throw goes to post(), which reports it and keeps the edit open.
    if (changed == 0)
        throw EngineError("The row can no longer be found: another user may have deleted it.");
    // The key is taken from the written row, so a changed key is followed by reload().
    return keyValuesOf(row);
}

// --- rules and messages -----------------------------------------------------------------------

bool Dataset::runRule(const Rule& rule)
{
    // No rule means go ahead; a verdict may show a notice whether or not it lets the step proceed.
    if (!rule)
        return true;
    const Verdict verdict = rule();
    if (verdict.hasNotice())
        showNotice(verdict.notice());
    return verdict.proceeds();
}

void Dataset::showNotice(const Notice& notice)
{
    // Without a message handler, notices are dropped.
    if (messageHandler_)
        messageHandler_(notice);
}

void Dataset::reportFailure(const EngineError& error)
{
    // writeFailureText_, when set, rewords the engine's error for the author.
    showNotice({NoticeKind::Error, writeFailureText_ ? writeFailureText_(error) : error.message()});
}

void Dataset::handleException(std::exception_ptr exception)
{
    // A set handler takes every exception; otherwise a standard exception's text, or a fixed text
    // for anything else, becomes an error notice.
    if (exceptionHandler_) {
        exceptionHandler_(exception);
        return;
    }
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        showNotice({NoticeKind::Error, QString::fromUtf8(e.what())});
    } catch (...) {
        showNotice({NoticeKind::Error, QStringLiteral("Unknown failure.")});
    }
}

}  // namespace kelvo::dataaware
