/*
 * Checks and rewrites formula text whose terms refer to numbered items, variables and data fields,
 * before a compiler reads it. NormalizeFormula strips spaces and lowers case first. The Check
 * functions then test references against sorted id lists and "if(item" conditions against answer
 * counts, and produce readable messages. TranslateFormulaForCompile maps variable and data numbers
 * to array slots. PrepareItemTerms decides item conditions and expands aggregate calls from a
 * FormulaAnswers set. The overloads without an answers argument read a module-wide set, so
 * SetCurrentFormulaAnswers, which also builds its prefix totals, must run before them.
 * WrapConditionForOperator and SplitIfArguments reshape chains of if( conditions.
 */
#include "model/formula_rewriting.h"

#include "model/messages.h"
#include "model/values.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kelvo {

namespace {

// The same text is kept twice: as a QString for indexOf searches and sizes, and as a Latin-1 view
// for findWord, which compares single-byte characters.
const QString kIfItem = QStringLiteral("if(item");
constexpr QLatin1StringView kIfItemWord("if(item");
const QString kIf = QStringLiteral("if(");
// These replace item conditions that are decided before compiling. The first compares equal
// numbers, so it is always true; the second is always false. Both keep the if( call well formed.
const QString kTrueCondition = QStringLiteral("0=0");
const QString kFalseCondition = QStringLiteral("1=0");

FormulaAnswers& moduleAnswers()
{
    // One answer set is shared by the whole module and created on first use.
    // SetCurrentFormulaAnswers replaces it, and the overloads without an answers argument read it.
    static FormulaAnswers answers;
    return answers;
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
// Reference numbers may not start with 0, so "item05" and "item0" yield no reference at all.
bool isLeadingDigit(QChar c) { return c >= u'1' && c <= u'9'; }
bool isComparisonChar(QChar c) { return c == u'<' || c == u'=' || c == u'>'; }

bool isComparisonOperator(QStringView op)
{
    // Both spellings of the two-character operators are listed because conditions can be checked
    // before NormalizeFormula has folded "=<" and "=>".
    static const QStringList operators = {"=", "<", ">", "<>", "<=", "=<", ">=", "=>"};
    return operators.contains(op);
}

// A whole number with an optional sign and nothing else, within the 32-bit range.
std::optional<int> toInt32(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // An empty text or a lone sign is no number.
    if (i == text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return std::nullopt;
        value = value * 10 + (text[i].unicode() - u'0');
        // The value is checked after each digit, so the long long never overflows. 2147483648 is
        // let through here so that "-2147483648" parses; the positive bound below rejects it when
        // there is no minus. Example: "2147483648" passes the loop and then fails, while
        // "-2147483648" fits.
        if (value > 2147483648LL)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        return std::nullopt;
    return static_cast<int>(value);
}

void showInternalError8()
{
    dialogs::error(QStringLiteral("Internal error! Error code: 8. If you get this error please "
                                  "send e-mail to: \r\n\r\n")
                   + kSupportAddress);
}

// The digits directly at `from`.
QStringView digitRun(const QString& text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    // The view points into `text`, so it is valid only while `text` is alive and unchanged. It is
    // empty when no digit stands at `from`.
    return QStringView(text).mid(from, end - from);
}

// A reference number: digits starting with 1..9; nothing otherwise. A run too large for
// an integer shows internal error 8 and counts as 0.
std::optional<int> referenceNumber(QStringView digits)
{
    if (digits.isEmpty() || digits[0] == u'0')
        return std::nullopt;
    if (const std::optional<int> number = toInt32(digits))
        return number;
    // Example: "item99999999999" has a digit run above the 32-bit range. The dialog is shown and 0
    // is returned, which callers then look up like any other number.
    showInternalError8();
    return 0;
}

// The comparison operator of a condition: it starts at the first of "<", "=", ">" and
// takes the next character too when that is one of them.
struct ConditionParts {
    QString left;
    QString op;
    QString right;  // up to the first "," or the end
    // True when nothing follows the operator, as in "12<"; CheckItemCondition reports that as a
    // syntax error.
    bool operatorAtEnd = false;
};

// Examples: "12>=3,9" gives left "12", op ">=" and right "3". "4<<=2" takes only "<<" as the
// operator, which the callers reject. A condition with no comparison character gives nothing.
std::optional<ConditionParts> splitCondition(const QString& condition)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < condition.size(); ++i) {
        if (isComparisonChar(condition[i])) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return std::nullopt;
    qsizetype length = 1;
    if (at + 1 < condition.size() && isComparisonChar(condition[at + 1]))
        length = 2;
    ConditionParts parts;
    parts.left = condition.left(at);
    parts.op = condition.mid(at, length);
    parts.operatorAtEnd = at + length >= condition.size();
    const qsizetype rightStart = at + length;
    qsizetype rightEnd = condition.indexOf(u',', rightStart);
    if (rightEnd < 0)
        rightEnd = condition.size();
    parts.right = condition.mid(rightStart, rightEnd - rightStart);
    return parts;
}

bool contains(const std::vector<int>& ascending, int value)
{
    // Both lookups need `ascending` sorted in ascending order. The index from positionOf is used
    // as a row of the answer matrix or a slot in the vars and data arrays.
    return std::binary_search(ascending.begin(), ascending.end(), value);
}

qsizetype positionOf(const std::vector<int>& ascending, int value)
{
    const auto it = std::lower_bound(ascending.begin(), ascending.end(), value);
    if (it == ascending.end() || *it != value)
        return -1;
    return it - ascending.begin();
}

// The answer slots of the question in matrix row `row`; throws SilentAbort when the matrix has no such row.
const std::vector<int>& slotsOf(const FormulaAnswers& answers, qsizetype row)
{
    // questionIds and matrix run in parallel. A question found in questionIds whose row is missing
    // from matrix ends the whole rewrite silently instead of reading past the end.
    if (row < 0 || row >= static_cast<qsizetype>(answers.matrix.size()))
        throw SilentAbort();
    return answers.matrix[static_cast<size_t>(row)];
}

// A value for the compiler: shortest text that reads back to the same double, never
// with an exponent (the compiler would split "1e+20" at its sign), in brackets when
// negative so that it can follow any operator.
QString valueText(long double value)
{
    // The value is narrowed to double first, so extended precision is dropped from the text. The
    // 1e15 bound keeps the qint64 cast in range and exact.
    const double shown = static_cast<double>(value);
    // Whole values (counts, sums, extremes) are written as integers, which is the same
    // text and far cheaper than the shortest-float search.
    QString text = std::fabs(shown) < 1e15 && shown == std::trunc(shown)
                       ? QString::number(static_cast<qint64>(shown))
                       : QString::number(shown, 'f', QLocale::FloatingPointShortest);
    // Examples: -2.5 becomes "(-2.5)" and 3.0 becomes "3". 1e20 is above the bound, so the fixed
    // format writes it out in full digits.
    if (shown < 0)
        text = QStringLiteral("(") + text + QStringLiteral(")");
    return text;
}

// Index of the ")" that closes the "(" at `open`, -1 when it is not closed.
qsizetype closingBracket(const QString& text, qsizetype open)
{
    // The bracket at `open` counts as the first level, so brackets nested inside are skipped. For
    // "(a(b))" with open 0 the result is 5.
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text[i] == u'(') {
            ++depth;
        } else if (text[i] == u')') {
            if (--depth == 0)
                return i;
        }
    }
    return -1;
}

}  // namespace

