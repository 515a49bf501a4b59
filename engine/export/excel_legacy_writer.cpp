/*
 * Writes one table as an Excel 3.0 or 4.0 worksheet file, or as an Excel 5.0 workbook of one sheet
 * inside a compound file stream named Book. writeLegacyExcelSheet checks the row and column limits
 * and encodes every text to Windows-1252 before any record is made. It then writes either
 * LegacyWriter's own header, with font, formats and XFs, or the shared BIFF5 globals and a
 * worksheet BOF. The dimensions, a header row of column names, the cells and the footer follow.
 * The formats field must match the chosen header before any cell is written.
 */
#include "engine/export/excel_legacy_writer.h"

#include "engine/export/biff_records.h"
#include "engine/export/compound_file.h"

namespace kelvo::exporting {
namespace {

// Counts the header row too, which leaves 16383 rows of data.
constexpr std::size_t kMostRows = 16384;
constexpr std::size_t kMostColumns = 256;
// In Windows-1252 bytes, one per character.
constexpr std::size_t kLongestLabel = 255;

// The cell formats: in a worksheet file of 3.0 and 4.0, formats go by position (0
// General, 1 date, 2 date and time, 3 time of day) and XF 0 is the style, 1 to 4 the
// cells'; an Excel 5.0 workbook has the 15 style XFs first, then the General cell and
// formats 164 to 166.
constexpr biff::CellFormats kWorksheetFileFormats{1, 2, 3, 4};

// formats starts at the worksheet file's XF numbers; the workbook path replaces them with
// biff::kWorkbookFormats.
struct LegacyWriter {
    LegacyExcelVersion version;
    const char* formatName;
    biff::RecordStream stream;
    biff::CellFormats formats = kWorksheetFileFormats;

    bool isExcel4() const { return version == LegacyExcelVersion::Excel4; }

    // The four FORMAT records must stay in this order, because cell formats refer to them by
    // position. XF n + 1 uses format n, so a date cell gets XF 2 and with it "yyyy-mm-dd". Excel
    // 4.0 uses its own record numbers for BOF, FORMAT and XF, and puts a two-byte prefix in each
    // FORMAT body.
    void header()
    {
        ByteWriter bof;
        bof.u16(0);
        bof.u16(biff::kWorksheetKind);
        bof.u16(0);
        stream.record(isExcel4() ? 0x0409 : 0x0209, bof);
        stream.record(biff::kCodePage, std::uint16_t{1252});
        stream.record(biff::kDateMode, std::uint16_t{0});
        ByteWriter font;
        font.u16(200);
        font.u16(0);
        font.u16(0x7FFF);
        font.u8(5);
        font.raw("Arial");
        stream.record(0x0231, font);
        for (const char* pattern : {"General", "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss", "hh:mm:ss"}) {
            ByteWriter format;
            if (isExcel4())
                format.u16(0);
            // A pattern's length goes in one byte, which these patterns fit.
            format.u8(static_cast<std::uint8_t>(std::char_traits<char>::length(pattern)));
            format.raw(pattern);
            stream.record(isExcel4() ? 0x041E : 0x001E, format);
        }
        xf(0, true);
        xf(0, false);
        xf(1, false);
        xf(2, false);
        xf(3, false);
    }

    // Each XF names font 0 and a format position. The bytes after those follow the 3.0 or the 4.0
    // layout, and they differ between the style XF and the cell XFs.
    void xf(std::uint8_t format, bool style)
    {
        ByteWriter body;
        body.u8(0);
        body.u8(format);
        if (isExcel4()) {
            body.u16(style ? 0xFFF5 : 0x0001);
            body.u8(0);
            body.u8(style ? 0 : 0x04);
        } else {
            body.u8(style ? 0x05 : 0x01);
            body.u8(style ? 0 : 0x04);
            body.u16(style ? 0xFFF0 : 0x0000);
        }
        body.u16(0xCE00);
        body.u32(0);
        stream.record(isExcel4() ? 0x0443 : 0x0243, body);
    }

    // The bounds are the first row and column, then one past the last. The casts fit because the
    // limits were checked before.
    void dimensions(std::size_t rows, std::size_t columns)
    {
        ByteWriter body;
        body.u16(0);
        body.u16(static_cast<std::uint16_t>(rows));
        body.u16(0);
        body.u16(static_cast<std::uint16_t>(columns));
        body.u16(0);
        stream.record(biff::kDimensions, body);
    }

    // The body is the length in bytes, then the bytes; encodedLabel has already kept them within
    // 255.
    void label(std::uint16_t row, std::uint16_t column, const std::string& bytes)
    {
        ByteWriter& body = stream.cell(row, column, formats.general);
        body.u16(static_cast<std::uint16_t>(bytes.size()));
        body.raw(bytes);
        stream.endCell(biff::kLabel);
    }

    // `encoded` is used only for cells the spreadsheet holds as text; for other cells it is empty.
    void cell(std::uint16_t row, std::uint16_t column, const Cell& value, const std::string& encoded)
    {
        if (spreadsheetHoldsAsText(value))
            label(row, column, encoded);
        else
            biff::valueCell(stream, row, column, value, formats);
    }

