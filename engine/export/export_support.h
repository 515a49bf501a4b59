#pragma once
// What several writers share: value texts, 8-bit and UTF-16 encodings, date serials,
// little-endian records and the replacement of the target file.

#include "engine/export/export_table.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::exporting {

// Numbers always with ".", the shortest text that reads back to the same double.
std::string numberText(double value);
// Dates as "yyyy-MM-dd hh:mm:ss", or "yyyy-MM-dd" when the time is midnight.
std::string dateText(const DateTime& value);
// A cell as a text file shows it; Null is empty, Booleans "true"/"false", a time of day
// (kept on 1899-12-30, such as a run's duration) "hh:mm:ss", any other moment `dateText`.
std::string cellText(const Cell& cell);

// Where a value sits, for messages: row counted from 1 among the data rows.
struct CellPlace {
    std::size_t row = 0;
    std::string column;
};

// Calls `visit` with each character of a UTF-8 text; a byte that is not UTF-8 is kept as
// a replacement character rather than losing the rest.
template <class Visit>
void forEachCodePoint(std::string_view text, Visit&& visit)
{
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            visit(static_cast<char32_t>(lead));
            ++i;
            continue;
        }
        std::size_t length = 1;
        char32_t code = lead;
        if (lead >= 0xF0 && lead < 0xF8) {
            length = 4;
            code = lead & 0x07;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            length = 2;
            code = lead & 0x1F;
        }
        bool whole = length > 1 && i + length <= size;
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!whole) {
            visit(char32_t{0xFFFD});
            ++i;
            continue;
        }
        visit(code);
        i += length;
    }
}

std::u32string decodeUtf8(std::string_view text);
std::u16string utf8ToUtf16(std::string_view text);
// The number of UTF-16 units of a UTF-8 text, as `utf8ToUtf16` would make it.
std::size_t utf16Length(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
// Windows-1252 bytes of a UTF-8 text; a character the code page lacks fails the export
// naming the format, the row and the column.
std::string toWindows1252(std::string_view text, const CellPlace& place, std::string_view formatName);
// Code page 437 bytes of a UTF-8 text, likewise: the DOS code page in which LibreOffice
// and libwps read the labels of a Lotus sheet, having no mark in the file to go by.
std::string toDosCodePage437(std::string_view text, const CellPlace& place, std::string_view formatName);
// Code page 850 bytes, likewise: the one LibreOffice reads a dBase file's text in, whatever
// its language driver byte says.
std::string toDosCodePage850(std::string_view text, const CellPlace& place, std::string_view formatName);
// Characters, not bytes.
std::size_t characterCount(std::string_view utf8);
// A text with its ASCII letters in lower case, as Excel compares sheet names.
std::string caseFolded(std::string_view text);

// A text escaped for HTML and XML content; in an attribute, line breaks and tabs are
// escaped too, since a parser would otherwise turn them into blanks.
std::string escapeMarkup(std::string_view text, bool inAttribute);

// Whether a moment has a serial in Excel's 1900 date system (and Lotus 1-2-3's, which
// it copied): 1899-12-30, the day of a time without a date, and 1900-01-01 to
// 9999-12-31. A spreadsheet holds any other moment as its text (`dateText`).
bool hasSpreadsheetSerial(const DateTime& value);
// Excel's serial of a moment for which `hasSpreadsheetSerial` holds: whole days, the
// time as a fraction (see the definition for the days of 1900).
double spreadsheetSerial(const DateTime& value);

// How a spreadsheet shows a moment: a time of day, a date, or a date with its time.
enum class MomentFormat { Time, Date, DateTime };
MomentFormat momentFormatOf(const DateTime& value);

// Whether a spreadsheet holds a cell as text: a text, a moment without a serial, or a
// number that is not finite (no spreadsheet holds one); its text is then `cellText`.
bool spreadsheetHoldsAsText(const Cell& cell);

// The formats that the export window offers, as a refusal names them to advise one that
// keeps the refused value whole.
enum class OfferedFormat : unsigned { Text, Access, Xlsx, Excel8, Excel3, LotusWk3, Dbase5, Paradox5 };

// A set of offered formats; text and Access to begin with, which hold any value.
class FormatsThatHold {
public:
    FormatsThatHold() { add(OfferedFormat::Text).add(OfferedFormat::Access); }
    FormatsThatHold& add(OfferedFormat format);
    FormatsThatHold& remove(OfferedFormat format);
    FormatsThatHold& addIf(bool holds, OfferedFormat format) { return holds ? add(format) : *this; }
    bool contains(OfferedFormat format) const;
    // "text, Access or Excel 2007/2010 (.xlsx)", in the window's order.
    std::string names() const;

private:
    unsigned bits_ = 0;
};

// The name of an offered format in a refusal's advice.
std::string offeredFormatName(OfferedFormat format);
// The offered formats that hold this text in a cell (its characters and its length).
FormatsThatHold formatsHoldingText(std::string_view utf8);
// Those that hold this many rows below the header, or this many columns.
FormatsThatHold formatsHoldingRows(std::size_t rows);
FormatsThatHold formatsHoldingColumns(std::size_t columns);
// Those that hold every double exactly.
FormatsThatHold formatsHoldingEveryNumber();
// Those that hold a row however wide its cells: no record size limits them.
FormatsThatHold formatsHoldingWideRecords();
// Those that take this column name as it is (dBase and Paradox limit a field name).
FormatsThatHold formatsHoldingColumnName(std::string_view utf8);

// Fails the export, naming the limit passed, the format and the formats that would keep
// the data whole.
[[noreturn]] void refuseBeyondLimit(std::string_view formatName, const std::string& limit,
                                    const FormatsThatHold& holders);
// Fails it so when `holds` is false. A check made for every cell tests its condition
// first and calls refuseBeyondLimit, so that the texts are made only for a refusal.
void requireWithinLimit(bool holds, std::string_view formatName, const std::string& limit,
                        const FormatsThatHold& holders);
// Fails the export unless a sheet name of `length` characters is one Excel takes.
void requireSheetName(const std::string& name, std::size_t length, std::string_view formatName);

// Appends little-endian values, the byte order of every binary format here.
class ByteWriter {
public:
    void u8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);
    void f64(double value);
    void raw(std::string_view data) { bytes_.append(data); }
    void zeros(std::size_t count) { bytes_.append(count, '\0'); }
    // A record as Lotus and Excel files frame theirs: its number, its body's length, the
    // body.
    void record(std::uint16_t number, const ByteWriter& body)
    {
        u16(number);
        u16(static_cast<std::uint16_t>(body.size()));
        raw(body.bytes());
    }
    std::size_t size() const { return bytes_.size(); }
    std::string& bytes() { return bytes_; }
    const std::string& bytes() const { return bytes_; }
    void patchU16(std::size_t at, std::uint16_t value);
    void patchU32(std::size_t at, std::uint32_t value);

private:
    std::string bytes_;
};

