/*
 * Writes a table as a Lotus 1-2-3 worksheet. It first checks the row and column counts against the
 * version's limits, then encodes every column name and text cell as a code page 437 label, so that
 * any refusal comes before a record is built. It then drives LotusStream in a fixed order:
 * `begin`, the header labels in row 0, each data row from row 1, then `end`. The finished bytes
 * replace the target in one step.
 */
#include "engine/export/lotus_writer.h"

#include "engine/export/export_support.h"

#include <cmath>
#include <cstring>

namespace kelvo::exporting {
namespace {

// Compared with the encoded byte count, one byte per character in code page 437.
constexpr std::size_t kLongestLabel = 240;
constexpr std::size_t kMostColumns = 256;

struct LotusLimits {
    const char* formatName;
    std::size_t mostRows;
};

// Both versions allow 8192 rows, and the header takes one of them, so at most 8191 data rows
// remain.
LotusLimits limitsOf(LotusVersion version)
{
    return version == LotusVersion::Wk1 ? LotusLimits{"Lotus WK1", 8192} : LotusLimits{"Lotus WK3", 8192};
}

class LotusStream {
public:
    explicit LotusStream(LotusVersion version) : version_(version) {}

    void record(std::uint16_t number, const ByteWriter& body) { out_.record(number, body); }

    // This must be the first call, since it writes the beginning record. For WK1 a range record
    // follows, holding the last column and last row counted from 0: 3 columns and 10 rows give 2
    // and 9. The caller ensures both counts are at least 1, so the subtraction cannot wrap.
    void begin(std::size_t rows, std::size_t columns)
    {
        ByteWriter bof;
        if (version_ == LotusVersion::Wk1) {
            bof.u16(0x0406);
            record(0x0000, bof);
            ByteWriter range;
            range.u16(0);
            range.u16(0);
            range.u16(static_cast<std::uint16_t>(columns - 1));
            range.u16(static_cast<std::uint16_t>(rows - 1));
            record(0x0006, range);
            return;
        }
        // Release 3.1's number: Gnumeric takes a file of release 3.0 (0x1000) for text,
        // and LibreOffice reads both alike.
        bof.u16(0x1002);
        bof.u16(0x0004);
        bof.u16(0);       // first row, sheet, column of the active area
        bof.u8(0);
        bof.u8(0);
        bof.u16(static_cast<std::uint16_t>(rows - 1));
        bof.u8(0);
        bof.u8(static_cast<std::uint8_t>(columns - 1));
        // The fields above take 12 bytes, so 14 zero bytes pad the body to 26.
        bof.zeros(26 - bof.size());
        record(0x0000, bof);
    }

    // The leading apostrophe is 1-2-3's left-aligned label prefix. The body ends with a NUL, which
    // is why `encodedLabel` refuses a text that contains one.
    void label(std::size_t row, std::size_t column, const std::string& bytes)
    {
        ByteWriter body;
        place(body, row, column, kGeneral);
        body.u8('\'');
        body.raw(bytes);
        body.u8(0);
        record(version_ == LotusVersion::Wk1 ? 0x000F : 0x0016, body);
    }

    // WK1 stores an 8-byte double and WK3 a 10-byte extended real. The format byte only reaches
    // the file in WK1, because `place` drops it for WK3.
    void number(std::size_t row, std::size_t column, double value, std::uint8_t format = kGeneral)
    {
        ByteWriter body;
        place(body, row, column, format);
        if (version_ == LotusVersion::Wk1) {
            body.f64(value);
            record(0x000E, body);
            return;
        }
        body.raw(extended(value));
        record(0x0017, body);
    }

    void end() { record(0x0001, ByteWriter{}); }
    const std::string& bytes() const { return out_.bytes(); }

    // Release 2 keeps a format byte per cell: unprotected, "special" kind, and then
    // 0x71 general, 0x72 the day-month-year date, 0x7B the 24-hour time with seconds. It
    // has no format for a date with its time: such a cell shows its day.
    static constexpr std::uint8_t kGeneral = 0x71;
    static constexpr std::uint8_t kDate = 0x72;
    static constexpr std::uint8_t kTime = 0x7B;

private:
    // WK1 orders the cell address as format, column, row. WK3 uses row, sheet, column, with the
    // column in one byte; the 256-column limit keeps it at 255 or below.
    void place(ByteWriter& body, std::size_t row, std::size_t column, std::uint8_t format) const
    {
        if (version_ == LotusVersion::Wk1) {
            body.u8(format);
            body.u16(static_cast<std::uint16_t>(column));
            body.u16(static_cast<std::uint16_t>(row));
            return;
        }
        body.u16(static_cast<std::uint16_t>(row));
        body.u8(0);  // sheet
        body.u8(static_cast<std::uint8_t>(column));
    }