    // The globals of an Excel 5.0 workbook with its one sheet; where the offset of the
    // sheet's BOF goes once it is known.
    std::size_t workbookGlobals(const std::string& windows1252SheetName)
    {
        // Replaces everything in the stream, so this must come before any other record.
        stream.bytes() = biff::globalsHead(biff::WorkbookVersion::Biff5);
        const std::size_t offset = biff::boundSheet(stream, windows1252SheetName);
        stream.record(biff::kEof, ByteWriter{});
        return offset;
    }

    void footer()
    {
        ByteWriter window;
        window.u16(0x06B6);
        window.u16(0);
        window.u16(0);
        window.u32(0);
        stream.record(biff::kWindow2, window);
        stream.record(biff::kEof, ByteWriter{});
    }
};

// The limit applies to the encoded bytes. A column name is placed at row 0, and a cell at its
// table row plus one.
std::string encodedLabel(const std::string& text, const CellPlace& place, const char* formatName)
{
    std::string bytes = toWindows1252(text, place, formatName);
    if (bytes.size() > kLongestLabel)
        refuseBeyondLimit(formatName,
                       "holds at most 255 characters in a text cell; row " + std::to_string(place.row) + ", column \""
                           + place.column + "\" has " + std::to_string(bytes.size()),
                       formatsHoldingText(text));
    return bytes;
}


// Excel5, and any value outside the cases, gives "Excel 5.0".
const char* formatNameOf(LegacyExcelVersion version)
{
    switch (version) {
    case LegacyExcelVersion::Excel3:
        return "Excel 3.0";
    case LegacyExcelVersion::Excel4:
        return "Excel 4.0";
    case LegacyExcelVersion::Excel5:
        break;
    }
    return "Excel 5.0";
}

}  // namespace

void writeLegacyExcelSheet(const Table& table, LegacyExcelVersion version, const std::filesystem::path& target,
                           const std::string& sheetName)
{
    LegacyWriter writer{version, formatNameOf(version), {}};
    const bool workbook = version == LegacyExcelVersion::Excel5;
    std::string encodedSheetName;
    if (workbook) {
        encodedSheetName = toWindows1252(sheetName, {0, sheetName}, writer.formatName);
        requireSheetName(sheetName, encodedSheetName.size(), writer.formatName);
    }
    // The header row counts against the row limit.
    requireWithinLimit(table.rows.size() + 1 <= kMostRows, writer.formatName,
                       "holds at most 16383 rows below the header; the table has " + std::to_string(table.rows.size()),
                       formatsHoldingRows(table.rows.size()));
    requireWithinLimit(table.columns.size() <= kMostColumns, writer.formatName,
                       "holds at most 256 columns; the table has " + std::to_string(table.columns.size()),
                       formatsHoldingColumns(table.columns.size()));
    // Every text is encoded and measured before the file is begun.
    std::vector<std::string> names;
    for (const Column& column : table.columns)
        names.push_back(encodedLabel(column.name, {0, column.name}, writer.formatName));
    // One slot per cell, filled only for cells written as labels; the others stay empty.
    std::vector<std::vector<std::string>> texts(table.rows.size(), std::vector<std::string>(table.columns.size()));
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            if (const auto* text = std::get_if<std::string>(&table.rows[r][c]))
                texts[r][c] = encodedLabel(*text, {r + 1, table.columns[c].name}, writer.formatName);
            else if (spreadsheetHoldsAsText(table.rows[r][c]))
                texts[r][c] = encodedLabel(cellText(table.rows[r][c]), {r + 1, table.columns[c].name}, writer.formatName);

    if (workbook) {
        // pointHere must follow the globals at once: the next record is the sheet's BOF, and its
        // position is the offset the BOUNDSHEET entry needs.
        writer.stream.pointHere(writer.workbookGlobals(encodedSheetName));
        // The workbook's 15 style XFs come first, which moves the cell formats to 15 through 18.
        writer.formats = biff::kWorkbookFormats;
        biff::bof(writer.stream, biff::WorkbookVersion::Biff5, biff::kWorksheetKind);
    } else {
        writer.header();
    }
    // The row count includes the header.
    writer.dimensions(table.rows.size() + 1, table.columns.size());
    for (std::size_t c = 0; c < names.size(); ++c)
        writer.label(0, static_cast<std::uint16_t>(c), names[c]);
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            writer.cell(static_cast<std::uint16_t>(r + 1), static_cast<std::uint16_t>(c), table.rows[r][c], texts[r][c]);
    writer.footer();
    // Only the Excel 5.0 workbook goes into a compound file; 3.0 and 4.0 files are the bare record
    // stream.
    if (workbook)
        replaceFileWith(target, compoundFileWithStream(u"Book", writer.stream.bytes()));
    else
        replaceFileWith(target, writer.stream.bytes());
}

}  // namespace kelvo::exporting