// A hidden name beside a target for the file being written in its place: ".kelvo-",
// six random letters or digits and two more that check them, then the target's
// extension (for the libraries that add or check one). It is short whatever the
// target's name, so that every name the file system takes can be written.
//
// While one lives it holds a shared lock on its folder. Making one where no other lives
// (the folder's exclusive lock is free) first removes the files of this pattern that a
// killed export or creation left there: none of them can belong to a live one. The
// check letters keep a user's file that merely looks alike, and the lock keeps a live
// one of another process, from being taken for such a leftover.
class TemporaryBeside {
public:
    enum class Reserve {
        File,      // the file is created empty, so that no one else takes the name
        NameOnly,  // for a writer that must create the file itself
    };
    TemporaryBeside(const std::filesystem::path& target, Reserve reserve);
    ~TemporaryBeside();
    TemporaryBeside(const TemporaryBeside&) = delete;
    TemporaryBeside& operator=(const TemporaryBeside&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    int folderLock_ = -1;
    std::filesystem::path path_;
};

// A file written under a temporary name beside the target and renamed over it only when
// complete: a failure leaves an earlier file whole, and nothing at the temporary name.
class ReplacementFile {
public:
    explicit ReplacementFile(std::filesystem::path target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // The temporary file, created empty.
    const std::filesystem::path& temporaryPath() const { return temporary_.path(); }
    void writeAll(std::string_view bytes);
    void commit();

private:
    std::filesystem::path target_;
    TemporaryBeside temporary_;
    bool committed_ = false;
};

// Writes `bytes` as the whole new content of `target`.
void replaceFileWith(const std::filesystem::path& target, std::string_view bytes);

}  // namespace kelvo::exporting
