/*
 * Writes a Table to a dBase .dbf file through shapelib, with limits chosen by DbaseVersion.
 * DbaseTableWriter::write first walks every row once (survey) to learn each column's widest
 * number, its widest text and whether its dates carry a time. planFields turns that into one
 * FieldLayout per column, with its offset in the record, and checks the version's limits. Only
 * then is a file written: writeFile adds the fields and builds each record whole in a buffer with
 * putField. planFields must run before writeFile, since it fills layouts_ and recordSize_, which
 * writeFile and putField both read.
 */
#include "engine/export/dbase_writer.h"

#include "engine/export/export_support.h"

#include <shapefil.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kelvo::exporting {
namespace {

// The limits that differ between versions: the most fields, the most characters in a numeric
// field, and the most bytes in a record, counted with its leading deletion flag.
struct DbaseLimits {
    const char* formatName;
    std::size_t mostFields;
    std::size_t widestNumber;
    std::size_t longestRecord;
};

// Limits every version shares; a field name is measured in code page 850 bytes.
constexpr std::size_t kLongestFieldName = 10;
constexpr std::size_t kWidestText = 254;
constexpr std::size_t kMostRecords = 1000000000;
constexpr int kMostDecimals = 15;

// DbaseVersion::V, and any value outside the three cases, gets the dBase 5 limits after the
// switch.
DbaseLimits limitsOf(DbaseVersion version)
{
    switch (version) {
    case DbaseVersion::III:
        return {"dBase III", 128, 19, 4000};
    case DbaseVersion::IV:
        return {"dBase IV", 255, 20, 4000};
    case DbaseVersion::V:
        break;
    }
    return {"dBase 5", 1024, 20, 32767};
}

// How one column is laid out in the file, decided from all of its values.
struct FieldLayout {
    // The defaults describe a text field one character wide.
    DBFFieldType kind = FTString;
    char nativeType = 'C';
    int width = 1;
    int decimals = 0;
    bool dateAsText = false;  // a date column whose values carry a time keeps it as text
    int offset = 0;           // in the record, after its deletion flag
};

struct NumberShape {
    std::size_t digitsBefore = 1;  // with the sign
    int decimals = 0;
};

// Measures the shortest fixed-notation text that reads back as the same double. For -12.5 the text
// is "-12.5": the point is at index 3, so three characters come before it and one decimal after. A
// text without a point, as for 1e20 written as 21 digits, counts wholly before the point, with no
// decimals. The 400-character buffer has room for the longest fixed form of a double.
NumberShape shapeOf(double value)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos)
        return {text.size(), 0};
    return {point, static_cast<int>(text.size() - point - 1)};
}

// What a column's cells need, gathered in one walk over the rows: the rows are stored
// one after another, and a walk down each column in turn would leave the cache at every
// cell of a large table.
struct ColumnSurvey {
    // One digit and no decimals to start with, so a numeric column with no numbers still gets a
    // field one character wide.
    NumberShape widestNumber{1, 0};
    // At least 1, so a text column that is all Null or empty still gets a field of width 1.
    std::size_t widestText = 1;
    bool momentWithTime = false;  // a moment that is more than a day: a time of day, or a day with its time
};

class DbaseTableWriter {
public:
    DbaseTableWriter(const Table& table, DbaseVersion version) : table_(table), limits_(limitsOf(version)) {}

