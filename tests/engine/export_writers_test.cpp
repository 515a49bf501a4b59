// Each writer's file read back by a reader Kelvo did not write: rows, columns, numbers,
// dates, Null, Booleans and non-ASCII text must arrive as they were.
#include "engine/export/dbase_writer.h"
#include "engine/export/excel_legacy_writer.h"
#include "engine/export/excel_workbook_writer.h"
#include "engine/export/export_support.h"
#include "engine/export/html_writer.h"
#include "engine/export/lotus_writer.h"
#include "engine/export/paradox_writer.h"
#include "engine/export/ado_xml_writer.h"
#include "engine/export/text_writer.h"
#include "engine/export/xlsx_writer.h"
#include "tests/engine/export_reading.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvo::exporting {
namespace {

using testing::ProgramOutput;
using testing::readParadox;
using testing::readWithPython;
using testing::Rows;
using testing::runProgram;
using testing::shellQuoted;
namespace fs = std::filesystem;

// Three runs: quotes, a delimiter and a line break in texts, accents, Null in every
// kind of column, a date with and one without a time, a Boolean. `cyrillic` puts a
// Russian word in row 3, which the 8-bit formats cannot hold.
Table fixture(bool cyrillic)
{
    Table table;
    table.columns = {{"id", ColumnType::Integer}, {"name", ColumnType::Text},   {"note", ColumnType::LongText},
                     {"score", ColumnType::Float}, {"taken", ColumnType::Date}, {"at", ColumnType::Date},
                     {"passed", ColumnType::Boolean}};
    table.rows.push_back({std::int64_t{1}, std::string("Say \"hi\"; ok"), std::string("two\r\nlines"), 2.5,
                          DateTime{2024, 3, 5}, DateTime{2024, 3, 5, 14, 30, 0}, true});
    table.rows.push_back({std::int64_t{2}, std::string("Zo\u00eb caf\u00e9"), std::monostate{}, -1250.125,
                          DateTime{2023, 12, 31}, std::monostate{}, std::monostate{}});
    table.rows.push_back({std::int64_t{3}, std::string(cyrillic ? "\u041f\u0440\u0438\u0432\u0435\u0442" : "\u00c6r\u00e5"),
                          std::string("x"), std::monostate{}, std::monostate{}, DateTime{2024, 1, 2, 8, 15, 0}, false});
    return table;
}

Table wideTable(std::size_t columns)
{
    Table table;
    for (std::size_t c = 0; c < columns; ++c) {
        // Appended, as GCC 12 warns falsely of "c" + text at -O3.
        std::string name = "c";
        name.append(std::to_string(c));
        table.columns.push_back({name, ColumnType::Integer});
    }
    table.rows.push_back(std::vector<Cell>(columns, Cell{std::int64_t{7}}));
    return table;
}

class ExportFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kelvo-export-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder_, ignored);
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path folder_;
};

TEST_F(ExportFolder, TextIsUtf8WithQuotedCellsAndTrailingDelimiter)
{
    writeDelimitedText(fixture(true), path("r.txt"), {});
    const Rows expected{{"id", "name", "note", "score", "taken", "at", "passed", ""},
                        {"1", "Say \"hi\"; ok", "two_lines", "2.5", "2024-03-05", "2024-03-05 14:30:00", "true", ""},
                        {"2", "Zo\u00eb caf\u00e9", "", "-1250.125", "2023-12-31", "", "", ""},
                        {"3", "\u041f\u0440\u0438\u0432\u0435\u0442", "x", "", "", "2024-01-02 08:15:00", "false", ""}};
    EXPECT_EQ(readWithPython("text", path("r.txt")), expected);

    // Without a multiple-answer delimiter the line break stays inside its quoted cell.
    TextLayout layout;
    layout.multipleAnswerDelimiter.clear();
    layout.columnDelimiter = ",";
    writeDelimitedText(fixture(true), path("r.txt"), layout);
    const Rows read = readWithPython("text", path("r.txt"), ",");
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[1][2], "two\\r\\nlines");
    EXPECT_EQ(read[1][1], "Say \"hi\"; ok");
}

TEST_F(ExportFolder, HtmlTableHoldsEveryCell)
{
    writeHtmlTable(fixture(true), "Data", path("r.htm"));
    const Rows expected{{"id", "name", "note", "score", "taken", "at", "passed"},
                        {"1", "Say \"hi\"; ok", "two\\r\\nlines", "2.5", "2024-03-05", "2024-03-05 14:30:00", "true"},
                        {"2", "Zo\u00eb caf\u00e9", "", "-1250.125", "2023-12-31", "", ""},
                        {"3", "\u041f\u0440\u0438\u0432\u0435\u0442", "x", "", "", "2024-01-02 08:15:00", "false"}};
    EXPECT_EQ(readWithPython("html", path("r.htm")), expected);
}

TEST_F(ExportFolder, RecordsetXmlKeepsNullAsMissingAttribute)
{
    Table table = fixture(true);
    table.columns[1].name = "first name";  // no XML name: kept in rs:name
    table.columns[2].name = "id";          // a second "id", as a join may give
    writeRecordsetXml(table, path("r.xml"));
    const Rows expected{{"id", "first name", "id", "score", "taken", "at", "passed"},
                        {"int", "string", "string", "float", "dateTime", "dateTime", "boolean"},
                        {"1", "Say \"hi\"; ok", "two\\r\\nlines", "2.5", "2024-03-05T00:00:00", "2024-03-05T14:30:00", "True"},
                        {"2", "Zo\u00eb caf\u00e9", "<null>", "-1250.125", "2023-12-31T00:00:00", "<null>", "<null>"},
                        {"3", "\u041f\u0440\u0438\u0432\u0435\u0442", "x", "<null>", "<null>", "2024-01-02T08:15:00", "False"}};
    EXPECT_EQ(readWithPython("xml", path("r.xml")), expected);
}

