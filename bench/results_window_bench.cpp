// How long the results window takes to show a large test and to sort it: 10,000 and
// 100,000 runs of 300 questions and 100 variables, every answer and variable stored, and
// how much memory the shown window holds.

#include "app/main_window.h"
#include "app/window_instance.h"
#include "data/database.h"
#include "data/schema.h"
#include "bench_support.h"
#include "bench_test_file.h"
#include "engine/connection.h"
#include "results/results_window.h"
#include "ui/application.h"
#include "ui/log_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <unistd.h>

namespace {

// fillTest splits the answer columns at item254, datai1 taking item1 to item254 and datai2 the
// rest, so that split must agree with the blocks addResultTables creates for 300 questions.
constexpr int kQuestions = 300;
constexpr int kVariables = 100;

using kelvo::bench::insertNumberedRows;

// The tables a lock makes for the test, filled as the test window records its runs.
void fillTest(int runs)
{
    using kelvo::ExecSQL;
    for (const QString& statement : kelvo::schemaStatements())
        ExecSQL(statement);
    kelvo::bench::addResultTables(kQuestions, kVariables);

    // Every result row goes in inside one transaction, committed at the end; the schema and the
    // result tables are created before it.
    kelvo::engine::Transaction transaction(kelvo::Form1->con);
    // Columns and values are each one comma-joined string, which insertNumberedRows joins
    // unchanged. Run 13 gets the date 2026-02-14, the time 10:13, 13 blank answers and the
    // username bnn; the usernames cycle through six values.
    insertNumberedRows(QStringLiteral("datac"),
                       {QStringLiteral("id, test_date, test_time, blank_answers, last_answer, go_back, correction_answers, "
                                      "username, finished, modified, aposterior, os")},
                       {QStringLiteral("id, printf('2026-%02d-%02d 00:00:00', 1 + id % 12, 1 + id % 28), "
                                      "printf('1899-12-30 10:%02d:00', id % 60), id % 37, %1, 0, 0, "
                                      "char(97 + id % 6) || 'nn', 1, 0, 0, 1")
                            .arg(kQuestions)},
                       runs);
    // Builds one row expression per column, with %1 of value replaced by the column number, so
    // that insertNumberedRows fills every column of the table in one statement.
    const auto fillColumns = [&](const QString& table, const char* prefix, int first, int last, const QString& value) {
        QStringList columns{QStringLiteral("id")};
        QStringList values{QStringLiteral("id")};
        for (int n = first; n <= last; ++n) {
            columns << QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(n);
            values << value.arg(n);
        }
        insertNumberedRows(table, columns, values, runs);
    };
    // Item n of a run holds 'answer ' followed by (id + n) % 5 + 1, so item7 of run 3 is answer 1.
    fillColumns(QStringLiteral("datai1"), "item", 1, 254, QStringLiteral("'answer ' || ((id + %1) % 5 + 1)"));
    fillColumns(QStringLiteral("datai2"), "item", 255, kQuestions, QStringLiteral("'answer ' || ((id + %1) % 5 + 1)"));
    // Variable n of a run is (id * n % 1000) / 8.0, so var50 of run 3 is 150 / 8.0 = 18.75.
    fillColumns(QStringLiteral("datav1"), "var", 1, kVariables, QStringLiteral("((id * %1) % 1000) / 8.0"));
    transaction.commit();
}

double elapsedMs(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// The second number of /proc/self/statm is the resident size in pages, scaled here by the page
// size; a file that cannot be read gives 0.
double residentMiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The file is made and filled only when it is absent, so a folder given on the command line is
// reused by later runs; the printed time includes making it. The first OpenTestDatabase call opens
// the new file for filling, the second opens every file again with false as its second argument.
bool openTest(const QString& path, int runs)
{
    QElapsedTimer timer;
    timer.start();
    if (!QFile::exists(path)) {
        kelvo::engine::createDatabase(path, kelvo::kDatabasePassword);
        if (!kelvo::Form1->OpenTestDatabase(path, true, false))
            return false;
        fillTest(runs);
    }
    if (!kelvo::Form1->OpenTestDatabase(path, false, false))
        return false;
    std::printf("\ntest file: %d runs, %d questions, %d variables (ready in %.0f ms)\n", runs, kQuestions, kVariables,
                elapsedMs(timer));
    return true;
}

void measureWindow()
{
    // Each size starts from the same state, the window hidden, its view reset and ascending order
    // chosen, before the memory baseline is read.
    kelvo::TForm13& results = *kelvo::Form13;
    results.hide();
    results.ResetView();
    results.toolAsc->click();
    const double before = residentMiB();
    QElapsedTimer timer;
    timer.start();
    results.show();
    QApplication::processEvents();
    std::printf("show:                  %8.1f ms  (%d rows x %d columns)\n", elapsedMs(timer),
                results.grid->model()->rowCount(), results.grid->model()->columnCount());

    // processEvents after each action makes the work the action queued, such as repaints, count in
    // its time.
    const auto measure = [&](const char* what, auto&& action) {
        timer.restart();
        action();
        QApplication::processEvents();
        std::printf("%-22s %8.1f ms\n", what, elapsedMs(timer));
    };
    measure("sort by username:", [&] { results.SortByColumn(QStringLiteral("username")); });
    measure("descending:", [&] { results.toolDesc->click(); });
    measure("sort by item300:", [&] { results.SortByColumn(QStringLiteral("item300")); });
    measure("sort by var50:", [&] { results.SortByColumn(QStringLiteral("var50")); });
    measure("ascending:", [&] { results.toolAsc->click(); });
    measure("scroll to the end:", [&] { results.grid->scrollToBottom(); });
    measure("wrap on:", [&] { results.toolWrap->click(); });
    measure("wrap off:", [&] { results.toolWrap->click(); });
    measure("variables off:", [&] { results.toolVariables->click(); });
    // The growth of resident memory since just before the window was shown.
    std::printf("memory held by the window: %.1f MiB\n", residentMiB() - before);
}

}  // namespace

// With a folder, the test files are made there once and read again by later runs.
int main(int argc, char** argv)
{
    kelvo::bench::preferOffscreen();
    kelvo::KelvoApplication app(argc, argv);
    const kelvo::WindowInstance<kelvo::TForm1> form1(kelvo::Form1);
    const kelvo::WindowInstance<kelvo::TForm7> form7(kelvo::Form7);
    const kelvo::WindowInstance<kelvo::TForm13> form13(kelvo::Form13);
    // A fixed window size for every test.
    kelvo::Form13->resize(1200, 800);

    QTemporaryDir temporary;
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path());
    // A small run measures one test of 300 runs instead of the two large ones.
    const std::vector<int> sizes = kelvo::bench::smallRun() ? std::vector<int>{300} : std::vector<int>{10000, 100000};
    for (const int runs : sizes) {
        if (!openTest(folder.filePath(QStringLiteral("results_%1.mdb").arg(runs)), runs))
            return 1;
        measureWindow();
    }
    return 0;
}
