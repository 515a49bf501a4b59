/*
 * Turns the answers, variables and data fields of one run into SQL statements for the result
 * tables, and into text records appended to a daily backup file. Answers and variables are grouped
 * by ColumnBlock of their ids. Each run of consecutive ids in the same block gets one statement
 * aimed at that block's table (datai N, datav N). Variable values can be cleared when unchanged
 * and given each variable's decimal places before they are written. A backup record is numbered by
 * counting the marked lines already in the file, and appending holds a lock file while the whole
 * file is rewritten.
 */
#include "model/run_recording.h"

#include "model/values.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kelvo {

namespace {

// True when any slot of one question holds text; a question whose slots are all empty counts as
// unanswered.
bool IsAnswered(const std::vector<QString>& slotTexts)
{
    for (const QString& text : slotTexts)
        if (!text.isEmpty())
            return true;
    return false;
}

// Consecutive entries that fall into the same result-table block, in order.
template <class Entry, class IdOf>
std::vector<std::pair<int, std::vector<Entry>>> ByColumnBlock(const std::vector<Entry>& entries, IdOf idOf)
{
    std::vector<std::pair<int, std::vector<Entry>>> blocks;
    for (const Entry& entry : entries) {
        const int block = ColumnBlock(idOf(entry));
        // Only neighbours are merged: ids 3, 300, 7 give three groups (blocks 1, 2, 1), not two,
        // so a block can get more than one statement.
        if (blocks.empty() || blocks.back().first != block)
            blocks.push_back({block, {}});
        blocks.back().second.push_back(entry);
    }
    return blocks;
}

// How an INSERT into a result table opens its column and value lists. The program has
// always written the answers and the data fields as " ( id, " ... ") values ( ", and the
// variables as " (id, " ... ") values (".
struct ListOpeners {
    QLatin1StringView columns;
    QLatin1StringView values;
};
constexpr ListOpeners kSpacedLists {QLatin1StringView(" ( id, "), QLatin1StringView(") values ( ")};
constexpr ListOpeners kTightLists {QLatin1StringView(" (id, "), QLatin1StringView(") values (")};

// Columns and literals pair up by position after the id. With kSpacedLists, table datai1, record
// 42, columns item3 and item7 and literals 'a' and null, the result is "insert into datai1 ( id,
// item3, item7) values ( 42, 'a', null);".
QString InsertStatement(const QString& table, ListOpeners lists, int recordId, const QStringList& columns,
                        const QStringList& literals)
{
    return QStringLiteral("insert into ") + table + lists.columns + columns.join(QStringLiteral(", ")) + lists.values
           + QString::number(recordId) + QStringLiteral(", ") + literals.join(QStringLiteral(", "))
           + QStringLiteral(");");
}

// Rounds the decimal digits of `value` to 15 significant ones and writes them with
// `decimals` places: digits beyond the fifteenth are zeros, as a 15-digit number has no more.
QString FixedFromSignificantDigits(double value, int decimals)
{
    // Worked in plain characters: every stored variable of every run passes here.
    char buffer[64];
    // Precision 14 gives one digit before the point and fourteen after it, 15 significant digits
    // in all; the last byte of the buffer is kept free for the terminator set next.
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer - 1, std::fabs(value), std::chars_format::scientific, 14);
    *written.ptr = '\0';
    // buffer: d.dddddddddddddde[+-]x, the digits exactly rounded as printf's "%.14e"
    std::string digits(1, buffer[0]);
    digits.append(buffer + 2, 14);
    // buffer + 17 is the exponent with its sign, as "-03" or "+02", which atoi reads either way.
    const int exponent = std::atoi(buffer + 17);
    // The digit at position p has the weight 10^(exponent - p).
    const int lastKept = exponent + decimals;  // position of the last decimal shown
    std::string kept;
    // For 0.005 with 2 decimals the exponent is -3 and lastKept -1, and the first digit is 5, so
    // kept becomes "1", later written 0.01; below -1 nothing can round up and kept stays empty.
    if (lastKept < 0) {
        // every shown place is zero, unless rounding reaches it
        if (lastKept == -1 && digits[0] >= '5')
            kept = "1";
    } else if (lastKept >= 14) {
        // More places are asked than the 15 digits cover: 1.5 with 15 decimals keeps all digits
        // and adds one zero.
        kept = digits + std::string(static_cast<size_t>(lastKept - 14), '0');
    } else {
        // Keeps the digits up to lastKept and rounds half up on the next digit alone: 3.14159 with
        // 2 decimals keeps "314" and looks at "1". The value was already rounded to 15 digits, so
        // this rounds twice.
        kept = digits.substr(0, static_cast<size_t>(lastKept + 1));
        if (digits[static_cast<size_t>(lastKept + 1)] >= '5') {
            // A carry turns trailing nines into zeros and may add a leading 1: 9.996 with 2
            // decimals keeps "999", which becomes "000" and then "1000", written 10.00.
            int i = static_cast<int>(kept.size()) - 1;
            while (i >= 0 && kept[static_cast<size_t>(i)] == '9') {
                kept[static_cast<size_t>(i)] = '0';
                --i;
            }
            if (i < 0)
                kept.insert(0, 1, '1');
            else
                ++kept[static_cast<size_t>(i)];
        }
    }
    // `kept` now holds the number times 10^decimals as whole digits.
    const auto places = static_cast<size_t>(decimals);
    // Pads with zeros so that one digit stands before the point: "1" with 2 places becomes "001"
    // and then "0.01"; an empty kept becomes "0.00", or "0" with no places.
    if (kept.size() <= places)
        kept.insert(0, places - kept.size() + 1, '0');
    std::string text = places > 0 ? kept.substr(0, kept.size() - places) + '.' + kept.substr(kept.size() - places) : kept;
    size_t lead = 0;
    // Drops surplus leading zeros but keeps the one before the point and always the last
    // character.
    while (text.size() - lead > 1 && text[lead] == '0' && text[lead + 1] != '.')
        ++lead;
    text.erase(0, lead);
    // A negative value that rounds to all zeros gets no sign: -0.001 with 2 decimals gives "0.00".
    const bool allZero = text.find_first_not_of("0.") == std::string::npos;
    if (value < 0 && !allZero)
        text.insert(0, 1, '-');
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Counts the questions without any text, including those whose slot list is empty.
int BlankAnswerCount(const AnswerTexts& answers)
{
    int blank = 0;
    for (const auto& slotTexts : answers)
        if (!IsAnswered(slotTexts))
            ++blank;
    return blank;
}

// 1-based position of the last question with any text; 0 when none has, or when the list is empty.
int LastAnsweredItem(const AnswerTexts& answers)
{
    for (int i = static_cast<int>(answers.size()) - 1; i >= 0; --i)
        if (IsAnswered(answers[static_cast<std::size_t>(i)]))
            return i + 1;
    return 0;
}

// Answer rows pair with the question ids by index, and the indices are grouped so that each member
// reaches both its id and its answers. Questions 3 and 300 give two statements, one into datai1
// and one into datai2.
QStringList ItemAnswerStatements(int recordId, const std::vector<int>& questionIds, const AnswerTexts& answers)
{
    std::vector<std::size_t> rows(questionIds.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = i;
    QStringList statements;
    for (const auto& [block, members] : ByColumnBlock(rows, [&](std::size_t row) { return questionIds[row]; })) {
        QStringList columns;
        QStringList literals;
        for (const std::size_t row : members) {
            columns << QStringLiteral("item") + QString::number(questionIds[row]);
            QStringList chosen;
            // A question past the end of the answer rows, or one without text, is written as null;
            // several chosen texts go into one quoted value, separated by CR LF.
            if (row < answers.size())
                for (const QString& text : answers[row])
                    if (!text.isEmpty())
                        chosen << text;
            literals << (chosen.isEmpty() ? QStringLiteral("null") : SqlQuote(chosen.join(QStringLiteral("\r\n"))));
        }
        statements << InsertStatement(QStringLiteral("datai") + QString::number(block), kSpacedLists, recordId, columns,
                                      literals);
    }
    return statements;
}

namespace {

// A variable's value as it goes into a statement: "null" for none, the number as it
// stands, anything else quoted (the column refuses it; the statement stays whole).
QString VariableLiteral(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("null");
    // Only a C-locale number goes in unquoted, trimmed; "2,500" or "3,5" is quoted.
    if (TextToNumber(trimmed))
        return trimmed;
    return SqlQuote(trimmed);
}

}  // namespace

// Only the inserts of VariableBlockStatementPairs, one per run of ids in a block.
QStringList VariableValueStatements(int recordId, const std::vector<std::pair<int, QString>>& values)
{
    QStringList statements;
    for (const VariableBlockStatements& block : VariableBlockStatementPairs(recordId, values))
        statements << block.insert;
    return statements;
}

// For each run of variable ids in one block, an update of that block's row for the record and an
// insert of a new row, both built from the same literals: var1 = 5 and an empty var2 with record
// 42 give "update datav1 set var1 = 5, var2 = null where id = 42;".
std::vector<VariableBlockStatements> VariableBlockStatementPairs(int recordId,
                                                                 const std::vector<std::pair<int, QString>>& values)
{
    std::vector<VariableBlockStatements> statements;
    for (const auto& [block, members] :
         ByColumnBlock(values, [](const std::pair<int, QString>& value) { return value.first; })) {
        QStringList columns;
        QStringList literals;
        QStringList assignments;
        for (const auto& [id, text] : members) {
            const QString column = QStringLiteral("var") + QString::number(id);
            columns << column;
            literals << VariableLiteral(text);
            assignments << column + QStringLiteral(" = ") + literals.back();
        }
        const QString table = QStringLiteral("datav") + QString::number(block);
        statements.push_back({block,
                              QStringLiteral("update ") + table + QStringLiteral(" set ")
                                  + assignments.join(QStringLiteral(", ")) + QStringLiteral(" where id = ")
                                  + QString::number(recordId) + QLatin1Char(';'),
                              InsertStatement(table, kTightLists, recordId, columns, literals)});
    }
    return statements;
}

// Rows are paired by position, not by id. The value in column 1 of value row r is compared with
// column 2 of variable row r and set to null when the numbers are exactly equal. Rows past the
// shorter set stay as they are; CellNumber throws on text that is no number.
void ClearUnchangedVariables(RowSet& values, const RowSet& variables)
{
    for (int r = 0; r < values.rows() && r < variables.rows(); ++r) {
        const QVariant& value = values.at(r, 1);
        if (!value.isNull() && CellNumber(value) == variables.number(r, 2))
            values.set(r, 1, QVariant());
    }
}

void FormatVariableDecimals(RowSet& values, const RowSet& variables)
{
    // The rows of each variable id, found by search: a test of a hundred variables
    // would otherwise compare ten thousand cells for every run it stores.
    std::vector<std::pair<int, int>> rowsById;
    rowsById.reserve(static_cast<size_t>(values.rows()));
    for (int r = 0; r < values.rows(); ++r)
        rowsById.emplace_back(values.integer(r, 0), r);
    // Sorted by id and then row, so the rows of one id lie together and lower_bound with INT_MIN
    // finds the first of them.
    std::sort(rowsById.begin(), rowsById.end());
    for (int v = 0; v < variables.rows(); ++v) {
        // Variables without decimals, or with decimals outside 0 to 15, leave their values as they
        // are.
        if (variables.at(v, 1).isNull())
            continue;
        const int decimals = variables.integer(v, 1);
        if (decimals < 0 || decimals > 15)
            continue;
        const int id = variables.integer(v, 0);
        const auto first = std::lower_bound(rowsById.begin(), rowsById.end(), std::pair<int, int>{id, INT_MIN});
        for (auto row = first; row != rowsById.end() && row->first == id; ++row) {
            const int r = row->second;
            // The value cell becomes the fixed text, as 2.5 with 2 decimals gives "2.50"; a null
            // value stays null.
            if (!values.at(r, 1).isNull())
                values.set(r, 1, FixedPointText(CellNumber(values.at(r, 1)), decimals));
        }
    }
}

// The literals are taken as finished SQL literals and only blank ones become null. Unlike answers
// and variables, all fields go into one statement for one table, whatever their ids.
QString DataFieldStatement(int recordId, const std::vector<std::pair<int, QString>>& literals)
{
    QStringList columns;
    QStringList values;
    for (const auto& [id, literal] : literals) {
        columns << QStringLiteral("data") + QString::number(id);
        values << (literal.trimmed().isEmpty() ? QStringLiteral("null") : literal);
    }
    // "insert into dataf " and then " ( id, ": two blanks before the column list.
    return InsertStatement(QStringLiteral("dataf "), kSpacedLists, recordId, columns, values);
}

QString FixedPointText(double value, int decimals)
{
    // NaN, infinities and magnitudes from 1e15 up keep the general form of NumberToText, as
    // "1E15"; smaller values get exactly `decimals` places.
    if (!std::isfinite(value))
        return NumberToText(value);
    if (std::fabs(value) >= 1e15)
        return NumberToText(value);
    return FixedFromSignificantDigits(value, decimals);
}

// Hours are unpadded and minutes and seconds take two digits; a negative count is taken as 0. 3725
// gives "1:02:05" and 90000 gives "25:00:00".
QString DurationText(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The duration is a date-time counted from midnight of the zero day set here, in UTC, so whole
// days move the date: 3725 gives 01:02:05 on that day, 90000 gives 01:00:00 on the next.
QString StoredDurationText(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return zero.addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// No padding and no clamping: 3725 gives "1:2:5".
QString SecondsToHMS(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60).arg(seconds % 60);
}

// recordsBefore numbers the record and puts a blank line before every record but the first. The
// data block appears only for a non-empty list, but the variable block for any list given, even an
// empty one. Each question line is followed by its non-empty slot texts, and the record ends with
// a blank line.
QStringList BackupRecordLines(const BackupRecord& record, int recordsBefore)
{
    QStringList lines;
    if (recordsBefore > 0)
        lines << QString();
    lines << QString::number(recordsBefore + 1) + QStringLiteral("\tKelvo backup record\t")
                 + QLatin1String(kBackupRecordMark);
    lines << QStringLiteral("test_date = ") + record.date;
    lines << QStringLiteral("test_time = ") + record.duration;
    lines << QStringLiteral("blank_answers = ") + QString::number(record.blankAnswers);
    lines << QStringLiteral("go_back = ") + QString::number(record.goBack);
    lines << QStringLiteral("correction_answers = ") + QString::number(record.corrections);
    lines << QStringLiteral("username = ") + record.userName;
    if (record.dataFields && !record.dataFields->empty()) {
        lines << QString();
        for (const auto& [id, value] : *record.dataFields)
            lines << QStringLiteral("data") + QString::number(id) + QLatin1Char('=') + value;
    }
    lines << QString();
    for (std::size_t q = 0; q < record.questionIds.size(); ++q) {
        lines << QStringLiteral("item") + QString::number(record.questionIds[q]);
        if (q < record.answers.size())
            for (const QString& text : record.answers[q])
                if (!text.isEmpty())
                    lines << text;
    }
    if (record.variables) {
        lines << QString();
        for (const auto& [id, value] : *record.variables)
            lines << QStringLiteral("var") + QString::number(id) + QLatin1Char('=') + value;
    }
    lines << QString();
    return lines;
}

QString BackupFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/backup");
}

QString DailyBackupFileName(const QDate& day)
{
    // The short date of the current locale, with every character many file systems refuse in names
    // and every control character turned into '-'. When that leaves nothing usable, or just "." or
    // "..", the ISO date is used.
    QString name = QLocale().toString(day, QLocale::ShortFormat);
    for (QChar& ch : name)
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch == QLatin1Char(':') || ch == QLatin1Char('*')
            || ch == QLatin1Char('?') || ch == QLatin1Char('"') || ch == QLatin1Char('<') || ch == QLatin1Char('>')
            || ch == QLatin1Char('|') || ch.unicode() < 32)
            ch = QLatin1Char('-');
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = day.toString(Qt::ISODate);
    return name + QStringLiteral(".txt");
}

namespace {

// Counts the lines, split at '\n', that contain the record mark; a last line without a newline is
// checked too.
int CountRecordsIn(const QByteArray& text)
{
    int records = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        if (QByteArrayView(text).sliced(start, end - start).contains(kBackupRecordMark))
            ++records;
        start = end + 1;
    }
    return records;
}

}  // namespace