TEST_F(ExportFolder, XlsxHoldsTypedCells)
{
    writeXlsxWorkbook({{"Data", fixture(true)}}, path("r.xlsx"));
    const Rows expected{{"id", "name", "note", "score", "taken", "at", "passed"},
                        {"1", "Say \"hi\"; ok", "two\\r\\nlines", "2.5", "2024-03-05", "2024-03-05 14:30:00", "true"},
                        {"2", "Zo\u00eb caf\u00e9", "<null>", "-1250.125", "2023-12-31", "<null>", "<null>"},
                        {"3", "\u041f\u0440\u0438\u0432\u0435\u0442", "x", "<null>", "<null>", "2024-01-02 08:15:00", "false"}};
    EXPECT_EQ(readWithPython("xlsx", path("r.xlsx"), "Data"), expected);
    // Every part is deflated at the fastest level (its flag bits say so) and whole.
    const ProgramOutput parts = runProgram(
        "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
        "print(z.testzip(), sorted({(i.compress_type, i.flag_bits & 6) for i in z.infolist()}))' "
        + shellQuoted(path("r.xlsx")));
    EXPECT_EQ(parts.text, "None [(8, 6)]\n");

    // A test with 300 questions goes to one sheet, beyond the 256 columns of the older
    // formats.
    writeXlsxWorkbook({{"Data", wideTable(420)}}, path("wide.xlsx"));
    const Rows wide = readWithPython("xlsx", path("wide.xlsx"), "Data");
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[0].size(), 420u);
    EXPECT_EQ(wide[0].back(), "c419");
    EXPECT_EQ(wide[1].back(), "7");

    // Several sheets in one workbook, their names escaped in the workbook's markup.
    const std::string second = "item1 & <more>'s";
    writeXlsxWorkbook({{"general", fixture(true)}, {second, wideTable(3)}}, path("two.xlsx"));
    EXPECT_EQ(readWithPython("xlsx", path("two.xlsx"), "?"), (Rows{{"general"}, {second}}));
    EXPECT_EQ(readWithPython("xlsx", path("two.xlsx"), "general"), expected);
    EXPECT_EQ(readWithPython("xlsx", path("two.xlsx"), second), (Rows{{"c0", "c1", "c2"}, {"7", "7", "7"}}));
}

TEST_F(ExportFolder, XlsxKeepsTextsThatLookLikeEscapes)
{
    // The reader turns "_x" + four hex digits + "_" into a character; each text here must
    // come back as written, in a cell and as a column name.
    const std::vector<std::string> texts{"_x0041_", "a_x00e9_b_x0042_", "__x0041__", "_x005F_", "_x12_", "_xZZZZ_", "_x0041"};
    Table table;
    for (std::size_t c = 0; c < texts.size(); ++c)
        table.columns.push_back({texts[c], ColumnType::Text});
    table.rows.push_back(std::vector<Cell>(texts.begin(), texts.end()));
    writeXlsxWorkbook({{"Data", table}}, path("escapes.xlsx"));
    EXPECT_EQ(readWithPython("xlsx", path("escapes.xlsx"), "Data"), (Rows{texts, texts}));
}

// Cells that spreadsheet files are known to get wrong, each with what a reader gives
// when it reads the file exactly: a number as the shortest text of its double, a date as
// its serial in Excel's 1900 date system and its format. The serials are worked out by
// hand: days since 1899-12-30, one less in January and February 1900, since Excel
// counts a 29 February 1900; the time as a fraction of 86,400 seconds.
struct AwkwardCell {
    const char* label;
    Cell cell;
    const char* read;
    const char* readFromXls = nullptr;  // where the .xls files read otherwise
    bool windows1252 = true;            // whether the 8-bit formats hold it
};

const std::vector<AwkwardCell>& awkwardCells()
{
    static const std::vector<AwkwardCell> cells{
        {"time of day", DateTime{1899, 12, 30, 0, 1, 7}, "0.0007754629629629629 hh:mm:ss"},  // 67 / 86400
        {"midnight, no day", DateTime{1899, 12, 30}, "0.0 hh:mm:ss"},
        {"first day", DateTime{1900, 1, 1}, "1.0 yyyy-mm-dd"},
        {"last of February 1900", DateTime{1900, 2, 28}, "59.0 yyyy-mm-dd"},
        {"its last second", DateTime{1900, 2, 28, 23, 59, 59}, "59.99998842592593 yyyy-mm-dd hh:mm:ss"},
        {"first of March 1900", DateTime{1900, 3, 1}, "61.0 yyyy-mm-dd"},
        {"noon of it", DateTime{1900, 3, 1, 12, 0, 0}, "61.5 yyyy-mm-dd hh:mm:ss"},
        {"a run", DateTime{2024, 3, 5, 14, 30, 0}, "45356.604166666664 yyyy-mm-dd hh:mm:ss"},
        {"last day", DateTime{9999, 12, 31}, "2958465.0 yyyy-mm-dd"},
        // Excel's day 0 is the times' day, and it has no days before: kept as text.
        {"day before 1900", DateTime{1899, 12, 31}, "1899-12-31"},
        {"day long before", DateTime{1752, 9, 14, 8, 0, 0}, "1752-09-14 08:00:00"},
        {"17 digits", 123456789.12345679, "123456789.12345679"},
        {"0.1 + 0.2", 0.1 + 0.2, "0.30000000000000004"},
        {"largest double", 1.7976931348623157e308, "1.7976931348623157e+308"},
        {"smallest double", 5e-324, "5e-324"},
        {"smallest normal", 2.2250738585072014e-308, "2.2250738585072014e-308"},
        {"-1e300", -1e300, "-1e+300"},
        // openpyxl reads a number without a point as an integer, which has no sign of
        // zero; the .xls files hold the double itself.
        {"-0", -0.0, "0.0", "-0.0"},
        {"1e15", 1e15, "1000000000000000.0"},
        {"32-bit limit", std::int64_t{2147483647}, "2147483647.0"},
        {"its negative", std::int64_t{-2147483648LL}, "-2147483648.0"},
        {"infinity", std::numeric_limits<double>::infinity(), "INF"},
        {"empty text", std::string(), ""},
        {"Null", std::monostate{}, "<null>"},
        {"CRLF", std::string("two\r\nlines"), "two\\r\\nlines"},
        {"blanks at the ends", std::string("  padded\t"), "  padded\t"},
        {"quotes and markup", std::string("Say \"hi\" & <b>'x'</b>"), "Say \"hi\" & <b>'x'</b>"},
        {"accents", std::string("J\u00f6rg Zo\u00eb \u00df"), "J\u00f6rg Zo\u00eb \u00df"},
        {"an escape's look", std::string("_x0041_"), "_x0041_"},
        {"Cyrillic", std::string("\u041f\u0440\u0438\u0432\u0435\u0442"), "\u041f\u0440\u0438\u0432\u0435\u0442", nullptr,
         false},
        {"control character", std::string("bell\x07"), "bell\x07"},
    };
    return cells;
}

// The cells as one sheet, a row each with its label; `all` takes the ones the 8-bit
// formats do not hold too.
Table awkwardTable(bool all)
{
    Table table;
    table.columns = {{"case", ColumnType::Text}, {"value", ColumnType::Text}};
    for (const AwkwardCell& c : awkwardCells())
        if (all || c.windows1252)
            table.rows.push_back({std::string(c.label), c.cell});
    return table;
}

