/*
 * Writes a list of tables as an Excel workbook, one sheet per table. Every sheet is checked first
 * against the format's limits and for repeated names, and each check yields a SheetPlan. Only then
 * is a zip package opened at the temporary path of a ReplacementFile. The fixed parts (content
 * types, relations, workbook, styles) go in whole, and each sheet is streamed through a
 * SheetWriter, which uses its plan for date column widths and for whether its entry needs the
 * 64-bit zip extension. The package is closed before the file is committed.
 */
#include "engine/export/xlsx_writer.h"

#include "engine/export/export_support.h"

#include <minizip/zip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::exporting {
namespace {

// Counts the header row too, so a sheet holds at most 1048575 table rows; the same holds for the
// characters of kLongestText below, which are counted per cell.
constexpr std::size_t kMostRows = 1048576;
constexpr std::size_t kMostColumns = 16384;
constexpr std::size_t kLongestText = 32767;
constexpr const char* kFormatName = "Excel 2007/2010 (.xlsx)";

// What a sheet's check learns for writing it.
struct SheetPlan {
    // Per column, how its widest moment is shown (none: 0), so that the column is wide
    // enough for it; Excel shows a date that does not fit as ####.
    std::vector<int> widestMoment;
    // Whether the sheet's XML may pass the 4 GB that a zip entry without the 64-bit
    // extension holds.
    bool large = false;
};

// Column width for a moment format. DateTime, and any value outside the listed cases, falls
// through to 21.
int momentWidth(MomentFormat format)
{
    switch (format) {
    case MomentFormat::Time: return 10;
    case MomentFormat::Date: return 12;
    case MomentFormat::DateTime: break;
    }
    return 21;
}

// Checks one sheet's name, row, column and cell-text limits through the support helpers, and
// collects the column widths and the size estimate that SheetWriter needs later.
SheetPlan checkSheet(const SheetOfTable& sheet)
{
    requireSheetName(sheet.name, characterCount(sheet.name), kFormatName);
    const Table& table = sheet.table;
    // The +1 is the header row, so 1048575 rows pass and 1048576 rows fail.
    requireWithinLimit(table.rows.size() + 1 <= kMostRows, kFormatName,
                       "holds at most " + std::to_string(kMostRows - 1) + " rows below the header in a sheet; the sheet \""
                           + sheet.name + "\" has " + std::to_string(table.rows.size()),
                       formatsHoldingRows(table.rows.size()));
    requireWithinLimit(table.columns.size() <= kMostColumns, kFormatName,
                       "holds at most " + std::to_string(kMostColumns) + " columns in a sheet; the sheet \"" + sheet.name
                           + "\" has " + std::to_string(table.columns.size()),
                       formatsHoldingColumns(table.columns.size()));
    SheetPlan plan;
    // Zero marks a column with no moment, and head() writes no <col> for it.
    plan.widestMoment.assign(table.columns.size(), 0);
    // The most bytes a cell's markup and a text's escapes take.
    constexpr std::uint64_t kMostCellBytes = 80;
    // Seven is the longest output for one input byte: "_" can become "_x005F_" and a control byte
    // becomes "_x0001_".
    constexpr std::uint64_t kMostBytesPerTextByte = 7;
    std::uint64_t textBytes = 0;
    // Column names become the header row's text cells, so they count as text as well.
    for (const Column& column : table.columns)
        textBytes += column.name.size();
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const Cell& cell = table.rows[r][c];
            if (const auto* text = std::get_if<std::string>(&cell)) {
                textBytes += text->size();
                if (text->size() > kLongestText)  // never more characters than bytes
                    requireWithinLimit(characterCount(*text) <= kLongestText, kFormatName,
                                       "holds at most 32767 characters in a cell; row " + std::to_string(r + 1)
                                           + ", column \"" + table.columns[c].name + "\" has "
                                           + std::to_string(characterCount(*text)),
                                       formatsHoldingText(*text));
            } else if (const auto* moment = std::get_if<DateTime>(&cell)) {
                // Keeps the widest format seen in the column, so a column holding both a Date (12)
                // and a DateTime (21) gets 21.
                plan.widestMoment[c] = std::max(plan.widestMoment[c], momentWidth(momentFormatOf(*moment)));
            }
        }
    }
    // max(…, 1) keeps a sheet with no columns from estimating zero. For 10,000 rows of 400
    // columns, 10,001 × 400 × 80 = 320,032,000 bytes before text.
    const std::uint64_t cells = (table.rows.size() + 1) * std::max<std::uint64_t>(table.columns.size(), 1);
    // Compares the upper estimate with 4 GiB less 1 MiB (4,293,918,719 bytes), which leaves room
    // for the sheet's head and tail.
    plan.large = cells * kMostCellBytes + textBytes * kMostBytesPerTextByte > 0xFFFFFFFFu - (1u << 20);
    return plan;
}

