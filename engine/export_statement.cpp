/*
 * Parses an export statement's text into an ExportRequest and works out the file it writes.
 * parseExportStatement finds INTO with intoPosition, then walks the rest with a Cursor over the
 * same string to read the bracketed table or sheet, the IN path and the ISAM string. It looks up
 * the format in kIsams through exportFormatOfIsam and builds the target with exportTargetFile. A
 * text that is not shaped as an export gives nothing; a recognised statement with an unknown ISAM
 * throws instead.
 */
#include "engine/export_statement.h"

#include "engine/connection.h"

#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace kelvo::engine {
namespace {

// Holds a reference to the text, so the string must outlive the cursor; each reader skips blanks
// first and leaves the position unchanged when it fails.
class Cursor {
public:
    Cursor(const QString& text, qsizetype start) : text_(text), at_(start) {}

    void skipBlanks()
    {
        while (at_ < text_.size() && text_[at_].isSpace())
            ++at_;
    }
    bool atEnd() const { return at_ >= text_.size(); }
    QString rest() const { return text_.mid(at_); }

    // A keyword followed by white space (or, for the last word, the end).
    bool word(QLatin1StringView keyword)
    {
        skipBlanks();
        if (text_.mid(at_, keyword.size()).compare(keyword, Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype after = at_ + keyword.size();
        if (after < text_.size() && !text_[after].isSpace())
            return false;
        at_ = after;
        return true;
    }

    // Text between `open` and `close`; a doubled `close` inside stands for itself.
    std::optional<QString> enclosed(QChar open, QChar close)
    {
        skipBlanks();
        if (atEnd() || text_[at_] != open)
            return std::nullopt;
        QString value;
        for (qsizetype i = at_ + 1; i < text_.size(); ++i) {
            if (text_[i] != close) {
                value += text_[i];
                continue;
            }
            if (i + 1 < text_.size() && text_[i + 1] == close && close == u'"') {
                value += close;
                ++i;
                continue;
            }
            at_ = i + 1;
            return value;
        }
        return std::nullopt;
    }

    bool symbol(QChar c)
    {
        skipBlanks();
        if (atEnd() || text_[at_] != c)
            return false;
        ++at_;
        return true;
    }

private:
    const QString& text_;
    qsizetype at_;
};

// Where the word INTO stands with white space on both sides, outside quotes and brackets.
qsizetype intoPosition(const QString& text)
{
    QChar quote;
    int depth = 0;
    // Starting at 1 lets text[i - 1] be read, and stopping while i + 5 < size keeps text[i + 4] in
    // range with at least one character after it. Brackets and parentheses share one depth, so an
    // [into] column name is skipped.
    for (qsizetype i = 1; i + 5 < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'[' || c == u'(') {
            ++depth;
        } else if (c == u']' || c == u')') {
            --depth;
        } else if (depth == 0 && text[i - 1].isSpace() && text.mid(i, 4).compare(QLatin1StringView("into"), Qt::CaseInsensitive) == 0
                   && text[i + 4].isSpace()) {
            return i;
        }
    }
    return -1;
}

}  // namespace

// The two-argument arg substitutes both in one pass, so a %1 inside `fields` is not replaced again
// by `source`.
QString ExportRequest::selectText() const { return QStringLiteral("SELECT %1 FROM %2").arg(fields, source); }

namespace {

struct IsamEntry {
    const char* isam;
    ExportFormat format;
    const char* extension;  // for the ISAMs whose IN path is a folder
};

// A non-null extension marks the formats whose IN path is a folder. Every ExportFormat value has
// an entry here.
constexpr IsamEntry kIsams[] = {
    {"", ExportFormat::Access, nullptr},
    {"Excel 3.0;", ExportFormat::Excel3, nullptr},
    {"Excel 4.0;", ExportFormat::Excel4, nullptr},
    {"Excel 5.0;", ExportFormat::Excel5, nullptr},
    {"Excel 8.0;", ExportFormat::Excel8, nullptr},
    {"Lotus WK1;", ExportFormat::LotusWk1, ".wk1"},
    {"Lotus WK3;", ExportFormat::LotusWk3, nullptr},
    {"dBASE III;", ExportFormat::Dbase3, ".dbf"},
    {"dBASE IV;", ExportFormat::Dbase4, ".dbf"},
    {"dBASE 5.0;", ExportFormat::Dbase5, ".dbf"},
    {"Paradox 3.x;", ExportFormat::Paradox3, ".db"},
    {"Paradox 4.x;", ExportFormat::Paradox4, ".db"},
    {"Paradox 5.x;", ExportFormat::Paradox5, ".db"},
    {"Text;", ExportFormat::Text, ".txt"},
    {"HTML Export;", ExportFormat::Html, ".htm"},
};

const IsamEntry& entryOf(ExportFormat format)
{
    // The result is dereferenced without a check; this relies on every format having an entry in
    // kIsams.
    return *std::find_if(std::begin(kIsams), std::end(kIsams),
                         [format](const IsamEntry& entry) { return entry.format == format; });
}

}  // namespace

std::optional<ExportFormat> exportFormatOfIsam(const QString& isam)
{
    QString named = isam.trimmed();
    // Adding the semicolon lets "dBASE 5.0" match "dBASE 5.0;"; the match ignores case.
    if (!named.isEmpty() && !named.endsWith(u';'))
        named += u';';
    for (const IsamEntry& entry : kIsams)
        if (named.compare(QLatin1StringView(entry.isam), Qt::CaseInsensitive) == 0)
            return entry.format;
    return std::nullopt;
}

QString exportTargetFile(ExportFormat format, const QString& inPath, const QString& tableName)
{
    const IsamEntry& entry = entryOf(format);
    if (!entry.extension)
        return inPath;
    // For example, Text with "/data/out" and "runs" gives "/data/out/runs.txt", while "runs.csv"
    // keeps its own suffix.
    QString folder = inPath;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    QString name = tableName;
    if (QFileInfo(name).suffix().isEmpty())
        name += QLatin1StringView(entry.extension);
    return folder + name;
}

std::optional<ExportRequest> parseExportStatement(const QString& sql)
{
    QString text = sql.trimmed();
    // Trailing semicolons are removed so the FROM source does not end with them.
    while (text.endsWith(u';'))
        text.chop(1);
    if (text.size() < 7 || text.left(6).compare(QLatin1StringView("select"), Qt::CaseInsensitive) != 0 || !text[6].isSpace())
        return std::nullopt;
    const qsizetype into = intoPosition(text);
    if (into < 0)
        return std::nullopt;
    ExportRequest request;
    request.fields = text.mid(6, into - 6).trimmed();
    QString isam;
    QString inPath;
    // The cursor starts just after the four letters of INTO.
    Cursor cursor(text, into + 4);
    const std::optional<QString> first = cursor.enclosed(u'[', u']');
    if (!first)
        return std::nullopt;
    if (cursor.symbol(u'.')) {
        // [Excel 8.0;Database=file].[sheet]
        const std::optional<QString> sheet = cursor.enclosed(u'[', u']');
        // In "Excel 8.0;Database=book.xls", the text up to and including the first ';' becomes the
        // ISAM, and the path follows the nine characters of "database=".
        const qsizetype semicolon = first->indexOf(u';');
        if (!sheet || semicolon < 0)
            return std::nullopt;
        const QString option = first->mid(semicolon + 1).trimmed();
        if (!option.startsWith(QLatin1StringView("database="), Qt::CaseInsensitive))
            return std::nullopt;
        isam = first->left(semicolon + 1).trimmed();
        inPath = option.mid(9);
        request.tableName = *sheet;
    } else {
        if (!cursor.word(QLatin1StringView("in")))
            return std::nullopt;
        const std::optional<QString> path = cursor.enclosed(u'"', u'"');
        if (!path)
            return std::nullopt;
        request.tableName = *first;
        inPath = *path;
        // The quoted ISAM is optional; when it is absent, `isam` stays as declared.
        if (const std::optional<QString> named = cursor.enclosed(u'"', u'"'))
            isam = named->trimmed();
    }
    if (!cursor.word(QLatin1StringView("from")))
        return std::nullopt;
    cursor.skipBlanks();
    request.source = cursor.rest().trimmed();
    if (request.source.isEmpty())
        return std::nullopt;
    if (request.fields.isEmpty())
        request.fields = QStringLiteral("*");
    const std::optional<ExportFormat> format = exportFormatOfIsam(isam);
    // By this point the text is an export statement, so an unknown ISAM is reported rather than
    // treated as an ordinary SELECT.
    if (!format)
        throw EngineError("Could not find installable ISAM.");
    request.format = *format;
    request.target = exportTargetFile(*format, inPath, request.tableName);
    return request;
}

}  // namespace kelvo::engine
