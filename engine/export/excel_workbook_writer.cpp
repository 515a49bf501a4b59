/*
 * Writes Excel 97-2003 (BIFF8) workbooks of one or more sheets, and adds a sheet to a workbook
 * this writer made. sheetStream builds each sheet as its own record stream, while every text cell
 * goes into one SharedStrings table and refers to it by index. workbookStream lays out the fixed
 * globals head, one BOUNDSHEET per sheet, the string table and EOF, then the sheets, patching each
 * BOUNDSHEET with its sheet's offset. To add a sheet, readWorkbook recognises the file by that
 * head and takes back each sheet's bytes unchanged and the string table in its order, so the old
 * indices stay valid; then the whole file is written again.
 */
#include "engine/export/excel_workbook_writer.h"

#include "engine/export/biff_records.h"
#include "engine/export/compound_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace kelvo::exporting {
namespace {

constexpr const char* kFormatName = "Excel 97-2003";
// 65536 rows, the header row included.
constexpr std::size_t kMostRows = 65536;
constexpr std::size_t kMostColumns = 256;
// Measured in UTF-16 units.
constexpr std::size_t kLongestText = 32767;
// The largest record body written here; past it the string table goes on in CONTINUE records.
constexpr std::size_t kMostRecordBody = 8224;
constexpr std::uint16_t kSharedStrings = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::u16string_view kStreamName = u"Workbook";

constexpr auto kVersion = biff::WorkbookVersion::Biff8;

struct SheetStream {
    std::string name;   // UTF-8
    std::string bytes;  // BOF to EOF
};

// The shared strings of a workbook: every text cell refers to its entry by number.
struct SharedStrings {
    std::vector<std::u16string> texts;
    std::unordered_map<std::u16string, std::uint32_t> indexOf;
    std::uint32_t references = 0;

    // Gives each distinct text the index of its first adding and counts every adding: "a", "b",
    // "a" give 0, 1, 0, with 2 texts and 3 references.
    std::uint32_t add(std::u16string text)
    {
        ++references;
        const auto found = indexOf.find(text);
        if (found != indexOf.end())
            return found->second;
        const auto index = static_cast<std::uint32_t>(texts.size());
        indexOf.emplace(text, index);
        texts.push_back(std::move(text));
        return index;
    }
};

// Writes the string table, continuing it in CONTINUE records; a text split between
// records repeats its option byte at the start of the next, as the format asks.
void writeSharedStrings(biff::RecordStream& stream, const SharedStrings& strings)
{
    // The body opens with the total of references and the count of distinct texts.
    ByteWriter body;
    body.u32(strings.references);
    body.u32(static_cast<std::uint32_t>(strings.texts.size()));
    std::uint16_t number = kSharedStrings;
    // The first record flushed is the SST; every later one is a CONTINUE.
    const auto flush = [&] {
        stream.record(number, body);
        body.bytes().clear();
        number = kContinue;
    };
    for (const std::u16string& text : strings.texts) {
        // A text's 3-byte head (length and option byte) starts only where at least one character
        // fits after it, so a head is never split from its characters or across records.
        if (body.size() + 3 + 2 > kMostRecordBody)
            flush();
        body.u16(static_cast<std::uint16_t>(text.size()));
        // Option byte 1: the characters are stored as 16-bit units.
        body.u8(1);
        // As many characters at a time as the record has room for.
        for (std::size_t i = 0; i < text.size();) {
            if (body.size() + 2 > kMostRecordBody) {
                flush();
                body.u8(1);
            }
            // With 8000 bytes in the body, a 200-character text gets 112 characters here, filling
            // 8224 bytes. The next pass flushes, opens a CONTINUE with the option byte and writes
            // the other 88.
            const std::size_t count = std::min(text.size() - i, (kMostRecordBody - body.size()) / 2);
            std::string& bytes = body.bytes();
            const std::size_t at = bytes.size();
            bytes.resize(at + 2 * count);
            for (std::size_t k = 0; k < count; ++k) {
                // Low byte first.
                bytes[at + 2 * k] = static_cast<char>(text[i + k] & 0xFF);
                bytes[at + 2 * k + 1] = static_cast<char>(text[i + k] >> 8);
            }
            i += count;
        }
    }
    // The last record is the SST itself when everything fitted in one.
    stream.record(number, body);
}

std::string workbookStream(const SharedStrings& strings, const std::vector<SheetStream>& sheets)
{
    biff::RecordStream stream;
    // The same bytes in every workbook this writer makes, which is how it knows its own
    // files again.
    stream.bytes() = biff::globalsHead(kVersion);
    // Each BOUNDSHEET leaves a place for its sheet's offset, filled once the globals are complete
    // and the sheet's start is known.
    std::vector<std::size_t> offsets;
    for (const SheetStream& sheet : sheets)
        offsets.push_back(biff::boundSheet(stream, utf8ToUtf16(sheet.name)));
    writeSharedStrings(stream, strings);
    stream.record(biff::kEof, ByteWriter{});
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // pointHere runs before the append, so it records where the sheet's BOF begins in the
        // whole stream.
        stream.pointHere(offsets[i]);
        stream.bytes() += sheets[i].bytes;
    }
    return std::move(stream.bytes());
}