// Returns a reference to the shared set, so it shows any later SetCurrentFormulaAnswers.
const FormulaAnswers& CurrentFormulaAnswers() { return moduleAnswers(); }

void SetCurrentFormulaAnswers(FormulaAnswers answers)
{
    // Builds prefix totals over the rows before k: entry k holds the sum of all slot values, and
    // the number of rows with any non-zero slot. Each vector therefore has one entry more than
    // matrix has rows, which itemFunctionValue checks before using them. Example: matrix
    // {{1,0},{0,0},{2,3}} gives slotSumsBefore {0,1,1,6} and answeredBefore {0,1,1,2}. Any totals
    // passed in are discarded.
    answers.slotSumsBefore.assign(1, 0);
    answers.answeredBefore.assign(1, 0);
    for (const std::vector<int>& answerSlots : answers.matrix) {
        long long sum = 0;
        bool answered = false;
        for (const int s : answerSlots) {
            sum += s;
            answered = answered || s != 0;
        }
        answers.slotSumsBefore.push_back(answers.slotSumsBefore.back() + sum);
        answers.answeredBefore.push_back(answers.answeredBefore.back() + (answered ? 1 : 0));
    }
    moduleAnswers() = std::move(answers);
}

// --- text helpers ----------------------------------------------------------------------

void NormalizeFormula(QString& formula)
{
    // Spaces are dropped and letters lowered so that "Item 12" matches the lowercase "item" prefix
    // searches. The reversed operators are then spelled one way.
    formula = RemoveSpaces(formula).toLower();
    formula.replace(QStringLiteral("=<"), QStringLiteral("<="));
    formula.replace(QStringLiteral("=>"), QStringLiteral(">="));
}

std::vector<qsizetype> FindAllOccurrences(const QString& sub, const QString& text)
{
    std::vector<qsizetype> positions;
    // An empty `sub` would never advance the search, so it yields no positions.
    if (sub.isEmpty())
        return positions;
    // The search resumes after each match, so matches never overlap: "aa" in "aaaa" gives 0 and 2.
    for (qsizetype at = text.indexOf(sub); at >= 0; at = text.indexOf(sub, at + sub.size()))
        positions.push_back(at);
    return positions;
}

std::vector<int> ExtractReferenceNumbers(const QString& text, const QString& prefix)
{
    std::vector<int> numbers;
    // The prefix is matched anywhere, even inside longer words. An occurrence without a valid
    // number after it is skipped, and a number referenced twice appears twice.
    for (const qsizetype at : FindAllOccurrences(prefix, text)) {
        if (const std::optional<int> number = referenceNumber(digitRun(text, at + prefix.size())))
            numbers.push_back(*number);
    }
    return numbers;
}

