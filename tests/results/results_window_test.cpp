/*
 * Tests of the results window (Form13) as seen through its grid model, its headers, the section
 * and sort tool buttons and the status bar. Most tests use ThreeRuns, whose runs have answers,
 * variables and data fields in different subsets, so merging by id leaves gaps that show where
 * each cell came from. Other tests build their own test on ResultsFixture. Each test shows the
 * window, then reads back Headers, Ids, ColumnTexts and queryList. Dialog texts are caught by the
 * fixture's script and checked through lastText and shown.
 */
#include "results/results_window.h"

#include "data/accounts.h"
#include "data/session.h"
#include "results/find_dialog.h"
#include "tests/results/results_fixture.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStyle>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include <numeric>

namespace kelvo::testing {
namespace {

// Three runs; answers stored for runs 1 and 3 only, variables for 1 and 2, data fields
// for run 2 only.
class ThreeRuns : public ResultsFixture {
protected:
    // The sizes given to MakeTest match what the header test expects: two answer columns (item1,
    // item2), two variable columns (var1, var2) and one data field (data1).
    void SetUp() override
    {
        MakeTest(2, 2, 1);
        // The blank_answers values 10, 2 and 1 put number order (1, 2, 10) against text order
        // ("1", "10", "2"). The usernames mix letter case. The dates are not in id order, so each
        // sort case gets its own order.
        AddRun({1, QStringLiteral("carl"), QStringLiteral("2026-03-05 00:00:00"), 10});
        AddRun({2, QStringLiteral("Ann"), QStringLiteral("2025-11-20 00:00:00"), 2});
        AddRun({3, QStringLiteral("bob"), QStringLiteral("2026-01-10 00:00:00"), 1});
        // The null second answer of run 1 has to show as an empty cell, the same as a run that has
        // no answers row at all.
        AddAnswers(1, {QStringLiteral("yes"), QString()});
        AddAnswers(3, {QStringLiteral("no"), QStringLiteral("maybe")});
        AddVariables(1, {1.5, 2});
        AddVariables(2, {-3, 0.25});
        AddDataFields(2, {QStringLiteral("Zagreb")});
    }
};

TEST_F(ThreeRuns, MergesEveryStoredRunByIdAcrossTheResultTables)
{
    ShowResults();
    EXPECT_TRUE(Form13->toolFields->isChecked());
    EXPECT_TRUE(Form13->toolVariables->isChecked());
    // Columns come section by section: the twelve general columns first, then the data fields,
    // then the answers, then the variables.
    EXPECT_EQ(Headers(), (QStringList{"id", "test_date", "test_time", "blank_answers", "last_answer", "go_back",
                                      "correction_answers", "username", "finished", "modified", "aposterior", "os",
                                      "data1", "item1", "item2", "var1", "var2"}));
    EXPECT_EQ(Ids(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(ColumnTexts("username"), (QStringList{"carl", "Ann", "bob"}));
    EXPECT_EQ(ColumnTexts("data1"), (QStringList{"", "Zagreb", ""}));
    // Run 2 has no answers row and the null answer of run 1 is an empty cell.
    EXPECT_EQ(ColumnTexts("item1"), (QStringList{"yes", "", "no"}));
    EXPECT_EQ(ColumnTexts("item2"), (QStringList{"", "", "maybe"}));
    EXPECT_EQ(ColumnTexts("var1"), (QStringList{"1.5", "-3", ""}));
    EXPECT_EQ(ColumnTexts("finished"), (QStringList{"true", "true", "true"}));
    EXPECT_EQ(Form13->statusText(), "Record count: 3");
    // The run id stays in view in the vertical header.
    EXPECT_EQ(Model().headerData(1, Qt::Vertical).toString(), "2");
    // A merge with gaps must not raise any message box.
    EXPECT_TRUE(script.shown().empty()) << script.lastText().toStdString();
}

// The ids stand in the vertical header, which sizes itself from the ids it has read: it
// keeps room for seven digits from the start, so that a longer id read later (a block
// scrolled to, a refresh) is not cut.
TEST_F(ThreeRuns, TheIdColumnHasRoomForSevenDigits)
{
    ShowResults();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form13));
    const QHeaderView& ids = *Form13->grid->verticalHeader();
    ASSERT_EQ(Model().headerData(2, Qt::Vertical).toString(), "3");
    // The header margin is counted on both sides of the text, so the width has to hold seven
    // digits plus two margins.
    const int margins = 2 * ids.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &ids);
    EXPECT_GE(ids.width(), ids.fontMetrics().horizontalAdvance(QStringLiteral("9999999")) + margins);
}

TEST_F(ThreeRuns, ShowingTheWindowAgainListsEveryColumnOnce)
{
    ShowResults();
    const QStringList first = Headers();
    Form13->hide();
    ShowResults();
    EXPECT_EQ(Headers(), first);
    // Four statements, one for each shown section, prove that showing the window again did not add
    // a second set.
    EXPECT_EQ(Form13->queryList().size(), 4);
}

TEST_F(ThreeRuns, SectionButtonsAddAndRemoveTheirColumns)
{
    ShowResults();
    // All four section buttons start checked, so each click here turns a section off.
    Form13->toolVariables->click();
    EXPECT_EQ(Column("var1"), -1);
    EXPECT_GE(Column("item1"), 0);
    Form13->toolFields->click();
    EXPECT_EQ(Column("data1"), -1);

    // Without the general section the answers table decides the rows: run 2 has none.
    Form13->toolCommon->click();
    // Only the answers section remains, so id plus its two items are the whole header.
    EXPECT_EQ(Headers(), (QStringList{"id", "item1", "item2"}));
    EXPECT_EQ(Ids(), (QStringList{"1", "3"}));

    Form13->toolVariables->click();
    EXPECT_EQ(Headers(), (QStringList{"id", "item1", "item2", "var1", "var2"}));
    EXPECT_EQ(ColumnTexts("var2"), (QStringList{"2", ""}));

    // After these two clicks every section is off, so the grid is empty and no statement is left.
    Form13->toolAnswers->click();
    Form13->toolVariables->click();
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_TRUE(Form13->queryList().isEmpty());

    Form13->toolCommon->click();
    EXPECT_EQ(Ids(), (QStringList{"1", "2", "3"}));
    // Twelve columns is the general section alone: id through os, as listed in the merge test.
    EXPECT_EQ(Model().columnCount(), 12);
}

TEST_F(ThreeRuns, HeaderDoubleClickAndDescendingSortNumbersTextsAndDates)
{
    struct Case {
        const char* column;
        QStringList ascending;  // ids in order
    };
    // The cases run in order and each one builds on the last. After var1, the variables statement
    // goes first and only runs 1 and 2 remain. After item1, the answers statement goes first and
    // only runs 1 and 3 remain.
    const Case cases[] = {
        {"blank_answers", {"3", "2", "1"}},  // 1, 2, 10 as numbers
        {"username", {"2", "3", "1"}},       // Ann, bob, carl whatever the letter case
        {"test_date", {"2", "3", "1"}},      // 2025-11-20, 2026-01-10, 2026-03-05
        {"var1", {"2", "1"}},                // the variables table decides the rows now
        {"item1", {"3", "1"}},               // no, yes
        {"id", {"1", "3"}},  // the answers statement, first since item1, holds an id too
    };
    ShowResults();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // Pressing ascending first undoes the descending order left by the previous case before
        // the header is double-clicked.
        Form13->toolAsc->click();
        DoubleClickHeader(c.column);
        EXPECT_EQ(Ids(), c.ascending);
        // The statement holding the column went first; every section stays shown.
        EXPECT_TRUE(Form13->queryList().front().contains(QStringLiteral("order by %1").arg(c.column)));
        EXPECT_EQ(Form13->queryList().size(), 4);
        Form13->toolDesc->click();
        QStringList descending = c.ascending;
        std::reverse(descending.begin(), descending.end());
        EXPECT_EQ(Ids(), descending);
        // Descending order is written into the leading statement as a trailing " desc; ".
        EXPECT_TRUE(Form13->queryList().front().endsWith(QStringLiteral(" desc; ")));
    }
    // Sorting reorders whole rows: each run keeps its own cells.
    DoubleClickHeader("username");
    // The descending state from the last loop pass carries over. Putting the general statement
    // first again brings back all three runs.
    EXPECT_EQ(ColumnTexts("username"), (QStringList{"carl", "bob", "Ann"}));
    EXPECT_EQ(ColumnTexts("item2"), (QStringList{"", "maybe", ""}));
    EXPECT_EQ(ColumnTexts("data1"), (QStringList{"", "", "Zagreb"}));
    EXPECT_TRUE(script.shown().empty()) << script.lastText().toStdString();
}