// Checks one sheet's name, its row count with the header, its column count and each text's length
// in UTF-16 units, before any bytes are built.
void checkSheet(const Sheet& sheet)
{
    requireSheetName(sheet.name, characterCount(sheet.name), kFormatName);
    const Table& table = sheet.table;
    requireWithinLimit(table.rows.size() + 1 <= kMostRows, kFormatName,
                       "holds at most 65535 rows below the header in a sheet; the sheet \"" + sheet.name + "\" has "
                           + std::to_string(table.rows.size()),
                       formatsHoldingRows(table.rows.size()));
    requireWithinLimit(table.columns.size() <= kMostColumns, kFormatName,
                       "holds at most 256 columns in a sheet; the sheet \"" + sheet.name + "\" has "
                           + std::to_string(table.columns.size()),
                       formatsHoldingColumns(table.columns.size()));
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            if (const auto* text = std::get_if<std::string>(&table.rows[r][c]))
                if (text->size() > kLongestText && utf16Length(*text) > kLongestText)  // never more units than bytes
                    refuseBeyondLimit(kFormatName,
                                   "holds at most 32767 characters in a cell; row " + std::to_string(r + 1) + ", column \""
                                       + table.columns[c].name + "\" has " + std::to_string(characterCount(*text)),
                                   formatsHoldingText(*text));
}

// Builds BOF, DIMENSIONS, a header row of column names, the cells, WINDOW2 and EOF. Every text,
// the column names included, goes into `strings` in the order written, so the table's order
// follows the order of the sheets. Only the sheet passed first = true gets 0x06B6 as WINDOW2's
// first value; the others get 0x00B6.
SheetStream sheetStream(const Sheet& sheet, SharedStrings& strings, bool first)
{
    const Table& table = sheet.table;
    biff::RecordStream stream;
    biff::bof(stream, kVersion, biff::kWorksheetKind);
    ByteWriter dimensions;
    // BIFF8 stores the first row and one past the last as 32-bit values, the columns as 16-bit
    // ones.
    dimensions.u32(0);
    dimensions.u32(static_cast<std::uint32_t>(table.rows.size() + 1));
    dimensions.u16(0);
    dimensions.u16(static_cast<std::uint16_t>(table.columns.size()));
    dimensions.u16(0);
    stream.record(biff::kDimensions, dimensions);
    const biff::CellFormats& formats = biff::kWorkbookFormats;
    const auto text = [&](std::uint16_t row, std::uint16_t column, const std::string& value) {
        // A LABELSST cell: row, column and format, then the 32-bit index of the text.
        stream.cell(row, column, formats.general).u32(strings.add(utf8ToUtf16(value)));
        stream.endCell(kLabelSst);
    };
    for (std::size_t c = 0; c < table.columns.size(); ++c)
        text(0, static_cast<std::uint16_t>(c), table.columns[c].name);
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto row = static_cast<std::uint16_t>(r + 1);
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const auto column = static_cast<std::uint16_t>(c);
            const Cell& value = table.rows[r][c];
            if (const auto* words = std::get_if<std::string>(&value))
                text(row, column, *words);
            else if (spreadsheetHoldsAsText(value))
                text(row, column, cellText(value));
            else
                biff::valueCell(stream, row, column, value, formats);
        }
    }
    ByteWriter window;
    for (std::uint16_t value : {static_cast<std::uint16_t>(first ? 0x06B6 : 0x00B6), std::uint16_t{0}, std::uint16_t{0},
                                std::uint16_t{0x40}, std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{0}})
        window.u16(value);
    window.u32(0);
    stream.record(biff::kWindow2, window);
    stream.record(biff::kEof, ByteWriter{});
    return {sheet.name, std::move(stream.bytes())};
}