Rows awkwardRows(bool all, bool xls)
{
    Rows rows{{"case", "value"}};
    for (const AwkwardCell& c : awkwardCells())
        if (all || c.windows1252)
            rows.push_back({c.label, xls && c.readFromXls ? c.readFromXls : c.read});
    return rows;
}

TEST_F(ExportFolder, AwkwardCellsComeBackExactFromEveryExcelFormat)
{
    writeXlsxWorkbook({{"Data", awkwardTable(true)}}, path("a.xlsx"));
    EXPECT_EQ(readWithPython("xlsx-serials", path("a.xlsx"), "Data"), awkwardRows(true, false));
    writeExcelWorkbook({{"Data", awkwardTable(true)}}, path("a8.xls"));
    EXPECT_EQ(readWithPython("xls-serials", path("a8.xls"), "Data"), awkwardRows(true, true));
    for (const LegacyExcelVersion version : {LegacyExcelVersion::Excel3, LegacyExcelVersion::Excel4, LegacyExcelVersion::Excel5}) {
        SCOPED_TRACE(static_cast<int>(version));
        writeLegacyExcelSheet(awkwardTable(false), version, path("a.xls"), "Data");
        EXPECT_EQ(readWithPython("xls-serials", path("a.xls")), awkwardRows(false, true));
    }
    // Read as dates, the time of day is a time, and a date column is wide enough for
    // its dates (Excel shows one that does not fit as ####).
    const Rows asDates = readWithPython("xlsx", path("a.xlsx"), "Data");
    ASSERT_GT(asDates.size(), 3u);
    EXPECT_EQ(asDates[1][1], "00:01:07");
    EXPECT_EQ(asDates[3][1], "1900-01-01");
    const ProgramOutput width = runProgram(
        "/usr/bin/python3 -c 'import sys, openpyxl; print(openpyxl.load_workbook(sys.argv[1])[\"Data\"]"
        ".column_dimensions[\"B\"].width)' " + shellQuoted(path("a.xlsx")));
    EXPECT_EQ(width.text, "21.0\n");
}

const Rows& spreadsheetRows(bool cyrillic)
{
    static const Rows withCyrillic{
        {"id", "name", "note", "score", "taken", "at", "passed"},
        {"1", "Say \"hi\"; ok", "two\\r\\nlines", "2.5", "2024-03-05", "2024-03-05 14:30:00", "true"},
        {"2", "Zo\u00eb caf\u00e9", "<null>", "-1250.125", "2023-12-31", "<null>", "<null>"},
        {"3", "\u041f\u0440\u0438\u0432\u0435\u0442", "x", "<null>", "<null>", "2024-01-02 08:15:00", "false"}};
    static const Rows latin = [] {
        Rows rows = withCyrillic;
        rows[3][1] = "\u00c6r\u00e5";
        return rows;
    }();
    return cyrillic ? withCyrillic : latin;
}

TEST_F(ExportFolder, LegacyExcelSheetsInWindows1252)
{
    for (const LegacyExcelVersion version : {LegacyExcelVersion::Excel3, LegacyExcelVersion::Excel4}) {
        writeLegacyExcelSheet(fixture(false), version, path("r.xls"));
        EXPECT_EQ(readWithPython("xls", path("r.xls")), spreadsheetRows(false));
    }
    writeLegacyExcelSheet(fixture(false), LegacyExcelVersion::Excel5, path("r5.xls"), "Res\u00fclts");
    EXPECT_EQ(readWithPython("xls", path("r5.xls"), "?"), (Rows{{"Res\u00fclts"}}));
    EXPECT_EQ(readWithPython("xls", path("r5.xls"), "Res\u00fclts"), spreadsheetRows(false));
}

TEST_F(ExportFolder, ExcelWorkbookGainsOneSheetPerTable)
{
    writeExcelWorkbook({{"Data", fixture(true)}}, path("r.xls"));
    EXPECT_EQ(readWithPython("xls", path("r.xls"), "Data"), spreadsheetRows(true));

    // Sheets added one by one keep the earlier ones, their shared texts included.
    std::filesystem::remove(path("r.xls"));
    Table second = fixture(true);
    second.rows.pop_back();
    second.rows[0][1] = std::string("only in item1 \u0416");
    addExcelWorkbookSheet({"general", fixture(true)}, path("r.xls"));
    addExcelWorkbookSheet({"item1", second}, path("r.xls"));
    EXPECT_EQ(readWithPython("xls", path("r.xls"), "?"), (Rows{{"general"}, {"item1"}}));
    EXPECT_EQ(readWithPython("xls", path("r.xls"), "general"), spreadsheetRows(true));
    Rows expected = spreadsheetRows(true);
    expected.pop_back();
    expected[1][1] = "only in item1 \u0416";
    EXPECT_EQ(readWithPython("xls", path("r.xls"), "item1"), expected);

    try {
        addExcelWorkbookSheet({"ITEM1", second}, path("r.xls"));
        ADD_FAILURE() << "a second sheet of the same name";
    } catch (const ExportError& e) {
        EXPECT_STREQ(e.what(), "Table 'ITEM1' already exists.");
    }
    writeXlsxWorkbook({{"Data", fixture(true)}}, path("other.xls"));
    EXPECT_THROW(addExcelWorkbookSheet({"more", second}, path("other.xls")), ExportError);
    EXPECT_EQ(readWithPython("xls", path("r.xls"), "?"), (Rows{{"general"}, {"item1"}}));
}

TEST_F(ExportFolder, ExcelWorkbookBeyondOneAllocationSector)
{
    // Long texts continue the string table over many records, and a big workbook needs
    // the allocation table's extension in the compound file.
    Table table;
    table.columns = {{"id", ColumnType::Integer}, {"text", ColumnType::LongText}};
    for (int r = 0; r < 60000; ++r)
        table.rows.push_back({std::int64_t{r}, std::string(r % 400 == 0 ? 20000 : 3, static_cast<char>('a' + r % 26))
                                                   + std::to_string(r)});
    writeExcelWorkbook({{"Data", table}}, path("big.xls"));
    ASSERT_GT(std::filesystem::file_size(path("big.xls")), 109u * 128 * 512);
    const Rows read = readWithPython("xls", path("big.xls"), "Data");
    ASSERT_EQ(read.size(), 60001u);
    for (const int r : {0, 1, 399, 400, 25999, 59999}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(read[static_cast<std::size_t>(r) + 1][0], std::to_string(r));
        EXPECT_EQ(read[static_cast<std::size_t>(r) + 1][1], std::get<std::string>(table.rows[static_cast<std::size_t>(r)][1]));
    }
}