    // Release 3 stores numbers as 80-bit extended reals, little-endian.
    static std::string extended(double value)
    {
        // The first ten bytes of the long double's in-memory form are the ones written.
        const long double wide = value;
        char bytes[sizeof(long double)];
        std::memcpy(bytes, &wide, sizeof wide);
        return std::string(bytes, 10);
    }

    LotusVersion version_;
    ByteWriter out_;
};

std::string encodedLabel(const std::string& text, const CellPlace& place, const char* formatName)
{
    std::string bytes = toDosCodePage437(text, place, formatName);
    // A label ends at its first NUL, which would cut the rest off unseen.
    if (bytes.find('\0') != std::string::npos)
        refuseBeyondLimit(formatName,
                       "holds no NUL character in a label; row " + std::to_string(place.row) + ", column \""
                           + place.column + "\" has one",
                       formatsHoldingText(text));
    if (bytes.size() > kLongestLabel)
        refuseBeyondLimit(formatName,
                       "holds at most 240 characters in a label; row " + std::to_string(place.row) + ", column \""
                           + place.column + "\" has " + std::to_string(bytes.size()),
                       formatsHoldingText(text));
    return bytes;
}

}  // namespace

void writeLotusSheet(const Table& table, LotusVersion version, const std::filesystem::path& target)
{
    const LotusLimits limits = limitsOf(version);
    // The +1 counts the header row against the limit.
    requireWithinLimit(table.rows.size() + 1 <= limits.mostRows, limits.formatName,
                       "holds at most " + std::to_string(limits.mostRows - 1) + " rows below the header; the table has "
                           + std::to_string(table.rows.size()),
                       formatsHoldingRows(table.rows.size()));
    requireWithinLimit(table.columns.size() <= kMostColumns && !table.columns.empty(), limits.formatName,
                       "holds 1 to 256 columns; the table has " + std::to_string(table.columns.size()),
                       formatsHoldingColumns(table.columns.size()));
    std::vector<std::string> names;
    for (const Column& column : table.columns)
        names.push_back(encodedLabel(column.name, {0, column.name}, limits.formatName));
    // Only text cells get an entry here; every other slot stays empty and is never read.
    std::vector<std::vector<std::string>> texts(table.rows.size(), std::vector<std::string>(table.columns.size()));
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            if (const auto* text = std::get_if<std::string>(&table.rows[r][c]))
                texts[r][c] = encodedLabel(*text, {r + 1, table.columns[c].name}, limits.formatName);

    LotusStream stream(version);
    stream.begin(table.rows.size() + 1, table.columns.size());
    for (std::size_t c = 0; c < names.size(); ++c)
        stream.label(0, c, names[c]);
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const Cell& cell = table.rows[r][c];
            // The order of these tests matters. Texts come first, then any moment without a serial
            // or non-finite number is caught as text, and only then are the numeric kinds written
            // as numbers.
            if (std::holds_alternative<std::string>(cell))
                stream.label(r + 1, c, texts[r][c]);
            else if (spreadsheetHoldsAsText(cell))
                stream.label(r + 1, c, cellText(cell));  // a day 1-2-3 has no number for; plain ASCII
            else if (const auto* integer = std::get_if<std::int64_t>(&cell))
                stream.number(r + 1, c, static_cast<double>(*integer));
            else if (const auto* number = std::get_if<double>(&cell))
                stream.number(r + 1, c, *number);
            else if (const auto* flag = std::get_if<bool>(&cell))
                stream.number(r + 1, c, *flag ? 1.0 : 0.0);  // the sheet's @TRUE and @FALSE
            else if (const auto* moment = std::get_if<DateTime>(&cell))
                stream.number(r + 1, c, spreadsheetSerial(*moment),
                              momentFormatOf(*moment) == MomentFormat::Time ? LotusStream::kTime : LotusStream::kDate);
        }
    }
    stream.end();
    // The bytes are complete before the target is touched, so a refusal above leaves any earlier
    // file untouched.
    replaceFileWith(target, stream.bytes());
}

}  // namespace kelvo::exporting
