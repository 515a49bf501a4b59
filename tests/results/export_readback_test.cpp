// One table of the cells that formats get wrong, exported through the window in every
// format it offers, each file read back by LibreOffice's import (where LibreOffice reads
// the format) and by a reader of the Python world or pxlib, cell by cell against the
// cells as Python's sqlite3 reads them from the test file. A cell a format cannot hold
// must be refused with a message naming it; the table says which, per format.
#include "tests/engine/export_reading.h"
#include "tests/results/export_fixture.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

namespace kelvo::testing {
namespace {

using exporting::testing::libreOfficeInstalled;
using exporting::testing::readParadox;
using exporting::testing::readWithLibreOffice;
using exporting::testing::readWithPython;
using exporting::testing::Rows;
using exporting::testing::runProgram;
using exporting::testing::shellQuoted;

// The cells, as SQL literals, by run id and column.
struct StoredCell {
    int id;
    const char* table;
    const char* column;
    const char* literal;
};

// Times of day (kept on 1899-12-30, the day of a time without a date), days either side
// of 1 March 1900 (Excel counts a 29 February 1900) and a date with a time; the 32-bit
// limits; accents, Cyrillic and quotes; empty texts beside Null; a line break; 17
// digits, the largest, the smallest and a tiny double, 0 and -0. The other cells are a
// run's plain ones.
const std::vector<StoredCell> kCells{
    {1, "datac", "test_date", "'1900-01-01 00:00:00'"}, {1, "datac", "test_time", "'1899-12-30 00:01:07'"},
    {2, "datac", "test_date", "'1900-02-28 00:00:00'"}, {2, "datac", "test_time", "'1899-12-30 10:15:00'"},
    {3, "datac", "test_date", "'1900-03-01 00:00:00'"}, {3, "datac", "test_time", "'1899-12-30 23:59:59'"},
    {4, "datac", "test_date", "'2099-12-31 00:00:00'"}, {5, "datac", "test_date", "'2024-03-05 09:30:00'"},
    {1, "datac", "blank_answers", "2147483647"},        {2, "datac", "blank_answers", "-2147483648"},
    {1, "datac", "username", "'J\u00f6rg'"},            {2, "datac", "username", "'Zo\u00eb \u00df'"},
    {3, "datac", "username", "'\u041f\u0440\u0438\u0432\u0435\u0442'"},
    {4, "datac", "username", "'O''Neil \"Q\"'"},
    {1, "dataf", "data1", "''"},                        {2, "dataf", "data2", "''"},
    {3, "dataf", "data1", "'x'"},
    {1, "datai1", "item1", "'yes' || char(13, 10) || 'no'"},
    {2, "datai1", "item2", "'\u00df'"},
    {1, "datav1", "var1", "123456789.12345679"},        {2, "datav1", "var1", "1.7976931348623157e308"},
    {3, "datav1", "var1", "5e-324"},                    {4, "datav1", "var1", "1e-300"},
    {5, "datav1", "var1", "0"},                         {6, "datav1", "var1", "-0.0"},
};
constexpr int kRuns = 6;

// A cell that a format refuses: the message names it; for the next try it is Null.
struct Refusal {
    int id;
    const char* table;
    const char* column;
    const char* messagePart;
};

enum class Kind { Integer, Float, Boolean, Moment, Text };

Kind KindOf(const std::string& declared)
{
    if (declared == "INT" || declared == "INTEGER")
        return Kind::Integer;
    if (declared == "FLOAT")
        return Kind::Float;
    if (declared == "BOOLEAN")
        return Kind::Boolean;
    if (declared == "DATETIME" || declared == "DATE")
        return Kind::Moment;
    return Kind::Text;
}

// A stored moment "yyyy-MM-dd hh:mm:ss".
struct Moment {
    std::chrono::year_month_day day;
    std::string time;  // hh:mm:ss
    bool timeOfDay() const { return day == std::chrono::year{1899} / 12 / 30; }
    bool midnight() const { return time == "00:00:00"; }
};

Moment MomentOf(const std::string& stored)
{
    const int year = std::stoi(stored.substr(0, 4));
    const unsigned month = static_cast<unsigned>(std::stoi(stored.substr(5, 2)));
    const unsigned day = static_cast<unsigned>(std::stoi(stored.substr(8, 2)));
    return {std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day},
            stored.size() > 10 ? stored.substr(11, 8) : "00:00:00"};
}

std::string DayText(std::chrono::year_month_day day)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

constexpr std::chrono::sys_days kDayZero{std::chrono::year{1899} / 12 / 30};

// A day as the readers show a date: with its time unless that is midnight.
std::string DateShown(std::chrono::year_month_day day, const Moment& moment)
{
    return moment.midnight() ? DayText(day) : DayText(day) + " " + moment.time;
}

// Excel's serial (and Lotus 1-2-3's, which Excel took over), worked out by hand.
double ExcelSerial(const Moment& moment)
{
    long days = (std::chrono::sys_days{moment.day} - kDayZero).count();
    if (days > 1 && days < 61)
        --days;  // the 29 February 1900 that Excel counts
    const int h = std::stoi(moment.time.substr(0, 2));
    const int m = std::stoi(moment.time.substr(3, 2));
    const int s = std::stoi(moment.time.substr(6, 2));
    return static_cast<double>(days) + (h * 3600 + m * 60 + s) / 86400.0;
}

// How one reader shows the cells of one format.
struct Look {
    std::string null = "<null>";        // a Null number or Boolean
    std::string nullMoment = "<null>";  // a Null date
    std::string nullText = "<null>";    // a Null text
    std::string emptyText;              // an empty text
    // Numbers are compared at this many significant digits; 17 is exactly.
    int digits = 17;
    std::string yes = "true";
    std::string no = "false";
    std::string lineBreak = "\\r\\n";
    // How a moment shows; with `serials`, as the day number, compared as a number.
    std::function<std::string(const Moment&)> moment;
    bool serials = false;
    // Texts as the bytes of Windows-1252 (pxlib gives them so).
    bool windows1252 = false;
    bool dbaseNames = false;
    // LibreOffice names a dBase column "name,type,width,decimals".
    bool fieldTypesInNames = false;
    bool trailingCell = false;
};

// Excel's files as xlrd reads them: it names Excel's day 0 1899-12-31.
std::string XlrdMoment(const Moment& moment)
{
    return moment.timeOfDay() ? "1899-12-31 " + moment.time : DateShown(moment.day, moment);
}

// openpyxl gives a serial below 1 as a time of day.
std::string OpenpyxlMoment(const Moment& moment)
{
    return moment.timeOfDay() ? moment.time : DateShown(moment.day, moment);
}

// Excel's files as LibreOffice shows them, in the cell's format (hh:mm:ss, yyyy-mm-dd,
// yyyy-mm-dd hh:mm:ss): its calendar knows no 29 February 1900, so a serial of January
// or February 1900 shows a day earlier than Excel shows it.
std::string LibreOfficeMoment(const Moment& moment)
{
    if (moment.timeOfDay())
        return moment.time;
    const double serial = ExcelSerial(moment);
    return DateShown(std::chrono::year_month_day{kDayZero + std::chrono::days{static_cast<long>(std::floor(serial))}}, moment);
}

// The text file and the dBase text fields keep a moment as its text, a time of day (a
// run's duration) as hh:mm:ss.
std::string MomentText(const Moment& moment) { return moment.timeOfDay() ? moment.time : DateShown(moment.day, moment); }

std::string StoredMoment(const Moment& moment) { return DayText(moment.day) + " " + moment.time; }

std::string SerialText(const Moment& moment)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", ExcelSerial(moment));
    return text;
}

