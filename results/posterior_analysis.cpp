/*
 * Recomputes the variables of stored runs with the test's current formulas. `LoadTestModel` reads
 * the test once: questions, captions, variables, formulas, data fields, the answer tables and one
 * prepared update per column block. For each id range, `StoredRunBlock` reads `datac`, every
 * `datai<k>` and `dataf` a few queries at a time. `LoadRecordAnswers` and `LoadRecordFields` turn
 * one run's rows into an answer matrix and data values, and `EvaluateFormulas` computes them.
 * `PendingRunValues` gathers the results and writes them through `StoreVariables` in short
 * transactions.
 */
#include "results/posterior_analysis.h"

#include "data/database.h"
#include "data/session.h"
#include "model/run_recording.h"
#include "model/settings_rows.h"

#include <algorithm>

namespace kelvo {

namespace {

// Every query in this file goes through the current session's connection.
engine::Connection& Con() { return Session::current().con; }

// Takes the first column of each row as an integer, in the query's own order.
std::vector<int> IdsOf(const QString& sql)
{
    std::vector<int> ids;
    const RowSet rows = SelectToVariant(sql);
    for (int r = 0; r < rows.rows(); ++r)
        ids.push_back(rows.integer(r, 0));
    return ids;
}

// Both ends are inclusive: `Between(1, 256)` gives " where id between 1 and 256;".
QString Between(int firstId, int lastId)
{
    return QStringLiteral(" where id between ") + QString::number(firstId) + QStringLiteral(" and ")
           + QString::number(lastId) + QLatin1Char(';');
}

// Returns the first name that matches regardless of case, so "ITEM5" matches "item5", or -1 when
// no name matches.
int ColumnIndex(const std::vector<engine::FieldInfo>& columns, const QString& name)
{
    for (int c = 0; c < static_cast<int>(columns.size()); ++c)
        if (columns[static_cast<size_t>(c)].name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

}  // namespace

std::optional<PosteriorTestModel> LoadTestModel()
{
    PosteriorTestModel model;
    const RowSet items = SelectToVariant(QStringLiteral("select id, caption, editcap from items order by id;"));
    // Sorted in descending order, so the first row is the largest number of answers any question
    // has. That number becomes the width of every matrix row.
    const RowSet maxAnswers =
        SelectToVariant(QStringLiteral("select count(id) from answers group by itemid order by 1 desc;"));
    model.variables = SelectToVariant(QStringLiteral("select id, decnum, start from variables order by id;"));
    const RowSet formulaCount = SelectToVariant(QStringLiteral("select count(*) from formula;"));
    if (items.isNull() || maxAnswers.isNull() || maxAnswers.integer(0, 0) == 0 || model.variables.isNull()
        || formulaCount.isNull() || formulaCount.integer(0, 0) == 0)
        return std::nullopt;
    model.maxAnswers = maxAnswers.integer(0, 0);
    const RowSet nullRow = SelectToVariant(settingSelectStatement(SettingId::ConvertToNull));
    // Only the exact text "true" turns the Null rule on. Any other text, or no row, leaves it off.
    model.nullUnchanged = !nullRow.isNull() && nullRow.text(0, 0) == QLatin1String("true");

    std::map<int, QStringList> captions;
    const RowSet answers = SelectToVariant(QStringLiteral("select itemid, caption from answers order by itemid, id;"));
    // Each question's captions are kept in answer id order, so position j in the list is slot j of
    // the matrix. A question with no answers gets an empty list through `operator[]`.
    for (int r = 0; r < answers.rows(); ++r)
        captions[answers.integer(r, 0)] << answers.text(r, 1);
    // As the test window decides it: with the setting on, a question with a caption for
    // the typed answer shows an edit in place of its last answer.
    const RowSet typedRow = SelectToVariant(settingSelectStatement(SettingId::LastAnswerEditable));
    // Compared after lowering the case, so "True" also counts.
    const bool typedAnswers = !typedRow.isNull() && typedRow.text(0, 0).toLower() == QLatin1String("true");
    for (int r = 0; r < items.rows(); ++r) {
        model.questionIds.push_back(items.integer(r, 0));
        model.answerCaptions.push_back(captions[items.integer(r, 0)]);
        // A typed last answer needs all three: the setting on, a non-empty `editcap` and at least
        // one caption.
        model.typedLastAnswer.push_back(typedAnswers && !items.text(r, 2).isEmpty()
                                        && !model.answerCaptions.back().isEmpty());
    }

    // The formulas as the end of a run reads them, once for every run.
    LoadedTest& test = model.test;
    test.questionIds = model.questionIds;
    test.ids.itemIds = model.questionIds;
    std::map<int, QStringList> formulas;
    const RowSet formulaRows =
        SelectToVariant(QStringLiteral("select varid, formula from formula order by varid, autoid;"));
    for (int r = 0; r < formulaRows.rows(); ++r)
        formulas[formulaRows.integer(r, 0)] << formulaRows.text(r, 1);
    const RowSet variables = SelectToVariant(QStringLiteral("select id, start, cumul from variables order by id;"));
    for (int r = 0; r < variables.rows(); ++r) {
        const int id = variables.integer(r, 0);
        const QVariant& cumul = variables.at(r, 2);
        // A Null `cumul` counts as true. Each variable's formulas come in `autoid` order, and a
        // variable without formulas gets an empty list.
        test.variables.push_back({id, variables.number(r, 1), cumul.isNull() || cumul.toBool(), formulas[id]});
        test.ids.variableIds.push_back(id);
    }
    model.fieldIds = IdsOf(QStringLiteral("select id from userf order by id;"));
    // Both lists are ascending, and the numeric ids are a subset of the field ids.
    // `LoadRecordFields` relies on that order when it searches with `BinarySearchInt`.
    model.numericFieldIds = IdsOf(QStringLiteral("select id from userf where ftype in ('integer','float') order by id;"));
    test.ids.dataFieldIds = model.fieldIds;
    test.ids.numericDataFieldIds = model.numericFieldIds;
    model.hasDataFields = TableExists(QStringLiteral("dataf")) && TableExists(QStringLiteral("userf"));

    // Each block's update has the same text for every run, so the engine translates and
    // prepares it once and each run only binds its values.
    for (int first = 0; first < model.variables.rows();) {
        // Variables are sorted by id, so a block is a run of consecutive rows with the same
        // `ColumnBlock`. With ids 4 and 7 in block k, the statement is "update datav<k> set var4 =
        // :v4, var7 = :v7 where id = :id;" with parameters v4 and v7.
        const int block = ColumnBlock(model.variables.integer(first, 0));
        PosteriorTestModel::VariableBlock statement{first, first, QStringLiteral("update datav") + QString::number(block)
                                                                       + QStringLiteral(" set "), {}};
        for (; statement.last < model.variables.rows() && ColumnBlock(model.variables.integer(statement.last, 0)) == block;
             ++statement.last) {
            const QString id = QString::number(model.variables.integer(statement.last, 0));
            if (statement.last > first)
                statement.update += QStringLiteral(", ");
            statement.update += QStringLiteral("var") + id + QStringLiteral(" = :v") + id;
            statement.parameters << QStringLiteral("v") + id;
        }
        statement.update += QStringLiteral(" where id = :id;");
        first = statement.last;
        model.variableBlocks.push_back(std::move(statement));
    }

    // Stops at the first missing number. If `datai1` and `datai2` exist but `datai3` does not,
    // only those two tables are read.
    for (int k = 1; TableExists(QStringLiteral("datai") + QString::number(k)); ++k)
        model.answerTables << QStringLiteral("datai") + QString::number(k);
    return model;
}

StoredRunBlock::StoredRunBlock(const PosteriorTestModel& model, int firstId, int lastId)
{
    // Each table is read once per range, not once per run. Only the key of `runs_` matters, and
    // the ordered map keeps the ids ascending for `runIds`.
    const engine::ResultSet runs = Con().select(QStringLiteral("select id from datac") + Between(firstId, lastId));
    for (const auto& row : runs.rows)
        runs_[CellInt(row[0])] = true;
    for (const QString& table : model.answerTables) {
        const engine::ResultSet rows = Con().select(QStringLiteral("select * from ") + table + Between(firstId, lastId));
        TableRows read;
        for (const int questionId : model.questionIds)
            read.columnOfQuestion.push_back(ColumnIndex(rows.columns, QStringLiteral("item") + QString::number(questionId)));
        const int idColumn = ColumnIndex(rows.columns, QStringLiteral("id"));
        for (const auto& row : rows.rows)
            read.rows[CellInt(row[static_cast<size_t>(idColumn)])] = row;
        answerTables_.push_back(std::move(read));
    }
    // A run's answers are written with its end, in one transaction; a run without them is
    // still being taken in another instance (or lost its answers), and values computed from
    // nothing would take the place of the respondent's own.
    if (!model.questionIds.empty())
        std::erase_if(runs_, [this](const auto& run) {
            return std::none_of(answerTables_.begin(), answerTables_.end(),
                                [&](const TableRows& table) { return table.rows.count(run.first) > 0; });
        });
    // Without `dataf` and `userf`, `fieldsRead_` stays false, so `fieldValues` returns nothing for
    // every run.
    if (!model.hasDataFields)
        return;
    // Selecting "id" followed by the data columns in `fieldIds` order lets `LoadRecordFields`
    // index value f by field f.
    QStringList columns{QStringLiteral("id")};
    for (const int fieldId : model.fieldIds)
        columns << QStringLiteral("data") + QString::number(fieldId);
    const engine::ResultSet fields = Con().select(QStringLiteral("select ") + columns.join(QStringLiteral(", "))
                                                  + QStringLiteral(" from dataf") + Between(firstId, lastId));
    for (const auto& row : fields.rows)
        fieldRows_[CellInt(row[0])] = std::vector<QVariant>(row.begin() + 1, row.end());
    fieldsRead_ = true;
}

std::vector<int> StoredRunBlock::runIds() const
{
    std::vector<int> ids;
    ids.reserve(runs_.size());
    for (const auto& run : runs_)
        ids.push_back(run.first);
    return ids;
}

// The first table that holds the question's column decides the result. If the run has no row in
// that table, the cell is Null and counts as unanswered. Nothing is returned only when no table
// has the column.
std::optional<QVariant> StoredRunBlock::answerCell(int id, int q) const
{
    for (const TableRows& table : answerTables_) {
        const int column = table.columnOfQuestion[static_cast<size_t>(q)];
        if (column < 0)
            continue;
        const auto row = table.rows.find(id);
        return row == table.rows.end() ? QVariant() : row->second[static_cast<size_t>(column)];
    }
    return std::nullopt;
}

std::optional<std::vector<QVariant>> StoredRunBlock::fieldValues(int id) const
{
    const auto row = fieldRows_.find(id);
    if (!fieldsRead_ || row == fieldRows_.end())
        return std::nullopt;
    return row->second;
}

bool LoadRecordAnswers(const PosteriorTestModel& model, const StoredRunBlock& block, int id, AnswerMatrix& matrix,
                       UnmatchedAnswers& unmatched)
{
    // `questionIds.size()` rows of `maxAnswers` zeros are created, and 0 means the slot was not
    // chosen.
    matrix.assign(model.questionIds.size(), std::vector<int>(static_cast<size_t>(model.maxAnswers), 0));
    for (size_t q = 0; q < model.questionIds.size(); ++q) {
        const std::optional<QVariant> cell = block.answerCell(id, static_cast<int>(q));
        if (!cell)
            return false;
        if (cell->isNull())
            continue;
        const QStringList& captions = model.answerCaptions[q];
        const QString text = cell->toString();
        // The pieces between line breaks, read in place.
        for (qsizetype from = 0, end = 0; end >= 0; from = end + 2) {
            end = text.indexOf(QStringLiteral("\r\n"), from);
            const QStringView piece = QStringView(text).mid(from, (end < 0 ? text.size() : end) - from);
            const auto slot = std::find(captions.begin(), captions.end(), piece);
            if (slot != captions.end()) {
                const int j = static_cast<int>(slot - captions.begin());
                // Slot j holds j + 1, so a chosen first answer is not mistaken for 0. The third
                // caption sets `matrix[q][2]` to 3. If two captions are equal, the first one wins.
                matrix[q][static_cast<size_t>(j)] = j + 1;
                continue;
            }
            // The texts are stored in slot order and the typed answer has the last slot, so
            // only the last text can be what the respondent typed.
            if (model.typedLastAnswer[q] && end < 0) {
                matrix[q][static_cast<size_t>(captions.size() - 1)] = -1;
                continue;
            }
            // A caption edited after the run: its slot stays 0.
            ++unmatched.count;
            // Each line reads like "id= 12. item5 --> <piece>".
            unmatched.text += QStringLiteral("id= ") + QString::number(id) + QStringLiteral(". item")
                              + QString::number(model.questionIds[q]) + QStringLiteral(" --> ") + piece.toString()
                              + QStringLiteral("\r\n");
        }
    }
    return true;
}

bool LoadRecordFields(const PosteriorTestModel& model, const StoredRunBlock& block, int id,
                      std::vector<double>& dataValues)
{
    // The vector is cleared first, so a run that fails or has no numeric field hands the
    // computation an empty vector.
    dataValues.clear();
    const std::optional<std::vector<QVariant>> values = block.fieldValues(id);
    if (!values)
        return false;
    // As at the end of a run: without a numeric field the formulas read no data values.
    if (model.numericFieldIds.empty())
        return true;
    for (size_t f = 0; f < model.fieldIds.size(); ++f) {
        const QVariant& value = (*values)[f];
        const bool numeric = BinarySearchInt(model.numericFieldIds, model.fieldIds[f]) >= 0;
        // Every field keeps its place: a non-numeric or Null field gives 0.0. With a text field 1
        // and an integer field 2 holding 7, the result is {0.0, 7.0}.
        dataValues.push_back(numeric && !value.isNull() ? CellNumber(value) : 0.0);
    }
    return true;
}

RowSet EvaluateFormulas(const PosteriorTestModel& model, const AnswerMatrix& matrix,
                        const std::vector<double>& dataValues, LogLineSink& log, FormulaRoutineCache& routines)
{
    // The matrix is handed over, with the question ids for its rows, before `ComputeVariables`
    // runs.
    SetAnswerMatrix(matrix, model.questionIds);
    std::vector<std::vector<QVariant>> rows;
    for (const VariableValue& value : ComputeVariables(dataValues, model.test, log, &routines))
        rows.push_back({value.id, value.value});
    return RowSet(std::move(rows));
}

void StoreVariables(const PosteriorTestModel& model, RowSet values, int id)
{
    // A Null result writes nothing for the run.
    if (values.isNull())
        return;
    if (model.nullUnchanged)
        ClearUnchangedVariables(values, model.variables);
    FormatVariableDecimals(values, model.variables);
    NormalizeDecimalSeparator(values);
    std::vector<std::pair<int, QString>> texts;
    for (int r = 0; r < values.rows(); ++r)
        texts.emplace_back(values.integer(r, 0), values.text(r, 1));
    // A value is bound as the text the statement would otherwise hold, which the float
    // column reads as it reads that literal, so the stored double is the same.
    for (const PosteriorTestModel::VariableBlock& block : model.variableBlocks) {
        QVariantMap parameters{{QStringLiteral("id"), id}};
        // Text row r is taken for `variables` row r. If a block covers rows 2 to 4 and only 4
        // values came back, `last` is 4: rows 2 and 3 are bound to their texts and row 4 to Null.
        const int last = std::min(block.last, static_cast<int>(texts.size()));
        for (int r = block.first; r < block.last; ++r) {
            const QString trimmed = r < last ? texts[static_cast<size_t>(r)].second.trimmed() : QString();
            // A blank text is bound as Null.
            parameters.insert(block.parameters[r - block.first], trimmed.isEmpty() ? QVariant() : QVariant(trimmed));
        }
        // Only a block whose row is missing gets one: a row that exists is never added twice.
        if (Con().executePrepared(block.update, parameters) != 1 && block.first < last) {
            const std::vector<std::pair<int, QString>> members(texts.begin() + block.first, texts.begin() + last);
            for (const VariableBlockStatements& statements : VariableBlockStatementPairs(id, members))
                ExecSQL(statements.insert);
        }
    }
}

void PendingRunValues::store(const PosteriorTestModel& model, const std::function<void()>& stored)
{
    std::vector<std::pair<int, RowSet>> runs;
    // The list is swapped out first, so the object holds nothing afterwards, even when a statement
    // throws.
    runs.swap(runs_);
    if (runs.empty())
        return;
    engine::Transaction block(Con());
    try {
        for (auto& [id, values] : runs) {
            // Each run's values and its `aposterior` mark are committed together inside the outer
            // transaction. `stored` is called only after that commit, so a counter it raises
            // counts committed runs only.
            engine::Transaction run(Con());
            StoreVariables(model, std::move(values), id);
            Con().executePrepared(QStringLiteral("update datac set aposterior = true where id = :id;"),
                                  {{QStringLiteral("id"), id}});
            run.commit();
            stored();
        }
    } catch (const engine::EngineError&) {
        block.commit();  // the runs stored before the failure keep their new values
        throw;
    }
    block.commit();
}

}  // namespace kelvo
