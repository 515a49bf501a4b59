// A cell being typed in is the author's edit of its row, even before the cell editor
// closes: Ctrl+S posts it, and so do leaving the page and closing the editor window.
// Each way is taken on the Answers, Data and Variables grids with the cell editor still
// open, and the file is read back afterwards.
#include "tests/editor/pages_fixture.h"

#include <QTabBar>

namespace kelvo::testing {
namespace {

enum class Leave { CtrlS, OtherPage, CloseWindow };

const char* NameOf(Leave way)
{
    switch (way) {
    case Leave::CtrlS: return "Ctrl+S";
    case Leave::OtherPage: return "another page";
    case Leave::CloseWindow: return "closing the editor";
    }
    return "";
}

struct GridCase {
    const char* name;
    QWidget* TForm3::*sheet;
    DataGrid* TForm3::*grid;
    // The row typed into and what the file holds of it.
    int row;
    const char* storedSql;
};

const GridCase kGrids[] = {
    {"answers", &TForm3::Sheet2, &TForm3::dbg1, 1, "select caption from answers where itemid = 2 order by id;"},
    {"data fields", &TForm3::Sheet5, &TForm3::dbg4, 0, "select caption from userf order by id;"},
    {"variables", &TForm3::Sheet3, &TForm3::dbg2, 0, "select caption from variables order by id;"},
};

class TypedCell : public PagesFixture {
protected:
    void SetUp() override
    {
        PagesFixture::SetUp();
        ExecSQL("insert into items (id, caption) values (2, 'Do you smoke?');");
        ExecSQL("insert into answers (itemid, caption) values (2, 'Yes');");
        ExecSQL("insert into answers (itemid, caption) values (2, 'No');");
        ExecSQL("insert into userf (id, posit, caption, ftype) values (1, 1, 'No', 'string');");
        ExecSQL("insert into variables (id, caption) values (1, 'No');");
        ShowPage(Form3->Sheet1);
    }

    // Shows the grid's page as the author finds it (on the Answers page, item2 picked),
    // clicks the row's caption, which shows `shown`, opens it with F2, goes to its end
    // and types "pe".
    void TypeIntoCaption(const GridCase& c, const QString& shown = QStringLiteral("No"))
    {
        ShowPage(Form3->*c.sheet);
        Form3->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form3));
        if (c.sheet == &TForm3::Sheet2)
            ClickQuestionNode(2);
        DataGrid& grid = *(Form3->*c.grid);
        ASSERT_EQ(Shown(grid, c.row, 0), shown);
        ClickCell(grid, c.row, 0);
        KeyToFocus(Qt::Key_F2);
        ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr) << "the cell editor is open";
        KeyToFocus(Qt::Key_End);
        TypeToFocus(QStringLiteral("pe"));
    }

    void LeaveBy(Leave way)
    {
        switch (way) {
        case Leave::CtrlS: KeyToFocus(Qt::Key_S, Qt::ControlModifier); break;
        case Leave::OtherPage: {
            QTabBar* tabs = Form3->PageControl->tabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, {},
                              tabs->tabRect(Form3->PageControl->indexOf(Form3->Sheet8)).center());
            break;
        }
        case Leave::CloseWindow: Form3->close(); break;
        }
        QCoreApplication::processEvents();
    }
};