QStringList ExtractItemConditions(const QString& formula)
{
    QStringList conditions;
    // The condition runs from after "if(item" to the first ")", commas included: "if(item3=2,5,6)"
    // gives "3=2,5,6". splitCondition later cuts the right side at the comma. An unclosed
    // condition is skipped.
    for (const qsizetype at : FindAllOccurrences(kIfItem, formula)) {
        const qsizetype start = at + kIfItem.size();
        const qsizetype close = formula.indexOf(u')', start);
        if (close >= 0)
            conditions.append(formula.mid(start, close - start));
    }
    return conditions;
}

std::vector<ParsedItemCondition> ParseItemConditions(const QString& formula)
{
    std::vector<ParsedItemCondition> parsed;
    for (const qsizetype at : FindAllOccurrences(kIfItem, formula)) {
        const qsizetype start = at + kIfItem.size();
        const QStringView digits = digitRun(formula, start);
        // A condition with no valid question number is dropped. One above the 32-bit range shows
        // the dialog and counts as question 0.
        const std::optional<int> question = referenceNumber(digits);
        if (!question)
            continue;
        ParsedItemCondition condition;
        condition.question = *question;

        const qsizetype opStart = start + digits.size();
        // Up to two comparison characters form the operator. A third one is left at the start of
        // the value, so the value is empty and no answer is read.
        qsizetype opLength = 0;
        while (opLength < 2 && opStart + opLength < formula.size()
               && isComparisonChar(formula[opStart + opLength]))
            ++opLength;
        const qsizetype valueStart = opStart + opLength;
        if (opLength > 0 && isComparisonOperator(QStringView(formula).mid(opStart, opLength))
            && valueStart < formula.size()) {
            // The value is read as digits and signs only. It stops at the first other character,
            // such as "," or ")".
            qsizetype end = valueStart;
            while (end < formula.size()
                   && (isDigit(formula[end]) || formula[end] == u'+' || formula[end] == u'-'))
                ++end;
            const QStringView value = QStringView(formula).mid(valueStart, end - valueStart);
            // Example: "if(item4<>-1,..." gives question 4 and answer -1. "if(item4=1-2" has a
            // sign after the first character, so no answer is set; the same happens when the
            // operator is invalid. The operator itself is not kept.
            const bool signOnlyFirst =
                !value.isEmpty() && !value.mid(1).contains(u'-') && !value.mid(1).contains(u'+');
            if (signOnlyFirst) {
                if (const std::optional<int> answer = toInt32(value)) {
                    condition.answer = *answer;
                } else {
                    // A value above the 32-bit range shows the dialog and reads as 0.
                    showInternalError8();
                    condition.answer = 0;
                }
            }
        }
        parsed.push_back(condition);
    }
    return parsed;
}

bool ReplaceWholeReference(QString& formula, const QString& token, const QString& replacement)
{
    // Only the first occurrence not followed by another digit is replaced, so replacing "var1"
    // leaves "var12" alone. It returns at once because the other found positions are stale after
    // the text changes. Callers call it once per extracted number, so a reference written twice is
    // replaced on the second call.
    for (const qsizetype at : FindAllOccurrences(token, formula)) {
        const qsizetype after = at + token.size();
        if (after >= formula.size() || !isDigit(formula[after])) {
            formula.replace(at, token.size(), replacement);
            return true;
        }
    }
    return false;
}

qsizetype RPosNth(const QString& s, QChar ch, int n)
{
    // Gives the position just after the n-th `ch`, counting from the end. For "a,b,c" and ',' this
    // is 4 when n=1 and 2 when n=2. It is 0 when n is not positive or `ch` occurs fewer than n
    // times.
    if (n <= 0)
        return 0;
    int count = 0;
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        if (s[i] == ch && ++count == n)
            return i + 1;
    }
    return 0;
}

// --- checks ----------------------------------------------------------------------------

int CheckItemCondition(const QString& condition, const AnswerCounts& counts)
{
    // Result codes: -1 when there is no parseable "N op M"; -2 when question N is unknown to
    // `counts`; -3 when M is above N's answer count; -4 when the condition is constant whatever
    // the answers; 0 when valid. The checks run in this order, so "5=-2" with 3 answers passes the
    // -3 check and fails as -4.
    const std::optional<ConditionParts> parts = splitCondition(condition);
    if (!parts || parts->operatorAtEnd || !isComparisonOperator(parts->op))
        return -1;
    const std::optional<int> question = toInt32(parts->left);
    const std::optional<int> answer = toInt32(parts->right);
    if (!question || !answer)
        return -1;

    const auto found = counts.find(*question);
    if (found == counts.end())
        return -2;
    const int answerCount = found->second;
    const int m = *answer;
    if (m > answerCount)
        return -3;

    const QString& op = parts->op;
    // M may be -1 only with "=" or "<>", and 0 only with "=", "<>" or ">". ">" may not be used on
    // the last answer. Examples with question 5 having 3 answers: "5>3" is -4, "5=4" is -3, "5<0"
    // is -4 and "5>=2" is 0.
    if (m < -1)
        return -4;
    if (m == 0 && op != u"=" && op != u"<>" && op != u">")
        return -4;
    if (m == -1 && op != u"=" && op != u"<>")
        return -4;
    if (m == answerCount && op == u">")
        return -4;
    return 0;
}

