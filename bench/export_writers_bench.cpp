// The time to export the runs of a test through the export window, as a person does:
// the boxes left ticked, Export pressed and the save dialog answered with a file and an
// entry of its filter, for every entry the window offers, at 10,000 and 100,000 runs.
// The runs hold edge values that every format keeps (extreme and 17-digit numbers,
// Nulls, empty texts, quotes, tabs, line breaks, accents, dates around 1900 and 9999);
// a second set adds texts of up to 30,000 characters to some runs. A format that cannot
// hold a set refuses it, and the refusal is printed as such. Goal: every format under
// 1 s of processor time at 10,000 runs, growing in step with the runs, with memory that
// does not grow with them. Run it on one core (taskset -c 0) to see the time of one.

#include "app/main_window.h"
#include "app/window_instance.h"
#include "bench_support.h"
#include "bench_test_file.h"
#include "data/database.h"
#include "data/schema.h"
#include "engine/connection.h"
#include "model/messages.h"
#include "results/export_window.h"
#include "ui/application.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kelvo::bench::insertNumberedRows;

constexpr int kQuestions = 20;
constexpr int kVariables = 6;
constexpr int kDataFields = 3;
// One run in this many holds a long text in the last answer column of the long-text set.
constexpr int kLongTextEvery = 50;