// Appends plans in sheet order, so plans[i] belongs to sheets[i]. Names are compared case-folded,
// so "Data" and "DATA" count as the same name.
void checkSheets(const std::vector<SheetOfTable>& sheets, std::vector<SheetPlan>& plans)
{
    std::vector<std::string> names;
    for (const SheetOfTable& sheet : sheets) {
        plans.push_back(checkSheet(sheet));
        std::string name = caseFolded(sheet.name);
        // The search is linear, so the duplicate check costs time quadratic in the number of
        // sheets. Each sheet's own limits are checked before its name is.
        requireWithinLimit(std::find(names.begin(), names.end(), name) == names.end(), kFormatName,
                           "holds each sheet name once; the sheet \"" + sheet.name + "\" is there twice", FormatsThatHold());
        names.push_back(std::move(name));
    }
}

// The workbook's package through minizip: each part deflated at the fastest level. A
// large export's sheet is a great deal of XML (some 200 MB for 10,000 runs of 400
// columns), and zlib's default level took longer than everything else in the export;
// the fastest takes well under half of that for a file about 30 % larger.
class Package {
public:
    // Creates a new zip at `file` (the temporary path). `target` is kept only to name the user's
    // file in the error message. The time is read once, so every entry carries the same local
    // timestamp.
    Package(const std::filesystem::path& file, const std::filesystem::path& target)
        : zip_(zipOpen64(file.c_str(), APPEND_STATUS_CREATE)), target_(target.string())
    {
        if (!zip_)
            fail();
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        // minizip's tm_zip counts months from 0, as tm does, but takes the full year, hence the
        // +1900.
        info_.tmz_date = {static_cast<uInt>(local.tm_sec),  static_cast<uInt>(local.tm_min),
                          static_cast<uInt>(local.tm_hour), static_cast<uInt>(local.tm_mday),
                          static_cast<uInt>(local.tm_mon),  static_cast<uInt>(local.tm_year + 1900)};
    }
    // Runs only when close() was not reached, for example when a write threw. zipClose's result is
    // ignored here.
    ~Package()
    {
        if (zip_)
            zipClose(zip_, nullptr);
    }
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Each begin must be matched by end() before the next part begins. `large` turns on the zip64
    // extension for this entry only.
    void begin(const std::string& name, bool large)
    {
        check(zipOpenNewFileInZip64(zip_, name.c_str(), &info_, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_BEST_SPEED, large ? 1 : 0));
    }
    // The size is cast to unsigned. SheetWriter passes chunks of about kFlushAt bytes, and the
    // fixed parts are small.
    void write(std::string_view bytes) { check(zipWriteInFileInZip(zip_, bytes.data(), static_cast<unsigned>(bytes.size()))); }
    void end() { check(zipCloseFileInZip(zip_)); }
    // Writes a whole small part in one go, without the 64-bit extension.
    void part(const std::string& name, std::string_view bytes)
    {
        begin(name, false);
        write(bytes);
        end();
    }
    // zip_ is cleared before the result is checked, so a failing close throws without the
    // destructor closing the handle a second time.
    void close()
    {
        const int result = zipClose(zip_, nullptr);
        zip_ = nullptr;
        check(result);
    }

private:
    void check(int result) const
    {
        if (result != ZIP_OK)
            fail();
    }
    // Every zip failure becomes the same ExportError, naming the target rather than the temporary
    // path.
    [[noreturn]] void fail() const { throw ExportError("Cannot write the file \"" + target_ + "\"."); }

    zipFile zip_;
    std::string target_;
    zip_fileinfo info_{};
};

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainSpace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationSpace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelationSpace = "http://schemas.openxmlformats.org/package/2006/relationships";

// Relative to "xl/". Index 0 gives "worksheets/sheet1.xml".
std::string sheetPartName(std::size_t index) { return "worksheets/sheet" + std::to_string(index + 1) + ".xml"; }

// Declares one worksheet Override per sheet. The names must match those that writeXlsxWorkbook
// gives the sheet parts.
std::string contentTypes(std::size_t sheets)
{
    std::string xml(kXmlHead);
    xml += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    for (std::size_t i = 0; i < sheets; ++i)
        xml += "<Override PartName=\"/xl/" + sheetPartName(i)
               + "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    return xml + "</Types>";
}