QString ItemConditionMessage(int result, bool withExplanation)
{
    // Any code other than -1 to -4, including 0, gives the unspecified text. The explanation line
    // is added only for -4, and only when asked for.
    switch (result) {
    case -1: return QStringLiteral("Syntax error.");
    case -2: return QStringLiteral("Item reference out of range.");
    case -3: return QStringLiteral("Answer reference out of range.");
    case -4:
        if (withExplanation)
            return QStringLiteral("True/False const.\nYou enter a logical if expression that is "
                                  "always true (false).");
        return QStringLiteral("True/False const.");
    default: return QStringLiteral("Unspecified error ocurred.");
    }
}

QStringList CheckFormulaSyntax(const QString& formula, const AnswerCounts& counts)
{
    // One message is added per failing condition, in formula order, so the same problem written
    // twice gives two messages.
    QStringList messages;
    for (const QString& condition : ExtractItemConditions(formula)) {
        const int result = CheckItemCondition(condition, counts);
        if (result != 0)
            messages.append(ItemConditionMessage(result, true));
    }
    return messages;
}

bool CheckFormulaReferences(const QString& formula, int ownVariableId,
                            const FormulaReferenceIds& ids, QStringList& messages)
{
    // The list is cleared first, so a reused list reports only this formula. All id lists must be
    // sorted for the binary searches.
    messages.clear();
    for (const int n : ExtractReferenceNumbers(formula, QStringLiteral("item"))) {
        if (!contains(ids.itemIds, n))
            messages.append(QStringLiteral("Item not exists: item") + QString::number(n));
    }
    for (const int n : ExtractReferenceNumbers(formula, QStringLiteral("var"))) {
        // A variable whose id is above `ownVariableId` is reported as not yet computed.
        // TranslateFormulaForCompile likewise leaves such references untranslated.
        if (!contains(ids.variableIds, n))
            messages.append(QStringLiteral("Variable not exists:     var") + QString::number(n));
        else if (n > ownVariableId)
            messages.append(QStringLiteral("This variable will not be initialized (calculated) at "
                                           "moment of starting computing this formula:     var")
                            + QString::number(n));
    }
    for (const int n : ExtractReferenceNumbers(formula, QStringLiteral("data"))) {
        if (!contains(ids.numericDataFieldIds, n))
            messages.append(QStringLiteral("This is not valid numeric data field: data")
                            + QString::number(n));
    }
    return messages.isEmpty();
}

bool ValidateFormula(QString& formula, int ownVariableId, const FormulaReferenceIds& ids,
                     const AnswerCounts& counts, QStringList& messages)
{
    // The caller's text is normalized in place. Syntax is checked only when every reference
    // exists, so `messages` holds either reference problems or condition problems, never both.
    NormalizeFormula(formula);
    if (CheckFormulaReferences(formula, ownVariableId, ids, messages))
        messages.append(CheckFormulaSyntax(formula, counts));
    return messages.isEmpty();
}

std::vector<FormulaMessageRow> CheckAllFormulasSyntax(const std::vector<StoredFormula>& formulas,
                                                      const AnswerCounts& counts)
{
    std::vector<FormulaMessageRow> rows;
    for (const StoredFormula& stored : formulas) {
        // A normalized copy is checked, but each row shows the stored text as written, with the
        // short form of the message.
        QString normal = stored.formula;
        NormalizeFormula(normal);
        for (const QString& condition : ExtractItemConditions(normal)) {
            const int result = CheckItemCondition(condition, counts);
            if (result != 0)
                rows.push_back({stored.autoid, stored.formula + QStringLiteral(" --> ")
                                                   + ItemConditionMessage(result, false)});
        }
    }
    return rows;
}

std::vector<FormulaMessageRow> CheckAllFormulaReferences(
    const std::vector<StoredFormula>& formulas, const FormulaReferenceIds& ids)
{
    std::vector<FormulaMessageRow> rows;
    // The list is reused across formulas. CheckFormulaReferences clears it on every call, so rows
    // never repeat an earlier formula's messages.
    QStringList messages;
    for (const StoredFormula& stored : formulas) {
        QString normal = stored.formula;
        NormalizeFormula(normal);
        CheckFormulaReferences(normal, stored.varid, ids, messages);
        for (const QString& message : messages)
            rows.push_back({stored.autoid, stored.formula + QStringLiteral(" --> ") + message});
    }
    return rows;
}

// --- rewriting -------------------------------------------------------------------------

void TranslateFormulaForCompile(QString& formula, int ownVariableId,
                                const FormulaReferenceIds& ids)
{
    // Each variable becomes "vars[p]", where p is the index of n in the sorted variableIds; this
    // is done only for ids not above the formula's own. Each numeric data field becomes "data[q]",
    // where q is its index among all data fields. Example: variableIds {3,7,9} and own id 9 turn
    // "var7+var3" into "vars[1]+vars[0]". Unknown or excluded references stay as they are.
    for (const int n : ExtractReferenceNumbers(formula, QStringLiteral("var"))) {
        const qsizetype p = positionOf(ids.variableIds, n);
        if (p >= 0 && n <= ownVariableId)
            ReplaceWholeReference(formula, QStringLiteral("var") + QString::number(n),
                                  QStringLiteral("vars[") + QString::number(p)
                                      + QStringLiteral("]"));
    }
    for (const int n : ExtractReferenceNumbers(formula, QStringLiteral("data"))) {
        const qsizetype q = positionOf(ids.dataFieldIds, n);
        if (q >= 0 && contains(ids.numericDataFieldIds, n))
            ReplaceWholeReference(formula, QStringLiteral("data") + QString::number(n),
                                  QStringLiteral("data[") + QString::number(q)
                                      + QStringLiteral("]"));
    }
}