TEST_F(ThreeRuns, TheRecordCountNamesTheRowsShownWhicheverSectionDecidesThem)
{
    ShowResults();
    EXPECT_EQ(Form13->statusText(), "Record count: 3");
    Form13->toolFields->click();
    Form13->toolCommon->click();  // the answers decide the rows: runs 1 and 3
    EXPECT_EQ(Model().rowCount(), 2);
    EXPECT_EQ(Form13->statusText(), "Record count: 2");
    DoubleClickHeader("var1");  // the variables decide them: runs 1 and 2
    EXPECT_EQ(Ids(), (QStringList{"2", "1"}));
    EXPECT_EQ(Form13->statusText(), "Record count: 2");
    Form13->toolAnswers->click();
    Form13->toolVariables->click();
    // With every section off, the status bar shows no count at all, not "Record count: 0".
    EXPECT_TRUE(Form13->statusText().isEmpty());
}

TEST_F(ThreeRuns, ColumnsFitTheirHeaderAndTheValuesInViewWithinACap)
{
    const QString longAnswer = QStringLiteral("an answer far longer than any column should be allowed to grow, "
                                              "so that the other columns stay in view");
    // SqlQuote is used because the long answer holds a comma and would otherwise break the update
    // text.
    ExecSQL(QStringLiteral("update datai1 set item1 = %1 where id = 3;").arg(SqlQuote(longAnswer)));
    ExecSQL(QStringLiteral("update datai1 set item2 = 'a somewhat longer answer' where id = 3;"));
    ShowResults();
    const QFontMetrics metrics(Form13->grid->font());
    const QHeaderView* header = Form13->grid->horizontalHeader();
    for (const char* name : {"correction_answers", "blank_answers", "aposterior", "item2"}) {
        SCOPED_TRACE(name);
        const int column = Column(name);
        EXPECT_GE(header->sectionSize(column), metrics.horizontalAdvance(QString::fromLatin1(name)));
    }
    const int item2 = header->sectionSize(Column("item2"));
    // The text is measured with a leading space, so the column needs some room beyond the bare
    // answer.
    EXPECT_GE(item2, metrics.horizontalAdvance(QStringLiteral(" a somewhat longer answer")));
    const int item1 = header->sectionSize(Column("item1"));
    EXPECT_GT(item1, item2);
    // The long answer column is still widest, but it is capped well below its full text: under
    // half of its text width.
    EXPECT_LT(item1, metrics.horizontalAdvance(longAnswer) / 2);
}

