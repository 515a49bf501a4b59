// Editing through the grid: cells typed into, Enter and Esc, the formatted and
// pick-list columns, and the current row the grid shares with the other controls.

#include "dataaware_fixture.h"

#include "dataaware/data_line_edit.h"

#include <QBrush>
#include <QComboBox>

#include <functional>
#include <utility>

namespace kelvo::dataaware::testing {
namespace {

using Grid = DataAwareTest;

// Column set shared by most of these tests. The id is shown as a read-only name made of the prefix
// "item" and the number, so id 3 displays as "item3". The caption is the column that takes typing.
std::vector<GridColumn> questionColumns()
{
    return {GridColumn::numberedName("id", "Name", "item"), GridColumn::editable("caption", "Caption")};
}

TEST_F(Grid, TypedCaptionIsStoredAsTypedWhenEnterPosts)
{
    addItems({1, 2, 3});
    Dataset& data = items();
    auto& grid = add<DataGrid>(data);
    grid.setColumns(questionColumns());
    data.open();
    show();

    // The name column is grey, shows the number after its prefix and cannot be typed into.
    EXPECT_EQ(shown(grid, 2, 0), "item3");
    EXPECT_EQ(grid.model()->index(2, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::lightGray));
    EXPECT_FALSE(grid.model()->flags(grid.model()->index(2, 0)) & Qt::ItemIsEditable);

    // The text mixes single and double quotes, a semicolon and accented letters, so any change to
    // them between the cell and the stored value fails the comparison after the post.
    const QString typed = QStringLiteral("Don't say \"never\"; ça va, Ørsted?");
    QLineEdit* editor = openCell(grid, 1, 1);
    ASSERT_NE(editor, nullptr);
    retype(*editor, typed);
    EXPECT_EQ(data.state(), DatasetState::Edit) << "typing in the cell is editing its row";
    EXPECT_EQ(editor->text(), typed) << "the row's edit leaves the cell as typed";
    // Typing only changes the row's buffer, so the stored caption still holds its old value until
    // Enter.
    EXPECT_NE(read("select caption from items where id = 2;").toString(), typed)
        << "nothing is written before the post";
    pressEnter(*editor);

    EXPECT_EQ(data.state(), DatasetState::Browse);
    // The row keeps id 2, the count stays 3 and the row stays current, so Enter updated the row in
    // place rather than adding one.
    EXPECT_EQ(read("select caption from items where id = 2;").toString(), typed);
    EXPECT_EQ(read("select count(*) from items;").toInt(), 3);
    EXPECT_EQ(data.value("id").toInt(), 2);
    EXPECT_EQ(shown(grid, 1, 1), typed);
    EXPECT_TRUE(notices.empty());
}

TEST_F(Grid, EnterOnARefusedCellTellsTheRefusalOnceAndKeepsTheTypedText)
{
    addItems({1});
    Dataset& data = items();
    // Every post is refused. Each round can therefore only end by cancelling, and the typed value
    // must survive the refusal.
    data.setBeforePost([] { return Verdict::refuse("You can not have empty (blank) question!"); });
    auto& grid = add<DataGrid>(data);
    grid.setColumns(questionColumns());
    data.open();
    show();

    // The first round edits the stored row. The second appends a row and uses the dataset's
    // current index as the grid row to open.
    for (const bool newRow : {false, true}) {
        SCOPED_TRACE(newRow ? "new row" : "stored row");
        notices.clear();
        if (newRow)
            data.append();
        QLineEdit* editor = openCell(grid, data.currentIndex(), 1);
        ASSERT_NE(editor, nullptr);
        retype(*editor, "refused");
    pressEnter(*editor);
    // The delegate's own commit of the editor arrives after the grid posted.
    QCoreApplication::processEvents();
        // Exactly one notice is expected, although both Enter's post and the delegate's later
        // commit reach the refused row.
        EXPECT_EQ(notices.size(), 1u);
        // The refusal leaves the row in its edit or insert state holding the typed text, while the
        // stored caption of id 1 stays unchanged.
        EXPECT_EQ(data.state(), newRow ? DatasetState::Insert : DatasetState::Edit);
        EXPECT_EQ(data.value("caption").toString(), "refused");
        EXPECT_EQ(read("select caption from items where id = 1;").toString(), "question 1");
        // Cancelling returns the dataset to Browse so the next round starts from the same state.
        data.cancel();
    }
}

TEST_F(Grid, EscCancelsTheRowAndEnterPostsAPendingEdit)
{
    addItems({1, 2});
    Dataset& data = items();
    auto& grid = add<DataGrid>(data);
    grid.setColumns(questionColumns());
    data.open();
    show();

    QLineEdit* editor = openCell(grid, 0, 1);
    ASSERT_NE(editor, nullptr);
    retype(*editor, "thrown away");
    // Back-tab to the name column hands the text to the row, which stays in edit.
    QTest::keyClick(editor, Qt::Key_Backtab);
    EXPECT_EQ(data.state(), DatasetState::Edit);
    EXPECT_EQ(shown(grid, 0, 1), "thrown away");
    // The header of the row in edit shows "I" and the other rows show nothing. After Esc, row 0
    // carries the browse marker checked below.
    EXPECT_EQ(grid.model()->headerData(0, Qt::Vertical).toString(), "I") << "the row header marks the edit";
    EXPECT_EQ(grid.model()->headerData(1, Qt::Vertical).toString(), "");
    // Esc sent to the grid, with no cell open, cancels the whole row and the cell shows the stored
    // caption again.
    QTest::keyClick(&grid, Qt::Key_Escape);
    EXPECT_EQ(data.state(), DatasetState::Browse);
    EXPECT_EQ(shown(grid, 0, 1), "question 1");
    EXPECT_EQ(grid.model()->headerData(0, Qt::Vertical).toString(), QString(QChar(0x25B6)));

    editor = openCell(grid, 1, 1);
    ASSERT_NE(editor, nullptr);
    retype(*editor, "kept");
    // Esc inside the open editor also ends in Browse, and nothing is written for id 2.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(data.state(), DatasetState::Browse);
    EXPECT_EQ(read("select caption from items where id = 2;").toString(), "question 2");

    editor = openCell(grid, 1, 1);
    ASSERT_NE(editor, nullptr);
    retype(*editor, "kept");
    // Back-tab first hands the text to the row, so Enter on the grid finds a pending edit and
    // posts it.
    QTest::keyClick(editor, Qt::Key_Backtab);
    QTest::keyClick(&grid, Qt::Key_Enter);
    EXPECT_EQ(data.state(), DatasetState::Browse);
    EXPECT_EQ(read("select caption from items where id = 2;").toString(), "kept");
}

TEST_F(Grid, PickListEntryChosenByKeyIsWritten)
{
    // The row is written directly, with 'string' as its type, so the combo box opens on the first
    // entry of the list.
    connection.execute("insert into userf (id, posit, caption, ftype) values (1, 1, 'Age', 'string');");
    Dataset& fields = dataset("select * from userf order by id;", "userf");
    auto& grid = add<DataGrid>(fields);
    grid.setColumns({GridColumn::editable("caption", "Text"),
                     GridColumn::picked("ftype", "Field type", {"string", "integer", "float", "boolean"}),
                     GridColumn::numberedName("id", "Name", "data")});
    fields.open();
    show();
    EXPECT_EQ(shown(grid, 0, 2), "data1");

    // The picked column opens a combo box whose accessible name is the column title and whose
    // current entry is the stored value.
    auto* combo = openCell<QComboBox>(grid, 0, 1);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->accessibleName(), "Field type");
    EXPECT_EQ(combo->currentText(), "string");
    // Down moves one entry, from "string" to "integer", which Enter then posts.
    QTest::keyClick(combo, Qt::Key_Down);
    pressEnter(*combo);