int CountBackupRecords(const QString& path)
{
    QFile file(path);
    // A file that is missing or cannot be opened counts as having no records.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return CountRecordsIn(file.readAll());
}

bool AppendDailyBackupRecord(const QString& folder, const QString& fileName, const BackupRecord& record)
{
    if (!QDir().mkpath(folder))
        return false;
    const QString path = folder + QLatin1Char('/') + fileName;
    // The lock file beside the backup keeps two writers from numbering or writing at once. A lock
    // older than ten seconds counts as stale, and a wait of ten seconds without the lock ends in
    // false.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(10000))
        return false;
    QByteArray old;
    {
        QFile existing(path);
        // The old contents are read whole so that the new record can be numbered from the marks
        // already there; a file that exists but cannot be read makes the call fail without
        // writing.
        if (existing.exists()) {
            if (!existing.open(QIODevice::ReadOnly))
                return false;
            old = existing.readAll();
        }
    }
    const QStringList lines = BackupRecordLines(record, CountRecordsIn(old));
    // QSaveFile writes to a temporary file and replaces the backup only on commit, so a failed
    // write leaves the old file whole; the lock is released when it goes out of scope.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(old);
    for (const QString& line : lines)
        file.write(line.toUtf8() + '\n');
    return file.commit();
}

}  // namespace kelvo