    void write(const std::filesystem::path& target)
    {
        // The survey and the planning, with all their limit checks, run before the file is opened.
        // The data go to the temporary path, and commit is reached only when writeFile returns
        // without throwing.
        planFields(survey());
        ReplacementFile file(target);
        writeFile(file.temporaryPath(), target);
        file.commit();
    }

private:
    // Goes row by row, each row's cells in column order. Per column it keeps the largest count of
    // characters before the point and, separately, the largest count of decimals, so 7, -12.5 and
    // 3.125 give {3, 3}. Null cells are skipped, and so are cells of other kinds in a numeric
    // column; Boolean columns gather nothing. Each row must have at least as many cells as there
    // are columns.
    std::vector<ColumnSurvey> survey() const
    {
        const std::size_t columns = table_.columns.size();
        std::vector<ColumnSurvey> surveys(columns);
        std::string encoded;
        for (std::size_t r = 0; r < table_.rows.size(); ++r) {
            const std::vector<Cell>& row = table_.rows[r];
            for (std::size_t c = 0; c < columns; ++c) {
                const Cell& cell = row[c];
                ColumnSurvey& survey = surveys[c];
                const ColumnType type = table_.columns[c].type;
                if (std::holds_alternative<std::monostate>(cell))
                    continue;
                if (type == ColumnType::Integer || type == ColumnType::Float) {
                    NumberShape shape;
                    if (const auto* integer = std::get_if<std::int64_t>(&cell))
                        shape = {digitsOf(*integer), 0};
                    else if (const auto* number = std::get_if<double>(&cell))
                        shape = shapeOf(*number);
                    else
                        continue;
                    survey.widestNumber.digitsBefore = std::max(survey.widestNumber.digitsBefore, shape.digitsBefore);
                    survey.widestNumber.decimals = std::max(survey.widestNumber.decimals, shape.decimals);
                } else if (type == ColumnType::Date) {
                    const auto* moment = std::get_if<DateTime>(&cell);
                    // Once any DateTime in the column has a format other than a plain date, the
                    // column needs text; other cells in a date column count for nothing.
                    survey.momentWithTime
                        = survey.momentWithTime || (moment && momentFormatOf(*moment) != MomentFormat::Date);
                } else if (type == ColumnType::Text || type == ColumnType::LongText) {
                    // One buffer serves every text. The length is measured in code page 850 bytes,
                    // the bytes the field will hold, and a text of more than 254 is refused at
                    // once, naming its row and column.
                    encoded.clear();
                    const std::size_t length = textOf(encoded, cell, r, c).size();
                    if (length > kWidestText)
                        refuseBeyondLimit(limits_.formatName,
                                          "holds at most 254 characters in a text field; row " + std::to_string(r + 1)
                                              + ", column \"" + table_.columns[c].name + "\" has " + std::to_string(length),
                                          formatsHoldingText(std::holds_alternative<std::string>(cell)
                                                                 ? std::get<std::string>(cell)
                                                                 : cellText(cell)));
                    survey.widestText = std::max(survey.widestText, length);
                }
            }
        }
        return surveys;
    }

    // Counts the characters of the decimal text, the minus sign included: -42 gives 3. 24
    // characters hold any 64-bit value.
    static std::size_t digitsOf(std::int64_t value)
    {
        char buffer[24];
        return static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
    }

    // A text cell's bytes as the file holds them (code page 850), appended to `out`; any
    // other cell's text as a text file shows it.
    const std::string& textOf(std::string& out, const Cell& cell, std::size_t r, std::size_t c) const
    {
        // Row numbers in messages count from 1; field names are converted with row 0.
        if (const auto* text = std::get_if<std::string>(&cell))
            out += toDosCodePage850(*text, {r + 1, table_.columns[c].name}, limits_.formatName);
        else
            out += cellText(cell);
        return out;
    }

    // Checks the counts of fields and records, then gives each column its layout at the next
    // offset. Offsets start at 1, after the deletion flag: fields of widths 1, 7 and 8 sit at 1, 2
    // and 9, and the record needs 17 bytes. That total is then checked against the version's
    // longest record.
    void planFields(const std::vector<ColumnSurvey>& surveys)
    {
        const std::string name = limits_.formatName;
        requireWithinLimit(table_.columns.size() <= limits_.mostFields, name,
                           "holds at most " + std::to_string(limits_.mostFields) + " fields; the table has "
                               + std::to_string(table_.columns.size()),
                           formatsHoldingColumns(table_.columns.size()));
        requireWithinLimit(table_.rows.size() <= kMostRecords, name,
                           "holds at most " + std::to_string(kMostRecords) + " records",
                           formatsHoldingRows(table_.rows.size()));
        std::size_t recordSize = 1;
        for (std::size_t c = 0; c < table_.columns.size(); ++c) {
            const Column& column = table_.columns[c];
            // The name is checked as code page 850 bytes. Every version holds names of 1 to 10, so
            // dBase 5 is removed from the formats named as able to hold the name.
            const std::string fieldName = toDosCodePage850(column.name, {0, column.name}, name);
            requireWithinLimit(fieldName.size() <= kLongestFieldName && !fieldName.empty(), name,
                               "holds field names of 1 to 10 characters; the column \"" + column.name + "\" has "
                                   + std::to_string(characterCount(column.name)),
                               formatsHoldingColumnName(column.name).remove(OfferedFormat::Dbase5));
            layouts_.push_back(layoutOf(c, surveys[c]));
            layouts_.back().offset = static_cast<int>(recordSize);
            recordSize += static_cast<std::size_t>(layouts_.back().width);
        }
        requireWithinLimit(recordSize <= limits_.longestRecord, name,
                           "holds at most " + std::to_string(limits_.longestRecord) + " bytes in a record; the table needs "
                               + std::to_string(recordSize),
                           formatsHoldingWideRecords());
        recordSize_ = recordSize;
    }

