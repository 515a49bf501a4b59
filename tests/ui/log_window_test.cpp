/*
 * Tests the log window TForm7. AddLogTitle, AddLogLine and ResetLogFormat build styled blocks in
 * its read-only editor, and LogLineSink::AddLine adds plain lines from other modules. The window
 * saves the log as RTF through a file dialog and clears it after a question. Its "Debug formula"
 * action runs a syntax and a reference check through a FormulaCheckTarget while the wait window
 * TForm16 is shown. It then writes the findings and asks whether to delete, and after a count,
 * sends one delete statement. DialogScript gives the queued answers in order and records every box
 * shown. FakeCheckTarget supplies fixed findings, while the fixture tests check a real test file.
 */
#include "app/main_window.h"
#include "app/window_instance.h"
#include "data/database.h"
#include "model/rtf_reader.h"
#include "tests/support/rtf_test_support.h"
#include "tests/support/test_file_fixture.h"
#include "ui/dialog_service.h"
#include "ui/help.h"
#include "ui/log_window.h"
#include "ui/wait_window.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextBrowser>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::rtf_check::blockTexts;
using kelvo::rtf_check::runsOf;
using kelvo::rtf_check::StyledRun;

namespace {

// Block numbers count the blank blocks that titles add, so callers must count those too.
QTextBlockFormat blockFormat(const TForm7& form, int number)
{
    return form.editor->document()->findBlockByNumber(number).blockFormat();
}

// Only the first fragment of the block is read, which holds the whole text when the block has one
// style.
StyledRun firstRun(const TForm7& form, int blockNumber)
{
    const QTextBlock block = form.editor->document()->findBlockByNumber(blockNumber);
    return kelvo::rtf_check::runOf(block.begin().fragment());
}

// Stands in for the open test: fixed findings, and the statements the window sends.
template <class Window>
Window* shownTopLevel()
{
    // The first visible top-level window of the given type, or null; used for both the wait window
    // and the help window.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

// Holds a reference to the form so that, from inside the syntax check, it can record how the form
// looked during the check; the form must outlive it.
class FakeCheckTarget : public FormulaCheckTarget {
public:
    explicit FakeCheckTarget(const TForm7& form) : form_(form) {}

    std::vector<FormulaMessageRow> syntax;
    std::vector<FormulaMessageRow> references;
    QStringList statements;
    // What the person saw while the check ran.
    bool entryEnabledDuringCheck = true;
    QString waitText;

    std::vector<FormulaMessageRow> CheckAllFormulasSyntax() override
    {
        // Read here rather than before or after the trigger, so the test proves the entry is
        // disabled and the wait window shown while the check runs.
        entryEnabledDuringCheck = form_.formulaDebug->isEnabled();
        if (const TForm16* wait = shownTopLevel<TForm16>())
            waitText = wait->label1->text();
        return syntax;
    }
    std::vector<FormulaMessageRow> CheckAllFormulaReferences() override { return references; }
    int ExecSQL(const QString& statement) override
    {
        statements << statement;
        // The number returned is what the window reports in its "Records deleted" box.
        return deletedRows;
    }
    int deletedRows = 0;

private:
    const TForm7& form_;
};

// Compared exactly with the first box of every formula check.
const QString kCheckQuestion = QStringLiteral(
    "You have started a process that will thoroughly check all the formulas in the test!\r\n\r\n"
    "Warning: this proccess can be very long in case of a large number of formulas in the test!\r\n\r\n"
    "Continue?");

}  // namespace

TEST(LogWindow, HasItsCaptionSizeAndMenu)
{
    TForm7 form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Log form"));
    EXPECT_EQ(form.size(), QSize(600, 400));
    EXPECT_EQ(form.minimumSize(), QSize(400, 300));
    EXPECT_TRUE(form.editor->isReadOnly());
    EXPECT_EQ(form.OpenFile->title(), QStringLiteral("File"));
    QStringList captions;
    for (const QAction* action : form.OpenFile->actions())
        captions << action->text();
    // The order of the captions is checked as well as the captions themselves.
    EXPECT_EQ(captions, (QStringList{"Save", "Clear Log", "Debug formula", "Help"}));
}

TEST(LogWindow, TitlesHaveBlankLinesAroundThemExceptAtTheStart)
{
    TForm7 form;
    form.AddLogTitle(2, QStringLiteral("Validation"), Qt::AlignHCenter, 14, true, false, Qt::blue);
    // Going by this expectation, the first argument 2 gives two blank lines after the title, and
    // the fourth empty block is the open one that the next line fills, as "first finding" does at
    // block 3.
    EXPECT_EQ(blockTexts(*form.editor->document()), (QStringList{"Validation", "", "", ""}));
    form.AddLogLine(QStringLiteral("first finding"), 10, false, false, Qt::black);
    form.AddLogLine(QStringLiteral("second finding"), 10, false, false, Qt::black);
    form.AddLogTitle(1, QStringLiteral("Structure"), Qt::AlignRight, 12, false, true, Qt::darkGreen);
    // The second title gets one blank line before it and one after; at the very start no blank
    // line comes before.
    EXPECT_EQ(blockTexts(*form.editor->document()),
              (QStringList{"Validation", "", "", "first finding", "second finding", "", "Structure", "", ""}));

    EXPECT_EQ(blockFormat(form, 0).alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(firstRun(form, 0), (StyledRun{"Validation", true, false, false, QColor(Qt::blue), 14, {}}));
    const QTextBlockFormat line = blockFormat(form, 3);
    EXPECT_EQ(line.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    // An ordinary line is left-aligned with an indent of 20, although its call passes no
    // alignment.
    EXPECT_DOUBLE_EQ(line.textIndent(), 20);
    EXPECT_EQ(blockFormat(form, 6).alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

TEST(LogWindow, StylesAddUpUntilResetLogFormat)
{
    TForm7 form;
    form.AddLogTitle(1, QStringLiteral("Bold title"), Qt::AlignLeft, 12, true, false, Qt::red);
    // Style flags only switch on: "still bold" keeps the title's bold, and the next line keeps
    // this line's italic although it passes false for both, until ResetLogFormat clears them.
    form.AddLogLine(QStringLiteral("still bold"), 10, false, true, Qt::black);
    form.AddLogLine(QStringLiteral("bold and italic"), 9, false, false, Qt::darkRed);
    form.ResetLogFormat();
    form.AddLogLine(QStringLiteral("plain again"), 11, false, false, Qt::black);

    const std::vector<StyledRun> runs = runsOf(*form.editor->document());
    const std::vector<StyledRun> expected = {
        {"Bold title", true, false, false, QColor(Qt::red), 12, {}},
        {"still bold", true, true, false, QColor(Qt::black), 10, {}},
        {"bold and italic", true, true, false, QColor(Qt::darkRed), 9, {}},
        {"plain again", false, false, false, QColor(Qt::black), 11, {}},
    };
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i], expected[i]) << "run " << i;

    // After a reset the open block has indent 20 and left tabs at 100 and 200, which the tab in a
    // line lines up on.
    const QTextBlockFormat reset = form.editor->document()->lastBlock().blockFormat();
    EXPECT_DOUBLE_EQ(reset.textIndent(), 20);
    EXPECT_EQ(reset.tabPositions(), (QList<QTextOption::Tab>{QTextOption::Tab(100, QTextOption::LeftTab),
                                                             QTextOption::Tab(200, QTextOption::LeftTab)}));
}

TEST(LogWindow, PlainLinesFromOtherModulesEachTakeALine)
{
    TForm7 form;
    LogLineSink& sink = form;
    sink.AddLine(QStringLiteral("Run 12 recorded"));
    sink.AddLine(QStringLiteral("answers: 1;2;3"));
    form.AddLogTitle(1, QStringLiteral("Title"), Qt::AlignLeft, 10, false, false, Qt::black);
    sink.AddLine(QStringLiteral("after"));
    // Each line ends in \n because the open empty block follows it; the title still gets its blank
    // lines around it among plain lines.
    EXPECT_EQ(form.editor->toPlainText(),
              QStringLiteral("Run 12 recorded\nanswers: 1;2;3\n\nTitle\n\nafter\n"));
}

TEST(LogWindow, SaveWritesTheLogAsRtfWithItsStyles)
{
    QTemporaryDir folder;
    TForm7 form;
    // The "ü" and the tab in the following line check that the RTF round trip keeps non-ASCII text
    // and tabs.
    form.AddLogTitle(1, QStringLiteral("Report über Tests"), Qt::AlignHCenter, 14, true, false, Qt::blue);
    form.AddLogLine(QStringLiteral("a line\twith a tab"), 10, false, true, Qt::red);

    DialogScript script;
    const QString path = folder.filePath(QStringLiteral("log.rtf"));
    // The queued path is what the save dialog returns on the next trigger.
    script.answerFile(path);
    form.saveFile->trigger();
    ASSERT_TRUE(script.shown().empty()) << script.lastText().toStdString();

    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QTextDocument read;
    readRtfInto(saved.readAll(), read);
    // Block texts match, blank blocks included, so the layout of titles survives the save.
    EXPECT_EQ(blockTexts(read), blockTexts(*form.editor->document()));
    const std::vector<StyledRun> runs = runsOf(read);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, QStringLiteral("Report über Tests"));
    EXPECT_TRUE(runs[0].bold);
    EXPECT_EQ(runs[0].colour, QColor(Qt::blue));
    EXPECT_EQ(runs[0].points, 14);
    EXPECT_EQ(runs[1].text, QStringLiteral("a line\twith a tab"));
    EXPECT_TRUE(runs[1].bold) << "the title's bold stays until the format is reset";
    EXPECT_TRUE(runs[1].italic);
    EXPECT_EQ(runs[1].colour, QColor(Qt::red));
    EXPECT_EQ(read.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

// A blank answer writes nothing, and a second trigger with no queued answer is a cancel that
// writes nothing either.
TEST(LogWindow, SaveAddsTheSuffixAndWritesNothingForABlankName)
{
    QTemporaryDir folder;
    TForm7 form;
    form.AddLogLine(QStringLiteral("x"), 10, false, false, Qt::black);
    DialogScript script;
    script.answerFile(QStringLiteral("   "));
    form.saveFile->trigger();
    form.saveFile->trigger();  // cancelled
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    // The dialog gives the path: a blank name in a folder is no name either.
    script.answerFile(folder.filePath(QStringLiteral("   ")));
    form.saveFile->trigger();
    EXPECT_TRUE(QDir(folder.path()).isEmpty()) << QDir(folder.path()).entryList(QDir::Files).join(u'|').toStdString();
    // The name is trimmed, the folder's own blanks are kept.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral(" spaced ")));
    // Worked case: "  notes  " trims to "notes", gets ".rtf", and lands in the " spaced " folder
    // as "notes.rtf".
    script.answerFile(folder.filePath(QStringLiteral(" spaced /  notes  ")));
    form.saveFile->trigger();
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral(" spaced "))).entryList(QDir::Files), QStringList{"notes.rtf"});

    script.answerFile(folder.filePath(QStringLiteral("report")));
    form.saveFile->trigger();
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("report.rtf"))));

    // The dialog confirmed "report", not "report.rtf": replacing that one is asked.
    QFile::resize(folder.filePath(QStringLiteral("report.rtf")), 0);
    script.answerFile(folder.filePath(QStringLiteral("report")));
    script.answerQuestion(false);
    form.saveFile->trigger();
    EXPECT_EQ(script.lastText(), QStringLiteral("report.rtf already exists.\r\nDo you want to replace it?"));
    EXPECT_EQ(QFileInfo(folder.filePath(QStringLiteral("report.rtf"))).size(), 0);
}

