// The navigator's buttons follow the dataset, and Ctrl + key on a grid or memo presses
// them.

#include "dataaware_fixture.h"

#include "dataaware/data_memo.h"
#include "dataaware/navigator_shortcuts.h"

#include <QKeySequence>

namespace kelvo::dataaware::testing {
namespace {

using Navigation = DataAwareTest;

// Collects the accessible names of buttons that are both enabled and visible, in the order
// findChildren returns them. A hidden button is left out even when it is enabled.
QStringList enabledButtons(const Navigator& navigator)
{
    QStringList names;
    for (const auto* button : navigator.findChildren<QToolButton*>())
        if (button->isEnabled() && button->isVisible())
            names << button->accessibleName();
    return names;
}

TEST_F(Navigation, ButtonsAreNamedAndFollowTheState)
{
    addItems({1, 2, 3});
    Dataset& data = items();
    auto& navigator = add<Navigator>(data);
    show();
    EXPECT_EQ(enabledButtons(navigator), QStringList {}) << "nothing to do before the dataset opens";

    data.open();
    // On the first of three rows First and Prior are off, and Post and Cancel wait for an edit.
    EXPECT_EQ(enabledButtons(navigator), QStringList({"Next", "Last", "Insert", "Delete", "Edit", "Refresh"}));
    click(navigator, NavigatorButton::Last);
    // On the last row Next and Last turn off and First and Prior come on.
    EXPECT_EQ(enabledButtons(navigator), QStringList({"First", "Prior", "Insert", "Delete", "Edit", "Refresh"}));
    click(navigator, NavigatorButton::Edit);
    EXPECT_EQ(enabledButtons(navigator),
              QStringList({"First", "Prior", "Insert", "Delete", "Post", "Cancel", "Refresh"}));
    click(navigator, NavigatorButton::Cancel);

    // A read-only dataset (a result table) only moves and refreshes.
    data.setReadOnly(true);
    // Read-only while on the last row, only the backward moves and Refresh remain.
    EXPECT_EQ(enabledButtons(navigator), QStringList({"First", "Prior", "Refresh"}));
    data.setReadOnly(false);
    // Insert, Edit, Post and Cancel are hidden, so only Delete remains of the writing buttons. A
    // hidden button still keeps its tooltip.
    navigator.setVisibleButtons(NavigatorButton::First | NavigatorButton::Prior | NavigatorButton::Next
                                | NavigatorButton::Last | NavigatorButton::Delete | NavigatorButton::Refresh);
    EXPECT_EQ(enabledButtons(navigator), QStringList({"First", "Prior", "Delete", "Refresh"}));
    EXPECT_EQ(navigator.button(NavigatorButton::Post)->toolTip(), "Post edit");
}

TEST_F(Navigation, CtrlKeysOnTheGridAndTheMemoPressTheButtons)
{
    addItems({1, 2, 3, 4, 5});
    Dataset& data = items();
    auto& grid = add<DataGrid>(data);
    grid.setColumns({GridColumn::numberedName("id", "Name", "item"), GridColumn::editable("caption", "Caption")});
    auto& memo = add<DataMemo>(data, "caption");
    auto& navigator = add<Navigator>(data);
    // Both shortcut objects press the same navigator, so Ctrl keys on either the grid or the memo
    // drive the one dataset.
    NavigatorShortcuts gridKeys(grid, navigator);
    NavigatorShortcuts memoKeys(memo, navigator);
    data.open();
    show();

    struct Step {
        QWidget* target;
        Qt::Key key;
        int row;  // current row afterwards
        DatasetState state;  // state afterwards
        int rows;  // rows in the file afterwards
    };
    // End goes to row 4, PageUp moves one row back to 3, Home goes to 0 and PageDown to 1. Ctrl+C
    // on the memo cancels the grid's insert. Deleting at row 4 leaves four rows with row 3
    // current.
    const Step steps[] = {
        {&grid, Qt::Key_End, 4, DatasetState::Browse, 5},
        {&grid, Qt::Key_PageUp, 3, DatasetState::Browse, 5},
        {&grid, Qt::Key_Home, 0, DatasetState::Browse, 5},
        {&grid, Qt::Key_PageDown, 1, DatasetState::Browse, 5},
        {&grid, Qt::Key_S, 1, DatasetState::Browse, 5},  // nothing to post: a beep
        {&grid, Qt::Key_E, 1, DatasetState::Edit, 5},
        {&grid, Qt::Key_C, 1, DatasetState::Browse, 5},
        {&grid, Qt::Key_Insert, 1, DatasetState::Insert, 5},
        {&memo, Qt::Key_C, 1, DatasetState::Browse, 5},
        {&memo, Qt::Key_End, 4, DatasetState::Browse, 5},
        {&memo, Qt::Key_Delete, 3, DatasetState::Browse, 4},  // the last row gone
        {&memo, Qt::Key_R, 3, DatasetState::Browse, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        // Every step checks that the dataset and the grid agree on the current row and that the
        // table's row count matches.
        QTest::keyClick(step.target, step.key, Qt::ControlModifier);
        EXPECT_EQ(data.currentIndex(), step.row);
        EXPECT_EQ(grid.currentIndex().row(), step.row);
        EXPECT_EQ(data.state(), step.state);
        EXPECT_EQ(read("select count(*) from items;").toInt(), step.rows);
        // A Ctrl key never opens a cell as a typed letter does (a new row opens its own).
        for (const QLineEdit* cell : grid.viewport()->findChildren<QLineEdit*>())
            EXPECT_EQ(cell->isVisible(), step.state == DatasetState::Insert);
    }

    // Typed in the memo, posted by Ctrl+S.
    QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
    // The cursor goes to the end so the typed text is added after "question 1".
    memo.moveCursor(QTextCursor::End);
    type(memo, " and more");
    EXPECT_EQ(data.state(), DatasetState::Edit);
    // Ctrl+S on the memo posts the memo's pending text.
    QTest::keyClick(&memo, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(data.state(), DatasetState::Browse);
    EXPECT_EQ(read("select caption from items where id = 1;").toString(), "question 1 and more");
}

TEST_F(Navigation, WindowMayTakeAKeyAndHiddenButtonsAreNotPressed)
{
    addItems({1, 2});
    Dataset& data = items();
    auto& grid = add<DataGrid>(data);
    auto& navigator = add<Navigator>(data);
    // The captions window: no Insert or Delete.
    navigator.setVisibleButtons(NavigatorButton::First | NavigatorButton::Prior | NavigatorButton::Next
                                | NavigatorButton::Last | NavigatorButton::Edit | NavigatorButton::Post
                                | NavigatorButton::Cancel | NavigatorButton::Refresh);
    NavigatorShortcuts keys(grid, navigator);
    int editorOpened = 0;
    // The window's own action takes Ctrl+E in place of the navigator's Edit, so the key runs the
    // action and the dataset stays in Browse.
    keys.setKeyAction(Qt::Key_E, [&] { ++editorOpened; });
    data.open();
    show();

    // Ctrl+Insert and Ctrl+Delete would press hidden buttons, so they do nothing: the state and
    // the row count stay the same.
    QTest::keyClick(&grid, Qt::Key_Insert, Qt::ControlModifier);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(data.state(), DatasetState::Browse);
    EXPECT_EQ(read("select count(*) from items;").toInt(), 2);
    QTest::keyClick(&grid, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(editorOpened, 1);
    EXPECT_EQ(data.state(), DatasetState::Browse);
}

}  // namespace
}  // namespace kelvo::dataaware::testing