// Significant digits of a number's text.
int SignificantDigits(const std::string& text)
{
    int digits = 0;
    bool leading = true;
    for (char c : text) {
        if (c == 'e' || c == 'E')
            break;
        if (c < '0' || c > '9')
            continue;
        if (c == '0' && leading)
            continue;
        leading = false;
        ++digits;
    }
    return digits;
}

// Whether `read` shows the number `stored` to `digits` significant digits (17: exactly).
// LibreOffice shows a subnormal number with the few digits it holds; it is compared at
// those.
bool SameNumber(const std::string& read, const std::string& stored, int digits)
{
    char* end = nullptr;
    const long double shown = std::strtold(read.c_str(), &end);
    if (read.empty() || *end != '\0')
        return false;
    const double value = std::strtod(stored.c_str(), nullptr);
    if (shown == 0 || value == 0)
        return shown == 0 && value == 0;
    if (digits >= 17)
        return static_cast<double>(shown) == value;
    if (std::fpclassify(value) == FP_SUBNORMAL)
        digits = std::min(digits, SignificantDigits(read));
    char left[64];
    char right[64];
    std::snprintf(left, sizeof left, "%.*Le", digits - 1, shown);
    std::snprintf(right, sizeof right, "%.*Le", digits - 1, static_cast<long double>(value));
    return std::string(left) == right;
}