TEST(LogWindow, FailedSaveIsReportedAndLeavesTheLog)
{
    QTemporaryDir folder;
    TForm7 form;
    form.AddLogLine(QStringLiteral("kept"), 10, false, false, Qt::black);
    DialogScript script;
    // The folder does not exist, so the write fails; one Error box naming the path is expected and
    // the log keeps its text.
    const QString path = folder.filePath(QStringLiteral("no such folder/log.rtf"));
    script.answerFile(path);
    form.saveFile->trigger();
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_EQ(script.shown()[0].kind, MessageKind::Error);
    EXPECT_TRUE(script.lastText().contains(path)) << script.lastText().toStdString();
    EXPECT_EQ(form.editor->toPlainText(), QStringLiteral("kept\n"));
}

TEST(LogWindow, ClearLogEmptiesItOnlyOnYes)
{
    TForm7 form;
    form.AddLogLine(QStringLiteral("line"), 10, false, false, Qt::black);
    DialogScript script;
    // No keeps the text; the same question is asked again on the second trigger, where Yes empties
    // the editor.
    script.answerQuestion(false);
    form.clearLog->trigger();
    EXPECT_EQ(form.editor->toPlainText(), QStringLiteral("line\n"));
    script.answerQuestion(true);
    form.clearLog->trigger();
    EXPECT_TRUE(form.editor->document()->isEmpty());
    EXPECT_EQ(script.texts(), (QStringList{"Clear Log?", "Clear Log?"}));
    EXPECT_EQ(script.shown()[0].kind, MessageKind::Question);

    // After clearing, a title starts at the top with no blank line before it, as in an empty new
    // log.
    form.AddLogTitle(3, QStringLiteral("After clearing"), Qt::AlignLeft, 10, false, false, Qt::black);
    EXPECT_EQ(blockTexts(*form.editor->document()).first(), QStringLiteral("After clearing"));
}