// libwps's converter shows numbers in the general format (six significant digits) and
// WK1 dates as mm/dd/yy, and leaves out the control characters of a label (the line
// break, which the file keeps). Labels are in code page 437, as LibreOffice reads them;
// libwps reads a WK1 so by itself, a WK3 only when told.
TEST_F(ExportFolder, LotusSheetsReadByLibwps)
{
    writeLotusSheet(fixture(false), LotusVersion::Wk1, path("r.wk1"));
    const auto wk1 = testing::runProgram("wks2csv -e CP437 -f ';' " + testing::shellQuoted(path("r.wk1")));
    ASSERT_EQ(wk1.status, 0) << wk1.text;
    EXPECT_EQ(wk1.text, "Col1;Col2;Col3;Col4;Col5;Col6;Col7\n"
                        "\"id\";\"name\";\"note\";\"score\";\"taken\";\"at\";\"passed\"\n"
                        "\"1\";\"Say \"\"hi\"\"; ok\";\"twolines\";\"2.5\";\"03/05/24\";\"03/06/24\";\"1\"\n"
                        "\"2\";\"Zo\u00eb caf\u00e9\";\"\";\"-1250.12\";\"12/31/23\";\"\";\"\"\n"
                        "\"3\";\"\u00c6r\u00e5\";\"x\";\"\";\"\";\"01/02/24\";\"0\"\n\n");

    std::ifstream stored(path("r.wk1"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("'two\r\nlines"), std::string::npos);

    // Release 3 has no per-cell format: dates are their day numbers.
    writeLotusSheet(fixture(false), LotusVersion::Wk3, path("r.wk3"));
    const auto wk3 = testing::runProgram("wks2csv -e CP437 -f ';' " + testing::shellQuoted(path("r.wk3")));
    ASSERT_EQ(wk3.status, 0) << wk3.text;
    EXPECT_EQ(wk3.text, "Col1;Col2;Col3;Col4;Col5;Col6;Col7\n"
                        "\"id\";\"name\";\"note\";\"score\";\"taken\";\"at\";\"passed\"\n"
                        "\"1\";\"Say \"\"hi\"\"; ok\";\"twolines\";\"2.5\";\"45356\";\"45356.6\";\"1\"\n"
                        "\"2\";\"Zo\u00eb caf\u00e9\";\"\";\"-1250.12\";\"45291\";\"\";\"\"\n"
                        "\"3\";\"\u00c6r\u00e5\";\"x\";\"\";\"\";\"45293.3\";\"0\"\n\n");
}

// A day that 1-2-3 has no day number for is a label, as the Excel writers keep it; a
// time of day in WK1 carries a time format, so that LibreOffice shows the time.
TEST_F(ExportFolder, LotusDaysWithoutSerialAreLabelsAndTimesShowTheirTime)
{
    if (!testing::libreOfficeInstalled())
        GTEST_SKIP() << "LibreOffice is not installed (scripts/setup.sh installs it).";
    Table table;
    table.columns = {{"id", ColumnType::Integer}, {"at", ColumnType::Date}};
    table.rows = {{std::int64_t{1}, DateTime{1899, 12, 31}},
                  {std::int64_t{2}, DateTime{1600, 1, 1}},
                  {std::int64_t{3}, DateTime{1899, 12, 30, 10, 15, 0}},
                  {std::int64_t{4}, DateTime{1900, 3, 1}}};
    writeLotusSheet(table, LotusVersion::Wk1, path("r.wk1"));
    writeLotusSheet(table, LotusVersion::Wk3, path("r.wk3"));
    const std::map<std::string, Rows> read = testing::readWithLibreOffice({path("r.wk1"), path("r.wk3")});
    ASSERT_EQ(read.count(path("r.wk1")), 1u);
    ASSERT_EQ(read.count(path("r.wk3")), 1u);
    const Rows& wk1 = read.at(path("r.wk1"));
    const Rows& wk3 = read.at(path("r.wk3"));
    ASSERT_EQ(wk1.size(), 5u);
    ASSERT_EQ(wk3.size(), 5u);
    for (const Rows* rows : {&wk1, &wk3}) {
        EXPECT_EQ((*rows)[1][1], "1899-12-31");
        EXPECT_EQ((*rows)[2][1], "1600-01-01");
    }
    EXPECT_EQ(wk1[3][1], "10:15:00");
    EXPECT_EQ(wk3[3][1], "0.42708333");  // release 3 has no cell formats: the day number, to 8 digits
    EXPECT_EQ(wk3[4][1], "61");
}

// Gnumeric (ssconvert) opens a WK3 file as a Lotus sheet, its numbers whole, as it
// opens a WK1 file.
TEST_F(ExportFolder, LotusSheetsOpenInGnumericWithTheirNumbersWhole)
{
    if (testing::runProgram("command -v ssconvert").status != 0)
        GTEST_SKIP() << "Gnumeric is not installed (scripts/setup.sh installs it).";
    Table table;
    table.columns = {{"id", ColumnType::Integer}, {"v", ColumnType::Float}};
    table.rows = {{std::int64_t{2147483647}, 0.123456789012345}, {std::int64_t{-2147483648LL}, 123456789.12345679}};
    for (const LotusVersion version : {LotusVersion::Wk1, LotusVersion::Wk3}) {
        const std::string file = path(version == LotusVersion::Wk1 ? "g.wk1" : "g.wk3");
        SCOPED_TRACE(file);
        writeLotusSheet(table, version, file);
        const std::string csv = path("g.csv");
        const auto converted = testing::runProgram("HOME=" + testing::shellQuoted(folder_.string()) + " ssconvert "
                                                    + testing::shellQuoted(file) + " " + testing::shellQuoted(csv));
        ASSERT_EQ(converted.status, 0) << converted.text;
        std::ifstream stream(csv, std::ios::binary);
        const Rows rows = testing::splitCells(std::string(std::istreambuf_iterator<char>(stream), {}), '\n', ',');
        ASSERT_GE(rows.size(), 3u) << converted.text;
        EXPECT_EQ(rows[0], (std::vector<std::string>{"id", "v"}));
        for (std::size_t r = 0; r < 2; ++r) {
            ASSERT_EQ(rows[r + 1].size(), 2u);
            EXPECT_EQ(std::strtod(rows[r + 1][0].c_str(), nullptr),
                      static_cast<double>(std::get<std::int64_t>(table.rows[r][0])));
            EXPECT_EQ(std::strtod(rows[r + 1][1].c_str(), nullptr), std::get<double>(table.rows[r][1]));
        }
        fs::remove(csv);
    }
}

// Paradox texts are Windows-1252 bytes as the header's code page says; they are
// compared as such.
std::string inWindows1252(const std::string& utf8) { return toWindows1252(utf8, {}, "test"); }

// Records fill a chain of many blocks (the fixture's rows again and again, with the
// run's number in each); pxlib reads every one back in order.
TEST_F(ExportFolder, ParadoxTableOfManyBlocksReadsBackWhole)
{
    const Table three = fixture(false);
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2000}}) {
        SCOPED_TRACE(count);
        Table table;
        table.columns = three.columns;
        for (std::size_t r = 0; r < count; ++r) {
            table.rows.push_back(three.rows[r % 3]);
            table.rows.back()[0] = static_cast<std::int64_t>(r + 1);
        }
        writeParadoxTable(table, ParadoxVersion::V5, path("many.db"));
        const Rows read = readParadox(path("many.db"));
        ASSERT_EQ(read.size(), count + 2);
        // The fixture's own rows as pxlib reads them from a table of three.
        writeParadoxTable(three, ParadoxVersion::V5, path("three.db"));
        const Rows fixtureRows = readParadox(path("three.db"));
        for (std::size_t r = 0; r < count; ++r) {
            std::vector<std::string> expected = fixtureRows[2 + r % 3];
            expected[0] = std::to_string(r + 1);
            ASSERT_EQ(read[2 + r], expected) << "record " << r + 1;
        }
    }
}