namespace {

// The eight comparison operators, read once per condition instead of compared as text
// for every answer slot.
enum class Comparison { None, Equal, Less, Greater, Unequal, LessOrEqual, GreaterOrEqual };

Comparison comparisonOf(QStringView op)
{
    // Both spellings of each two-character operator map to one value. Anything else, including an
    // empty text or three characters, is None, and compare treats None as false.
    const char16_t first = op.isEmpty() ? u'\0' : op[0].unicode();
    if (op.size() == 1)
        return first == u'=' ? Comparison::Equal : first == u'<' ? Comparison::Less
                                               : first == u'>' ? Comparison::Greater
                                                               : Comparison::None;
    if (op.size() != 2)
        return Comparison::None;
    const char16_t second = op[1].unicode();
    if (first == u'<' && second == u'>')
        return Comparison::Unequal;
    if ((first == u'<' && second == u'=') || (first == u'=' && second == u'<'))
        return Comparison::LessOrEqual;
    if ((first == u'>' && second == u'=') || (first == u'=' && second == u'>'))
        return Comparison::GreaterOrEqual;
    return Comparison::None;
}

// Where `word` (plain letters and brackets) next stands in `text` from `from`, -1 when
// nowhere: a plain scan, cheaper than a general search for the short words of formulas.
qsizetype findWord(const QString& text, QLatin1StringView word, qsizetype from)
{
    // When `text` is shorter than `word`, `last` is negative and the loop does not run. Keeping
    // `at <= last` keeps every read of chars[at + i] inside the text. `word` must not be empty,
    // since its first character is read.
    const qsizetype last = text.size() - word.size();
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t lead = static_cast<unsigned char>(word[0].toLatin1());
    for (qsizetype at = std::max<qsizetype>(from, 0); at <= last; ++at) {
        if (chars[at] != lead)
            continue;
        qsizetype i = 1;
        while (i < word.size() && chars[at + i] == static_cast<unsigned char>(word[i].toLatin1()))
            ++i;
        if (i == word.size())
            return at;
    }
    return -1;
}

bool compare(double left, Comparison op, double right)
{
    switch (op) {
    case Comparison::Equal: return left == right;
    case Comparison::Less: return left < right;
    case Comparison::Greater: return left > right;
    case Comparison::Unequal: return left != right;
    case Comparison::LessOrEqual: return left <= right;
    case Comparison::GreaterOrEqual: return left >= right;
    case Comparison::None: break;
    }
    return false;
}

// Undecided means the condition cannot be resolved, and the caller stops rewriting. Holds and
// Fails become the constant conditions. AsWritten leaves the condition text for the compiler.
enum class Decision { Undecided, Holds, Fails, AsWritten };

// One condition N op M decided for the answers, read in place: the rewriting of every
// run goes through it for every condition of every formula.
Decision decideCondition(QStringView condition, const FormulaAnswers& answers)
{
    // The condition is "N op M", read up to the first comma. A question missing from questionIds
    // is Undecided, and numbers that do not parse throw SilentAbort.
    qsizetype at = 0;
    while (at < condition.size() && !isComparisonChar(condition[at]))
        ++at;
    if (at == condition.size())
        return Decision::Undecided;
    const qsizetype length = at + 1 < condition.size() && isComparisonChar(condition[at + 1]) ? 2 : 1;
    const Comparison op = comparisonOf(condition.mid(at, length));
    if (op == Comparison::None)
        return Decision::Undecided;
    QStringView right = condition.mid(at + length);
    if (const qsizetype comma = right.indexOf(u','); comma >= 0)
        right = right.left(comma);
    const std::optional<int> question = toInt32(condition.left(at));
    const std::optional<int> answer = toInt32(right);
    if (!question || !answer)
        throw SilentAbort();
    const qsizetype row = positionOf(answers.questionIds, *question);
    if (row < 0)
        return Decision::Undecided;
    const std::vector<int>& answerSlots = slotsOf(answers, row);
    const int m = *answer;
    const auto some = [&](auto predicate) { return std::any_of(answerSlots.begin(), answerSlots.end(), predicate); };

    bool holds = false;
    // The result depends on M. A positive M holds when any slot compares true with M. "=0" holds
    // when every slot is 0, and 0 with another operator holds when any slot compares true with 0.
    // A negative M decides only "=" (some slot equals M) and "<>" (no slot does). Example with
    // slots {2,0,5}: "q>4" holds since 5>4, "q=0" fails and "q<>-1" holds.
    if (m > 0) {
        holds = some([&](int s) { return compare(s, op, m); });
    } else if (m == 0 && op == Comparison::Equal) {
        holds = std::all_of(answerSlots.begin(), answerSlots.end(), [](int s) { return s == 0; });
    } else if (m == 0) {
        holds = some([&](int s) { return compare(s, op, 0); });
    } else if (op == Comparison::Equal) {
        holds = some([&](int s) { return s == m; });
    } else if (op == Comparison::Unequal) {
        holds = !some([&](int s) { return s == m; });
    } else {
        return Decision::AsWritten;  // the compiler compares the two numbers as written
    }
    return holds ? Decision::Holds : Decision::Fails;
}

// The value of one aggregate over `arguments` ("A" or "A,B"); nothing when it cannot be
// computed. Throws SilentAbort when A or B is no number. The values are summed in the
// order of the questions, as doubles into an extended sum.
std::optional<long double> itemFunctionValue(QStringView arguments, int kind, const FormulaAnswers& answers)
{
    // `arguments` is one question id "A" or a range "A,B" of question ids.
    const qsizetype comma = arguments.indexOf(u',');
    const std::optional<int> parsedFirst = toInt32(comma < 0 ? arguments : arguments.left(comma));
    const std::optional<int> parsedLast = toInt32(comma < 0 ? arguments : arguments.mid(comma + 1));
    if (!parsedFirst || !parsedLast)
        throw SilentAbort();
    int first = *parsedFirst;
    int last = *parsedLast;
    // Standard deviation and variance divide by n-1, so a single question gives nothing. A
    // reversed range is swapped, so "30,10" gives the same as "10,30".
    if (first == last && (kind == kIstd || kind == kIvrn))
        return std::nullopt;
    if (last < first)
        std::swap(first, last);

    const qsizetype firstRow = positionOf(answers.questionIds, first);
    const qsizetype lastRow = positionOf(answers.questionIds, last);
    // Both ends must be known questions. The range covers every row between them in questionIds
    // order.
    if (firstRow < 0 || lastRow < 0 || lastRow < firstRow)
        return std::nullopt;

    const qsizetype rows = static_cast<qsizetype>(answers.matrix.size());
    const bool totalsMade = static_cast<qsizetype>(answers.slotSumsBefore.size()) == rows + 1
                            && static_cast<qsizetype>(answers.answeredBefore.size()) == rows + 1;
    const long double n = static_cast<long double>(lastRow - firstRow + 1);
    // The slot values are whole numbers, so their sum in any order is exact: a count, a
    // sum and a mean come from the running totals without a pass over the questions.
    if (totalsMade && lastRow < rows && (kind == kIcnt || kind == kIsum || kind == kIavg)) {
        const auto from = static_cast<size_t>(firstRow);
        const auto to = static_cast<size_t>(lastRow) + 1;
        if (kind == kIcnt)
            return static_cast<long double>(answers.answeredBefore[to] - answers.answeredBefore[from]);
        // Example with questionIds {10,20,30} and matrix {{1,0},{0,0},{2,3}}: "10,30" gives count
        // 2-0=2, sum 6-0=6 and mean 6/3=2.
        const auto total = static_cast<long double>(answers.slotSumsBefore[to] - answers.slotSumsBefore[from]);
        return kind == kIsum ? total : total / n;
    }
    // A row's value is, for counts, 1 when any slot is non-zero and 0 otherwise; for other kinds
    // it is the sum of its slots. It comes from the totals when they exist. Otherwise it is read
    // from the slots, which throws SilentAbort for a row missing from matrix.
    const auto valueOf = [&](qsizetype row) {
        if (totalsMade && row < rows) {
            const auto r = static_cast<size_t>(row);
            return kind == kIcnt ? static_cast<double>(answers.answeredBefore[r + 1] - answers.answeredBefore[r])
                                 : static_cast<double>(answers.slotSumsBefore[r + 1] - answers.slotSumsBefore[r]);
        }
        const std::vector<int>& answerSlots = slotsOf(answers, row);
        if (kind == kIcnt)
            return std::any_of(answerSlots.begin(), answerSlots.end(), [](int s) { return s != 0; }) ? 1.0 : 0.0;
        double sum = 0;
        for (const int s : answerSlots)
            sum += s;
        return sum;
    };
    long double sum = 0;
    long double ones = 0;
    double smallest = 0;
    double largest = 0;
    for (qsizetype row = firstRow; row <= lastRow; ++row) {
        const double v = valueOf(row);
        sum += v;
        // In count mode each value is 0 or 1, so counting the ones counts the answered rows. For
        // the other kinds `ones` goes unused.
        if (v == 1.0)
            ++ones;
        if (row == firstRow || v < smallest)
            smallest = v;
        if (row == firstRow || v > largest)
            largest = v;
    }
    const long double mean = sum / n;
    // This second pass over the rows uses the mean from the first. Dividing by n-1 gives the
    // sample variance, which is why a single question gives nothing.
    const auto sampleVariance = [&] {
        long double squares = 0;
        for (qsizetype row = firstRow; row <= lastRow; ++row) {
            const double v = valueOf(row);
            squares += (v - mean) * (v - mean);
        }
        return squares / (n - 1);
    };

    switch (kind) {
    case kIcnt: return ones;
    case kIsum: return sum;
    case kIavg: return mean;
    case kIstd: return std::sqrt(sampleVariance());
    case kIvrn: return sampleVariance();
    case kImin: return smallest;
    case kImax: return largest;
    // Any other kind gives nothing.
    default: return std::nullopt;
    }
}

// Which aggregate names the formula holds, one bit per kind, found in one pass.
unsigned itemFunctionKinds(const QString& formula)
{
    unsigned kinds = 0;
    // Each kind's name is hinted by comparing the three characters after its first one with the
    // three after every 'i' in the formula. A bit is only a hint, since the match may sit inside
    // another word; ExpandItemFunctions then searches for the full name. The test at + 3 < size
    // keeps those three characters inside the text.
    for (qsizetype at = formula.indexOf(u'i'); at >= 0 && at + 3 < formula.size(); at = formula.indexOf(u'i', at + 1)) {
        const QStringView tail = QStringView(formula).mid(at + 1, 3);
        for (int kind = kIcnt; kind <= kImax; ++kind)
            if (tail == QLatin1StringView(kItemFunctionNames[kind] + 1, 3))
                kinds |= 1u << kind;
    }
    return kinds;
}

}  // namespace