TEST(LogWindow, FormulaCheckReportsAndDeletesOnlyOnYes)
{
    TForm7 form;
    FakeCheckTarget target(form);
    form.setFormulaCheckTarget(&target);
    // Formula 3 has two faulty conditions, formula 5 is faulty in syntax and references.
    target.syntax = {{3, "if(item1=9,1,0) --> answer out of range"},
                     {3, "if(item2=0,1,0) --> always true or false"},
                     {5, "if(item7=1,1,0) --> question out of range"}};
    // The count expected below is of distinct formula numbers, 3, 5 and 7, although the findings
    // list formula 3 twice and formula 5 in both checks.
    target.references = {{5, "var9 --> missing variable"}, {7, "item40 --> missing question"}};

    DialogScript script;
    script.answerQuestion(true);
    script.answerQuestion(true);
    script.answerQuestion(false);  // declines at the count
    form.formulaDebug->trigger();
    // Layout expected: a blank line, the heading, the syntax findings, one blank line, then the
    // reference findings.
    EXPECT_EQ(form.editor->toPlainText(),
              QStringLiteral("\nSome of the formulas contain errors!\n"
                             "if(item1=9,1,0) --> answer out of range\n"
                             "if(item2=0,1,0) --> always true or false\n"
                             "if(item7=1,1,0) --> question out of range\n"
                             "\n"
                             "var9 --> missing variable\n"
                             "item40 --> missing question\n"));
    // Three questions in order: whether to start, whether to delete, and the count to confirm.
    EXPECT_EQ(script.texts(),
              (QStringList{kCheckQuestion, "If you want to delete all of the formulas selected from the debug process?",
                           "Number of formulas to delete: 3\r\n\r\nDelete selected records?"}));
    EXPECT_TRUE(target.statements.isEmpty());
    // During the check the entry was disabled and the wait window showed its text; afterwards the
    // entry is enabled again and the wait window is closed.
    EXPECT_FALSE(target.entryEnabledDuringCheck);
    EXPECT_EQ(target.waitText, QStringLiteral("Debugging Kelvo formula.."));
    EXPECT_TRUE(form.formulaDebug->isEnabled());
    EXPECT_EQ(shownTopLevel<TForm16>(), nullptr) << "the wait window is closed after the check";

    // The script and the log are started afresh so that the second run is seen on its own.
    script.clear();
    form.editor->clear();
    for (int i = 0; i < 3; ++i)
        script.answerQuestion(true);
    // With ExecSQL reporting 3 rows, the final box must read "Records deleted: 3".
    target.deletedRows = 3;
    form.formulaDebug->trigger();
    EXPECT_EQ(target.statements, QStringList{"delete from formula where autoid in (3,3,5,7);"});
    EXPECT_EQ(script.lastText(), QStringLiteral("Records deleted: 3"));
}