TEST_F(ThreeRuns, ResetViewEmptiesTheWindowAndReleasesFieldsAndVariables)
{
    ShowResults();
    Form13->ResetView();
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_EQ(Model().columnCount(), 0);
    EXPECT_TRUE(Form13->queryList().isEmpty());
    EXPECT_TRUE(Form13->statusText().isEmpty());
    EXPECT_FALSE(Form13->toolFields->isChecked());
    EXPECT_FALSE(Form13->toolVariables->isChecked());
    // Resetting leaves the common and answers sections checked and the fields and variables
    // sections unchecked, the reverse of a shown test with those tables.
    EXPECT_TRUE(Form13->toolCommon->isChecked());
    EXPECT_TRUE(Form13->toolAnswers->isChecked());
}

TEST_F(ThreeRuns, RowsThatChangedWhileShownAreReadAgainAtTheNextShowing)
{
    ShowResults();
    Form13->hide();
    // The run is added while the window is hidden. The next showing must read it, in both
    // ascending and descending order.
    AddRun({4, QStringLiteral("dora"), QStringLiteral("2026-04-01 00:00:00"), 0});
    ShowResults();
    EXPECT_EQ(Ids(), (QStringList{"1", "2", "3", "4"}));
    Form13->toolDesc->click();
    EXPECT_EQ(Ids(), (QStringList{"4", "3", "2", "1"}));
}