// An unknown operator text makes the comparison false.
bool CompareByOperator(double left, const QString& op, double right) { return compare(left, comparisonOf(op), right); }

bool EvaluateItemCondition(QString& condition, const FormulaAnswers& answers)
{
    // Returns false only when the condition cannot be decided. A decided condition is replaced in
    // place by the true or false constant, while one kept as written stays unchanged. SilentAbort
    // from the parse reaches the caller.
    switch (decideCondition(condition, answers)) {
    case Decision::Undecided: return false;
    case Decision::AsWritten: return true;
    case Decision::Holds: condition = kTrueCondition; return true;
    case Decision::Fails: condition = kFalseCondition; return true;
    }
    return false;
}

void EvaluateItemConditions(QString& formula, const FormulaAnswers& answers)
{
    // Example with question 4 answered {2}: "if(item4=2,1,0)" becomes "if(0=0,1,0)", while
    // "if(item4<-1,1,0)" keeps its condition as "if(4<-1,1,0)". The result is built in a copy and
    // assigned only at the end. So an undecided condition or a SilentAbort leaves the whole
    // formula as it was, including conditions decided before it.
    qsizetype at = findWord(formula, kIfItemWord, 0);
    if (at < 0)
        return;
    QString rewritten;
    rewritten.reserve(formula.size());
    qsizetype pos = 0;
    for (; at >= 0; at = findWord(formula, kIfItemWord, pos)) {
        rewritten += QStringView(formula).mid(pos, at - pos);
        const qsizetype start = at + kIfItem.size();
        qsizetype end = start;
        // The condition ends at the first ")" or ",". That character and what follows are copied
        // on the next round, since `pos` resumes there.
        while (end < formula.size() && formula[end] != u')' && formula[end] != u',')
            ++end;
        QStringView condition;
        // A condition that does not start with 1..9 stays empty and so is Undecided.
        if (start < formula.size() && isLeadingDigit(formula[start]))
            condition = QStringView(formula).mid(start, end - start);
        Decision decision = Decision::Undecided;
        try {
            decision = decideCondition(condition, answers);
        } catch (const SilentAbort&) {
            return;
        }
        rewritten += kIf;
        switch (decision) {
        case Decision::Undecided: return;
        case Decision::AsWritten: rewritten += condition; break;
        case Decision::Holds: rewritten += kTrueCondition; break;
        case Decision::Fails: rewritten += kFalseCondition; break;
        }
        pos = end;
    }
    rewritten += QStringView(formula).mid(pos);
    formula = rewritten;
}