// A reader of one format's file: Python's, pxlib, wks2csv, or LibreOffice (read in one
// start for all files).
struct Reader {
    std::string name;
    std::function<Rows(const std::string&)> read;  // empty: LibreOffice
    Look look;
};

struct Format {
    QString filter;
    QString file;
    std::vector<Refusal> refusals;
    std::vector<Reader> readers;
};

std::string Windows1252(const std::string& utf8) { return exporting::toWindows1252(utf8, {}, "test"); }

Reader Python(const std::string& kind, Look look, const std::string& extra = {}, bool dropTypes = false)
{
    return {kind, [kind, extra, dropTypes](const std::string& file) {
                Rows rows = readWithPython(kind, file, extra);
                if (kind == "dbf" && !rows.empty())
                    rows.pop_back();  // its code page, checked elsewhere
                if (dropTypes && rows.size() > 1)
                    rows.erase(rows.begin() + 1);
                return rows;
            },
            std::move(look)};
}

Reader LibreOffice(Look look)
{
    look.digits = 15;
    look.yes = "TRUE";
    look.no = "FALSE";
    // A line break is a new paragraph of the cell.
    look.lineBreak = "\\n";
    // An empty text and no cell look alike in its CSV.
    look.emptyText = look.nullText = "<null>";
    return {"LibreOffice", {}, std::move(look)};
}

// libwps's converter, told the code page: numbers in the general format (six
// significant digits), every cell quoted, an empty label as no cell, control characters
// of a label left out.
Rows ReadWithLibwps(const std::string& file)
{
    const std::string text = runProgram("wks2csv -e CP437 " + shellQuoted(file)).text;
    Rows rows = exporting::testing::parseLibreOfficeCsv(text);
    if (!rows.empty())
        rows.erase(rows.begin());  // its own column titles
    while (!rows.empty() && rows.back() == std::vector<std::string>{"<null>"})
        rows.pop_back();
    for (auto& row : rows)
        for (auto& cell : row)
            if (cell.empty())
                cell = "<null>";
    return rows;
}

const char* const kCyrillicPart = "which has no character U+041F \"\u041f\": row 3, column \"username\"";