std::uint16_t readU16(std::string_view bytes, std::size_t at)
{
    // Little-endian; callers make sure the bytes are there.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) | (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

std::uint32_t readU32(std::string_view bytes, std::size_t at)
{
    return readU16(bytes, at) | (static_cast<std::uint32_t>(readU16(bytes, at + 2)) << 16);
}

struct Record {
    std::uint16_t number = 0;
    std::string_view body;
};

// The records of `stream` from `at` up to and including the first EOF.
std::vector<Record> recordsFrom(std::string_view stream, std::size_t at, std::size_t* end)
{
    std::vector<Record> records;
    while (at + 4 <= stream.size()) {
        const std::uint16_t number = readU16(stream, at);
        const std::uint16_t length = readU16(stream, at + 2);
        if (at + 4 + length > stream.size())
            break;
        records.push_back({number, stream.substr(at + 4, length)});
        at += 4 + length;
        if (number == biff::kEof) {
            *end = at;
            return records;
        }
    }
    return {};
}

// The string table of one of our workbooks: texts stored as UTF-16, continued across
// records with the option byte repeated.
bool readSharedStrings(const std::vector<Record>& records, std::size_t first, SharedStrings& strings)
{
    std::string_view body = records[first].body;
    if (body.size() < 8)
        return false;
    const std::uint32_t references = readU32(body, 0);
    const std::uint32_t unique = readU32(body, 4);
    std::size_t next = first + 1;
    std::size_t at = 8;
    const auto advance = [&]() {
        if (next >= records.size() || records[next].number != kContinue)
            return false;
        body = records[next++].body;
        at = 0;
        return true;
    };
    for (std::uint32_t i = 0; i < unique; ++i) {
        if (at + 3 > body.size() && !advance())
            return false;
        const std::uint16_t length = readU16(body, at);
        at += 3;
        std::u16string text;
        while (text.size() < length) {
            if (at + 2 > body.size()) {
                if (!advance() || body.empty())
                    return false;
                ++at;  // the repeated option byte
                continue;
            }
            text.push_back(static_cast<char16_t>(readU16(body, at)));
            at += 2;
        }
        strings.add(std::move(text));
    }
    // add counted each text once, so the stored total replaces its count: a total of 3 over 2
    // distinct texts leaves references at 3, not 2.
    strings.references = references;
    return true;
}

[[noreturn]] void notOurs(const std::filesystem::path& target)
{
    throw ExportError("The workbook \"" + target.string()
                      + "\" was not written by this program's Excel 97-2003 export; a sheet can only be added to such "
                        "a workbook.");
}

// The stream must begin with exactly the bytes of globalsHead; any other stream is refused. The
// records after that head, up to the first EOF, are searched for BOUNDSHEET and SST records.
void readWorkbook(const std::filesystem::path& target, SharedStrings& strings, std::vector<SheetStream>& sheets)
{
    std::ifstream file(target, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string stream = streamOfCompoundFile(bytes, kStreamName);
    const std::string head = biff::globalsHead(kVersion);
    if (stream.size() < head.size() || stream.compare(0, head.size(), head) != 0)
        notOurs(target);
    std::size_t end = 0;
    const std::vector<Record> globals = recordsFrom(stream, head.size(), &end);
    bool stringsRead = false;
    for (std::size_t i = 0; i < globals.size(); ++i) {
        const Record& record = globals[i];
        if (record.number == biff::kBoundSheet) {
            if (record.body.size() < 8)
                notOurs(target);
            // A BOUNDSHEET body holds the sheet's offset in bytes 0 to 3, the name's length at 6
            // and its option byte at 7, which must be 1 (UTF-16), then the name.
            const std::size_t length = static_cast<std::uint8_t>(record.body[6]);
            if (record.body[7] != 1 || record.body.size() < 8 + 2 * length)
                notOurs(target);
            std::u16string name;
            for (std::size_t k = 0; k < length; ++k)
                name.push_back(static_cast<char16_t>(readU16(record.body, 8 + 2 * k)));
            std::size_t sheetEnd = 0;
            const std::size_t start = readU32(record.body, 0);
            // The sheet's records, from its offset through its EOF, are kept as bytes and written
            // back as they are.
            if (recordsFrom(stream, start, &sheetEnd).empty())
                notOurs(target);
            sheets.push_back({utf16ToUtf8(name), stream.substr(start, sheetEnd - start)});
        } else if (record.number == kSharedStrings) {
            stringsRead = readSharedStrings(globals, i, strings);
        }
    }
    // A file without a string table or without any sheet is refused.
    if (!stringsRead || sheets.empty())
        notOurs(target);
}

}  // namespace

void writeExcelWorkbook(const std::vector<Sheet>& sheets, const std::filesystem::path& target)
{
    // All sheets are checked before any is built. streams.empty() is true only for the first
    // sheet, which gets the first sheet's WINDOW2.
    for (const Sheet& sheet : sheets)
        checkSheet(sheet);
    SharedStrings strings;
    std::vector<SheetStream> streams;
    for (const Sheet& sheet : sheets)
        streams.push_back(sheetStream(sheet, strings, streams.empty()));
    replaceFileWith(target, compoundFileWithStream(kStreamName, workbookStream(strings, streams)));
}

void addExcelWorkbookSheet(const Sheet& sheet, const std::filesystem::path& target)
{
    std::error_code missing;
    // When the target is missing, or whether it exists cannot be learned, a new workbook of this
    // one sheet is written.
    if (!std::filesystem::exists(target, missing)) {
        writeExcelWorkbook({sheet}, target);
        return;
    }
    checkSheet(sheet);
    SharedStrings strings;
    std::vector<SheetStream> streams;
    readWorkbook(target, strings, streams);
    // Names are compared case-folded, so a name differing only in case counts as taken.
    for (const SheetStream& existing : streams)
        if (caseFolded(existing.name) == caseFolded(sheet.name))
            throw ExportError("Table '" + sheet.name + "' already exists.");
    // The new sheet's texts are added after the old ones, so the indices in the copied sheets stay
    // right; the new sheet is never the first.
    streams.push_back(sheetStream(sheet, strings, false));
    replaceFileWith(target, compoundFileWithStream(kStreamName, workbookStream(strings, streams)));
}

}  // namespace kelvo::exporting
