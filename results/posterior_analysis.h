#pragma once
// Computing the variables of stored runs again with the test's current formulas: each
// run's answer matrix is rebuilt from the answer texts stored in datai<k>, its numeric
// data fields are read from dataf, the variables go through the same computation, Null
// and decimal rules as at the end of a run, and the values replace those in datav<k>.

#include "data/variable_computation.h"
#include "model/values.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kelvo {

// What the analysis reads of the test once, before the first run.
struct PosteriorTestModel {
    std::vector<int> questionIds;             // ascending
    std::vector<QStringList> answerCaptions;  // per question, in answer id order
    // Per question: the respondent could type its last answer (the test window's typed
    // answer), so a stored text that equals no caption is what was typed there.
    std::vector<bool> typedLastAnswer;
    int maxAnswers = 0;
    RowSet variables;  // id, decnum, start; ascending id
    bool nullUnchanged = false;
    LoadedTest test;
    bool hasDataFields = false;  // both dataf and userf exist
    std::vector<int> fieldIds;   // ascending
    std::vector<int> numericFieldIds;
    QStringList answerTables;  // datai1, datai2, ... as far as they exist
    // Per column block of the variables: the rows of `variables` it holds and its update
    // with a parameter per variable (":v" + id) and the run's ":id".
    struct VariableBlock {
        int first = 0;
        int last = 0;  // one past
        QString update;
        QStringList parameters;
    };
    std::vector<VariableBlock> variableBlocks;
};

// Nothing when the test has no question, no answer, no variable or no formula.
std::optional<PosteriorTestModel> LoadTestModel();

// The stored rows of the runs with ids in one range, read a block at a time so that the
// analysis asks the database a few times per block instead of per run.
class StoredRunBlock {
public:
    StoredRunBlock(const PosteriorTestModel& model, int firstId, int lastId);

    bool exists(int id) const { return runs_.count(id) > 0; }
    // The ids of the stored runs in the range that have their answers, ascending.
    std::vector<int> runIds() const;
    // The answer cell of question row `q` in the run, Null when none is stored; nothing
    // when no answer table holds the question's column for the run.
    std::optional<QVariant> answerCell(int id, int q) const;
    // The stored dataf row's values in field order; nothing without a row.
    std::optional<std::vector<QVariant>> fieldValues(int id) const;

private:
    struct TableRows {
        std::map<int, std::vector<QVariant>> rows;
        std::vector<int> columnOfQuestion;  // -1 when the table lacks it
    };
    std::map<int, bool> runs_;
    std::vector<TableRows> answerTables_;
    std::map<int, std::vector<QVariant>> fieldRows_;
    bool fieldsRead_ = false;
};

// Stored answer pieces that match no caption of their question.
struct UnmatchedAnswers {
    int count = 0;
    QString text;
};

// The run's answer matrix from its stored texts, as the test window held it: a chosen
// answer's slot holds its position, a typed answer's -1. False when some question's
// column is in no answer table (its table is missing).
bool LoadRecordAnswers(const PosteriorTestModel& model, const StoredRunBlock& block, int id,
                       AnswerMatrix& matrix, UnmatchedAnswers& unmatched);

// The run's numeric data values as the test run hands them to the computation; false
// when dataf has no row for the run.
bool LoadRecordFields(const PosteriorTestModel& model, const StoredRunBlock& block, int id,
                      std::vector<double>& dataValues);

// The variables of the run: rows of id and value, with the failures written to `log`.
// `routines` keeps the compiled formulas from one run of the analysis to the next.
RowSet EvaluateFormulas(const PosteriorTestModel& model, const AnswerMatrix& matrix,
                        const std::vector<double>& dataValues, LogLineSink& log, FormulaRoutineCache& routines);

// Null for unchanged values when the test asks for it, the decimals, then the run's
// datav<k> rows: each block is updated, and inserted only when the run has no row in it.
// Failures raise.
void StoreVariables(const PosteriorTestModel& model, RowSet values, int id);

// The new values of runs computed and not yet stored. Another instance that shares the
// file (a respondent starting or ending a run) waits for a writer, so the values are
// stored a block at a time, each block in one short transaction, never the whole
// analysis in one.
class PendingRunValues {
public:
    void add(int id, RowSet values) { runs_.emplace_back(id, std::move(values)); }
    bool empty() const { return runs_.empty(); }
    std::size_t size() const { return runs_.size(); }

    // Stores every run held with its aposterior mark, calling `stored` after each; a run
    // keeps all its old values or all its new ones. When a statement fails, the runs
    // stored before it keep their new values and the failure is raised. Holds nothing
    // afterwards.
    void store(const PosteriorTestModel& model, const std::function<void()>& stored);

private:
    std::vector<std::pair<int, RowSet>> runs_;
};

}  // namespace kelvo