std::vector<Format> Formats()
{
    Look text;
    text.null = text.nullMoment = text.nullText = "";
    text.lineBreak = "_";
    text.trailingCell = true;
    text.moment = MomentText;

    Look access;
    access.yes = "1";
    access.no = "0";
    access.moment = StoredMoment;

    Look xlrd;
    xlrd.moment = XlrdMoment;
    Look openpyxl;
    openpyxl.moment = OpenpyxlMoment;
    Look inCalc;
    inCalc.moment = LibreOfficeMoment;

    // Lotus: numbers, Booleans as 1 and 0, dates as their serials in the general format.
    Look lotus;
    lotus.yes = "1";
    lotus.no = "0";
    lotus.serials = true;
    lotus.moment = SerialText;
    Look libwps = lotus;
    libwps.digits = 6;
    libwps.emptyText = libwps.nullText = "<null>";
    libwps.lineBreak.clear();
    Reader lotusInCalc = LibreOffice(lotus);
    lotusInCalc.look.yes = "1";
    lotusInCalc.look.no = "0";
    // Its Lotus import keeps 8 significant digits of a number (2147483647 becomes
    // 2147483600), whatever the file holds.
    lotusInCalc.look.digits = 8;

    // dBase keeps an empty text and Null alike as blanks; a date column whose values carry
    // a time is a text field.
    Look dbase;
    dbase.nullText = dbase.emptyText = dbase.nullMoment = "";
    dbase.moment = MomentText;
    dbase.dbaseNames = true;
    Reader dbaseInCalc = LibreOffice(dbase);
    dbaseInCalc.look.nullMoment = "<null>";
    dbaseInCalc.look.fieldTypesInNames = true;
    // BIFF's Boolean cells show as 1 and 0 in LibreOffice, in the General format.
    Reader xlsInCalc = LibreOffice(inCalc);
    xlsInCalc.look.yes = "1";
    xlsInCalc.look.no = "0";

    // Paradox keeps an empty text as Null, every moment as a timestamp.
    Look paradox;
    paradox.emptyText = "<null>";
    paradox.lineBreak = "\r\n";
    paradox.windows1252 = true;
    paradox.moment = StoredMoment;

    const std::vector<Refusal> cyrillic{{3, "datac", "username", kCyrillicPart}};
    std::vector<Refusal> dbaseRefusals = cyrillic;
    dbaseRefusals.push_back({3, "datav1", "var1", "holds at most 15 decimals in a number; the column \"var1\" has 324"});
    dbaseRefusals.push_back({4, "datav1", "var1", "holds at most 15 decimals in a number; the column \"var1\" has 300"});
    dbaseRefusals.push_back(
        {2, "datav1", "var1", "holds at most 20 characters in a number field; the column \"var1\" needs 318"});

    const auto paradoxRead = [](const std::string& file) {
        Rows rows = readParadox(file);
        if (!rows.empty())
            rows.erase(rows.begin());  // its version and code page
        return rows;
    };
    return {
        {QStringLiteral("Text File (*.txt)"), "all.txt", {}, {Python("text", text)}},
        {QStringLiteral("Access (*.mdb)"), "target.mdb", {}, {Python("access", access, "Data", true)}},
        {QStringLiteral("Lotus WK3 (*.wk3)"), "all.wk3", cyrillic,
         {{"wks2csv", ReadWithLibwps, libwps}, lotusInCalc}},
        {QStringLiteral("dBase 5 (*.dbf)"), "all.dbf", dbaseRefusals, {Python("dbf", dbase), dbaseInCalc}},
        {QStringLiteral("Paradox 5.x (*.db)"), "all.db", cyrillic, {{"pxlib", paradoxRead, paradox}}},
        {QStringLiteral("Excel 1990 (*.xls)"), "all3.xls", cyrillic, {Python("xls", xlrd), xlsInCalc}},
        {QStringLiteral("Excel 1997-2003 (*.xls)"), "all8.xls", {}, {Python("xls", xlrd), xlsInCalc}},
        {QStringLiteral("Excel 2010 (*.xlsx)"), "all.xlsx", {}, {Python("xlsx", openpyxl), LibreOffice(inCalc)}},
    };
}

// The stored cells by run id and column, with each column's kind, as Python's sqlite3
// reads the test file.
struct Stored {
    std::vector<std::string> columns;
    std::map<std::string, Kind> kinds;
    std::map<std::string, std::map<std::string, std::string>> cells;  // id -> column -> plain value
};