void EvaluateItemConditions(QString& formula) { EvaluateItemConditions(formula, moduleAnswers()); }

bool ComputeItemFunction(QString& arguments, int kind, const FormulaAnswers& answers)
{
    // SilentAbort from the arguments reaches the caller. On success, `arguments` is replaced by
    // the value's text.
    const std::optional<long double> value = itemFunctionValue(arguments, kind, answers);
    if (!value)
        return false;
    arguments = valueText(*value);
    return true;
}

void ExpandItemFunctions(QString& formula, const FormulaAnswers& answers)
{
    // Each kind that is present gets a separate pass over the text as rewritten by the passes
    // before it.
    const unsigned kinds = itemFunctionKinds(formula);
    for (int kind = kIcnt; kind <= kImax; ++kind) {
        if ((kinds & (1u << kind)) == 0)
            continue;
        const QLatin1StringView name(kItemFunctionNames[kind]);
        QString rewritten;
        rewritten.reserve(formula.size());
        qsizetype pos = 0;
        bool skipName = false;
        for (qsizetype at = findWord(formula, name, 0); at >= 0; at = findWord(formula, name, pos)) {
            rewritten += QStringView(formula).mid(pos, at - pos);
            // A call is written "name(A,B)" or "name(A)", or without brackets as "nameA". Without
            // brackets only a digit run is read, so it names a single question.
            qsizetype start = at + name.size();
            const bool bracketed = start < formula.size() && formula[start] == u'(';
            if (bracketed)
                ++start;
            if (start >= formula.size())
                return;
            // A name not followed by a reference number starting with 1..9 makes this kind skip
            // the formula entirely, leaving its other calls untouched. The cases below (end of
            // text, unclosed bracket, unparseable or uncomputable arguments) instead return,
            // keeping what earlier kinds rewrote.
            if (!isLeadingDigit(formula[start])) {
                skipName = true;
                break;
            }
            QStringView arguments;
            qsizetype next = 0;
            if (bracketed) {
                const qsizetype close = formula.indexOf(u')', start);
                if (close < 0)
                    return;  // an unclosed call is left for the compiler to reject
                arguments = QStringView(formula).mid(start, close - start);
                next = close + 1;
            } else {
                arguments = digitRun(formula, start);
                next = start + arguments.size();
            }
            std::optional<long double> value;
            try {
                value = itemFunctionValue(arguments, kind, answers);
            } catch (const SilentAbort&) {
                return;
            }
            if (!value)
                return;
            // Example: with the answers above, a sum over "(10,30)" becomes "6". A negative result
            // comes in brackets from valueText, so following "2-" with it stays valid.
            rewritten += valueText(*value);
            pos = next;
        }
        if (skipName)
            continue;
        rewritten += QStringView(formula).mid(pos);
        formula = rewritten;
    }
}

