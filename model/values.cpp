/*
 * Holds the value conversions the model shares. RowSet keeps a rectangular grid of QVariant cells
 * with bounds-checked access, and the Cell functions turn one cell into text, a double or an int.
 * Numbers are read and written through a single C locale that refuses group separators.
 * LocaleTextToNumber and IsNumber accept the user's decimal separator by turning it into a point
 * first. The rest are small helpers for SQL literals, result-table blocks, sorted search, blank
 * removal and numbered file names beside a given file.
 */
#include "model/values.h"

#include <QDateTime>
#include <QLocale>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace kelvo {

namespace {

// The C locale, refusing group separators: "2,500" is no number here.
const QLocale& NumberLocale()
{
    // Made once, on the first call; OmitGroupSeparator governs writing and RejectGroupSeparator
    // reading.
    static const QLocale locale = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        return c;
    }();
    return locale;
}

QString FolderWithSeparator(const QString& path)
{
    // Everything up to and including the last '/', or empty when there is none; backslashes are
    // not separators here.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

// The extension with its dot ("" without one), as the name after the last separator
// carries it.
QString ExtensionOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot inside a folder name is not taken: "a.b/c" has no extension, "c/report.v2.txt" gives
    // ".txt".
    return dot > slash ? path.mid(dot) : QString();
}

}  // namespace

// --- RowSet -----------------------------------------------------------------------------

RowSet::RowSet(std::vector<std::vector<QVariant>> rows)
{
    // An empty list, or an empty first row, leaves the set without cells; any other row not as
    // wide as the first makes the constructor throw before anything is stored.
    if (rows.empty() || rows.front().empty())
        return;
    const std::size_t width = rows.front().size();
    for (const auto& row : rows)
        if (row.size() != width)
            throw std::invalid_argument("Every row of a row set has the same number of cells.");
    cells_ = std::move(rows);
}

const QVariant& RowSet::at(int row, int col) const
{
    // Any index outside the grid throws std::out_of_range, for reading and for writing alike.
    if (row < 0 || col < 0 || row >= rows() || col >= cols())
        throw std::out_of_range("Variant or safe array index out of bounds");
    return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void RowSet::set(int row, int col, const QVariant& value)
{
    if (row < 0 || col < 0 || row >= rows() || col >= cols())
        throw std::out_of_range("Variant or safe array index out of bounds");
    cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = value;
}

// These throw as the Cell functions do, on top of the range check of at.
QString RowSet::text(int row, int col) const { return CellText(at(row, col)); }
double RowSet::number(int row, int col) const { return CellNumber(at(row, col)); }
int RowSet::integer(int row, int col) const { return CellInt(at(row, col)); }

// --- cells --------------------------------------------------------------------------------

QString CellText(const QVariant& value)
{
    // Null gives empty text. Doubles go through NumberToText, so 2.50 reads "2.5" and 1e20 reads
    // "1E20", and dates and date-times are written in year-month-day order.
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float: return NumberToText(value.toDouble());
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QDate: return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    default: return value.toString();
    }
}

// Null and blank text count as 0, and bools as 1 or 0. Text must be a C-locale number, so "3,5" or
// "2,500" throws std::invalid_argument, as does any other cell that QVariant cannot turn into a
// double.
double CellNumber(const QVariant& value)
{
    if (value.isNull())
        return 0.0;
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? 1.0 : 0.0;
    case QMetaType::QString: {
        const QString text = value.toString();
        if (text.trimmed().isEmpty())
            return 0.0;
        if (const std::optional<double> number = TextToNumber(text))
            return *number;
        throw std::invalid_argument(
            QStringLiteral("'%1' is not a valid number").arg(text).toStdString());
    }
    default: {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok)
            throw std::invalid_argument(
                QStringLiteral("'%1' is not a valid number").arg(value.toString()).toStdString());
        return number;
    }
    }
}

int CellInt(const QVariant& value)
{
    // nearbyint rounds in the current mode, which by default sends halves to even: 2.5 gives 2 and
    // 3.5 gives 4. The negated test also throws for NaN, which fails both comparisons.
    const double number = std::nearbyint(CellNumber(value));
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()))
        throw std::out_of_range("Integer overflow");
    return static_cast<int>(number);
}

// --- numbers --------------------------------------------------------------------------------

QString NumberToText(double value)
{
    // Catches -0.0 as well, since it compares equal to 0.
    if (value == 0.0)
        return QStringLiteral("0");  // no "-0"
    // Exponents as "1E20" and "1E-5", without plus sign or leading zeros.
    static const QRegularExpression exponent(QStringLiteral("e\\+?(-?)0*(\\d)"));
    // 'g' with 15 gives at most 15 significant digits; the pattern drops the plus and the leading
    // zeros of the exponent, so "1e+15" becomes "1E15" and "1.5e-05" becomes "1.5E-5".
    return NumberLocale().toString(value, 'g', 15).replace(exponent, QStringLiteral("E\\1\\2"));
}

std::optional<double> TextToNumber(const QString& text)
{
    bool ok = false;
    // Blank text, text with a group separator or text with other trailing characters gives no
    // value.
    const double number = NumberLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return number;
}

QChar LocaleDecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    // The first character of the current locale's decimal point, or '.' when that is empty.
    return point.isEmpty() ? QLatin1Char('.') : point.front();
}

