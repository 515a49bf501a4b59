/*
 * Gives the export writers their shared helpers. It converts cell values to text and re-encodes
 * UTF-8 into UTF-16 and into the one-byte Windows-1252, DOS 437 and DOS 850 code pages. It turns
 * dates into spreadsheet serial numbers and escapes XML. It also measures texts, rows and columns
 * against each offered format's limits, so that a refused export can name the formats that would
 * hold the data. A file is replaced by writing every byte into a locked temporary beside it and
 * renaming it over the target only on commit, so a failed export leaves the target untouched.
 */
#include "engine/export/export_support.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo::exporting {
namespace {

// Windows-1252 bytes 0x80 to 0x9F; 0 where the code page has no character.
constexpr std::array<char32_t, 32> kHighControls{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

int windows1252Byte(char32_t code)
{
    // Bytes 0x00 to 0x7F and 0xA0 to 0xFF carry the same numbers as their code points, so U+00E9
    // is byte 0xE9. Only U+0080 to U+009F and characters above U+00FF need the table.
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return static_cast<int>(code);
    // The code != 0 test keeps the table's holes from matching; code 0 has already returned as an
    // ASCII byte.
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == code && code != 0)
            return static_cast<int>(0x80 + i);
    return -1;
}

void appendUtf8(std::string& result, char32_t code)
{
    // Encodes one code point in 1 to 4 bytes, chosen by its size. For example U+20AC takes the
    // three-byte branch: 0xE0|0x2, 0x80|0x02, 0x80|0x2C, giving E2 82 AC.
    if (code < 0x80) {
        result += static_cast<char>(code);
    } else if (code < 0x800) {
        result += static_cast<char>(0xC0 | (code >> 6));
        result += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        result += static_cast<char>(0xE0 | (code >> 12));
        result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        result += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        result += static_cast<char>(0xF0 | (code >> 18));
        result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        result += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Used in error messages to show the missing character itself beside its U+ number.
std::string utf8Of(char32_t code)
{
    std::string text;
    appendUtf8(text, code);
    return text;
}

// Code page 437 bytes 0x80 to 0xFF: the IBM PC's own letters, symbols and box drawing.
constexpr std::array<char16_t, 128> kDos437High{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Code page 850 bytes 0x80 to 0xFF: 437 with most of its symbols and Greek letters given
// to the Latin-1 letters it lacked.
constexpr std::array<char16_t, 128> kDos850High{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// The byte of a character in a DOS code page given by its upper half; -1 when it lacks it.
int dosByte(const std::array<char16_t, 128>& high, char32_t code)
{
    // The lower half of both DOS pages is ASCII, so only bytes from 0x80 need the linear search. A
    // match at index i becomes byte 0x80 + i.
    if (code < 0x80)
        return static_cast<int>(code);
    const auto* at = std::find(high.begin(), high.end(), code);
    return at == high.end() ? -1 : static_cast<int>(0x80 + (at - high.begin()));
}

int dos437Byte(char32_t code) { return dosByte(kDos437High, code); }
int dos850Byte(char32_t code) { return dosByte(kDos850High, code); }

// The bytes of a UTF-8 text in a code page of one byte a character; a character the code
// page lacks fails the export, naming it, the row and the column.
std::string toEightBit(std::string_view text, int (*byteOf)(char32_t), std::string_view codePage,
                       const CellPlace& place, std::string_view formatName)
{
    // An all-ASCII text is the same bytes in each of these code pages, so it is returned unchanged
    // without decoding.
    bool plain = true;
    for (char c : text)
        plain = plain && static_cast<unsigned char>(c) < 0x80;
    if (plain)
        return std::string(text);
    std::string result;
    result.reserve(text.size());
    // Converts one code point at a time and throws at the first one the page lacks, so no partial
    // result ever escapes.
    forEachCodePoint(text, [&](char32_t code) {
        const int byte = byteOf(code);
        if (byte < 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
            // The advice comes from formatsHoldingText on the same text, so it lists only formats
            // that could store this very value.
            throw ExportError(std::string(formatName) + " keeps texts in the " + std::string(codePage)
                              + ", which has no character " + hex + " \"" + utf8Of(code)
                              + "\": row " + std::to_string(place.row) + ", column \"" + place.column
                              + "\". Nothing was written; export to " + formatsHoldingText(text).names()
                              + " to keep the data whole.");
        }
        result.push_back(static_cast<char>(byte));
    });
    return result;
}

// The length in bytes of a text in a code page of one byte a character; nothing when
// the code page lacks one of its characters.
std::optional<std::size_t> eightBitLength(std::string_view text, int (*byteOf)(char32_t))
{
    // Counts code points, not bytes, because each one becomes exactly one byte in the code page.
    // Counting goes on past a missing character, but the result is then discarded.
    std::size_t length = 0;
    bool held = true;
    forEachCodePoint(text, [&](char32_t code) {
        held = held && byteOf(code) >= 0;
        ++length;
    });
    return held ? std::optional<std::size_t>(length) : std::nullopt;
}

bool fitsEightBit(std::string_view text, int (*byteOf)(char32_t), std::size_t longest)
{
    // A text the code page cannot hold never fits, whatever its length.
    const std::optional<std::size_t> length = eightBitLength(text, byteOf);
    return length && *length <= longest;
}

std::string systemMessage(int error) { return std::strerror(error); }

// The write bits count even for a user (root) whom the system would let write.
bool folderIsWritable(const std::filesystem::path& folder)
{
    struct stat info {};
    // A missing folder counts as not writable.
    if (::stat(folder.c_str(), &info) != 0)
        return false;
    // Both the mode bits and access() must agree. A folder with no write bits is refused even
    // where access() would allow it.
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(folder.c_str(), W_OK) == 0;
}

std::filesystem::path folderOf(const std::filesystem::path& target)
{
    // A bare file name such as "out.xlsx" lives in the current folder ".", and "/tmp/out.xlsx"
    // lives in "/tmp".
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// The target itself, once its folder is found writable.
const std::filesystem::path& writableTarget(const std::filesystem::path& target)
{
    // Checked before any temporary file is made, so a read-only folder fails with a plain message
    // rather than a system error.
    if (!folderIsWritable(folderOf(target)))
        throw ExportError("Cannot write the file \"" + target.string() + "\": its folder is read-only or missing.");
    // Returns the caller's own path, so it can sit inside a member initialiser list.
    return target;
}

}  // namespace

std::string numberText(double value)
{
    // Non-finite values get fixed words, because to_chars would not produce these spellings.
    if (std::isnan(value) || std::isinf(value))
        return std::isnan(value) ? "NaN" : (value > 0 ? "INF" : "-INF");
    std::array<char, 64> buffer{};
    // to_chars without a format gives the shortest text that reads back to the same double. For
    // example 0.1 gives "0.1" and 1e21 gives "1e+21". Sixty-four characters hold any such result.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string dateText(const DateTime& value)
{
    char text[48];
    // Dates without a time of day print as YYYY-MM-DD, and the rest append hh:mm:ss after a space.
    const int length = value.hasTime() ? std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", value.year,
                                                       value.month, value.day, value.hour, value.minute, value.second)
                                       : std::snprintf(text, sizeof text, "%04d-%02d-%02d", value.year, value.month, value.day);
    // max with 0 turns a negative snprintf result into an empty string instead of a huge size.
    return std::string(text, static_cast<std::size_t>(std::max(length, 0)));
}

std::string cellText(const Cell& cell)
{
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(std::int64_t value) const { return std::to_string(value); }
        std::string operator()(double value) const { return numberText(value); }
        std::string operator()(bool value) const { return value ? "true" : "false"; }
        std::string operator()(const DateTime& value) const
        {
            // Only values on the zero day 1899-12-30 count as bare times; every other date goes
            // through dateText.
            if (momentFormatOf(value) != MomentFormat::Time)
                return dateText(value);
            char text[16];
            const int length = std::snprintf(text, sizeof text, "%02d:%02d:%02d", value.hour, value.minute, value.second);
            return std::string(text, static_cast<std::size_t>(std::max(length, 0)));
        }
    };
    return std::visit(Visitor{}, cell);
}

std::u32string decodeUtf8(std::string_view text)
{
    std::u32string result;
    // Reserves one element per byte, an upper bound on the number of code points.
    result.reserve(text.size());
    forEachCodePoint(text, [&result](char32_t code) { result.push_back(code); });
    return result;
}

std::u16string utf8ToUtf16(std::string_view text)
{
    // Sized at one unit per byte, which no UTF-8 text exceeds, then trimmed to the units actually
    // written.
    std::u16string result(text.size(), u'\0');
    std::size_t length = 0;
    forEachCodePoint(text, [&](char32_t code) {
        if (code >= 0x10000) {
            // For example U+1F600 becomes 0xF600, then the pair D83D DE00.
            code -= 0x10000;
            // Four bytes of UTF-8 make these two units: the text's length is never passed.
            result[length++] = static_cast<char16_t>(0xD800 + (code >> 10));
            result[length++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            result[length++] = static_cast<char16_t>(code);
        }
    });
    result.resize(length);
    return result;
}

std::size_t utf16Length(std::string_view text)
{
    std::size_t length = 0;
    // Gives the same count as utf8ToUtf16(text).size() without building the string: code points
    // above U+FFFF take two units.
    forEachCodePoint(text, [&length](char32_t code) { length += code >= 0x10000 ? 2 : 1; });
    return length;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        // Joins a high surrogate with a following low one into one code point. A surrogate without
        // its partner is encoded as it stands.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        appendUtf8(result, code);
    }
    return result;
}

std::string toWindows1252(std::string_view text, const CellPlace& place, std::string_view formatName)
{
    // Each of these three wrappers picks the byte lookup and the page name that the error message
    // shows.
    return toEightBit(text, windows1252Byte, "Windows-1252 code page", place, formatName);
}

std::string toDosCodePage437(std::string_view text, const CellPlace& place, std::string_view formatName)
{
    return toEightBit(text, dos437Byte, "DOS code page 437", place, formatName);
}

std::string toDosCodePage850(std::string_view text, const CellPlace& place, std::string_view formatName)
{
    return toEightBit(text, dos850Byte, "DOS code page 850", place, formatName);
}

std::size_t characterCount(std::string_view utf8)
{
    std::size_t count = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). So "é", bytes C3 A9,
    // counts as one.
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

std::string caseFolded(std::string_view text)
{
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
    return folded;
}

std::string escapeMarkup(std::string_view text, bool inAttribute)
{
    std::string result;
    result.reserve(text.size() + 8);
    // Quotes and apostrophes are escaped in both contexts, so the result fits inside either kind
    // of attribute quote.
    for (char c : text) {
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        case '\'': result += "&apos;"; break;
        // A carriage return is always written as a reference, since an XML reader would otherwise
        // turn CR and CRLF into a plain line feed.
        case '\r': result += "&#13;"; break;
        // Inside attributes, a literal line feed or tab would be read back as a space, so there
        // they become references. In element text they stay literal.
        case '\n': result += inAttribute ? "&#10;" : "\n"; break;
        case '\t': result += inAttribute ? "&#9;" : "\t"; break;
        default:
            // XML 1.0 allows no other control characters, not even as references.
            if (static_cast<unsigned char>(c) < 0x20)
                result += "&#xFFFD;";
            else
                result += c;
        }
    }
    return result;
}

namespace {

// 1899-12-30 is serial day 0, where times of day without a date are kept.
bool isZeroDay(const DateTime& value) { return value.year == 1899 && value.month == 12 && value.day == 30; }

}  // namespace

bool hasSpreadsheetSerial(const DateTime& value)
{
    // Only the zero day and the years 1900 to 9999 get a serial; every other date is exported as
    // text.
    return isZeroDay(value) || (value.year >= 1900 && value.year <= 9999);
}

// Excel's 1900 date system counts a 29 February 1900, which never was: serial 1 is
// 1900-01-01, 59 is 1900-02-28, 60 the day that never was, and from 61, 1900-03-01, a
// serial is the days since 1899-12-30. January and February 1900 are written as Excel
// counts them, so that Excel shows every stored day as it was; the days after them are
// the same in every count. Day 0 belongs to the times of day, which databases keep on
// 1899-12-30: 00:01:07 is 0.000775..., as Excel stores a time. So 1899-12-31, which
// would be Excel's day 0 too, has no serial, and neither has any day before it.
// The readers differ only in January and February 1900: Excel, openpyxl and xlrd show
// them as stored, LibreOffice, whose calendar has no 29 February 1900, a day earlier.
double spreadsheetSerial(const DateTime& value)
{
    // Days from civil, counted from 1970-01-01 (H. Hinnant's algorithm).
    const int y = value.year - (value.month <= 2 ? 1 : 0);
    // Floor division for negative years: each 400-year era has exactly 146097 days.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Counts months from March, so February, with its leap day, comes last in the shifted year.
    const int mp = (value.month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + value.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 shifts the count from 0000-03-01 to 1970-01-01.
    const long days1970 = static_cast<long>(era) * 146097 + doe - 719468;
    constexpr long kDays1899To1970 = 25569;
    constexpr long kFirstOfMarch1900 = 61;
    // Adding 25569 makes 1899-12-30 day 0. Then 1900-01-01 is 2 and 1900-03-01 is 61.
    long days = days1970 + kDays1899To1970;
    // Days 2 to 60 move back by one to meet Excel's count: 1900-01-01 becomes 1 and 1900-02-28
    // becomes 59, while 61 stays 1900-03-01.
    if (days > 1 && days < kFirstOfMarch1900)
        --days;
    // The time of day is a fraction of 86400 seconds, so 12:00:00 adds 0.5.
    const double fraction = (value.hour * 3600.0 + value.minute * 60.0 + value.second) / 86400.0;
    return static_cast<double>(days) + fraction;
}

MomentFormat momentFormatOf(const DateTime& value)
{
    // The zero day is a bare time even at 00:00:00.
    if (isZeroDay(value))
        return MomentFormat::Time;
    return value.hasTime() ? MomentFormat::DateTime : MomentFormat::Date;
}

bool spreadsheetHoldsAsText(const Cell& cell)
{
    // Texts, non-finite numbers and dates without a serial are stored as text cells. Integers,
    // booleans and empty cells are not.
    if (std::holds_alternative<std::string>(cell))
        return true;
    if (const auto* number = std::get_if<double>(&cell))
        return !std::isfinite(*number);
    if (const auto* moment = std::get_if<DateTime>(&cell))
        return !hasSpreadsheetSerial(*moment);
    return false;
}

namespace {

// The order in which names() lists formats, which is not necessarily the order of the enumeration.
constexpr OfferedFormat kOfferedFormats[] = {OfferedFormat::Text,     OfferedFormat::Access, OfferedFormat::LotusWk3,
                                             OfferedFormat::Dbase5,   OfferedFormat::Paradox5, OfferedFormat::Excel3,
                                             OfferedFormat::Excel8,   OfferedFormat::Xlsx};

// Each format owns one bit of bits_, at its enumerator's value.
unsigned bitOf(OfferedFormat format) { return 1u << static_cast<unsigned>(format); }

// The limits of the offered formats that a refusal's advice goes by; each writer checks
// its own.
constexpr std::size_t kXlsxRows = 1048575;
constexpr std::size_t kXlsxColumns = 16384;
constexpr std::size_t kExcel8Rows = 65535;
constexpr std::size_t kExcel3Rows = 16383;
constexpr std::size_t kLotusRows = 8191;
constexpr std::size_t kDbaseRows = 1000000000;
constexpr std::size_t kSheetColumns = 256;
constexpr std::size_t kDbaseFields = 1024;
constexpr std::size_t kParadoxFields = 255;
constexpr std::size_t kAccessColumns = 2000;  // SQLite's default limit
constexpr std::size_t kLongestCellText = 32767;
constexpr std::size_t kExcel3Label = 255;
constexpr std::size_t kLotusLabel = 240;
constexpr std::size_t kDbaseText = 254;
constexpr std::size_t kParadoxAlpha = 255;
constexpr std::size_t kDbaseFieldName = 10;
constexpr std::size_t kParadoxFieldName = 25;

// XML holds no control characters but tab and the line breaks.
bool holdsInXml(std::string_view utf8)
{
    return std::none_of(utf8.begin(), utf8.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && c != '\t' && c != '\n' && c != '\r';
    });
}

}  // namespace

FormatsThatHold& FormatsThatHold::add(OfferedFormat format)
{
    bits_ |= bitOf(format);
    return *this;
}

FormatsThatHold& FormatsThatHold::remove(OfferedFormat format)
{
    bits_ &= ~bitOf(format);
    return *this;
}

bool FormatsThatHold::contains(OfferedFormat format) const { return (bits_ & bitOf(format)) != 0; }

// Joins the held formats in the order of kOfferedFormats with commas and a final " or ". For
// example three formats give "A, B or C".
std::string FormatsThatHold::names() const
{
    std::vector<std::string> named;
    for (OfferedFormat format : kOfferedFormats)
        if (contains(format))
            named.push_back(offeredFormatName(format));
    std::string text;
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (i > 0)
            text += i + 1 == named.size() ? " or " : ", ";
        text += named[i];
    }
    return text;
}

std::string offeredFormatName(OfferedFormat format)
{
    switch (format) {
    case OfferedFormat::Text: return "text";
    case OfferedFormat::Access: return "Access";
    case OfferedFormat::Xlsx: return "Excel 2007/2010 (.xlsx)";
    case OfferedFormat::Excel8: return "Excel 1997-2003 (.xls)";
    case OfferedFormat::Excel3: return "Excel 1990 (.xls)";
    case OfferedFormat::LotusWk3: return "Lotus WK3";
    case OfferedFormat::Dbase5: return "dBase 5";
    // Paradox5, and any value outside the listed cases, falls through to the final return.
    case OfferedFormat::Paradox5: break;
    }
    return "Paradox 5.x";
}

FormatsThatHold formatsHoldingText(std::string_view utf8)
{
    // The DOS and Paradox checks refuse any text with a NUL byte; the Excel checks do not look for
    // one.
    const bool noNul = utf8.find('\0') == std::string_view::npos;
    FormatsThatHold holders;
    // Each format is measured in its own unit. Xlsx counts characters and refuses XML-illegal
    // controls, Excel8 counts UTF-16 units, and the one-byte formats count bytes in their own code
    // pages against their own label lengths.
    holders.addIf(characterCount(utf8) <= kLongestCellText && holdsInXml(utf8), OfferedFormat::Xlsx)
        .addIf(utf8ToUtf16(utf8).size() <= kLongestCellText, OfferedFormat::Excel8)
        .addIf(fitsEightBit(utf8, windows1252Byte, kExcel3Label), OfferedFormat::Excel3)
        .addIf(noNul && fitsEightBit(utf8, dos437Byte, kLotusLabel), OfferedFormat::LotusWk3)
        .addIf(noNul && fitsEightBit(utf8, dos850Byte, kDbaseText), OfferedFormat::Dbase5)
        .addIf(noNul && fitsEightBit(utf8, windows1252Byte, kParadoxAlpha), OfferedFormat::Paradox5);
    return holders;
}

FormatsThatHold formatsHoldingRows(std::size_t rows)
{
    FormatsThatHold holders;
    // Paradox 5 is always added, since no row count is checked for it here.
    holders.addIf(rows <= kXlsxRows, OfferedFormat::Xlsx)
        .addIf(rows <= kExcel8Rows, OfferedFormat::Excel8)
        .addIf(rows <= kExcel3Rows, OfferedFormat::Excel3)
        .addIf(rows <= kLotusRows, OfferedFormat::LotusWk3)
        .addIf(rows <= kDbaseRows, OfferedFormat::Dbase5)
        .add(OfferedFormat::Paradox5);
    return holders;
}

FormatsThatHold formatsHoldingColumns(std::size_t columns)
{
    FormatsThatHold holders;
    // The three older spreadsheet formats share the 256-column limit.
    holders.addIf(columns <= kXlsxColumns, OfferedFormat::Xlsx)
        .addIf(columns <= kSheetColumns, OfferedFormat::Excel8)
        .addIf(columns <= kSheetColumns, OfferedFormat::Excel3)
        .addIf(columns <= kSheetColumns, OfferedFormat::LotusWk3)
        .addIf(columns <= kDbaseFields, OfferedFormat::Dbase5)
        .addIf(columns <= kParadoxFields, OfferedFormat::Paradox5);
    // Access is only ever removed here, never added, when there are more than 2000 columns.
    if (columns > kAccessColumns)
        holders.remove(OfferedFormat::Access);
    return holders;
}

FormatsThatHold formatsHoldingEveryNumber()
{
    FormatsThatHold holders;
    // Lotus WK3 and dBase 5 are left out of this list.
    holders.add(OfferedFormat::Xlsx).add(OfferedFormat::Excel8).add(OfferedFormat::Excel3).add(OfferedFormat::Paradox5);
    return holders;
}

FormatsThatHold formatsHoldingWideRecords()
{
    FormatsThatHold holders;
    holders.add(OfferedFormat::Xlsx).add(OfferedFormat::Excel8);
    return holders;
}

FormatsThatHold formatsHoldingColumnName(std::string_view utf8)
{
    // A column name must first fit as a cell text, then meet the field-name lengths. Empty names
    // and names over 10 characters lose dBase 5; empty names and names over 25 lose Paradox 5.
    FormatsThatHold holders = formatsHoldingText(utf8);
    const std::size_t length = characterCount(utf8);
    if (length == 0 || length > kDbaseFieldName)
        holders.remove(OfferedFormat::Dbase5);
    if (length == 0 || length > kParadoxFieldName)
        holders.remove(OfferedFormat::Paradox5);
    return holders;
}

void refuseBeyondLimit(std::string_view formatName, const std::string& limit, const FormatsThatHold& holders)
{
    // limit is worded to follow the format name, as in "<format> holds ...". The message ends with
    // the advice built from holders.
    throw ExportError(std::string(formatName) + " " + limit + ". Nothing was written; export to " + holders.names()
                      + " to keep the data whole.");
}

void requireWithinLimit(bool holds, std::string_view formatName, const std::string& limit,
                        const FormatsThatHold& holders)
{
    // Returns normally only when holds is true; otherwise it throws.
    if (!holds)
        refuseBeyondLimit(formatName, limit, holders);
}

// length comes from the caller, so each format can count the name's characters in its own unit.
void requireSheetName(const std::string& name, std::size_t length, std::string_view formatName)
{
    // A name that starts or ends with an apostrophe is refused.
    const bool quoted = !name.empty() && (name.front() == '\'' || name.back() == '\'');
    requireWithinLimit(length >= 1 && length <= 31 && name.find_first_of(":\\/?*[]") == std::string::npos && !quoted,
                       formatName,
                       "holds sheet names of 1 to 31 characters without : \\ / ? * [ ] that neither begin nor end with "
                       "'; the sheet \"" + name + "\" does not fit",
                       FormatsThatHold());
}

void ByteWriter::u16(std::uint16_t value)
{
    // Little-endian: the low byte goes first, and u32 and f64 are built from the halves the same
    // way.
    u8(static_cast<std::uint8_t>(value));
    u8(static_cast<std::uint8_t>(value >> 8));
}

void ByteWriter::u32(std::uint32_t value)
{
    u16(static_cast<std::uint16_t>(value));
    u16(static_cast<std::uint16_t>(value >> 16));
}

void ByteWriter::f64(double value)
{
    std::uint64_t bits = 0;
    // memcpy copies the double's bit pattern without breaking aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    u32(static_cast<std::uint32_t>(bits));
    u32(static_cast<std::uint32_t>(bits >> 32));
}

void ByteWriter::patchU16(std::size_t at, std::uint16_t value)
{
    // Overwrites bytes already written at offset at, for example a length known only after its
    // record. at + 1 must already lie within bytes_.
    bytes_[at] = static_cast<char>(value);
    bytes_[at + 1] = static_cast<char>(value >> 8);
}

void ByteWriter::patchU32(std::size_t at, std::uint32_t value)
{
    patchU16(at, static_cast<std::uint16_t>(value));
    patchU16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

namespace {

constexpr std::string_view kTemporaryPrefix = ".kelvo-";
constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLetters = 6;
constexpr std::size_t kLongestFileName = 255;  // NAME_MAX of the usual file systems

// The two letters that follow the random ones in a name this program made.
std::string checkLetters(std::string_view random)
{
    // Folds a fixed prefix and then each random letter into a 32-bit hash, by xor and multiply.
    std::uint32_t hash = 2166136261u;
    for (char c : std::string_view("kelvo temporary:"))
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    for (char c : random)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    const std::size_t letters = kNameLetters.size();
    // Takes two base-62 digits of the hash, so a name made elsewhere with the same prefix passes
    // by chance about once in 3844.
    return {kNameLetters[hash % letters], kNameLetters[(hash / letters) % letters]};
}

std::string randomLetters()
{
    std::array<unsigned char, kRandomLetters> bytes{};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked or be interrupted. The loop keeps asking until all
    // six are filled, and stops on any error but EINTR.
    while (filled < bytes.size()) {
        const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count > 0)
            filled += static_cast<std::size_t>(count);
        else if (errno != EINTR)
            break;
    }
    if (filled < bytes.size()) {
        // No random source: the time and the process still make a name unlikely to exist.
        std::uint64_t seed = static_cast<std::uint64_t>(::time(nullptr)) * 1000003u ^ static_cast<std::uint64_t>(::getpid());
        // Each step mixes the seed and keeps its top byte.
        for (unsigned char& byte : bytes) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string text;
    for (unsigned char byte : bytes)
        text += kNameLetters[byte % kNameLetters.size()];
    return text;
}

// Whether a file name is one that TemporaryBeside makes, with or without SQLite's
// journal beside a database written under it.
bool isTemporaryName(std::string_view name)
{
    // A name must be the prefix, six letters, two check letters and at most one extension. For
    // example a database's "<prefix><letters>.db-journal" still counts, since ".db-journal" has a
    // single dot.
    if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix)
        return false;
    name.remove_prefix(kTemporaryPrefix.size());
    if (name.size() < kRandomLetters + 2)
        return false;
    for (std::size_t i = 0; i < kRandomLetters + 2; ++i)
        if (kNameLetters.find(name[i]) == std::string_view::npos)
            return false;
    // The check letters must match the random part, so a user's file that merely starts with the
    // prefix is kept.
    if (checkLetters(name.substr(0, kRandomLetters)) != name.substr(kRandomLetters, 2))
        return false;
    const std::string_view extension = name.substr(kRandomLetters + 2);
    return extension.empty() || (extension.front() == '.' && extension.find('.', 1) == std::string_view::npos);
}

// Called with the folder's exclusive lock held, so that no temporary there is live.
void removeLeftTemporaries(const std::filesystem::path& folder)
{
    std::error_code error;
    // Any error while listing ends the sweep quietly; leftovers are only tidied, never required
    // gone.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::filesystem::path& path = entry->path();
        if (!isTemporaryName(path.filename().string()))
            continue;
        struct stat info {};
        // lstat keeps symbolic links from being followed. Only regular files owned by this
        // process's effective user are removed.
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
}

// The folder's descriptor with a shared lock on it, or -1 where the folder cannot be
// locked (then nothing is removed either).
int lockFolder(const std::filesystem::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    // The exclusive lock is won only when no other export holds a shared lock on this folder. Only
    // then are leftovers swept, since no temporary there can be in use.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
        removeLeftTemporaries(folder);
    // flock on the same descriptor turns the exclusive lock, if it was won, into a shared one. The
    // shared lock held for this object's lifetime keeps other exports from sweeping this
    // temporary.
    while (::flock(descriptor, LOCK_SH) != 0) {
        if (errno != EINTR) {
            ::close(descriptor);
            return -1;
        }
    }
    return descriptor;
}

}  // namespace

TemporaryBeside::TemporaryBeside(const std::filesystem::path& target, Reserve reserve)
{
    const std::filesystem::path folder = folderOf(target);
    folderLock_ = lockFolder(folder);
    // The temporary keeps the target's extension, which the journal name check relies on.
    std::string extension = target.extension().string();
    // The prefix, random and check letters take 15 bytes, so an extension longer than 240 bytes is
    // dropped to stay within 255.
    if (kTemporaryPrefix.size() + kRandomLetters + 2 + extension.size() > kLongestFileName)
        extension.clear();
    for (int attempt = 0;; ++attempt) {
        const std::string random = randomLetters();
        std::string name(kTemporaryPrefix);
        name.append(random).append(checkLetters(random)).append(extension);
        path_ = folder / name;
        if (reserve == Reserve::NameOnly) {
            struct stat info {};
            // NameOnly returns the first name with nothing at it. After 100 taken names it returns
            // the last one anyway.
            if (::lstat(path_.c_str(), &info) != 0 || attempt >= 100)
                return;
            continue;
        }
        // O_EXCL makes creation fail if the name exists, so two exports never share a temporary.
        // The file stays empty at mode 0600 until writeAll.
        const int descriptor = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor >= 0) {
            ::close(descriptor);
            return;
        }
        // Only a name clash is retried, up to 100 times; any other error throws at once.
        if (errno != EEXIST || attempt >= 100) {
            const int error = errno;
            // A throwing constructor gets no destructor call, so the lock descriptor is closed
            // here.
            if (folderLock_ >= 0)
                ::close(folderLock_);
            throw ExportError("Cannot write the file \"" + target.string() + "\": " + systemMessage(error) + ".");
        }
    }
}

TemporaryBeside::~TemporaryBeside()
{
    // Closing the descriptor drops the folder lock. The temporary file itself is left for its
    // owner to remove or rename.
    if (folderLock_ >= 0)
        ::close(folderLock_);
}

ReplacementFile::ReplacementFile(std::filesystem::path target)
    : target_(std::move(target)), temporary_(writableTarget(target_), TemporaryBeside::Reserve::File)
{
}

ReplacementFile::~ReplacementFile()
{
    // After a successful commit the temporary name no longer exists, so there is nothing to
    // remove.
    if (committed_)
        return;
    std::error_code ignored;
    // Runs before temporary_'s destructor, so the file is gone while the folder lock is still
    // held.
    std::filesystem::remove(temporary_.path(), ignored);
}

void ReplacementFile::writeAll(std::string_view bytes)
{
    // O_TRUNC makes each call replace the whole content rather than append to it.
    const int descriptor = ::open(temporary_.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor < 0)
        throw ExportError("Cannot write the file \"" + target_.string() + "\": " + systemMessage(errno) + ".");
    std::size_t written = 0;
    int error = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than given, so the loop resumes at the first unwritten byte
        // and retries on EINTR.
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    // A close error is reported only when no write error came first, so the message names the
    // first cause.
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    if (error != 0)
        throw ExportError("Cannot write the file \"" + target_.string() + "\": " + systemMessage(error) + ".");
}

void ReplacementFile::commit()
{
    // The temporary file is made with mode 0600; the export gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::error_code error;
    std::filesystem::permissions(temporary_.path(),
                                 static_cast<std::filesystem::perms>(0666 & ~mask),
                                 std::filesystem::perm_options::replace, error);
    // The temporary sits in the target's folder, so the rename replaces the target in one step and
    // readers see either the old file or the new one.
    std::filesystem::rename(temporary_.path(), target_, error);
    if (error)
        throw ExportError("Cannot write the file \"" + target_.string() + "\": " + error.message() + ".");
    // Set only after the rename succeeds, so a failed commit still lets the destructor remove the
    // temporary.
    committed_ = true;
}

void replaceFileWith(const std::filesystem::path& target, std::string_view bytes)
{
    // If writeAll or commit throws, the destructor removes the temporary and the target stays as
    // it was.
    ReplacementFile file(target);
    file.writeAll(bytes);
    file.commit();
}

}  // namespace kelvo::exporting