    // Boolean columns become one-character logical fields, and text columns become fields as wide
    // as their widest text.
    FieldLayout layoutOf(std::size_t c, const ColumnSurvey& survey) const
    {
        const Column& column = table_.columns[c];
        switch (column.type) {
        case ColumnType::Boolean:
            return {FTLogical, 'L', 1, 0, false};
        case ColumnType::Integer:
        case ColumnType::Float: {
            const NumberShape& widest = survey.widestNumber;
            requireWithinLimit(widest.decimals <= kMostDecimals, limits_.formatName,
                               "holds at most 15 decimals in a number; the column \"" + column.name + "\" has "
                                   + std::to_string(widest.decimals),
                               formatsHoldingEveryNumber());
            // The width gets a place for the point only when there are decimals: 3 characters
            // before it and 3 decimals give 3 + 3 + 1 = 7, room for "-12.500".
            const std::size_t width = widest.digitsBefore + (widest.decimals > 0 ? widest.decimals + 1 : 0);
            requireWithinLimit(width <= limits_.widestNumber, limits_.formatName,
                               "holds at most " + std::to_string(limits_.widestNumber)
                                   + " characters in a number field; the column \"" + column.name + "\" needs "
                                   + std::to_string(width),
                               formatsHoldingEveryNumber());
            // Either way the native type handed to shapelib is 'N'.
            return {widest.decimals > 0 ? FTDouble : FTInteger, 'N', static_cast<int>(width), widest.decimals, false};
        }
        case ColumnType::Date:
            // Plain dates become 8-character 'D' fields. A column with any time becomes a
            // 19-character text field, and putField cuts longer texts to 19.
            if (!survey.momentWithTime)
                return {FTDate, 'D', 8, 0, false};
            return {FTString, 'C', 19, 0, true};
        case ColumnType::Text:
        case ColumnType::LongText:
            break;
        }
        // Text and LongText columns, and any type outside the cases, end here.
        return {FTString, 'C', static_cast<int>(survey.widestText), 0, false};
    }

    // Messages name `shownAs`, the person's file, not the temporary one at `path`.
    void writeFile(const std::filesystem::path& path, const std::filesystem::path& shownAs) const
    {
        // Closer makes DBFClose run on every path out, each throw below included.
        struct Closer {
            void operator()(DBFInfo* handle) const { DBFClose(handle); }
        };
        // The language driver byte 2 marks code page 850 (international DOS) text, so that
        // readers going by the byte read what LibreOffice reads.
        std::unique_ptr<DBFInfo, Closer> handle(DBFCreateEx(path.c_str(), "LDID/2"));
        if (!handle)
            throw ExportError("Cannot write the file \"" + shownAs.string() + "\".");
        for (std::size_t c = 0; c < table_.columns.size(); ++c) {
            const FieldLayout& layout = layouts_[c];
            // planFields checked these names; the same conversion gives the same bytes here.
            const std::string fieldName = toDosCodePage850(table_.columns[c].name, {0, table_.columns[c].name}, "dBase");
            // DBFAddNativeFieldType gives a negative result when shapelib refuses the field.
            if (DBFAddNativeFieldType(handle.get(), fieldName.c_str(), layout.nativeType, layout.width, layout.decimals) < 0)
                throw ExportError(std::string(limits_.formatName) + " cannot hold the field \"" + table_.columns[c].name
                                  + "\".");
        }
        // Each record is laid out here and handed over whole: shapelib's calls for single
        // fields format each value again and look up its field every time.
        std::string record(recordSize_, ' ');
        std::string text;
        for (std::size_t r = 0; r < table_.rows.size(); ++r) {
            std::fill(record.begin(), record.end(), ' ');  // the deletion flag, and Null in every field
            for (std::size_t c = 0; c < table_.columns.size(); ++c)
                putField(record, text, r, c);
            // DBFWriteTuple takes the whole record, deletion flag first, as planFields laid it
            // out. Row indices fit an int because the record count was checked against a billion.
            if (!DBFWriteTuple(handle.get(), static_cast<int>(r), record.data()))
                throw ExportError("Cannot write row " + std::to_string(r + 1) + " to the file \"" + shownAs.string()
                                  + "\".");
        }
        // Confirms that the file holds one record per row.
        if (DBFGetRecordCount(handle.get()) != static_cast<int>(table_.rows.size()))
            throw ExportError("Cannot write the file \"" + shownAs.string() + "\".");
    }