TEST(LogWindow, FormulaCheckWithoutFindingsSaysSoAndAsksNothingMore)
{
    TForm7 form;
    FakeCheckTarget target(form);
    form.setFormulaCheckTarget(&target);
    DialogScript script;
    script.answerQuestion(false);
    // Declining the first question runs no check and writes nothing.
    form.formulaDebug->trigger();  // declined at the start
    EXPECT_TRUE(form.editor->document()->isEmpty());

    script.answerQuestion(true);
    form.formulaDebug->trigger();
    // With no findings, only the first question is asked and the log gets the "correct" line.
    EXPECT_EQ(form.editor->toPlainText(), QStringLiteral("\nAll formulas in the test are correct!\n"));
    EXPECT_EQ(script.texts(), (QStringList{kCheckQuestion, kCheckQuestion}));

    target.references = {{2, "var3 --> missing variable"}};
    form.editor->clear();
    script.answerQuestion(true);
    form.formulaDebug->trigger();
    // With reference findings only, they follow the heading directly with no blank line between.
    EXPECT_EQ(form.editor->toPlainText(),
              QStringLiteral("\nSome of the formulas contain errors!\nvar3 --> missing variable\n"));
}

class LogWindowOnATest : public kelvo::testing::TestFileFixture {};

// A test made by the program: one question with three answers, one variable, and
// formulas that are right, faulty in a condition, and faulty in condition and reference.
TEST_F(LogWindowOnATest, DebugFormulaChecksTheOpenTestAndDeletesOnYes)
{
    MakeTestFile(QStringLiteral("check.mdb"), 9, true);
    ExecSQL(QStringLiteral("insert into items (id, caption) values (1, 'Colour?');"));
    for (const char* answer : {"red", "green", "blue"})
        ExecSQL(QStringLiteral("insert into answers (itemid, caption) values (1, '%1');").arg(answer));
    ExecSQL(QStringLiteral("insert into variables (id, caption, start) values (1, 'score', 0);"));
    for (const char* formula : {"if(item1=2,5,0)", "if(item1=9,5,0)", "if(item8=1,2,0)"})
        ExecSQL(QStringLiteral("insert into formula (varid, formula) values (1, '%1');").arg(formula));
    // The autoids are read back because the file assigns them; rows 1 and 2 are the two faulty
    // formulas.
    const RowSet ids = SelectToVariant(QStringLiteral("select autoid from formula order by autoid;"));
    ASSERT_EQ(ids.rows(), 3);
    const int faultyCondition = ids.integer(1, 0);
    const int missingQuestion = ids.integer(2, 0);

    TForm7 form;
    DialogScript script;
    // Three Yes answers cover the start, the delete and the count questions; the fourth box
    // reports the result and needs no answer.
    for (int i = 0; i < 3; ++i)
        script.answerQuestion(true);
    form.formulaDebug->trigger();

    const QString log = form.editor->toPlainText();
    EXPECT_TRUE(log.startsWith(QStringLiteral("\nSome of the formulas contain errors!\n"))) << log.toStdString();
    // Item 1 has three answers, so item1=9 is out of range while item1=2 is valid; item8 does not
    // exist and yields two findings.
    EXPECT_TRUE(log.contains(QStringLiteral("if(item1=9,5,0) --> Answer reference out of range."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("if(item8=1,2,0) --> Item reference out of range."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("if(item8=1,2,0) --> Item not exists: item8"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("if(item1=2,5,0)"))) << log.toStdString();
    ASSERT_EQ(script.texts().size(), 4) << script.texts().join(u'|').toStdString();
    EXPECT_EQ(script.texts()[2], QStringLiteral("Number of formulas to delete: 2\r\n\r\nDelete selected records?"));
    EXPECT_EQ(script.texts()[3], QStringLiteral("Records deleted: 2"));

    const RowSet left = SelectToVariant(QStringLiteral("select formula from formula;"));
    ASSERT_EQ(left.rows(), 1);
    EXPECT_EQ(left.text(0, 0), QStringLiteral("if(item1=2,5,0)"));
    // The select over the two deleted ids is expected to come back null, so neither row is left.
    EXPECT_TRUE(SelectToVariant(QStringLiteral("select autoid from formula where autoid in (%1,%2);")
                                    .arg(faultyCondition)
                                    .arg(missingQuestion))
                    .isNull());
}

// A formula with two faulty conditions is listed twice by the check, and is still one
// formula and one row: the boxes count what goes and what went.
TEST_F(LogWindowOnATest, DebugFormulaCountsTheFormulasAndTheRowsDeleted)
{
    MakeTestFile(QStringLiteral("counts.mdb"), 9, true);
    ExecSQL(QStringLiteral("insert into items (id, caption) values (1, 'Colour?');"));
    for (const char* answer : {"red", "green", "blue"})
        ExecSQL(QStringLiteral("insert into answers (itemid, caption) values (1, '%1');").arg(answer));
    ExecSQL(QStringLiteral("insert into variables (id, caption, start) values (1, 'score', 0);"));
    // The second formula has two out-of-range conditions and is listed twice, yet the count and
    // the rows deleted are 3: formulas two, three and four.
    for (const char* formula : {"if(item1=2,5,0)", "if(item1=9,5,0)+if(item1=8,1,0)", "if(item1=7,5,0)",
                                "if(item8=1,2,0)"})
        ExecSQL(QStringLiteral("insert into formula (varid, formula) values (1, '%1');").arg(formula));

    TForm7 form;
    DialogScript script;
    for (int i = 0; i < 3; ++i)
        script.answerQuestion(true);
    form.formulaDebug->trigger();
    ASSERT_EQ(script.texts().size(), 4) << script.texts().join(u'|').toStdString();
    EXPECT_EQ(script.texts()[2], QStringLiteral("Number of formulas to delete: 3\r\n\r\nDelete selected records?"));
    EXPECT_EQ(script.texts()[3], QStringLiteral("Records deleted: 3"));
    EXPECT_EQ(FirstInteger(QStringLiteral("select count(*) from formula;")), 1);
}

TEST_F(LogWindowOnATest, DebugFormulaDeletesNothingOnNo)
{
    MakeTestFile(QStringLiteral("keep.mdb"), 9, true);
    ExecSQL(QStringLiteral("insert into variables (id, caption, start) values (1, 'score', 0);"));
    ExecSQL(QStringLiteral("insert into formula (varid, formula) values (1, 'var7+1');"));
    TForm7 form;
    DialogScript script;
    // Yes starts the check and No declines deletion, so the count box never comes and the one
    // formula stays.
    script.answerQuestion(true);
    script.answerQuestion(false);
    form.formulaDebug->trigger();
    EXPECT_TRUE(form.editor->toPlainText().contains(QStringLiteral("var7+1 -->"))) << form.editor->toPlainText().toStdString();
    EXPECT_EQ(SelectToVariant(QStringLiteral("select count(*) from formula;")).integer(0, 0), 1);
}

TEST(LogWindow, HelpMenuAndF1OpenTheLogTopic)
{
    // As in the help tests, a TForm1 window instance is in place while help is opened.
    const WindowInstance<TForm1> form1(Form1);
    gHelpFile = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../help");
    DialogScript script;
    TForm7 form;
    form.show();
    form.Help->trigger();
    HelpWindow* help = shownTopLevel<HelpWindow>();
    ASSERT_NE(help, nullptr) << script.lastText().toStdString();
    EXPECT_TRUE(help->browser->toPlainText().contains(QStringLiteral("The log window")));
    // Closed and checked gone, so the F1 step must open the help window anew.
    help->close();
    ASSERT_EQ(shownTopLevel<HelpWindow>(), nullptr);

    form.editor->setFocus();
    // F1 is pressed with focus in the editor and must open the same log topic as the Help menu.
    QTest::keyClick(form.editor, Qt::Key_F1);
    help = shownTopLevel<HelpWindow>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->browser->toPlainText().contains(QStringLiteral("The log window")));
    EXPECT_TRUE(script.shown().empty()) << script.lastText().toStdString();
}

TEST(LogWindow, LooksRightOnScreen)
{
    TForm7 form;
    form.AddLogTitle(1, QStringLiteral("Test validation"), Qt::AlignHCenter, 14, true, false, Qt::darkBlue);
    form.ResetLogFormat();
    form.AddLogLine(QStringLiteral("Question 3:\tno answers"), 10, false, false, Qt::red);
    form.AddLogLine(QStringLiteral("Variable 2:\tno formula"), 10, false, true, Qt::black);
    form.ResetLogFormat();
    form.AddLine(QStringLiteral("plain record line"));
    form.show();
    // A screenshot is saved only when KELVO_SCREENSHOT_DIR is set; the non-null grab is checked
    // either way.
    const QString out = qEnvironmentVariable("KELVO_SCREENSHOT_DIR");
    if (!out.isEmpty())
        form.grab().save(QDir(out).filePath(QStringLiteral("log_window.png")));
    EXPECT_FALSE(form.grab().isNull());
}