    EXPECT_EQ(fields.state(), DatasetState::Browse);
    EXPECT_EQ(read("select ftype from userf where id = 1;").toString(), "integer");
    EXPECT_EQ(shown(grid, 0, 1), "integer");
}

TEST_F(Grid, ControlsShareTheCurrentRowAndLeavingTheRowPostsIt)
{
    addItems({1, 2, 3});
    Dataset& data = items();
    auto& grid = add<DataGrid>(data);
    grid.setColumns(questionColumns());
    auto& caption = add<DataLineEdit>(data, "caption");
    data.open();
    show();
    EXPECT_EQ(caption.text(), "question 1");

    // A click in the grid moves the dataset's current row, and the line edit bound to the same
    // dataset follows it.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(2, 1)).center());
    EXPECT_EQ(data.currentIndex(), 2);
    EXPECT_EQ(caption.text(), "question 3");

    caption.selectAll();
    // Typing in the line edit puts the row in Edit and the grid shows the text at once, while the
    // table still holds the old caption.
    type(caption, "typed below");
    EXPECT_EQ(data.state(), DatasetState::Edit);
    EXPECT_EQ(shown(grid, 2, 1), "typed below");
    EXPECT_EQ(read("select caption from items where id = 3;").toString(), "question 3");

    // Leaving the edited row by clicking another row posts it before the move, so id 3 is stored
    // and row 0 becomes current.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(0, 1)).center());
    EXPECT_EQ(data.state(), DatasetState::Browse);
    EXPECT_EQ(data.currentIndex(), 0);
    EXPECT_EQ(grid.currentIndex().row(), 0);
    EXPECT_EQ(caption.text(), "question 1");
    EXPECT_EQ(read("select caption from items where id = 3;").toString(), "typed below");
}

TEST_F(Grid, RefreshKeepsTheCurrentRowWhenOtherRowsMoveIt)
{
    // Ids 2, 4 and 6 fill rows 0 to 2. After ids 1 and 3 are added and the dataset is refreshed,
    // id 4 is the fourth row (index 3), and the grid follows it there.
    addItems({2, 4, 6});
    Dataset& data = items();
    auto& grid = add<DataGrid>(data);
    grid.setColumns(questionColumns());
    auto& navigator = add<Navigator>(data);
    data.open();
    show();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(1, 1)).center());
    ASSERT_EQ(data.value("id").toInt(), 4);

    addItems({1, 3});
    click(navigator, NavigatorButton::Refresh);
    EXPECT_EQ(data.rowCount(), 5);
    EXPECT_EQ(data.value("id").toInt(), 4);
    EXPECT_EQ(grid.currentIndex().row(), 3);

    // The current row deleted elsewhere: the row now at its place becomes current.
    connection.execute("delete from items where id = 4;");
    click(navigator, NavigatorButton::Refresh);
    EXPECT_EQ(data.rowCount(), 4);
    // With id 4 gone the rows are 1, 2, 3 and 6, so index 3 now holds id 6.
    EXPECT_EQ(data.value("id").toInt(), 6);
    EXPECT_EQ(grid.currentIndex().row(), 3);
}