// One of `values` (SQL expressions) by run id.
QString cycle(const QStringList& values)
{
    QString sql = QStringLiteral("CASE id % %1").arg(values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        sql += QStringLiteral(" WHEN %1 THEN %2").arg(i).arg(values[i]);
    return sql + QStringLiteral(" END");
}

void createResultTable(const QString& name)
{
    kelvo::ExecSQL(
        QStringLiteral("create table %1 ( id integer primary key not null, unique (id), check (id > 0) );").arg(name));
}

// A test file made by the program's routines, its result tables as the lock makes them,
// filled with `runs` runs of edge values; with `longTexts`, every kLongTextEvery-th run
// holds up to 30,000 characters in its last answer.
void makeTest(const QString& path, int runs, bool longTexts)
{
    using kelvo::ExecSQL;
    kelvo::engine::createDatabase(path, kelvo::kDatabasePassword);
    if (!kelvo::Form1->OpenTestDatabase(path, true, false))
        throw std::runtime_error("cannot open the new test");
    for (const QString& statement : kelvo::schemaStatements())
        ExecSQL(statement);
    createResultTable(QStringLiteral("datai1"));
    createResultTable(QStringLiteral("datav1"));
    createResultTable(QStringLiteral("dataf"));
    for (int n = 1; n <= kQuestions; ++n) {
        ExecSQL(QStringLiteral("insert into items (id, caption) values (%1, 'Question %1');").arg(n));
        ExecSQL(QStringLiteral("alter table datai1 add item%1 longtext;").arg(n));
    }
    for (int n = 1; n <= kVariables; ++n) {
        ExecSQL(QStringLiteral("insert into variables (id, caption) values (%1, 'Variable %1');").arg(n));
        ExecSQL(QStringLiteral("alter table datav1 add var%1 float;").arg(n));
    }
    for (int n = 1; n <= kDataFields; ++n) {
        ExecSQL(QStringLiteral("insert into userf (id, posit, caption, ftype) values (%1, %1, 'Field %1', 'string');").arg(n));
        ExecSQL(QStringLiteral("alter table dataf add data%1 varchar(100);").arg(n));
    }
    ExecSQL(QStringLiteral("update testd set v = 'true' where id = 0;"));

    kelvo::engine::Transaction transaction(kelvo::Form1->con);
    const QString texts = cycle({"'O''Neil \"Q\"'", "'tab' || char(9) || 'bed'", "'yes' || char(13, 10) || 'no'",
                                 "'J\u00f6rg Zo\u00eb \u00df'", "''", "NULL", "'respondent ' || id"});
    insertNumberedRows(
        QStringLiteral("datac"),
        {"id", "test_date", "test_time", "blank_answers", "last_answer", "go_back", "correction_answers", "username",
         "finished", "modified", "aposterior", "os"},
        {"id",
         cycle({"'1900-01-01 00:00:00'", "'1900-02-28 00:00:00'", "'1900-03-01 00:00:00'", "'1899-12-31 00:00:00'",
                "'9999-12-31 23:59:59'", "'2024-03-05 09:30:00'", "NULL"}),
         cycle({"'1899-12-30 00:01:07'", "'1899-12-30 23:59:59'", "NULL", "'1899-12-30 10:15:00'"}),
         cycle({"2147483647", "-2147483648", "0", "NULL", "id"}), QStringLiteral("%1").arg(kQuestions), "id % 3", "0",
         texts, cycle({"1", "0", "NULL"}), "0", "0", "1"},
        runs);
    QStringList answerColumns{"id"};
    QStringList answers{"id"};
    for (int n = 1; n <= kQuestions; ++n) {
        answerColumns << QStringLiteral("item%1").arg(n);
        if (n == kQuestions && longTexts)
            answers << QStringLiteral("CASE WHEN id % %1 = 0 THEN substr(replace(hex(zeroblob(15000)), '0', "
                                      "'\u00e9a'), 1, 30000 - id % 1000) ELSE 'Sometimes' END")
                           .arg(kLongTextEvery);
        else if (n == kQuestions)
            answers << QStringLiteral("substr(replace(hex(zeroblob(120)), '0', '\u00e9a'), 1, 200 - id % 50)");
        else
            answers << cycle({"'Never'", "'Sometimes'", "'Often' || char(13, 10) || 'Always'", "NULL", "''",
                              QStringLiteral("'Caf\u00e9 %1'").arg(n)});
    }
    insertNumberedRows(QStringLiteral("datai1"), answerColumns, answers, runs);
    insertNumberedRows(QStringLiteral("datav1"), {"id", "var1", "var2", "var3", "var4", "var5", "var6"},
                       {"id", cycle({"123456789.12345679", "-2.5", "NULL"}), cycle({"0.123456789012345", "0.5", "-0.0"}),
                        cycle({"1e15", "-1e15", "0"}), cycle({"2147483647.5", "NULL", "-2147483648.25"}),
                        "(id * 31 % 1000) / 8.0", cycle({"0.1", "0.2", "0.30000000000001"})},
                       runs);
    insertNumberedRows(QStringLiteral("dataf"), {"id", "data1", "data2", "data3"},
                       {"id", cycle({"''", "NULL", "'K\u00f6ln'"}), "printf('%08d', id)",
                        "substr(replace(hex(zeroblob(60)), '0', 'xy'), 1, 100)"},
                       runs);
    transaction.commit();
    if (!kelvo::Form1->OpenTestDatabase(path, false, false))
        throw std::runtime_error("cannot open the test");
}

double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double wallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The peak resident memory since the last reset, in MiB (VmHWM); a reset sets it to what
// is resident now.
double peakMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// The entries of the window's filter, with the most runs each format holds (100,000 for
// those without a limit below it): each is measured at 10,000 runs and at that many.
struct Entry {
    QString filter;
    int mostRuns;
};

const std::vector<Entry> kEntries{
    {"Text File (*.txt)", 100000},       {"Access (*.mdb)", 100000},     {"Lotus WK3 (*.wk3)", 8191},
    {"dBase 5 (*.dbf)", 100000},         {"Paradox 5.x (*.db)", 100000}, {"Excel 1990 (*.xls)", 16383},
    {"Excel 1997-2003 (*.xls)", 65535},  {"Excel 2010 (*.xlsx)", 100000}};

QString extensionOf(const QString& entry)
{
    const qsizetype star = entry.indexOf(QStringLiteral("*."));
    return entry.mid(star + 1, entry.indexOf(u')') - star - 1);
}

// The first line of a refusal: its cause, after the window's "Export failed!".
QString causeOf(const QString& message)
{
    const QStringList lines = message.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines.isEmpty() ? message : lines.back();
}

void exportEntries(const QDir& folder, int runs, int measuredAt)
{
    for (const Entry& format : kEntries) {
        if (runs != measuredAt && format.mostRuns != runs)
            continue;
        const QString& entry = format.filter;
        const QString target = folder.filePath(QStringLiteral("export%1").arg(extensionOf(entry)));
        QFile::remove(target);
        if (entry.startsWith(QStringLiteral("Access")))
            kelvo::engine::createDatabase(target, QString());
        kelvo::DialogScript script;
        kelvo::TForm14 window;
        window.show();
        QApplication::processEvents();
        script.answerFile(target, entry);
        const double resident = residentMiB();
        resetPeak();
        const double cpu = processorSeconds();
        const double wall = wallSeconds();
        window.btnExport->click();
        const double cpuTaken = processorSeconds() - cpu;
        const double wallTaken = wallSeconds() - wall;
        const double peak = peakMiB() - resident;
        if (!script.shown().empty()) {
            std::printf("  %-24s %7d  refused: %s\n", qPrintable(entry), runs,
                        qPrintable(causeOf(script.lastText()).left(110)));
        } else {
            std::printf("  %-24s %7d  %7.3f s  %7.3f s  %7.1f MiB  %8.1f MiB%s\n", qPrintable(entry), runs, cpuTaken,
                        wallTaken, peak, static_cast<double>(QFileInfo(target).size()) / (1024.0 * 1024.0),
                        runs <= measuredAt && cpuTaken > 1.0 ? "  over 1 s" : "");
        }
        std::fflush(stdout);
        QFile::remove(target);
    }
}

// The offscreen platform warns at every window shown that it cannot hint sizes.
void quietOffscreenHints(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.contains(QStringLiteral("propagateSizeHints")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

// With a folder, the test files are made there once and read again by later runs.
int main(int argc, char** argv)
{
    kelvo::bench::preferOffscreen();
    qInstallMessageHandler(quietOffscreenHints);
    kelvo::KelvoApplication app(argc, argv);
    const kelvo::WindowInstance<kelvo::TForm1> form1(kelvo::Form1);
    QTemporaryDir temporary;
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path());
    // The test is made once at the most runs; the later runs are deleted from datac for
    // the smaller counts (the export takes the runs of datac).
    const int most = kelvo::bench::sized(100000, 300);
    const int measuredAt = kelvo::bench::sized(10000, 100);
    std::vector<int> sizes{most, measuredAt};
    if (!kelvo::bench::smallRun())
        for (const Entry& format : kEntries)
            sizes.push_back(format.mostRuns);
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    std::printf("%d answers, %d variables, %d data fields: %d columns; processor time, wall time, peak memory\n"
                "above what was resident before the export, file size\n",
                kQuestions, kVariables, kDataFields, 12 + kQuestions + kVariables + kDataFields);
    for (const bool longTexts : {false, true}) {
        std::printf("\n%s\n  %-24s %7s  %9s  %9s  %11s  %11s\n",
                    longTexts ? "edge values, and texts of up to 30,000 characters in one run of 50"
                              : "edge values that every format holds",
                    "format", "runs", "processor", "wall", "peak memory", "file");
        const QString path = folder.filePath(QStringLiteral("runs_%1%2.mdb").arg(most).arg(longTexts ? "_long" : ""));
        QFile::remove(path);
        makeTest(path, most, longTexts);
        for (const int runs : sizes) {
            kelvo::ExecSQL(QStringLiteral("delete from datac where id > %1;").arg(runs));
            exportEntries(folder, runs, measuredAt);
        }
    }
    return 0;
}
