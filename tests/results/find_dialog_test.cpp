/*
 * Drives the results window's Find dialog end to end against six seeded runs and checks the clause
 * it builds, the query sent, the rows shown and the status line. Each search goes through the
 * fixture helper, which opens the dialog from the Find tool button, sets the column, text and
 * match kind on its widgets and presses Find; Reset presses the dialog's reset button the same
 * way. Partial matching appends % to the text and exact matching uses it as typed, both inside a
 * like clause whose letter case is ignored. A refused text leaves the previous filter in place,
 * and no search changes the stored tables.
 */
#include "results/find_dialog.h"

#include "results/results_window.h"
#include "tests/results/results_fixture.h"
#include "tests/support/table_dump.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace kelvo::testing {
namespace {

// Seeds one run per user name, each with a single answer "answer N" and one variable, then gives
// some runs data fields, so the names cover letter case, prefix, substring, wildcard and
// statement-like text.
class FindRuns : public ResultsFixture {
protected:
    void SetUp() override
    {
        MakeTest(1, 1, 2);
        const QStringList users{"ann", "Annika", "joann", "a_n", "asc; order by x", "bob"};
        for (int i = 0; i < users.size(); ++i) {
            // Ids are list position plus one: ann is 1, Annika 2, joann 3, a_n 4, "asc; order by
            // x" 5 and bob 6.
            AddRun({i + 1, users[i], QStringLiteral("2026-01-0%1 00:00:00").arg(i + 1), i});
            AddAnswers(i + 1, {QStringLiteral("answer %1").arg(i + 1)});
            AddVariables(i + 1, {double(i)});
        }
        // Only runs 2, 5 and 6 get data fields, so an exact search for split on data1 later finds
        // 2 and 5 with case ignored.
        AddDataFields(2, {QStringLiteral("Split"), QStringLiteral("x")});
        AddDataFields(5, {QStringLiteral("Split"), QStringLiteral("y")});
        AddDataFields(6, {QStringLiteral("Zadar"), QStringLiteral("z")});
        // Shown after seeding, so the grid starts with all six runs.
        ShowResults();
    }