TEST_F(ExportFolder, ParadoxTablesInTheVersionNamed)
{
    const Rows newer{{"id", "name", "note", "score", "taken", "at", "passed"},
                     {"1", "Say \"hi\"; ok", "two\r\nlines", "2.5", "2024-03-05", "2024-03-05 14:30:00", "true"},
                     {"2", inWindows1252("Zo\u00eb caf\u00e9"), "<null>", "-1250.125", "2023-12-31", "<null>", "<null>"},
                     {"3", inWindows1252("\u00c6r\u00e5"), "x", "<null>", "<null>", "2024-01-02 08:15:00", "false"}};
    // Before 5.x there were no Logical and Timestamp fields: those values are kept as text.
    Rows older = newer;
    older[1][6] = "true";
    older[3][6] = "false";
    struct Case {
        ParadoxVersion version;
        const char* fileVersion;
        const Rows& rows;
    };
    // pxlib writes no header older than file version 5.0.
    for (const Case& c : {Case{ParadoxVersion::V3, "50", older}, Case{ParadoxVersion::V4, "50", older},
                          Case{ParadoxVersion::V5, "50", newer}}) {
        SCOPED_TRACE(c.fileVersion);
        writeParadoxTable(fixture(false), c.version, path("r.db"));
        Rows expected = c.rows;
        expected.insert(expected.begin(), {c.fileVersion, "1252"});
        EXPECT_EQ(readParadox(path("r.db")), expected);
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"r.db"});
}

TEST_F(ExportFolder, DbaseFieldsInCodePage850)
{
    for (const DbaseVersion version : {DbaseVersion::III, DbaseVersion::IV, DbaseVersion::V}) {
        writeDbaseTable(fixture(false), version, path("r.dbf"));
        // A date column whose values carry a time is kept whole as text.
        const Rows expected{{"id", "name", "note", "score", "taken", "at", "passed"},
                            {"1", "Say \"hi\"; ok", "two\\r\\nlines", "2.5", "2024-03-05", "2024-03-05 14:30:00", "true"},
                            {"2", "Zo\u00eb caf\u00e9", "", "-1250.125", "2023-12-31", "", "<null>"},
                            {"3", "\u00c6r\u00e5", "x", "<null>", "<null>", "2024-01-02 08:15:00", "false"},
                            {"encoding", "cp850"}};
        EXPECT_EQ(readWithPython("dbf", path("r.dbf")), expected);
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"r.dbf"});
}

// LibreOffice reads the Null markers of shapelib ('?' and "00000000") as FALSE and as a
// day before the year 1; an empty yes/no or date cell must open empty there too.
TEST_F(ExportFolder, DbaseNullYesNoAndDateOpenEmptyInLibreOffice)
{
    if (!testing::libreOfficeInstalled())
        GTEST_SKIP() << "LibreOffice is not installed (scripts/setup.sh installs it).";
    writeDbaseTable(fixture(false), DbaseVersion::V, path("r.dbf"));
    const std::map<std::string, Rows> read = testing::readWithLibreOffice({path("r.dbf")});
    ASSERT_EQ(read.count(path("r.dbf")), 1u);
    const Rows& rows = read.at(path("r.dbf"));
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows)
        ASSERT_EQ(row.size(), 7u);
    EXPECT_EQ(rows[2][6], "<null>");  // row 2, passed
    EXPECT_EQ(rows[3][4], "<null>");  // row 3, taken
    EXPECT_EQ(rows[1][6], "TRUE");
    EXPECT_EQ(rows[3][6], "FALSE");
    EXPECT_NE(rows[1][4], "<null>");
    EXPECT_NE(rows[2][4], "<null>");
}

// Each writer with a value past its format's limit, or a character its code page
// lacks: the message names the limit, and neither a file nor a temporary one is left.
struct LimitCase {
    const char* label;
    std::function<void(const std::string&)> write;
    const char* messagePart;
};

Table oneText(const std::string& columnName, const std::string& text)
{
    Table table;
    table.columns.push_back({columnName, ColumnType::Text});
    table.rows.push_back({text});
    return table;
}

Table oneNumber(double value)
{
    Table table;
    table.columns.push_back({"n", ColumnType::Float});
    table.rows.push_back({value});
    return table;
}

// `count` text columns, each holding a text `width` characters long.
Table textColumns(std::size_t count, std::size_t width)
{
    Table table;
    table.rows.emplace_back();
    for (std::size_t c = 0; c < count; ++c) {
        std::string name = "t";
        name.append(std::to_string(c));
        table.columns.push_back({name, ColumnType::Text});
        table.rows.back().push_back(std::string(width, 'a'));
    }
    return table;
}