std::string packageRelations()
{
    std::string xml(kXmlHead);
    xml.append("<Relationships xmlns=\"").append(kPackageRelationSpace).append("\">");
    xml.append("<Relationship Id=\"rId1\" Type=\"").append(kRelationSpace).append("/officeDocument\" Target=\"xl/workbook.xml\"/>");
    return xml + "</Relationships>";
}

// Sheet i gets sheetId i+1 and relation id rId(i+1), which workbookRelations maps to sheet part i.
std::string workbook(const std::vector<SheetOfTable>& sheets)
{
    std::string xml(kXmlHead);
    xml.append("<workbook xmlns=\"").append(kMainSpace).append("\" xmlns:r=\"").append(kRelationSpace).append("\">");
    xml += "<workbookPr/><bookViews><workbookView/></bookViews><sheets>";
    for (std::size_t i = 0; i < sheets.size(); ++i)
        xml += "<sheet name=\"" + escapeMarkup(sheets[i].name, true) + "\" sheetId=\"" + std::to_string(i + 1)
               + "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
    return xml + "</sheets></workbook>";
}

std::string workbookRelations(std::size_t sheets)
{
    std::string xml(kXmlHead);
    xml.append("<Relationships xmlns=\"").append(kPackageRelationSpace).append("\">");
    for (std::size_t i = 0; i < sheets; ++i)
        xml.append("<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"")
            .append(kRelationSpace)
            .append("/worksheet\" Target=\"" + sheetPartName(i) + "\"/>");
    // The styles relation takes the id after the last sheet, for example rId4 with three sheets,
    // so it never collides with a sheet's id.
    xml.append("<Relationship Id=\"rId" + std::to_string(sheets + 1) + "\" Type=\"")
        .append(kRelationSpace)
        .append("/styles\" Target=\"styles.xml\"/>");
    return xml + "</Relationships>";
}

// The cell formats (cellXfs) after General, in the order of MomentFormat.
constexpr std::array<std::string_view, 3> kMomentStyles{" s=\"3\"", " s=\"1\"", " s=\"2\""};

// Cell format 0 is General. Formats 1, 2 and 3 use number formats 164 (date), 165 (date and time)
// and 166 (time), and kMomentStyles picks among them by index.
std::string styles()
{
    std::string xml(kXmlHead);
    xml.append("<styleSheet xmlns=\"").append(kMainSpace).append("\">");
    xml += "<numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
           "<numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/><numFmt numFmtId=\"166\" formatCode=\"hh:mm:ss\"/>"
           "</numFmts>"
           "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    // Adds the three date formats after General. cellXfs count="4" must stay equal to 1 plus the
    // number of entries in this loop.
    for (const char* format : {"164", "165", "166"})
        xml += std::string("<xf numFmtId=\"") + format
               + "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    xml += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
    return xml + "</styleSheet>";
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Readers take "_x" with four hex digits and "_" in a cell's text for the character
// those digits name (the format's escape), so a text that holds one literally would
// come back changed: its underscore goes out as the escape of an underscore.
bool looksLikeEscape(std::string_view text, std::size_t at)
{
    // `at` points at an underscore, and seven bytes "_xHHHH_" must follow from there. In
    // "a_x0041_b" at 1 this is true; "_X0041_" with a capital X is not taken as an escape.
    return at + 7 <= text.size() && text[at + 1] == 'x' && text[at + 6] == '_' && isHexDigit(text[at + 2])
           && isHexDigit(text[at + 3]) && isHexDigit(text[at + 4]) && isHexDigit(text[at + 5]);
}

// Writes the low 16 bits as four uppercase hex digits: 0x0D gives "_x000D_". Callers pass only
// control bytes, 0xFFFE or 0xFFFF.
void appendEscape(std::string& out, unsigned code)
{
    constexpr std::string_view kHex = "0123456789ABCDEF";
    const char escape[] = {'_', 'x', kHex[(code >> 12) & 15], kHex[(code >> 8) & 15], kHex[(code >> 4) & 15],
                           kHex[code & 15], '_'};
    out.append(escape, sizeof escape);
}

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t utf8Length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    // Leads 0x80–0xC1 give 0: continuation bytes and the overlong two-byte leads C0 and C1. Leads
    // above 0xF4 are rejected on the next line.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
    // Neither overlong forms, nor surrogates, nor beyond U+10FFFF.
    if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0) || (lead == 0xF0 && byte(1) < 0x90)
        || (lead == 0xF4 && byte(1) >= 0x90))
        return 0;
    return length;
}