TEST_F(TypedCell, CtrlSLeavingThePageAndClosingTheEditorPostTheCellBeingTyped)
{
    for (const GridCase& c : kGrids) {
        SCOPED_TRACE(c.name);
        const QString stored = FileHolds(QString::fromLatin1(c.storedSql));
        // Each way adds its "pe" to what the one before stored.
        QString caption = QStringLiteral("No");
        for (const Leave way : {Leave::CtrlS, Leave::OtherPage, Leave::CloseWindow}) {
            SCOPED_TRACE(NameOf(way));
            if (!Form3->isVisible()) {
                Form3->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(Form3));
            }
            TypeIntoCaption(c, caption);
            LeaveBy(way);
            caption += QStringLiteral("pe");
            EXPECT_TRUE(script.texts().isEmpty()) << script.texts().join(" | ").toStdString();
            EXPECT_EQ(FileHolds(QString::fromLatin1(c.storedSql)),
                      QString(stored).replace(QStringLiteral("No"), caption));
            EXPECT_EQ((Form3->*c.grid)->dataset().state(), DatasetState::Browse);
            if (way == Leave::OtherPage) {
                EXPECT_EQ(Form3->PageControl->currentWidget(), Form3->Sheet8);
            }
            if (way == Leave::CloseWindow) {
                EXPECT_FALSE(Form3->isVisible());
            }
            script.clear();
        }
    }
}

// A typed cell that its rules refuse keeps the author on its page, the editor open and
// the test unlocked, with the row in edit state and what was typed.
TEST_F(TypedCell, ARefusedPostKeepsThePageTheWindowAndWhatWasTyped)
{
    const GridCase& answers = kGrids[0];
    TypeIntoCaption(answers);
    // "Nope" becomes "Yes" by deleting it and typing; a duplicate of the first answer.
    QLineEdit* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    TypeToFocus(QStringLiteral("Yes"));
    LeaveBy(Leave::OtherPage);
    ASSERT_EQ(script.texts().size(), 1);
    EXPECT_TRUE(script.texts().front().startsWith(QStringLiteral("Duplicate Caption error!")));
    EXPECT_EQ(Form3->PageControl->currentWidget(), Form3->Sheet2);
    EXPECT_EQ(Form3->qanswers->state(), DatasetState::Edit);
    EXPECT_EQ(Form3->qanswers->value("caption").toString(), "Yes");
    EXPECT_EQ(FileHolds(QString::fromLatin1(answers.storedSql)), "Yes; No");

    script.clear();
    Form3->close();
    EXPECT_TRUE(Form3->isVisible());
    ASSERT_EQ(script.texts().size(), 1);
    EXPECT_TRUE(script.texts().front().startsWith(QStringLiteral("Duplicate Caption error!")));
    EXPECT_EQ(Form3->qanswers->value("caption").toString(), "Yes");

    // Nor is the test locked with it.
    script.clear();
    Form3->btnLock->click();
    ASSERT_EQ(script.texts().size(), 1);
    EXPECT_TRUE(script.texts().front().startsWith(QStringLiteral("Duplicate Caption error!")));
    EXPECT_TRUE(Form3->PageControl->isEnabled());
    EXPECT_TRUE(Form3->btnLock->isChecked()) << "the button still shows the test unlocked";
    EXPECT_EQ(FileHolds("select v from testd where id = 0;"), "false");
}

// Locking the test and opening another (here the same file again) leave what is being
// typed as well: it is stored first, so locking checks it and nothing is lost.
TEST_F(TypedCell, LockingAndOpeningATestPostTheCellBeingTypedFirst)
{
    const GridCase& answers = kGrids[0];
    TypeIntoCaption(answers);
    Form3->trialAnswerSeed = 3;
    Form3->btnLock->click();
    EXPECT_EQ(script.lastText().left(20), QStringLiteral("Kelvo test is valid!"));
    EXPECT_EQ(FileHolds(QString::fromLatin1(answers.storedSql)), "Yes; Nope");

    Form3->btnLock->click();
    ASSERT_TRUE(Form3->PageControl->isEnabled());
    script.clear();
    TypeIntoCaption(answers, QStringLiteral("Nope"));
    ClickOpen(path);
    EXPECT_TRUE(script.texts().isEmpty()) << script.texts().join(" | ").toStdString();
    EXPECT_EQ(FileHolds(QString::fromLatin1(answers.storedSql)), "Yes; Nopepe");
}

}  // namespace
}  // namespace kelvo::testing