TEST_F(ExportFolder, LimitsFailBeforeAnythingIsWritten)
{
    const std::vector<LimitCase> cases{
        {"dBase III fields", [](const std::string& p) { writeDbaseTable(wideTable(129), DbaseVersion::III, p); },
         "dBase III holds at most 128 fields"},
        {"dBase IV fields", [](const std::string& p) { writeDbaseTable(wideTable(256), DbaseVersion::IV, p); },
         "dBase IV holds at most 255 fields"},
        {"dBase 5 fields", [](const std::string& p) { writeDbaseTable(wideTable(1025), DbaseVersion::V, p); },
         "dBase 5 holds at most 1024 fields"},
        {"dBase III record", [](const std::string& p) { writeDbaseTable(textColumns(16, 254), DbaseVersion::III, p); },
         "dBase III holds at most 4000 bytes in a record; the table needs 4065"},
        {"dBase decimals", [](const std::string& p) { writeDbaseTable(oneNumber(1e-20), DbaseVersion::V, p); },
         "holds at most 15 decimals in a number; the column \"n\" has 20"},
        {"dBase number width", [](const std::string& p) { writeDbaseTable(oneNumber(-1e20), DbaseVersion::V, p); },
         "holds at most 20 characters in a number field; the column \"n\" needs 22"},
        {"dBase 5 text width",
         [](const std::string& p) { writeDbaseTable(oneText("t", std::string(255, 'a')), DbaseVersion::V, p); },
         "holds at most 254 characters in a text field; row 1, column \"t\""},
        {"dBase field name",
         [](const std::string& p) { writeDbaseTable(oneText("elevenchars", "a"), DbaseVersion::V, p); },
         "field names of 1 to 10 characters"},
        {"dBase Cyrillic", [](const std::string& p) { writeDbaseTable(fixture(true), DbaseVersion::V, p); },
         "DOS code page 850, which has no character U+041F \"\u041f\": row 3, column \"name\""},
        {"dBase euro", [](const std::string& p) { writeDbaseTable(oneText("t", "5 \u20ac"), DbaseVersion::V, p); },
         "dBase 5 keeps texts in the DOS code page 850, which has no character U+20AC \"\u20ac\": row 1, column \"t\""},
        {"Excel 3.0 columns",
         [](const std::string& p) { writeLegacyExcelSheet(wideTable(257), LegacyExcelVersion::Excel3, p); },
         "Excel 3.0 holds at most 256 columns"},
        {"Excel 4.0 label",
         [](const std::string& p) { writeLegacyExcelSheet(oneText("t", std::string(256, 'a')), LegacyExcelVersion::Excel4, p); },
         "Excel 4.0 holds at most 255 characters in a text cell; row 1, column \"t\""},
        {"Excel 5.0 rows",
         [](const std::string& p) {
             Table table = wideTable(1);
             table.rows.resize(16384, table.rows.front());
             writeLegacyExcelSheet(table, LegacyExcelVersion::Excel5, p, "Data");
         },
         "Excel 5.0 holds at most 16383 rows below the header; the table has 16384"},
        {"Excel 4.0 Cyrillic",
         [](const std::string& p) { writeLegacyExcelSheet(fixture(true), LegacyExcelVersion::Excel4, p); },
         "no character U+041F \"\u041f\": row 3, column \"name\""},
        {"Excel 97-2003 columns", [](const std::string& p) { writeExcelWorkbook({{"Data", wideTable(257)}}, p); },
         "Excel 97-2003 holds at most 256 columns in a sheet; the sheet \"Data\" has 257"},
        {"Excel 97-2003 sheet name", [](const std::string& p) { writeExcelWorkbook({{"a[1]", wideTable(2)}}, p); },
         "sheet names of 1 to 31 characters"},
        {"Lotus WK1 label",
         [](const std::string& p) { writeLotusSheet(oneText("t", std::string(241, 'a')), LotusVersion::Wk1, p); },
         "Lotus WK1 holds at most 240 characters in a label; row 1, column \"t\""},
        {"Lotus WK3 columns", [](const std::string& p) { writeLotusSheet(wideTable(257), LotusVersion::Wk3, p); },
         "Lotus WK3 holds 1 to 256 columns"},
        {"Lotus Cyrillic", [](const std::string& p) { writeLotusSheet(fixture(true), LotusVersion::Wk3, p); },
         "no character U+041F \"\u041f\": row 3, column \"name\""},
        // LibreOffice would show the byte of code page 850 as a cent sign.
        {"Lotus letter of code page 850 only",
         [](const std::string& p) { writeLotusSheet(oneText("t", "S\u00f8ren"), LotusVersion::Wk1, p); },
         "Lotus WK1 keeps texts in the DOS code page 437, which has no character U+00F8 \"\u00f8\": row 1, column \"t\""},
        {"Lotus NUL", [](const std::string& p) { writeLotusSheet(oneText("t", std::string("a\0b", 3)), LotusVersion::Wk3, p); },
         "Lotus WK3 holds no NUL character in a label; row 1, column \"t\" has one"},
        {"Paradox fields", [](const std::string& p) { writeParadoxTable(wideTable(256), ParadoxVersion::V5, p); },
         "Paradox 5.x holds 1 to 255 fields"},
        {"Paradox field name",
         [](const std::string& p) { writeParadoxTable(oneText(std::string(26, 'f'), "a"), ParadoxVersion::V5, p); },
         "Paradox 5.x holds field names of 1 to 25 characters"},
        {"Paradox record", [](const std::string& p) { writeParadoxTable(textColumns(16, 255), ParadoxVersion::V5, p); },
         "Paradox 5.x holds at most 4000 bytes in a record; the table needs 4080"},
        {"Paradox whole number past 2^53",
         [](const std::string& p) {
             Table table = wideTable(1);
             table.rows.push_back({std::int64_t{-2147483648LL}});
             table.rows.push_back({(std::int64_t{1} << 53) + 1});
             writeParadoxTable(table, ParadoxVersion::V5, p);
         },
         "Paradox 5.x holds whole numbers past 32 bits exactly only up to 9007199254740992; row 3, column \"c0\" has "
         "9007199254740993"},
        {"Paradox alpha",
         [](const std::string& p) { writeParadoxTable(oneText("t", std::string(256, 'a')), ParadoxVersion::V4, p); },
         "Paradox 4.x holds at most 255 characters in an alpha field; row 1, column \"t\""},
        {"Lotus WK1 rows",
         [](const std::string& p) {
             Table table = wideTable(1);
             table.rows.resize(8192, table.rows.front());
             writeLotusSheet(table, LotusVersion::Wk1, p);
         },
         "Lotus WK1 holds at most 8191 rows below the header; the table has 8192"},
        {"xlsx columns", [](const std::string& p) { writeXlsxWorkbook({{"Data", wideTable(16385)}}, p); },
         "Excel 2007/2010 (.xlsx) holds at most 16384 columns in a sheet; the sheet \"Data\" has 16385"},
        {"xlsx rows",
         [](const std::string& p) {
             // Rows without cells: only their number counts.
             Table table;
             table.rows.resize(1048576);
             writeXlsxWorkbook({{"Data", table}}, p);
         },
         "holds at most 1048575 rows below the header in a sheet; the sheet \"Data\" has 1048576"},
        {"xlsx sheet name", [](const std::string& p) { writeXlsxWorkbook({{"'quoted'", wideTable(2)}}, p); },
         "Excel 2007/2010 (.xlsx) holds sheet names of 1 to 31 characters without : \\ / ? * [ ] that neither begin nor "
         "end with '; the sheet \"'quoted'\" does not fit"},
        {"xlsx sheet twice",
         [](const std::string& p) { writeXlsxWorkbook({{"Data", wideTable(2)}, {"DATA", wideTable(2)}}, p); },
         "Excel 2007/2010 (.xlsx) holds each sheet name once; the sheet \"DATA\" is there twice"},
        {"xlsx text length",
         [](const std::string& p) { writeXlsxWorkbook({{"Data", oneText("t", std::string(32768, 'a'))}}, p); },
         "at most 32767 characters in a cell"},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            c.write(path("out.x"));
            ADD_FAILURE() << "no failure";
        } catch (const ExportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        }
        EXPECT_TRUE(entries().empty());
    }
}