// A text as the content of a <t> element. XML 1.0 has no control characters but tab
// and line feed, not even as references, and a parser turns a carriage return into a
// line feed: those go out as the format's escapes (_x000D_), as Excel writes them, and
// so do U+FFFE and U+FFFF, which XML does not allow either. A byte that is not UTF-8
// goes out as U+FFFD.
void appendText(std::string& out, std::string_view text)
{
    // `plain` is where the run of not yet copied plain ASCII begins. Such runs are appended in one
    // piece rather than byte by byte.
    std::size_t plain = 0;
    const auto flush = [&](std::size_t at) { out.append(text.data() + plain, at - plain); };
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        // Printable ASCII other than the three markup characters and the underscore passes through
        // unchanged.
        if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '_') {
            ++at;
            continue;
        }
        flush(at);
        std::size_t length = 1;
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '_')
            out += looksLikeEscape(text, at) ? "_x005F_" : "_";
        else if (c == '\t' || c == '\n')
            out += static_cast<char>(c);
        else if (c < 0x20)
            appendEscape(out, c);
        else if ((length = utf8Length(text, at)) == 0) {
            out += "\xEF\xBF\xBD";
            length = 1;
        } else if (length == 3 && c == 0xEF && text[at + 1] == '\xBF' && (text[at + 2] == '\xBE' || text[at + 2] == '\xBF'))
            appendEscape(out, text[at + 2] == '\xBE' ? 0xFFFE : 0xFFFF);
        else
            out.append(text.data() + at, length);
        at += length;
        plain = at;
    }
    // Copies the plain run left at the end, or nothing if the text ended on a special byte.
    flush(text.size());
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Writes one sheet's XML into its part row by row, so that the memory it takes does not
// grow with the rows.
class SheetWriter {
public:
    // Column letters are computed once, counting from 1 without a zero digit. For c=26, n=27 gives
    // 'A' and then n=1 gives another 'A', so "AA"; c=16383 gives "XFD". The buffer reserve leaves
    // room for a flush's worth of XML plus the cell that pushes it over.
    SheetWriter(Package& package, const SheetOfTable& sheet, const SheetPlan& plan, bool first)
        : package_(package), sheet_(sheet), plan_(plan), first_(first)
    {
        const std::size_t columns = sheet.table.columns.size();
        letters_.reserve(columns);
        for (std::size_t c = 0; c < columns; ++c) {
            std::string name;
            for (std::size_t n = c + 1; n > 0; n = (n - 1) / 26)
                name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
            letters_.push_back(name);
        }
        out_.reserve(kFlushAt + kFlushAt / 4);
    }

    // The order is fixed: begin the part, write the head, the header as row 1, the data from row
    // 2, then the tail, a final flush and end(). The part name matches sheetPartName's entries in
    // the content types and relations.
    void write(std::size_t index)
    {
        package_.begin("xl/" + sheetPartName(index), plan_.large);
        head();
        const Table& table = sheet_.table;
        beginRow(1);
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            textCell(c, table.columns[c].name);
        out_ += "</row>";
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            beginRow(r + 2);
            for (std::size_t c = 0; c < table.columns.size(); ++c) {
                cell(c, table.rows[r][c]);
                // Checked after each cell rather than each row, so a row of many long texts never
                // holds more than about one chunk. A chunk can exceed kFlushAt by one cell's
                // markup.
                if (out_.size() >= kFlushAt)
                    flush();
            }
            out_ += "</row>";
        }
        out_ += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
                "footer=\"0.3\"/></worksheet>";
        flush();
        package_.end();
    }