// More runs than the grid keeps cells of at once: every row, read in any order and after
// sorting, shows its own run's cells.
TEST_F(ResultsFixture, EveryRowOfAManyRunTestShowsItsOwnRunAfterSorting)
{
    // 1450 runs is more than the grid keeps cells of at once, so reading rows far apart forces
    // fresh blocks to be loaded.
    constexpr int kRuns = 1450;
    MakeTest(1, 1, 0);
    // Names are scattered away from id order and zero-padded to four digits. For example, id 1
    // gives (7919 mod 1450) = 669, so "user0669", and id 1450 gives "user0000".
    const auto username = [](int id) { return QStringLiteral("user%1").arg((id * 7919) % kRuns, 4, 10, QLatin1Char('0')); };
    // Every third id has no answers row. The others cycle through "answer 0" to "answer 4" by id
    // mod 5.
    const auto answer = [](int id) { return id % 3 == 0 ? QString() : QStringLiteral("answer %1").arg(id % 5); };
    // Only even ids get a variables row, stored as id / 4.0 and expected back as NumberToText of
    // that value. Odd ids expect an empty cell.
    const auto variable = [](int id) { return id % 2 == 0 ? NumberToText(id / 4.0) : QString(); };
    {
        // All runs are stored in one transaction, which is committed before the window is shown.
        engine::Transaction transaction(Form1->con);
        for (int id = 1; id <= kRuns; ++id) {
            AddRun({id, username(id), QStringLiteral("2026-01-01 00:00:00"), id % 7});
            if (!answer(id).isEmpty())
                AddAnswers(id, {answer(id)});
            if (!variable(id).isEmpty())
                AddVariables(id, {id / 4.0});
        }
        transaction.commit();
    }
    ShowResults();
    ASSERT_EQ(Model().rowCount(), kRuns);
    // Each row's id is read from column 0. The vertical header, username, answer and variable must
    // all belong to that same id, so a block filled with another run's cells fails here.
    const auto checkEveryRow = [&](const std::vector<int>& rows) {
        const int item = Column("item1");
        const int var = Column("var1");
        const int user = Column("username");
        for (const int r : rows) {
            const int id = Model().index(r, 0).data().toInt();
            ASSERT_GE(id, 1);
            EXPECT_EQ(Model().headerData(r, Qt::Vertical).toString(), QString::number(id));
            EXPECT_EQ(Model().index(r, user).data().toString(), username(id)) << "row " << r;
            EXPECT_EQ(Model().index(r, item).data().toString(), answer(id)) << "row " << r;
            EXPECT_EQ(Model().index(r, var).data().toString(), variable(id)) << "row " << r;
        }
    };
    std::vector<int> downwards(kRuns);
    std::iota(downwards.begin(), downwards.end(), 0);
    // Reading from the last row up to the first loads blocks in the opposite order to the first
    // pass.
    std::vector<int> upwards(downwards.rbegin(), downwards.rend());
    checkEveryRow(downwards);
    // Before any sort, rows are in id order, so the last row is run 1450.
    EXPECT_EQ(Model().index(kRuns - 1, 0).data().toString(), QString::number(kRuns));

    DoubleClickHeader("username");
    Form13->toolDesc->click();
    checkEveryRow(upwards);
    // Jumps between the first, middle and last rows check that blocks loaded out of sequence still
    // line up.
    checkEveryRow({0, kRuns / 2, kRuns - 1, 1});
    QStringList names;
    for (int r = 0; r < kRuns; ++r)
        names << Model().index(r, Column("username")).data().toString();
    QStringList expected = names;
    // After the descending username sort, the shown names must equal their own descending string
    // sort.
    std::sort(expected.begin(), expected.end(), std::greater<>());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Form13->statusText(), QStringLiteral("Record count: %1").arg(kRuns));
}

TEST_F(ResultsFixture, WithoutAConnectionTheWindowSaysSoAndCloses)
{
    // No MakeTest here, so there is no connection to read from. The window reports error 197 and
    // hides itself.
    Form13->show();
    QApplication::processEvents();
    EXPECT_EQ(script.lastText(),
              "Error code 197. Main database connection is disabled!\r\n\r\nYou can't view test results!\r\n\r\n"
              "Check status of .mdb database file!");
    EXPECT_FALSE(Form13->isVisible());
}