    // A field of a record laid out in blanks. Null stays blanks in every field, as dBase
    // writes it: LibreOffice reads shapelib's Null markers as 0 (the asterisks of a
    // number), FALSE ('?') and a day before the year 1 ("00000000"); dBase and dbfread
    // read blanks as empty too. A number is right-aligned, a text left-aligned.
    void putField(std::string& record, std::string& text, std::size_t r, std::size_t c) const
    {
        // Nothing is written for Null, so the blanks laid by writeFile stay.
        const Cell& cell = table_.rows[r][c];
        const FieldLayout& layout = layouts_[c];
        char* field = record.data() + layout.offset;
        const auto width = static_cast<std::size_t>(layout.width);
        if (std::holds_alternative<std::monostate>(cell))
            return;
        // A Boolean goes into a logical field as T or F. Any other cell in such a field falls
        // through to the text path and is cut to one character.
        if (const auto* flag = std::get_if<bool>(&cell); flag && layout.nativeType == 'L') {
            *field = *flag ? 'T' : 'F';
            return;
        }
        // A date in a 'D' field takes eight digits: four for the year, then two each for the month
        // and the day. A date column kept as text sends its moments to the text path below.
        if (const auto* moment = std::get_if<DateTime>(&cell); moment && !layout.dateAsText && layout.nativeType == 'D') {
            char stamp[16];
            std::snprintf(stamp, sizeof stamp, "%04d%02d%02d", moment->year, moment->month, moment->day);
            std::memcpy(field, stamp, 8);
            return;
        }
        // Numbers are right-aligned. A double is written with the column's decimals, so 7.0 in a
        // field of width 7 with 3 decimals becomes "7.000" after two blanks; an integer is written
        // without decimals. A number longer than the field keeps its first `width` characters.
        if (layout.nativeType == 'N') {
            char digits[400];
            std::size_t length = 0;
            if (const auto* integer = std::get_if<std::int64_t>(&cell))
                length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, *integer).ptr - digits);
            else if (const auto* number = std::get_if<double>(&cell))
                length = static_cast<std::size_t>(
                    std::to_chars(digits, digits + sizeof digits, *number, std::chars_format::fixed, layout.decimals).ptr
                    - digits);
            // A cell that is no number leaves length at 0 and goes on to the text path.
            if (length > 0) {
                std::memcpy(field + width - std::min(length, width), digits, std::min(length, width));
                return;
            }
        }
        // Text is left-aligned and cut at the field width. In a text column it always fits,
        // because the survey sized the field from the same bytes.
        text.clear();
        textOf(text, cell, r, c);
        std::memcpy(field, text.data(), std::min(text.size(), width));
    }

    // The table is held by reference and must outlive the writer.
    const Table& table_;
    DbaseLimits limits_;
    // One layout per column, in column order, filled by planFields.
    std::vector<FieldLayout> layouts_;
    // One byte for the deletion flag until planFields adds the widths of the fields.
    std::size_t recordSize_ = 1;
};

}  // namespace

// A writer serves one table and one file.
void writeDbaseTable(const Table& table, DbaseVersion version, const std::filesystem::path& target)
{
    DbaseTableWriter(table, version).write(target);
}

}  // namespace kelvo::exporting