    // Opens Find, chooses the column, types the text, picks the mode and presses Find.
    void Find(const QString& column, const QString& text, int mode)
    {
        WithModal<TForm17>([] { Form13->toolFind->click(); },
                           [&](TForm17& find) {
                               find.combo->setCurrentIndex(find.combo->findText(column));
                               find.edit->setText(text);
                               // The mode is used as the button id in the radio group, so kPartial
                               // and kExact must match the dialog's ids; a later test reads
                               // checkedId back to confirm this.
                               find.radio->button(mode)->setChecked(true);
                               find.findBtn->click();
                           });
    }
    void Reset()
    {
        // Opens the dialog the same way but presses its reset button, clearing the filter without
        // setting a column or text.
        WithModal<TForm17>([] { Form13->toolFind->click(); }, [](TForm17& find) { find.resetBtn->click(); });
    }
};

// Button ids of the match-kind group: partial appends % to the text, exact uses it as typed.
constexpr int kPartial = 0;
constexpr int kExact = 1;

TEST_F(FindRuns, FiltersByUserNameWithEachMatchKindAndResetRestoresEveryRun)
{
    struct Case {
        const char* text;
        int mode;
        QStringList ids;
        const char* clause;
    };
    // With case ignored, 'ann%' takes ann and Annika but not joann; '%ann%' adds joann; exact
    // 'a_n' takes ann and a_n; the padded bob is trimmed before % is added; the statement-like
    // name stays inside the quotes and matches run 5 only.
    const Case cases[] = {
        {"ann", kPartial, {"1", "2"}, "where username like 'ann%'"},   // letter case ignored
        {"ann", kExact, {"1"}, "where username like 'ann'"},
        {"%ann", kPartial, {"1", "2", "3"}, "where username like '%ann%'"},  // the author's wildcard
        {"a_n", kExact, {"1", "4"}, "where username like 'a_n'"},           // _ is any one character
        {"ann&", kPartial, {}, "where username like 'ann&'"},               // "&": matched whole
        {"  bob  ", kPartial, {"6"}, "where username like 'bob%'"},
        {"asc; order by x", kExact, {"5"}, "where username like 'asc; order by x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Find(QStringLiteral("username"), c.text, c.mode);
        EXPECT_EQ(Form13->generalWhere(), c.clause);
        // Only the general section is shown, filtered before its own order.
        ASSERT_EQ(Form13->queryList().size(), 1);
        EXPECT_TRUE(Form13->queryList().front().startsWith(QStringLiteral("select * from datac ") + c.clause
                                                           + QStringLiteral(" order by id ")));
        // Filtering on a general column leaves the answers section off; the sort test turns it
        // back on.
        EXPECT_FALSE(Form13->toolAnswers->isChecked());
        EXPECT_EQ(Ids(), c.ids);
        // The status line counts the filtered rows, for example 2 for the first case.
        EXPECT_EQ(Form13->statusText(), QStringLiteral("Record count: %1").arg(c.ids.size()));
    }
    // Reset clears the clause and reloads all six runs with no message shown.
    Reset();
    EXPECT_TRUE(Form13->generalWhere().isEmpty());
    EXPECT_EQ(Ids(), (QStringList{"1", "2", "3", "4", "5", "6"}));
    EXPECT_TRUE(script.shown().empty()) << script.lastText().toStdString();
}

TEST_F(FindRuns, SortingAFilteredGridRewritesOnlyTheStatementsOwnOrder)
{
    // The filter text itself holds "order by", so a sort must rewrite only the order clause the
    // statement owns and keep the quoted text whole.
    Find(QStringLiteral("username"), QStringLiteral("asc; order by x"), kExact);
    Form13->toolAnswers->click();
    // Two passes of mixed descending and ascending clicks check that repeated rewriting does not
    // pile up clauses; the last click leaves username ascending.
    for (int pass = 0; pass < 2; ++pass) {
        Form13->toolDesc->click();
        DoubleClickHeader(QStringLiteral("username"));
        Form13->toolAsc->click();
        DoubleClickHeader(QStringLiteral("item1"));
        DoubleClickHeader(QStringLiteral("username"));
    }
    EXPECT_EQ(Ids(), (QStringList{"5"}));
    // The answers section stays merged in for the one filtered run.
    EXPECT_EQ(ColumnTexts("item1"), (QStringList{"answer 5"}));
    EXPECT_EQ(Form13->queryList().front(),
              "select * from datac where username like 'asc; order by x' order by username  asc; ");
    EXPECT_TRUE(script.shown().empty()) << script.lastText().toStdString();
}

TEST_F(FindRuns, AQuoteInTheTextIsRefusedAndTheFilterStays)
{
    Find(QStringLiteral("username"), QStringLiteral("ann"), kPartial);
    // Read inside the handler, because a refused search must leave the dialog open.
    bool stillOpen = false;
    WithModal<TForm17>([] { Form13->toolFind->click(); },
                       [&](TForm17& find) {
                           find.edit->setText(QStringLiteral("o'brien"));
                           find.findBtn->click();
                           stillOpen = find.isVisible();
                       });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(script.lastText(), "This character is forbidden to enter inside the SQL query: ' ");
    // The earlier partial filter on ann stays, still showing runs 1 and 2.
    EXPECT_EQ(Form13->generalWhere(), "where username like 'ann%'");
    EXPECT_EQ(Ids(), (QStringList{"1", "2"}));
}

// A stored name may hold control characters: pasted into Find they are searched for as
// they stand, so the run holding them is found and no other.
TEST_F(FindRuns, ControlCharactersInTheTextAreSearchedForAsPasted)
{
    const QString tab = QStringLiteral("an\tn");
    const QString lineBreak = QStringLiteral("an\r\nn");
    const QString nul = QString("an") + QChar(0) + "n";
    const QString control = QStringLiteral("an\x01n");
    const QStringList users{tab, lineBreak, nul, control};
    for (int i = 0; i < users.size(); ++i)
        AddRun({i + 21, users[i], QStringLiteral("2026-01-01 00:00:00"), 0});
    struct Case {
        QString pasted;
        int mode;
        QStringList ids;
    };
    // Partial "an\x01" becomes 'an\x01%' and matches run 24 only; "an\x02n" matches no stored
    // name.
    const Case cases[] = {
        {tab, kExact, {"21"}},
        {QStringLiteral("an\x01"), kPartial, {"24"}},
        {lineBreak, kExact, {"22"}},
        {nul, kExact, {"23"}},
        {control, kExact, {"24"}},
        {QStringLiteral("an\x02n"), kExact, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted.toStdString());
        // Declared inside the loop, so each case checks the texts of its own script.
        DialogScript script;
        QString clause;
        WithModal<TForm17>([] { Form13->toolFind->click(); },
                           [&](TForm17& find) {
                               find.combo->setCurrentIndex(find.combo->findText(QStringLiteral("username")));
                               find.edit->clear();
                               QApplication::clipboard()->setText(c.pasted);
                               QTest::keyClick(find.edit, Qt::Key_V, Qt::ControlModifier);
                               // The paste must land unchanged, so the edit keeps these characters
                               // instead of dropping them.
                               EXPECT_EQ(find.edit->text(), c.pasted);
                               find.radio->button(c.mode)->setChecked(true);
                               QTest::mouseClick(find.findBtn, Qt::LeftButton);
                           });
        EXPECT_TRUE(script.texts().isEmpty()) << script.texts().join(" | ").toStdString();
        // The clause is the pasted text between quotes with only % added in partial mode, so
        // nothing inside is trimmed or escaped.
        EXPECT_EQ(Form13->generalWhere(),
                  "where username like '" + c.pasted + (c.mode == kPartial ? "%'" : "'"));
        EXPECT_EQ(Ids(), c.ids);
    }
}

// A data-field column sets the fields clause instead of the general one and switches the view to
// the data-field section, whose headers are id, data1 and data2.
TEST_F(FindRuns, ADataFieldColumnFiltersTheDataFieldSectionOnly)
{
    Find(QStringLiteral("data1"), QStringLiteral("split"), kExact);
    EXPECT_EQ(Form13->fieldsWhere(), "where data1 like 'split'");
    EXPECT_TRUE(Form13->generalWhere().isEmpty());
    EXPECT_TRUE(Form13->toolFields->isChecked());
    EXPECT_FALSE(Form13->toolCommon->isChecked());
    EXPECT_EQ(Headers(), (QStringList{"id", "data1", "data2"}));
    EXPECT_EQ(Ids(), (QStringList{"2", "5"}));
    // Switching the general section on again merges it into the filtered runs.
    Form13->toolCommon->click();
    // Runs 2 and 5 hold Annika and the statement-like name.
    EXPECT_EQ(ColumnTexts("username"), (QStringList{"Annika", "asc; order by x"}));
}

// The combo lists the data-field table's columns first and then the general table's, so id appears
// twice; reopening shows the last column, text and mode.
TEST_F(FindRuns, TheDialogOffersBothTablesColumnsAndKeepsTheLastSearch)
{
    Find(QStringLiteral("username"), QStringLiteral("bob"), kExact);
    QStringList items;
    QString column;
    QString text;
    int mode = -1;
    WithModal<TForm17>([] { Form13->toolFind->click(); },
                       [&](TForm17& find) {
                           for (int i = 0; i < find.combo->count(); ++i)
                               items << find.combo->itemText(i);
                           column = find.combo->currentText();
                           text = find.edit->text();
                           mode = find.radio->checkedId();
                       });
    EXPECT_EQ(items, (QStringList{"id", "data1", "data2", "id", "test_date", "test_time", "blank_answers", "last_answer",
                                  "go_back", "correction_answers", "username", "finished", "modified", "aposterior", "os"}));
    EXPECT_EQ(column, "username");
    EXPECT_EQ(text, "bob");
    EXPECT_EQ(mode, kExact);
}

TEST_F(FindRuns, AnEmptyTextOrNoColumnActsAsReset)
{
    Find(QStringLiteral("username"), QStringLiteral("ann"), kPartial);
    // Spaces alone trim to an empty text and clear the general filter.
    Find(QStringLiteral("username"), QStringLiteral("   "), kPartial);
    EXPECT_TRUE(Form13->generalWhere().isEmpty());
    EXPECT_EQ(Ids().size(), 6);
    Find(QStringLiteral("data1"), QStringLiteral("Zadar"), kExact);
    // An empty name is not in the combo, so findText gives -1 and no column is selected; this also
    // resets, clearing the data-field filter and turning the general section back on.
    Find(QString(), QStringLiteral("Zadar"), kExact);
    EXPECT_TRUE(Form13->fieldsWhere().isEmpty());
    EXPECT_TRUE(Form13->toolCommon->isChecked());
    EXPECT_EQ(Ids().size(), 6);
}

// Awkward texts typed (or pasted: a NUL, very long texts) into Find: each finds exactly
// the runs that hold it or is refused with a message, and the file is left as it was.
TEST_F(FindRuns, AwkwardTextsFindTheRunsHoldingThemOrAreRefused)
{
    // Longer than a line edit holds unless told otherwise, 3 bytes each.
    const QString veryLong(40001, QChar(u'\u20ac'));
    const QString nul = QString("a") + QChar(0) + ";b";
    // Ids 11 to 18 follow list order, so the long euro text is 17 and the NUL name is 18.
    const QStringList users{"say \"hi\"", "a;b", "inf", "NaN", "1e400", "-0", veryLong, nul};
    for (int i = 0; i < users.size(); ++i)
        AddRun({i + 11, users[i], QStringLiteral("2026-01-01 00:00:00"), 0});
    // Run 11 also gets a data1 value of 5000 letters a, which the wildcard cases search.
    AddDataFields(11, {QString(5000, QChar('a')), QStringLiteral("x")});
    struct Case {
        QString column;
        QString typed;
        bool paste;
        int mode;
        QStringList ids;  // empty with a message: refused
        QString message;
    };
    // nan finds NaN because case is ignored, while inf, 1e400 and -0 are matched as text, not as
    // numbers; the text holding a quote is refused before any query runs.
    const Case cases[] = {
        {"username", "say \"hi\"", false, kExact, {"11"}, {}},
        {"username", "a;b", false, kExact, {"12"}, {}},
        {"username", nul, true, kExact, {"18"}, {}},
        {"username", "inf", false, kExact, {"13"}, {}},
        {"username", "nan", false, kExact, {"14"}, {}},
        {"username", "1e400", false, kPartial, {"15"}, {}},
        {"username", "-0", false, kExact, {"16"}, {}},
        {"username", veryLong, true, kExact, {"17"}, {}},
        {"username", veryLong.left(20000), true, kPartial, {"17"}, {}},
        {"username", "x'; delete from datac; --", false, kExact, {}, "This character is forbidden to enter inside the SQL query: ' "},
        // Wildcards typed by the author against a long stored text: answered at once.
        {"data1", "%a%a%a%a%a%a%b", false, kPartial, {}, {}},
        {"data1", "%a%a%a%a%a%a%", false, kPartial, {"11"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.column + " " + c.typed.left(20)).toStdString());
        // A snapshot is taken for each case, so the final check shows that no search, found or
        // refused, changed any table.
        const TableDump before = DumpTables();
        const QString whereBefore = Form13->generalWhere();
        DialogScript script;
        WithModal<TForm17>([] { Form13->toolFind->click(); },
                           [&](TForm17& find) {
                               find.combo->setCurrentIndex(find.combo->findText(c.column));
                               find.edit->clear();
                               if (c.paste) {
                                   QApplication::clipboard()->setText(c.typed);
                                   QTest::keyClick(find.edit, Qt::Key_V, Qt::ControlModifier);
                               } else {
                                   // Typed key by key, so the edit's handling of typed input is
                                   // used rather than the clipboard.
                                   QTest::keyClicks(find.edit, c.typed);
                               }
                               find.radio->button(c.mode)->setChecked(true);
                               QTest::mouseClick(find.findBtn, Qt::LeftButton);
                           });
        if (!c.message.isEmpty()) {
            EXPECT_EQ(script.texts(), QStringList{c.message});
            // A refused search keeps the previous general clause.
            EXPECT_EQ(Form13->generalWhere(), whereBefore);
        } else {
            EXPECT_TRUE(script.texts().isEmpty()) << script.texts().join(" | ").left(300).toStdString();
            EXPECT_EQ(Ids(), c.ids);
        }
        EXPECT_EQ(DumpChanges(before, DumpTables()), QStringList());
    }
}

}  // namespace
}  // namespace kelvo::testing