void ExpandItemFunctions(QString& formula) { ExpandItemFunctions(formula, moduleAnswers()); }

void PrepareItemTerms(QString& formula, const FormulaAnswers& answers)
{
    // Conditions are decided before aggregates are expanded. Either step may stop and leave the
    // formula as it found it.
    EvaluateItemConditions(formula, answers);
    ExpandItemFunctions(formula, answers);
}

void PrepareItemTerms(QString& formula) { PrepareItemTerms(formula, moduleAnswers()); }

// --- combining conditions --------------------------------------------------------------

QString SplitIfArguments(QString& formula)
{
    // Works on the last "if(" only: the text from its first top-level comma up to, but not
    // including, its closing bracket is cut out and returned. Example: "if(a>0,1,2)" becomes
    // "if(a>0)" and ",1,2" is returned. Nothing is cut, and empty text is returned, when there is
    // no "if(", no closing bracket or no such comma.
    const qsizetype lastIf = formula.lastIndexOf(kIf);
    if (lastIf < 0)
        return {};
    const qsizetype open = lastIf + kIf.size() - 1;
    const qsizetype close = closingBracket(formula, open);
    if (close < 0)
        return {};
    // The bracket at `open` raises the depth to 1, so depth 1 means directly inside this if's own
    // brackets. Commas inside nested calls are skipped.
    int depth = 0;
    for (qsizetype i = open; i < close; ++i) {
        if (formula[i] == u'(') {
            ++depth;
        } else if (formula[i] == u')') {
            --depth;
        } else if (formula[i] == u',' && depth == 1) {
            const QString arguments = formula.mid(i, close - i);
            formula.remove(i, close - i);
            return arguments;
        }
    }
    return {};
}

void WrapConditionForOperator(const QString& operand, QString& formula)
{
    // A formula without any "if(" is cleared.
    if (!formula.contains(kIf)) {
        formula.clear();
        return;
    }
    QString cutOperand = operand;
    // The operand is cut just after its first ")". Its first character becomes the joiner between
    // chained conditions, or "+" when the operand is empty.
    const qsizetype operandClose = cutOperand.indexOf(u')');
    if (operandClose >= 0)
        cutOperand.truncate(operandClose + 1);
    const QChar joiner = cutOperand.isEmpty() ? QChar(u'+') : cutOperand[0];

    // The last condition loses its further arguments here. When the chain is wrapped, they are put
    // back after ">0".
    const QString arguments = SplitIfArguments(formula);

    const std::vector<qsizetype> ifs = FindAllOccurrences(kIf, formula);
    // `formula` still holds "if(", since the split removed only argument text, so `ifs` is not
    // empty.
    const qsizetype lastIf = ifs.back();
    const qsizetype close = closingBracket(formula, lastIf + kIf.size() - 1);
    if (close < 0)
        return;
    // The result is combined when a comparison directly follows the last condition's bracket and
    // there is more than one condition.
    const bool combined =
        close + 1 < formula.size() && isComparisonChar(formula[close + 1]) && ifs.size() > 1;

    // The chain runs back over conditions joined by "+" or "*" directly after the
    // bracket that closes the condition before them; a sign before the chain (2*if(...))
    // belongs to the rest of the formula and stays.
    size_t chainStart = ifs.size() - 1;
    while (chainStart > 0) {
        const qsizetype at = ifs[chainStart];
        if (at == 0 || (formula[at - 1] != u'+' && formula[at - 1] != u'*'))
            break;
        const qsizetype previousOpen = ifs[chainStart - 1] + kIf.size() - 1;
        if (closingBracket(formula, previousOpen) != at - 2)
            break;
        formula[at - 1] = joiner;
        --chainStart;
    }

    // Example with an empty operand: "if(a,1)*if(b,2)" splits off ",2", and the chain
    // "if(a,1)*if(b)" gets "+" as its joiner. Wrapping then gives "if(if(a,1)+if(b)>0,2)". When
    // combined, only the cut operand is inserted after the last bracket.
    if (combined) {
        formula.insert(close + 1, cutOperand);
    } else {
        formula.insert(close + 1, cutOperand + QStringLiteral(">0") + arguments + QStringLiteral(")"));
        // The later position is filled first, so ifs[chainStart], which lies earlier in the text,
        // still points at the chain's first "if(".
        formula.insert(ifs[chainStart], kIf);
    }
}

}  // namespace kelvo