class ExportReadBack : public ExportFixture {
protected:
    void SetUp() override
    {
        MakeTest(2, 1, 2);
        for (int id = 1; id <= kRuns; ++id) {
            ExecSQL(QStringLiteral("insert into datac (id, username, last_answer, go_back, correction_answers, finished, "
                                   "modified, aposterior, os) values (%1, 'user', 1, 0, 0, %2, false, false, 1);")
                        .arg(id)
                        .arg(id % 2 ? "true" : "false"));
            for (const char* table : {"dataf", "datai1", "datav1"})
                ExecSQL(QStringLiteral("insert into %1 (id) values (%2);").arg(table).arg(id));
        }
        for (const StoredCell& cell : kCells)
            Put(cell.id, cell.table, cell.column, cell.literal);
    }

    void Put(int id, const char* table, const char* column, const QString& literal)
    {
        ExecSQL(QStringLiteral("update %1 set %2 = %3 where id = %4;").arg(table, column, literal).arg(id));
    }

    Stored ReadStored() const
    {
        Stored stored;
        for (const char* table : {"datac", "dataf", "datai1", "datav1"}) {
            const Rows rows = readWithPython("access", path.toStdString(), table);
            EXPECT_GE(rows.size(), 2u + kRuns) << table;
            if (rows.size() < 2)
                continue;
            for (std::size_t c = 0; c < rows[0].size(); ++c) {
                if (rows[0][c] == "id" && !stored.columns.empty())
                    continue;
                stored.columns.push_back(rows[0][c]);
                stored.kinds[rows[0][c]] = KindOf(rows[1][c]);
                for (std::size_t r = 2; r < rows.size(); ++r)
                    stored.cells[rows[r][0]][rows[0][c]] = rows[r][c];
            }
        }
        return stored;
    }
};

// The shortened names of the dBase fields.
std::string DbaseName(const std::string& name)
{
    static const std::map<std::string, std::string> shortened{
        {"blank_answers", "blank_answ"}, {"last_answer", "last_answe"}, {"correction_answers", "correction"}};
    const auto found = shortened.find(name);
    return found == shortened.end() ? name : found->second;
}

// Compares one reader's rows with the stored cells, without the ones `refused` made Null.
void ExpectCells(const Rows& read, const Stored& stored, const std::set<std::pair<std::string, std::string>>& refused,
                 const Look& look)
{
    ASSERT_EQ(read.size(), 1u + kRuns);
    std::vector<std::string> header;
    for (const std::string& column : stored.columns)
        header.push_back(look.dbaseNames ? DbaseName(column) : column);
    if (look.trailingCell)
        header.emplace_back();
    std::vector<std::string> names = read[0];
    if (look.fieldTypesInNames)
        for (std::string& name : names)
            name = name.substr(0, name.find(','));
    EXPECT_EQ(names, header);
    for (int id = 1; id <= kRuns; ++id) {
        const std::vector<std::string>& row = read[static_cast<std::size_t>(id)];
        ASSERT_EQ(row.size(), header.size()) << "run " << id;
        EXPECT_EQ(row[0], std::to_string(id));
        for (std::size_t c = 1; c < stored.columns.size(); ++c) {
            const std::string& column = stored.columns[c];
            const Kind kind = stored.kinds.at(column);
            std::string value = stored.cells.at(std::to_string(id)).at(column);
            if (refused.count({std::to_string(id), column}))
                value = "<null>";
            const std::string& cell = row[c];
            SCOPED_TRACE("run " + std::to_string(id) + ", " + column + ": stored " + value + ", read " + cell);
            if (value == "<null>") {
                EXPECT_EQ(cell, kind == Kind::Text ? look.nullText : kind == Kind::Moment ? look.nullMoment : look.null);
                continue;
            }
            switch (kind) {
            case Kind::Integer:
            case Kind::Float:
                EXPECT_TRUE(SameNumber(cell, value, look.digits));
                break;
            case Kind::Boolean:
                EXPECT_EQ(cell, value == "1" || value == "true" ? look.yes : look.no);
                break;
            case Kind::Moment:
                if (look.serials)
                    EXPECT_TRUE(SameNumber(cell, look.moment(MomentOf(value)), look.digits));
                else
                    EXPECT_EQ(cell, look.moment(MomentOf(value)));
                break;
            case Kind::Text: {
                std::string expected = value;
                for (std::size_t at = 0; (at = expected.find("\\r\\n", at)) != std::string::npos;) {
                    expected.replace(at, 4, look.lineBreak);
                    at += look.lineBreak.size();
                }
                if (look.windows1252)
                    expected = Windows1252(expected);
                EXPECT_EQ(cell, expected.empty() ? look.emptyText : expected);
                break;
            }
            }
        }
    }
}