private:
    static constexpr std::size_t kFlushAt = std::size_t{1} << 20;

    // With 3 columns and 10 rows the dimension is "A1:C11"; with no columns it is only "A1". Only
    // the first sheet is marked tab-selected.
    void head()
    {
        const Table& table = sheet_.table;
        out_ += kXmlHead;
        out_.append("<worksheet xmlns=\"").append(kMainSpace).append("\" xmlns:r=\"").append(kRelationSpace).append("\">");
        out_ += "<dimension ref=\"A1";
        if (!table.columns.empty())
            out_.append(":").append(letters_.back()).append(std::to_string(table.rows.size() + 1));
        out_ += "\"/><sheetViews><sheetView workbookViewId=\"0\"";
        if (first_)
            out_ += " tabSelected=\"1\"";
        out_ += "/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
        std::string columns;
        for (std::size_t c = 0; c < plan_.widestMoment.size(); ++c)
            if (plan_.widestMoment[c] > 0)
                columns += "<col min=\"" + std::to_string(c + 1) + "\" max=\"" + std::to_string(c + 1) + "\" width=\""
                           + std::to_string(plan_.widestMoment[c]) + "\" customWidth=\"1\"/>";
        if (!columns.empty())
            out_.append("<cols>").append(columns).append("</cols>");
        out_ += "<sheetData>";
    }

    // The row number is formatted once into row_ and reused for every cell reference in the row.
    // 24 characters hold any 64-bit size_t (at most 20 digits).
    void beginRow(std::size_t row)
    {
        const auto end = std::to_chars(row_.data(), row_.data() + row_.size(), row).ptr;
        rowLength_ = static_cast<std::size_t>(end - row_.data());
        out_.append("<row r=\"").append(row_.data(), rowLength_).append("\">");
    }

    // Leaves the <c> tag open, for example `<c r="B7"`, so callers add their attributes and the
    // closing '>'.
    void reference(std::size_t column)
    {
        out_.append("<c r=\"").append(letters_[column]).append(row_.data(), rowLength_).append("\"");
    }

    // Writes inline strings rather than a shared string table, so the package has no shared
    // strings part.
    void textCell(std::size_t column, std::string_view text)
    {
        reference(column);
        out_ += " t=\"inlineStr\"><is>";
        // Excel drops the blanks at either end of a text unless told to keep them.
        if (!text.empty() && (isBlank(text.front()) || isBlank(text.back())))
            out_ += "<t xml:space=\"preserve\">";
        else
            out_ += "<t>";
        appendText(out_, text);
        out_ += "</t></is></c>";
    }

    // std::to_chars writes the shortest text that reads back to the same number, which 32
    // characters always hold. `attributes` goes in before '>', for example ` s="1"` for a date.
    template <class Number>
    void value(std::size_t column, Number number, std::string_view attributes = {})
    {
        std::array<char, 32> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
        reference(column);
        out_.append(attributes).append("><v>").append(digits.data(), end).append("</v></c>");
    }

    // Infinite and NaN doubles, and moments without a spreadsheet serial, go out as text cells. A
    // cell of any other kind writes no <c>, so it reads as empty.
    void cell(std::size_t column, const Cell& cell)
    {
        if (const auto* text = std::get_if<std::string>(&cell)) {
            textCell(column, *text);
        } else if (const auto* integer = std::get_if<std::int64_t>(&cell)) {
            value(column, *integer);
        } else if (const auto* number = std::get_if<double>(&cell)) {
            if (std::isfinite(*number))
                value(column, *number);
            else
                textCell(column, numberText(*number));
        } else if (const auto* flag = std::get_if<bool>(&cell)) {
            reference(column);
            out_ += *flag ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
        } else if (const auto* moment = std::get_if<DateTime>(&cell)) {
            if (hasSpreadsheetSerial(*moment))
                value(column, spreadsheetSerial(*moment), kMomentStyles[static_cast<std::size_t>(momentFormatOf(*moment))]);
            else
                textCell(column, dateText(*moment));
        }
    }

    // Hands the buffer to the zip entry and keeps its capacity for the next chunk.
    void flush()
    {
        package_.write(out_);
        out_.clear();
    }

    // References only: a SheetWriter must not outlive the package, sheet or plan, which is why
    // writeXlsxWorkbook uses it as a temporary.
    Package& package_;
    const SheetOfTable& sheet_;
    const SheetPlan& plan_;
    bool first_;
    std::vector<std::string> letters_;
    std::array<char, 24> row_{};
    std::size_t rowLength_ = 0;
    std::string out_;
};

}  // namespace

// All checks run before the ReplacementFile is made or any zip is opened. If an exception escapes
// later, commit() is never reached.
void writeXlsxWorkbook(const std::vector<SheetOfTable>& sheets, const std::filesystem::path& target)
{
    std::vector<SheetPlan> plans;
    checkSheets(sheets, plans);
    ReplacementFile file(target);
    {
        // The inner block makes the Package's destructor run before commit(). The explicit close()
        // makes a failure in the zip's last write throw while the file is still uncommitted.
        Package package(file.temporaryPath(), target);
        package.part("[Content_Types].xml", contentTypes(sheets.size()));
        package.part("_rels/.rels", packageRelations());
        package.part("xl/workbook.xml", workbook(sheets));
        package.part("xl/_rels/workbook.xml.rels", workbookRelations(sheets.size()));
        package.part("xl/styles.xml", styles());
        // Only sheet 0 is passed as first, so only its tab opens selected.
        for (std::size_t i = 0; i < sheets.size(); ++i)
            SheetWriter(package, sheets[i], plans[i], i == 0).write(i);
        package.close();
    }
    file.commit();
}

}  // namespace kelvo::exporting