TEST_F(Grid, InsertStartsARowBeforeTheCurrentOneWithTheCursorOnAColumnThatTakesTyping)
{
    addItems({1, 2});
    Dataset& data = items();
    auto& grid = add<DataGrid>(data);
    grid.setColumns(questionColumns());
    data.open();
    show();
    // On the read-only name of the second row, as a click there leaves it.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(1, 0)).center());
    ASSERT_EQ(grid.currentIndex(), grid.model()->index(1, 0));

    // Insert in Browse starts a row before row 1 rather than appending. It moves the cursor off
    // the read-only name onto the caption column.
    QTest::keyClick(&grid, Qt::Key_Insert);
    ASSERT_EQ(data.state(), DatasetState::Insert);
    EXPECT_FALSE(data.isAppending());
    EXPECT_EQ(grid.currentIndex(), grid.model()->index(1, 1));
    // The new row gets a known id so the stored caption can be read back by it.
    data.setValue("id", 7);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit*>(editor) && grid.viewport()->isAncestorOf(editor))
        << "the caption's cell is open";
    QTest::keyClicks(editor, "new");
    pressEnter(*editor);
    EXPECT_EQ(read("select caption from items where id = 7;").toString(), "new");

    // Shift+Insert is left to the edits (it pastes); a dataset that cannot be written,
    // or whose rule refuses the row, takes none.
    QTest::keyClick(&grid, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(data.state(), DatasetState::Browse);
    // A before-insert rule that aborts stops Insert silently: the state stays Browse and no notice
    // is added.
    data.setBeforeInsert([] { return Verdict::abort(); });
    QTest::keyClick(&grid, Qt::Key_Insert);
    EXPECT_EQ(data.state(), DatasetState::Browse);
    data.setBeforeInsert({});
    data.setReadOnly(true);
    QTest::keyClick(&grid, Qt::Key_Insert);
    EXPECT_EQ(data.state(), DatasetState::Browse);
    // Only id 7 was added to the two starting rows, which gives 3.
    EXPECT_EQ(read("select count(*) from items;").toInt(), 3);
    EXPECT_TRUE(notices.empty());
}

// A cell editor and the data-aware edit hold their text selected when they open or are
// clicked into, so the typed text takes the place of the value.
TEST_F(Grid, CellEditorsAndTheDataAwareEditTakeTypedTextInPlaceOfTheirValue)
{
    addItems({1});
    Dataset& data = items();
    auto& grid = add<DataGrid>(data);
    grid.setColumns(questionColumns());
    auto& edit = add<DataLineEdit>(data, QStringLiteral("caption"));
    data.open();
    show();
    // The window must be active so that clicks and key presses reach the widget holding focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QPoint cell = grid.visualRect(grid.model()->index(0, 1)).center();
    // Each way of opening must leave a line edit focused with its whole text selected, so typed
    // keys replace the caption.
    const std::pair<const char*, std::function<void()>> openings[] = {
        {"double click", [&] {
             QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell);
             QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell);
         }},
        {"F2", [&] {
             QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell);
             QTest::keyClick(&grid, Qt::Key_F2);
         }},
        {"click into the edit", [&] { QTest::mouseClick(&edit, Qt::LeftButton, {}, QPoint(3, edit.height() / 2)); }},
    };
    int round = 0;
    for (const auto& [name, open] : openings) {
        SCOPED_TRACE(name);
        // Focus returns to the grid each round so that the previous round's editor does not take
        // the keys.
        grid.setFocus();
        open();
        QWidget* typedInto = QApplication::focusWidget();
        ASSERT_TRUE(qobject_cast<QLineEdit*>(typedInto));
        // Each round types its own caption, "caption 1", "caption 2" and so on, so every check
        // sees only its own round's text.
        const QString caption = QStringLiteral("caption %1").arg(++round);
        QTest::keyClicks(typedInto, caption);
        QTest::keyClick(typedInto, Qt::Key_Return);
        QCoreApplication::processEvents();
        // Return may leave the row still editing, so any pending edit is posted before the stored
        // caption is read.
        if (data.isEditing())
            data.post();
        EXPECT_EQ(read("select caption from items where id = 1;").toString(), caption);
    }
}

}  // namespace
}  // namespace kelvo::dataaware::testing