TEST_F(ExportReadBack, EveryFormatOfferedHoldsTheCellsAsStoredOrRefusesThemByName)
{
    const Stored stored = ReadStored();
    ASSERT_EQ(stored.columns.size(), 17u);
    engine::createDatabase(Path("target.mdb"), QString());

    struct Written {
        const Format* format;
        std::set<std::pair<std::string, std::string>> refused;
    };
    const std::vector<Format> formats = Formats();
    std::vector<Written> written;
    for (const Format& format : formats) {
        SCOPED_TRACE(format.filter.toStdString());
        std::set<std::pair<std::string, std::string>> refused;
        for (const Refusal& refusal : format.refusals) {
            script.clear();
            Export(format.filter, Path(format.file));
            ASSERT_EQ(script.shown().size(), 1u);
            EXPECT_TRUE(script.lastText().contains(QString::fromUtf8(refusal.messagePart))) << script.lastText().toStdString();
            EXPECT_FALSE(QFile::exists(Path(format.file)));
            Put(refusal.id, refusal.table, refusal.column, QStringLiteral("null"));
            refused.insert({std::to_string(refusal.id), refusal.column});
        }
        script.clear();
        Export(format.filter, Path(format.file));
        EXPECT_TRUE(script.shown().empty()) << script.lastText().toStdString();
        written.push_back({&format, refused});
        for (const StoredCell& cell : kCells)
            Put(cell.id, cell.table, cell.column, cell.literal);
    }

    std::vector<std::string> forLibreOffice;
    for (const Written& file : written)
        for (const Reader& reader : file.format->readers) {
            if (!reader.read) {
                forLibreOffice.push_back(Out(file.format->file));
                continue;
            }
            SCOPED_TRACE(file.format->filter.toStdString() + " read by " + reader.name);
            ExpectCells(reader.read(Out(file.format->file)), stored, file.refused, reader.look);
        }
    EXPECT_EQ(readWithPython("dbf", Out("all.dbf")).back(), (std::vector<std::string>{"encoding", "cp850"}));

    if (!libreOfficeInstalled())
        GTEST_SKIP() << "LibreOffice is not installed, so the files were not read back through its import: install "
                        "the Debian packages libreoffice-calc-nogui and libreoffice-base-drivers (scripts/setup.sh does).";
    const std::map<std::string, Rows> inCalc = readWithLibreOffice(forLibreOffice);
    for (const Written& file : written)
        for (const Reader& reader : file.format->readers) {
            if (reader.read)
                continue;
            SCOPED_TRACE(file.format->filter.toStdString() + " read by LibreOffice");
            const auto found = inCalc.find(Out(file.format->file));
            // Its dBase import needs the dBase driver of libreoffice-base-drivers.
            ASSERT_NE(found, inCalc.end()) << "LibreOffice did not convert the file";
            ExpectCells(found->second, stored, file.refused, reader.look);
        }
}

}  // namespace
}  // namespace kelvo::testing