TEST_F(ResultsFixture, AResultTableWithoutLeadingIdWarnsAndTheGridIsStillFilled)
{
    MakeTest(1, 0, 0);
    AddRun({1, QStringLiteral("ann"), QStringLiteral("2026-01-01 00:00:00"), 0});
    AddAnswers(1, {QStringLiteral("yes")});
    // Here id is the table's second column, not its first, which is what draws the error 199
    // warning.
    ExecSQL(QStringLiteral("create table dataix ( item9 longtext, id integer );"));
    ExecSQL(QStringLiteral("insert into dataix (item9, id) values ('1', 1);"));
    Reopen();
    ShowResults();
    EXPECT_EQ(script.lastText(),
              "Internal error! Error code: 199. If you get this error please send e-mail to: \r\n\r\nsupport@kelvo.example");
    // The table merges by its first field: its text "1" is the id of run 1.
    EXPECT_EQ(Ids(), (QStringList{"1"}));
    EXPECT_EQ(ColumnTexts("item1"), (QStringList{"yes"}));
    EXPECT_EQ(ColumnTexts("item9"), (QStringList{"1"}));
}

TEST_F(ResultsFixture, AFailingStatementIsReportedAndTheRefreshEnds)
{
    MakeTest(1, 0, 0);
    AddRun({1, QStringLiteral("ann"), QStringLiteral("2026-01-01 00:00:00"), 0});
    ShowResults();
    Form13->hide();
    // The table goes while the file's table list still names it.
    ExecSQL(QStringLiteral("drop table datai1;"));
    ShowResults();
    EXPECT_EQ(script.lastText(),
              "Error code 198. General SQL select command error!\r\n\r\nCheck status of .mdb database file!");
    // The failing answers statement ends the refresh, yet the general rows stay: run 1 and its
    // twelve columns.
    EXPECT_EQ(Ids(), (QStringList{"1"}));
    EXPECT_EQ(Model().columnCount(), 12);
}

TEST_F(ThreeRuns, WrappedCellsGrowTheirRowAndOneLineRowsComeBack)
{
    ExecSQL(QStringLiteral("update datai1 set item1 = 'first line of a long answer that is wider than its "
                           "cell and has to be broken into several lines' where id = 1;"));
    // A fixed window size sets how wide item1 is, so the long answer is known to wrap.
    Form13->resize(900, 500);
    ShowResults();
    const int oneLine = Form13->grid->rowHeight(0);
    // Rows grow as their cells come into view.
    Form13->grid->scrollTo(Model().index(0, Column("item1")));
    Form13->toolWrap->click();
    QApplication::processEvents();
    // Only row 0 holds the long answer. It must grow past two lines while row 1 keeps one line.
    EXPECT_GT(Form13->grid->rowHeight(0), 2 * oneLine);
    EXPECT_EQ(Form13->grid->rowHeight(1), oneLine);
    Form13->toolWrap->click();
    QApplication::processEvents();
    // Turning wrapping off brings row 0 back to the one-line height measured before.
    EXPECT_EQ(Form13->grid->rowHeight(0), oneLine);
}

TEST_F(ResultsFixture, EditingResultsIsOfferedOnceRunsAreStoredSinceTheRightsWereApplied)
{
    MakeTest(1, 0, 0);
    // An account that may modify results, applied while no run is stored.
    Session::current().permissions = QStringList{"false", "false", "true", "false", "true", "false"};
    ApplyPermissions();
    // These rights are applied while no run is stored, so modifying is not offered yet.
    EXPECT_FALSE(Form13->toolModify->isEnabled());
    AddRun({1, QStringLiteral("ann"), QStringLiteral("2026-03-05 00:00:00"), 0});
    Form13->show();
    // Showing the window checks the stored runs again, and with run 1 present modifying is now
    // offered.
    EXPECT_TRUE(Form13->toolModify->isEnabled());
    // Export stays disabled under these same rights.
    EXPECT_FALSE(Form13->toolExport->isEnabled());
    Form13->hide();
    ExecSQL("delete from datac;");
    Form13->show();
    // Once every run is deleted, the next showing takes the modify button away again.
    EXPECT_FALSE(Form13->toolModify->isEnabled());
}

TEST_F(ThreeRuns, CtrlFOpensFind)
{
    ShowResults();
    bool found = false;
    // Ctrl+F is acted on at key release. WithModal sends the key, then inspects the find dialog
    // while it is still open as a modal.
    WithModal<TForm17>([] { QTest::keyRelease(Form13->grid, Qt::Key_F, Qt::ControlModifier); },
                       [&](TForm17& find) { found = find.isVisible(); });
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kelvo::testing