std::optional<double> LocaleTextToNumber(const QString& text)
{
    QString written = text.trimmed();
    const QChar separator = LocaleDecimalSeparator();
    // With a comma locale, "3,5" becomes "3.5" and reads 3.5, while "3.5" is refused. Every
    // separator is replaced, so "1,2,3" fails in the parse.
    if (separator != QLatin1Char('.')) {
        if (written.contains(QLatin1Char('.')))
            return std::nullopt;
        written.replace(separator, QLatin1Char('.'));
    }
    return TextToNumber(written);
}

QString SqlQuote(const QString& text)
{
    QString doubled = text;
    // Quotes are doubled, not escaped: it's becomes 'it''s'.
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

// --- utilities ---------------------------------------------------------------------------------

int ColumnBlock(int n) { return (n - 1) / 254 + 1; }

// Returns the index of an element equal to `value` in an ascending span, or -1 when there is none.
// mid is computed from low so that low + high cannot overflow.
int BinarySearchInt(std::span<const int> values, int value)
{
    std::ptrdiff_t low = 0;
    std::ptrdiff_t high = static_cast<std::ptrdiff_t>(values.size()) - 1;
    while (low <= high) {
        const std::ptrdiff_t mid = low + (high - low) / 2;
        if (values[static_cast<std::size_t>(mid)] == value)
            return static_cast<int>(mid);
        if (values[static_cast<std::size_t>(mid)] < value)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return -1;
}

QString TableNameAfterFrom(const QString& sql)
{
    // Takes the first "from " in lower case, skips brackets and the blanks before the name, and
    // ends at the next blank. "select * from (datai1) where id = 1" gives "datai1", and text
    // without "from " gives empty text.
    const qsizetype from = sql.indexOf(QLatin1String("from "));
    if (from < 0)
        return {};
    QString name;
    for (qsizetype i = from + 5; i < sql.size(); ++i) {
        const QChar ch = sql[i];
        if (ch == QLatin1Char('(') || ch == QLatin1Char(')'))
            continue;
        if (ch == QLatin1Char(' ')) {
            if (name.isEmpty())
                continue;
            break;
        }
        name += ch;
    }
    return name;
}

bool IsNumber(const QString& text, bool integerOnly)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    // Two leading zeros refuse the text, as "007", while "05" or "0.5" pass.
    if (s.size() >= 2 && s.startsWith(QLatin1String("00")))
        return false;
    const QChar separator = LocaleDecimalSeparator();
    int separators = 0;
    int minuses = 0;
    // Only digits, the locale's separator and '-' may appear, the latter two at most once each;
    // where the minus stands is left to the parse below, so "5-" fails there.
    for (const QChar ch : s) {
        if (ch == separator)
            ++separators;
        else if (ch == QLatin1Char('-'))
            ++minuses;
        else if (!(ch >= QLatin1Char('0') && ch <= QLatin1Char('9')))
            return false;
    }
    if (separators > 1 || minuses > 1)
        return false;
    if (integerOnly) {
        // The integer test reads with the C locale, so any separator makes it fail even where the
        // locale uses one.
        bool ok = false;
        NumberLocale().toInt(s, &ok);
        return ok;
    }
    return LocaleTextToNumber(s).has_value();
}

void NormalizeDecimalSeparator(RowSet& rows)
{
    const QChar separator = LocaleDecimalSeparator();
    // Every non-null cell becomes text, numbers included, and only its first separator is turned
    // into '.'; with a '.' locale only the type of the cells changes.
    for (int r = 0; r < rows.rows(); ++r)
        for (int c = 0; c < rows.cols(); ++c) {
            const QVariant& cell = rows.at(r, c);
            if (cell.isNull())
                continue;
            QString text = CellText(cell);
            const qsizetype at = text.indexOf(separator);
            if (at >= 0)
                text[at] = QLatin1Char('.');
            rows.set(r, c, text);
        }
}

RowSet SingleCellVariant(const QString& text) { return RowSet({{QVariant(text)}}); }

QString RemoveSpaces(const QString& text)
{
    QString result = text;
    // Only blanks and NUL characters are removed; tabs and line breaks stay.
    result.remove(QLatin1Char(' '));
    result.remove(QChar(u'\0'));
    return result;
}

QString FileNameWithoutExt(const QString& path)
{
    // Without a '/', lastIndexOf gives -1, so the whole path is the name: "a/report.v2.txt" gives
    // "report.v2".
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QString extension = ExtensionOf(name);
    return name.left(name.size() - extension.size());
}

namespace {

// The first name of the numbered row that does not exist, and the one before it.
std::pair<QString, QString> FreeAndLatestBeside(const QString& file, const QString& extSource, const QString& suffix)
{
    // Tries stem + extension first, then stem2, stem3 and so on, always with the extension of
    // extSource, until a name is free; no name gets number 1. With res_bak.txt and res_bak2.txt
    // present, the free name is res_bak3.txt and the latest res_bak2.txt; latest stays empty when
    // the first name is free.
    const QString stem = FolderWithSeparator(file) + FileNameWithoutExt(file) + suffix;
    const QString extension = ExtensionOf(extSource);
    QString latest;
    QString name = stem + extension;
    for (int number = 2; QFileInfo::exists(name); ++number) {
        latest = name;
        name = stem + QString::number(number) + extension;
    }
    return {name, latest};
}

}  // namespace

QString UniqueFileNameBeside(const QString& file, const QString& extSource, const QString& suffix)
{
    // Each call checks the names again, so this and LatestFileNameBeside can disagree when files
    // appear between the calls.
    return FreeAndLatestBeside(file, extSource, suffix).first;
}

QString LatestFileNameBeside(const QString& file, const QString& extSource, const QString& suffix)
{
    return FreeAndLatestBeside(file, extSource, suffix).second;
}

}  // namespace kelvo
