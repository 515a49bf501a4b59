// The Variables and Keyboard pages: variables typed into the grid with their rules, a
// deletion that takes the variable's formulas and those that use it, the formula
// buttons, and keys set on the Keyboard page with the switch that turns them on.
#include "tests/editor/pages_fixture.h"

#include "editor/formula_builder_window.h"
#include "editor/formula_editor_window.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSqlQuery>

namespace kelvo::testing {
namespace {

// Column indexes of the Variables grid dbg2, from Text at 0 to Name at 4, used both for cells read
// with Shown and for cells typed or clicked.
enum VariableColumn { Text, Cumulative, Start, Decimal, Name };

class VariablesPage : public PagesFixture {
protected:
    // Adds one row to dbg2 with `text` in the Text column, passing `start` and `decimals` as the
    // Start and Decimal cells; they are empty unless given.
    static void AddVariable(const QString& text, const QString& start = {}, const QString& decimals = {})
    {
        AddRow(*Form3->dbg2, Text, text, {{Start, start}, {Decimal, decimals}});
    }
};

TEST_F(VariablesPage, VariablesAreStoredWithTheTablesDefaultsAndTheFormulaButtonsFollow)
{
    // Both formula buttons start disabled because the fixture's test has no variables yet; the
    // second half of the test shows them enabled once rows exist.
    ShowPage(Form3->Sheet3);
    EXPECT_FALSE(Form3->btnFormula->isEnabled());
    EXPECT_FALSE(Form3->btnEditor->isEnabled());
    AddVariable(QStringLiteral("Score"));
    AddVariable(QStringLiteral("Anxiety \"A\""), QStringLiteral("5"), QStringLiteral("2"));
    EXPECT_TRUE(script.texts().isEmpty()) << script.texts().join(" | ").toStdString();
    // The first row was given neither a start nor a decimal count, so it is stored as cumulative,
    // starting at 0, with no decimal count. The double quotes in the second caption are stored
    // exactly as typed.
    EXPECT_EQ(FileHolds("select id, caption, cumul, start, decnum from variables order by id;"),
              "1|Score|true|0|; 2|Anxiety \"A\"|true|5|2");
    // The Name column is derived from the id, so row 1 (id 2) shows "var2".
    EXPECT_EQ(Shown(*Form3->dbg2, 1, Name), "var2");
    EXPECT_TRUE(Form3->btnFormula->isEnabled());
    EXPECT_TRUE(Form3->btnEditor->isEnabled());

    // The cumulative box writes 0.
    const QModelIndex box = Form3->dbg2->model()->index(0, Cumulative);
    // The box is unticked through the model's CheckStateRole rather than by a click, and Ctrl+S
    // then posts the row so that the file can be read.
    Form3->dbg2->model()->setData(box, Qt::Unchecked, Qt::CheckStateRole);
    Ctrl(Form3->dbg2, Qt::Key_S);
    EXPECT_EQ(FileHolds("select cumul from variables where id = 1;"), "false");
}

// A row started with Ctrl+Insert shows what it will be stored with: ticked and starting
// at 0 when left as it is, not cumulative when the box is unticked before the post.
TEST_F(VariablesPage, ANewRowShowsTheValuesItIsStoredWith)
{
    ShowPage(Form3->Sheet3);
    struct Case {
        const char* text;
        bool untick;
        const char* stored;
    };
    const Case cases[] = {
        {"Left as shown", false, "true|0"},
        {"Unticked", true, "false|0"},
    };
    DataGrid& grid = *Form3->dbg2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        grid.setFocus();
        KeyToFocus(Qt::Key_Insert, Qt::ControlModifier);
        ASSERT_EQ(Form3->qvariables->state(), DatasetState::Insert);
        // The row is taken while it is still being inserted, to read its Start cell before the
        // post.
        const int row = Form3->qvariables->currentIndex();
        // Reads the current row each time it is called, so after the locate below it checks the
        // stored row wherever that row ended up.
        const auto box = [&] {
            return grid.model()->index(Form3->qvariables->currentIndex(), Cumulative).data(Qt::CheckStateRole).toInt();
        };
        EXPECT_EQ(box(), Qt::Checked);
        EXPECT_EQ(Shown(grid, row, Start), "0");
        if (c.untick) {
            // Clicking the cell and pressing Space toggles the box, the way an author unticks it.
            ClickCell(grid, row, Cumulative);
            QTest::keyClick(&grid, Qt::Key_Space);
            EXPECT_EQ(box(), Qt::Unchecked);
        }
        TypeCell(grid, row, Text, QString::fromUtf8(c.text));
        EXPECT_EQ(Form3->qvariables->state(), DatasetState::Browse);
        // The captions in the cases contain no quote, so they can be put straight into the query.
        EXPECT_EQ(FileHolds(QString("select cumul, start from variables where caption = '%1';").arg(c.text)), c.stored);
        ASSERT_TRUE(Form3->qvariables->locate("caption", QString::fromUtf8(c.text)));
        EXPECT_EQ(box() == Qt::Checked, !c.untick) << "after the post";
    }
    EXPECT_TRUE(script.texts().isEmpty()) << script.texts().join(" | ").toStdString();
}

TEST_F(VariablesPage, RefusalsShowTheirMessagesAndKeepTheTypedRow)
{
    ShowPage(Form3->Sheet3);
    struct Case {
        const char* text;
        const char* start;
        const char* decimals;
        QString message;
    };
    // "1.5" is not an integer; 11 and -1 fall outside 0..10; a caption of spaces only counts as
    // empty.
    const Case cases[] = {
        {"Half", "1.5", "", "Columns: Start value, Decimal, Level must be integer numbers!"},
        {"Many", "", "11", "Column Decimal must be integer in interval 0..10\r\n\r\nEnter integer value between 0..10"},
        {"Below", "", "-1", "Column Decimal must be integer in interval 0..10\r\n\r\nEnter integer value between 0..10"},
        {"  ", "", "", "Column caption (textual description) can't be empty!\r\n\r\nEnter text for variable description."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        script.clear();
        AddVariable(QString::fromUtf8(c.text), QString::fromUtf8(c.start), QString::fromUtf8(c.decimals));
        EXPECT_EQ(script.texts(), QStringList {c.message});
        // Each refusal is shown as a warning and leaves the typed row in Insert state.
        EXPECT_EQ(script.shown().front().kind, MessageKind::Warning);
        EXPECT_EQ(Form3->qvariables->state(), DatasetState::Insert);
        // A start left empty shows the table's 0.
        EXPECT_EQ(Form3->qvariables->value("start").toString(), *c.start ? QString::fromUtf8(c.start) : "0");
        // Ctrl+C ends the insert without storing it, which is why the table is still empty after
        // all four cases.
        Ctrl(Form3->dbg2, Qt::Key_C);
        EXPECT_EQ(Form3->qvariables->state(), DatasetState::Browse);
    }
    EXPECT_EQ(FileHolds("select count(*) from variables;"), "0");
}

TEST_F(VariablesPage, DeletingAVariableTakesItsFormulasAndThoseThatUseItTogether)
{
    // Formula '1+1' belongs to variable 1, 'var1*2' uses it, and 'var11+3' names var11, which is a
    // different variable and not a use of var1.
    ExecSQL("insert into variables (id, caption) values (1, 'first');");
    ExecSQL("insert into variables (id, caption) values (2, 'second');");
    ExecSQL("insert into formula (varid, formula) values (1, '1+1');");
    ExecSQL("insert into formula (varid, formula) values (2, 'var1*2');");
    ExecSQL("insert into formula (varid, formula) values (2, 'var11+3');");
    ShowPage(Form3->Sheet3);
    ClickCell(*Form3->dbg2, 0, Text);
    const QString question = QStringLiteral(
        "You have started an action to delete variables.\r\n\r\nIf this variable is present in any formula, any such "
        "formula will also be deleted!\r\n\r\nDelete variable?");
    // No answer to the question is set up yet, so this first delete is declined and all three
    // formulas stay.
    Ctrl(Form3->dbg2, Qt::Key_Delete);
    EXPECT_EQ(script.texts(), QStringList {question});
    EXPECT_EQ(FileHolds("select count(*) from formula;"), "3");

    // A failing delete leaves the formulas its rule removed.
    QSqlQuery trigger(Session::current().con.database());
    // SQLite's raise(abort) makes every delete on variables fail. A count of 3 afterwards shows
    // that the formula deletions do not outlast the failed variable delete.
    ASSERT_TRUE(trigger.exec("create trigger keep before delete on variables begin select raise(abort, 'kept'); end"));
    script.answerQuestion(true);
    Ctrl(Form3->dbg2, Qt::Key_Delete);
    EXPECT_EQ(FileHolds("select count(*) from formula;"), "3");
    ASSERT_TRUE(trigger.exec("drop trigger keep"));

    script.clear();
    script.answerQuestion(true);
    Ctrl(Form3->dbg2, Qt::Key_Delete);
    // Only variable 2 and its formula 'var11+3' remain, so formulas are matched on the whole name
    // var1 and not on its prefix.
    EXPECT_EQ(FileHolds("select id from variables;"), "2");
    EXPECT_EQ(FileHolds("select varid, formula from formula;"), "2|var11+3");
}

TEST_F(VariablesPage, TheFormulaButtonsWarnUntilTheTestHasWhatFormulasNeed)
{
    WindowInstance<TForm6> form6 {Form6};
    ExecSQL("insert into variables (id, caption) values (1, 'v');");
    // With the answers gone, the first click on the formula editor warns about answers.
    ExecSQL("delete from answers;");
    ShowPage(Form3->Sheet3);
    QTest::mouseClick(Form3->btnEditor, Qt::LeftButton);
    ExecSQL("delete from items;");
    // Items are deleted before this click, yet it still warns about answers. Only after the page
    // is shown again does the warning name questions, so these checks go by the test as it was
    // when the Variables page was last shown.
    QTest::mouseClick(Form3->btnFormula, Qt::LeftButton);
    ShowPage(Form3->Sheet1);
    ShowPage(Form3->Sheet3);
    QTest::mouseClick(Form3->btnFormula, Qt::LeftButton);
    EXPECT_EQ(script.texts(),
              (QStringList {"Before creating formula you have to create answers! You have 0 answers in test!",
                            "Before creating formula you have to create answers! You have 0 answers in test!",
                            "Before creating formula you have to create questions (items)! You have 0 questions in "
                            "test!"}));

    script.clear();
    ExecSQL("insert into items (id, caption) values (1, 'Q');");
    ExecSQL("insert into answers (itemid, caption) values (1, 'A');");
    ShowPage(Form3->Sheet1);
    ShowPage(Form3->Sheet3);
    // Ctrl+Insert starts a row that has not been posted, and the editor button refuses to open a
    // formula for it.
    Ctrl(Form3->dbg2, Qt::Key_Insert);
    QTest::mouseClick(Form3->btnEditor, Qt::LeftButton);
    EXPECT_EQ(script.texts(), QStringList {"Before entering the formula you need to save a record!"});
    Ctrl(Form3->dbg2, Qt::Key_C);
    bool shown = false;
    // The mode is set to Insert beforehand, so finding Browse inside the dialog proves the button
    // set it.
    gFormulaEditorMode = kFormulaEditorInsert;
    answerModal<TForm6>([&](TForm6* window) {
        shown = true;
        EXPECT_EQ(gFormulaVariableId, 1);
        EXPECT_EQ(gFormulaEditorMode, kFormulaEditorBrowse);
        window->reject();
    });
    QTest::mouseClick(Form3->btnEditor, Qt::LeftButton);
    EXPECT_TRUE(shown);

    WindowInstance<TForm5> form5 {Form5};
    shown = false;
    // The id is reset to 0 so that reading 1 inside the builder shows the button passed the
    // current variable.
    gBuilderVariableId = 0;
    answerModal<TForm5>([&](TForm5* window) {
        shown = true;
        EXPECT_EQ(gBuilderVariableId, 1);
        window->reject();
    });
    QTest::mouseClick(Form3->btnFormula, Qt::LeftButton);
    EXPECT_TRUE(shown);
}

using KeyboardPage = PagesFixture;

TEST_F(KeyboardPage, KeysAreLoweredCheckedAndStoredAndTheSwitchWritesItsRowAtOnce)
{
    ShowPage(Form3->Sheet8);
    // Keys are used only while the switch is on. Ticking it writes row -19 of testd at once, with
    // no post.
    if (!Form3->chKeyBoard->isChecked())
        ClickBox(Form3->chKeyBoard);
    EXPECT_EQ(FileHolds("select v from testd where id = -19;"), "true");
    ShowPage(Form3->Sheet6);
    ASSERT_TRUE(Form3->Sheet6->isEnabled());
    DataGrid& grid = *Form3->dbg7;
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), "Answer number");
    // The answer number column cannot be edited; only the key column is typed into.
    EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable);

    // "Z" is stored lowered as "z".
    TypeCell(grid, 0, 1, QStringLiteral("Z"));
    EXPECT_TRUE(script.texts().isEmpty()) << script.texts().join(" | ").toStdString();
    EXPECT_EQ(FileHolds("select k from keyb where id = 1;"), "z");

    struct Case {
        const char* typed;
        QString message;
    };
    // "a" and "B" clash with keys the table already holds, the second once lowered. "é" is one
    // character, so it is refused as neither a letter nor a digit and not for its length, which
    // "xy" is.
    const Case refused[] = {
        {"a", "This key keyboard already exists within the table!\r\n\r\nSelect another key keyboard!"},
        {"B", "This key keyboard already exists within the table!\r\n\r\nSelect another key keyboard!"},
        {" ", "Column \"Keyboard key\" have length of 1 character (not null)!"},
        {"xy", "Column \"Keyboard key\" have length of 1 character (not null)!"},
        {"'", "A keyboard key must be a letter from a to z or a digit from 0 to 9!\r\n\r\nSelect another key keyboard!"},
        {"é", "A keyboard key must be a letter from a to z or a digit from 0 to 9!\r\n\r\nSelect another key keyboard!"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.typed);
        script.clear();
        TypeCell(grid, 1, 1, QString::fromUtf8(c.typed));
        EXPECT_EQ(script.texts(), QStringList {c.message});
        EXPECT_EQ(script.shown().front().kind, MessageKind::Error);
        EXPECT_EQ(Form3->qkeyb->state(), DatasetState::Edit);
        // The refused key gives way to the stored one at once.
        EXPECT_EQ(Shown(grid, 1, 1), "2");
        // Escape cancels the edit and brings the grid back to Browse, leaving key "2" stored for
        // row 2.
        QTest::keyClick(&grid, Qt::Key_Escape);
        EXPECT_EQ(Form3->qkeyb->state(), DatasetState::Browse);
    }
    EXPECT_EQ(FileHolds("select k from keyb where id = 2;"), "2");

    // The table has one row per answer number: none is added or removed.
    const int rows = grid.model()->rowCount();
    ClickCell(grid, rows - 1, 1);
    // Pressing Down on the last row would append a row in an ordinary grid; here the count stays
    // the same.
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.model()->rowCount(), rows);

    ShowPage(Form3->Sheet8);
    // Unticking disables the Keyboard page and writes false at once; ticking again restores both.
    ClickBox(Form3->chKeyBoard);
    EXPECT_FALSE(Form3->Sheet6->isEnabled());
    EXPECT_EQ(FileHolds("select v from testd where id = -19;"), "false");
    ClickBox(Form3->chKeyBoard);
    EXPECT_TRUE(Form3->Sheet6->isEnabled());
    EXPECT_EQ(FileHolds("select v from testd where id = -19;"), "true");
}

}  // namespace
}  // namespace kelvo::testing