// A refusal advises the formats that keep the data whole. Each one it names, but for
// Access (a table in a test file, which holds any value), must write the refused table.
struct AdviceCase {
    const char* label;
    Table table;
    std::function<void(const Table&, const std::string&)> refuse;
};

void writeOffered(const std::string& name, const Table& table, const std::string& p)
{
    if (name == "text")
        writeDelimitedText(table, p, {});
    else if (name == "Excel 2007/2010 (.xlsx)")
        writeXlsxWorkbook({{"Data", table}}, p);
    else if (name == "Excel 1997-2003 (.xls)")
        writeExcelWorkbook({{"Data", table}}, p);
    else if (name == "Excel 1990 (.xls)")
        writeLegacyExcelSheet(table, LegacyExcelVersion::Excel3, p);
    else if (name == "Lotus WK3")
        writeLotusSheet(table, LotusVersion::Wk3, p);
    else if (name == "dBase 5")
        writeDbaseTable(table, DbaseVersion::V, p);
    else if (name == "Paradox 5.x")
        writeParadoxTable(table, ParadoxVersion::V5, p);
    else
        throw std::invalid_argument("no such format: " + name);
}

// The format names of "... export to a, b or c to keep the data whole."
std::vector<std::string> advisedFormats(const std::string& message)
{
    const std::string lead = "export to ";
    const std::string tail = " to keep the data whole.";
    const std::size_t start = message.rfind(lead);
    if (start == std::string::npos || message.size() < tail.size()
        || message.compare(message.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    std::string list = message.substr(start + lead.size(), message.size() - tail.size() - start - lead.size());
    const std::size_t orAt = list.rfind(" or ");
    if (orAt != std::string::npos)
        list.replace(orAt, 4, ", ");
    std::vector<std::string> names;
    for (std::size_t at = 0;;) {
        const std::size_t comma = list.find(", ", at);
        names.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos)
            return names;
        at = comma + 2;
    }
}

Table rowsOfOne(std::size_t count)
{
    Table table = wideTable(1);
    table.rows.resize(count, table.rows.front());
    return table;
}

TEST_F(ExportFolder, RefusalsAdviseOnlyFormatsThatHoldTheRefusedData)
{
    const auto xlsx = [](const Table& t, const std::string& p) { writeXlsxWorkbook({{"Data", t}}, p); };
    const auto excel8 = [](const Table& t, const std::string& p) { writeExcelWorkbook({{"Data", t}}, p); };
    const auto excel3 = [](const Table& t, const std::string& p) { writeLegacyExcelSheet(t, LegacyExcelVersion::Excel3, p); };
    const auto lotus = [](const Table& t, const std::string& p) { writeLotusSheet(t, LotusVersion::Wk3, p); };
    const auto dbase = [](const Table& t, const std::string& p) { writeDbaseTable(t, DbaseVersion::V, p); };
    const auto paradox = [](const Table& t, const std::string& p) { writeParadoxTable(t, ParadoxVersion::V5, p); };
    Table past53 = wideTable(1);
    past53.rows.push_back({(std::int64_t{1} << 53) + 1});
    const std::vector<AdviceCase> cases{
        {"xlsx 40,000 characters", oneText("t", std::string(40000, 'a')), xlsx},
        {"Excel 97-2003 40,000 characters", oneText("t", std::string(40000, 'a')), excel8},
        {"dBase 300 characters", oneText("t", std::string(300, 'a')), dbase},
        {"Lotus 241 characters", oneText("t", std::string(241, 'a')), lotus},
        {"Excel 1990 256 characters", oneText("t", std::string(256, 'a')), excel3},
        {"Paradox 256 characters", oneText("t", std::string(256, 'a')), paradox},
        {"dBase Cyrillic", oneText("t", "\u041f\u0440\u0438"), dbase},
        {"Lotus letter of code page 850 only", oneText("t", "S\u00f8ren"), lotus},
        {"Lotus NUL", oneText("t", std::string("a\0b", 3)), lotus},
        {"Lotus rows", rowsOfOne(8192), lotus},
        {"Excel 1990 rows", rowsOfOne(16384), excel3},
        {"Excel 97-2003 columns", wideTable(257), excel8},
        {"Paradox fields", wideTable(256), paradox},
        {"dBase decimals", oneNumber(1e-20), dbase},
        {"dBase number width", oneNumber(-1e20), dbase},
        {"dBase field name", oneText("elevenchars", "a"), dbase},
        {"Paradox field name", oneText(std::string(26, 'f'), "a"), paradox},
        {"Paradox whole number past 2^53", past53, paradox},
        {"Paradox record", textColumns(16, 255), paradox},
    };
    for (const AdviceCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string message;
        try {
            c.refuse(c.table, path("refused.x"));
            ADD_FAILURE() << "no refusal";
            continue;
        } catch (const ExportError& e) {
            message = e.what();
        }
        const std::vector<std::string> named = advisedFormats(message);
        ASSERT_GE(named.size(), 2u) << message;
        EXPECT_EQ(named[0], "text") << message;
        EXPECT_EQ(named[1], "Access") << message;
        for (std::size_t i = 0; i < named.size(); ++i) {
            if (named[i] == "Access")
                continue;
            SCOPED_TRACE("advised: " + named[i]);
            const std::string p = path("advised" + std::to_string(i) + ".x");
            try {
                writeOffered(named[i], c.table, p);
            } catch (const std::exception& e) {
                ADD_FAILURE() << message << "\n  but it refuses too: " << e.what();
            }
            fs::remove(p);
        }
    }
}

// Every writer, with the extension its file usually has.
struct Writer {
    const char* label;
    const char* extension;
    std::function<void(const std::string&)> write;
};

std::vector<Writer> everyWriter()
{
    return {
        {"text", ".txt", [](const std::string& p) { writeDelimitedText(fixture(true), p, {}); }},
        {"xlsx", ".xlsx", [](const std::string& p) { writeXlsxWorkbook({{"Data", fixture(true)}}, p); }},
        {"dBase", ".dbf", [](const std::string& p) { writeDbaseTable(fixture(false), DbaseVersion::V, p); }},
        {"HTML", ".htm", [](const std::string& p) { writeHtmlTable(fixture(true), "Data", p); }},
        {"Excel 3.0", ".xls", [](const std::string& p) { writeLegacyExcelSheet(fixture(false), LegacyExcelVersion::Excel3, p); }},
        {"Excel 97-2003", ".xls", [](const std::string& p) { writeExcelWorkbook({{"Data", fixture(true)}}, p); }},
        {"Lotus", ".wk1", [](const std::string& p) { writeLotusSheet(fixture(false), LotusVersion::Wk1, p); }},
        {"Paradox", ".db", [](const std::string& p) { writeParadoxTable(fixture(false), ParadoxVersion::V5, p); }},
        {"recordset XML", ".xml", [](const std::string& p) { writeRecordsetXml(fixture(true), p); }},
    };
}

TEST_F(ExportFolder, ReadOnlyFolderFailsAndEarlierFileStaysWhole)
{
    {
        std::ofstream earlier(path("r.txt"));
        earlier << "earlier";
    }
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    for (const Writer& writer : everyWriter()) {
        SCOPED_TRACE(writer.label);
        try {
            writer.write(path("r.txt"));
            ADD_FAILURE() << "no failure";
        } catch (const ExportError& e) {
            EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
        }
        EXPECT_EQ(entries(), std::vector<std::string>{"r.txt"});
        std::ifstream kept(path("r.txt"));
        std::string content;
        std::getline(kept, content);
        EXPECT_EQ(content, "earlier");
    }
}

// The temporary file beside the target must not lengthen the name: every name the file
// system takes is written, and a longer one fails naming the person's file.
TEST_F(ExportFolder, EveryNameTheFileSystemTakesIsWrittenAndALongerOneIsNamedInTheFailure)
{
    for (const Writer& writer : everyWriter()) {
        SCOPED_TRACE(writer.label);
        const std::size_t extension = std::strlen(writer.extension);
        for (const std::size_t length : {std::size_t{249}, std::size_t{255}}) {
            const std::string name = std::string(length - extension, 'n') + writer.extension;
            writer.write(path(name));
            EXPECT_EQ(entries(), std::vector<std::string>{name});
            EXPECT_GT(fs::file_size(path(name)), 100u);
            fs::remove(path(name));
        }
        const std::string tooLong = path(std::string(256 - extension, 'n') + writer.extension);
        try {
            writer.write(tooLong);
            ADD_FAILURE() << "no failure";
        } catch (const ExportError& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + tooLong + "\""), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find(".kelvo-"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(entries().empty());
    }
    // A dBase file under the longest name is whole, and so is a workbook given a sheet more.
    const std::string longest = std::string(251, 'n') + ".dbf";
    writeDbaseTable(fixture(false), DbaseVersion::V, path(longest));
    EXPECT_EQ(readWithPython("dbf", path(longest)).size(), 5u);
    const std::string book = std::string(251, 'b') + ".xls";
    addExcelWorkbookSheet({"general", fixture(true)}, path(book));
    addExcelWorkbookSheet({"item1", fixture(true)}, path(book));
    EXPECT_EQ(readWithPython("xls", path(book), "?"), (Rows{{"general"}, {"item1"}}));
    EXPECT_EQ(readWithPython("xls", path(book), "item1"), spreadsheetRows(true));
}

// A child process that starts an export and stops midway: killed, as a crash would end
// it, or waiting until it is told to finish.
class ExportInChild {
public:
    explicit ExportInChild(const std::string& target, bool killed)
    {
        if (::pipe(ready_) != 0 || ::pipe(go_) != 0)
            throw std::runtime_error("no pipe");
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        ReplacementFile file(target);
        file.writeAll("written by the child");
        if (killed)
            ::kill(::getpid(), SIGKILL);
        char byte = 0;
        if (::write(ready_[1], "r", 1) != 1 || ::read(go_[0], &byte, 1) != 1)
            ::_exit(2);
        file.commit();
        ::_exit(0);
    }
    ~ExportInChild()
    {
        for (int descriptor : {ready_[0], ready_[1], go_[0], go_[1]})
            ::close(descriptor);
    }
    void waitUntilWriting()
    {
        char byte = 0;
        ASSERT_EQ(::read(ready_[0], &byte, 1), 1);
    }
    // The child's exit status, or the signal that ended it as a negative number.
    int finish()
    {
        if (::write(go_[1], "g", 1) != 1)
            return -1000;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int ready_[2] = {-1, -1};
    int go_[2] = {-1, -1};
};

TEST_F(ExportFolder, AKilledExportsTemporaryGoesAtTheNextExportThereButALiveOneAndLookAlikesStay)
{
    // The person's own files, named much like a temporary of this program.
    std::vector<std::string> kept{".kelvo-report.txt", ".kelvo-Ab3dE9xQ.txt", "kelvo-Ab3dE9xQ.txt", ".kelvo-Ab3dE9xQ",
                                  ".kelvo-Ab3dE9xQ.txt.bak", ".out.kelvo-Ab3dE9.txt"};
    for (const std::string& name : kept)
        std::ofstream(path(name)) << "mine";

    // Killed twice, the export leaves one partial file: the second removed the first's.
    for (int killed = 0; killed < 2; ++killed) {
        ExportInChild child(path("big.txt"), true);
        EXPECT_EQ(child.finish(), -SIGKILL);
    }
    EXPECT_EQ(entries().size(), kept.size() + 1);

    writeDelimitedText(fixture(true), path("r.txt"), {});
    kept.push_back("r.txt");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries(), kept);
    for (const std::string& name : kept) {
        std::ifstream file(path(name));
        std::string content;
        std::getline(file, content);
        EXPECT_EQ(content == "mine", name != "r.txt") << name;
    }

    // Another export still writing keeps its temporary while one more runs in the folder,
    // and then finishes whole.
    ExportInChild live(path("live.txt"), false);
    live.waitUntilWriting();
    writeDbaseTable(fixture(false), DbaseVersion::V, path("r.dbf"));
    EXPECT_EQ(entries().size(), kept.size() + 2);
    EXPECT_EQ(live.finish(), 0);
    std::ifstream file(path("live.txt"));
    std::string content;
    std::getline(file, content);
    EXPECT_EQ(content, "written by the child");
    kept.push_back("live.txt");
    kept.push_back("r.dbf");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries(), kept);
}

}  // namespace
}  // namespace kelvo::exporting
