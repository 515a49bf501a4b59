// The posterior analysis through its dialog, on runs recorded by the test window: with
// unchanged formulas every stored value comes back exactly; after a formula change the
// variables it feeds take the values a fresh run gives; unmatched answers, failing
// formulas, missing blocks and the interval checks.

#include "dataaware/dataset.h"
#include "results/posterior_analysis_window.h"
#include "results/results_editor_window.h"
#include "ui/progress_window.h"
#include "tests/results/recorded_runs_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

using namespace kelvo;
using kelvo::testing::RecordedRunsFixture;

namespace {

class PosteriorAnalysis : public RecordedRunsFixture {
protected:
    static constexpr int kRuns = static_cast<int>(std::size(kRespondents));

    // Types the interval, presses Compute and answers Yes; `logShown` says whether the
    // log window is expected to come up modally at the end (it is closed then), and
    // `countUnmatched` how "Count unmatched answers" is left. `shown` keeps the messages.
    QStringList Analyse(const QString& start, const QString& stop, bool logShown = false, bool countUnmatched = true)
    {
        DialogScript script;
        script.answerQuestion(true);
        TForm19 dialog;
        script.onShown([&](const ShownMessage& message) {
            if (onShown)
                onShown(dialog, message.text);
        });
        // Watches for the log window for this analysis only, so that a log window that
        // comes up unexpectedly is closed and told of instead of waiting for a person.
        bool logSeen = false;
        QTimer logWatch;
        logWatch.setInterval(5);
        QObject::connect(&logWatch, &QTimer::timeout, [&] {
            auto* log = qobject_cast<TForm7*>(QApplication::activeModalWidget());
            if (!log || !log->isVisible())
                return;
            logSeen = true;
            if (onShown)
                onShown(dialog, QStringLiteral("the log window"));
            log->reject();
        });
        logWatch.start();
        dialog.show();
        dialog.eStart->clear();
        QTest::keyClicks(dialog.eStart, start);
        dialog.eStop->clear();
        QTest::keyClicks(dialog.eStop, stop);
        if (dialog.check1->isChecked() != countUnmatched)
            QTest::mouseClick(dialog.check1, Qt::LeftButton, {}, QPoint(8, dialog.check1->height() / 2));
        EXPECT_EQ(dialog.check1->isChecked(), countUnmatched);
        QTest::mouseClick(dialog.btnCompute, Qt::LeftButton);
        EXPECT_EQ(logSeen, logShown);
        EXPECT_TRUE(dialog.btnCompute->isEnabled());
        shown = script.shown();
        return script.texts();
    }

    // Called with the dialog as each message comes up, and as the log window does.
    std::function<void(TForm19&, const QString&)> onShown;
    std::vector<ShownMessage> shown;

    std::vector<std::map<QString, QString>> AllStored(int first, int count)
    {
        std::vector<std::map<QString, QString>> runs;
        for (int id = first; id < first + count; ++id)
            runs.push_back(StoredVariables(id));
        return runs;
    }
};

TEST_F(PosteriorAnalysis, UnchangedFormulasGiveEveryStoredValueBackExactly)
{
    BuildTest();
    TakeAllRuns();
    const auto before = AllStored(1, kRuns);
    ASSERT_NE(before[0].at("var3"), "null");
    ASSERT_EQ(before[0].at("var4"), "null");  // still at its start value
    const QStringList texts = Analyse("1", QString::number(kRuns));
    EXPECT_EQ(AllStored(1, kRuns), before);
    EXPECT_EQ(Count("select count(*) from datac where aposterior = true;"), kRuns);
    // The typed answer is taken as typed, not as an answer that lost its caption.
    EXPECT_EQ(texts.mid(1), (QStringList{"Posterior analysis successfully finished.\r\n\r\nNumber of records updated: 4",
                                         "No found unmatched answers during the calculation."}));
    EXPECT_FALSE(LogText().contains("--> my own words"));
}

// What one respondent does on one question: the answer slots clicked, then the text
// typed into its typed answer (none when empty).
struct QuestionAnswer {
    std::vector<int> clicked;
    QString typed;
};

struct RunTaken {
    const char* name;
    int controlType;  // 0 speed buttons, 1 check boxes, 2 radio buttons
    std::vector<QuestionAnswer> answers;  // the questions not given are left blank
    bool timesOut;                // the time limit ends the run after the answers given
};

// Runs taken through the test window with every kind of answer control, several answers
// per question, typed answers, a blank question, a blank run and a run that the time
// limit ended: re-scoring them with the formulas unchanged stores every value again as
// the test window stored it, also where a formula asks for a typed answer (-1).
TEST_F(PosteriorAnalysis, RunsOfEveryAnswerKindGiveEveryStoredValueBackBitForBit)
{
    CreateTest();
    ExecSQL("delete from answers;");
    ExecSQL("delete from items;");
    AddQuestion(1, "Which fruit?", {"Apples", "Pears", "Plums", "Other"}, "Your words:");
    AddQuestion(2, "Do you cook?", {"Yes", "No"});
    AddQuestion(3, "Which colour?", {"Red", "Green", "Blue"}, "Name one:");
    AddVariable(1, "answered", "true", 0, "null", {"icnt(1,3)"});
    AddVariable(2, "sum", "true", 0, "null", {"isum(1,3)", "isum1/7"});
    AddVariable(3, "typed", "true", 0, "null", {"if(item1=-1,1,0)+if(item3=-1,2,0)", "if(item3<>-1,4,0)"});
    AddVariable(4, "spread", "true", 0, "4", {"iavg(1,3)", "istd(1,3)", "ivrn(1,3)/3"});
    AddVariable(5, "range", "false", 1, "null", {"imax(1,3)-imin(1,3)", "var5+if(item2=0,5,0)"});
    AddVariable(6, "only typed", "true", 0, "null", {"if(item3=-1,1,0)"});  // else Null
    AddVariable(7, "mixed", "true", 0, "2", {"var2/3+var4*var6", "icnt1+icnt(3)"});
    Setting(-2, "true");   // several answers per question
    Setting(-3, "true");   // a question may be left blank
    Setting(-20, "true");  // the last answer of a question with a typed caption is typed
    Setting(-21, "0");
    Setting(-29, "true");  // values still at their start are stored as Null
    Lock();

    const RunTaken respondents[] = {
        {"buttons", 0, {{{0, 1}, "Cherries"}, {{0}, ""}, {{}, "Purple"}}, false},
        {"check boxes", 1, {{{0, 2}, ""}, {{}, ""}, {{1}, "teal"}}, false},
        {"radio buttons", 2, {{{}, "kiwi"}, {{1}, ""}, {{2}, ""}}, false},
        {"blank", 0, {}, false},
        {"timed out", 1, {{{1}, "fig"}, {{0}, ""}}, true},
    };
    for (const RunTaken& r : respondents) {
        SCOPED_TRACE(r.name);
        Setting(-11, QString::number(r.controlType));
        Setting(-13, r.timesOut ? "true" : "false");
        Setting(-12, "2");
        DialogScript script;
        script.answerQuestion(true);  // "End test?"
        TakeTest([&](TForm2* window) {
            for (const QuestionAnswer& a : r.answers) {
                for (const int slot : a.clicked) {
                    auto* control = Child<QAbstractButton>(window, QString("answer%1").arg(slot));
                    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(8, control->height() / 2));
                }
                if (!a.typed.isEmpty()) {
                    QLineEdit* edit = nullptr;
                    for (QLineEdit* e : window->findChildren<QLineEdit*>())
                        if (e->objectName().startsWith("answer_") && e->isVisible())
                            edit = e;
                    ASSERT_NE(edit, nullptr);
                    QTest::keyClicks(edit, a.typed);
                }
                if (!r.timesOut || &a != &r.answers.back())
                    ClickNext(window);
            }
            if (r.timesOut) {
                window->timer->start(5);  // the limit still counts ticks, only faster
                EXPECT_TRUE(QTest::qWaitFor([window] { return !window->isVisible(); }, 5000));
                return;
            }
            for (size_t q = r.answers.size(); q < 3; ++q)
                ClickNext(window);
        });
        EXPECT_TRUE(script.texts().contains(kEndMessage)) << script.texts().join(" | ").toStdString();
    }
    const auto stored = AllStored(1, 5);
    // The runs hold what they were meant to: typed answers next to chosen ones, blanks.
    EXPECT_EQ(StoredAnswer(1, 1), "Apples\r\nPears\r\nCherries");
    EXPECT_EQ(StoredAnswer(2, 3), "Green\r\nteal");
    EXPECT_TRUE(SelectToVariant("select item2 from datai1 where id = 2;").at(0, 0).isNull());
    EXPECT_TRUE(SelectToVariant("select item3 from datai1 where id = 5;").at(0, 0).isNull());
    EXPECT_EQ(stored[0].at("var3"), "3");  // both typed answers counted as typed
    EXPECT_EQ(stored[0].at("var6"), "1");
    EXPECT_EQ(stored[3].at("var6"), "null");

    Analyse("1", "5");
    const auto rescored = AllStored(1, 5);
    for (int id = 1; id <= 5; ++id)
        EXPECT_EQ(rescored[id - 1], stored[id - 1]) << "run " << id << ": " << respondents[id - 1].name;
    EXPECT_EQ(Count("select count(*) from datac where aposterior = true;"), 5);
    EXPECT_FALSE(LogText().contains("non-referenced answers")) << LogText().toStdString();

    // A caption edited since is still listed where no typed answer can stand: before the
    // last text of a question with a typed answer.
    ExecSQL("update answers set caption = 'Green apples' where caption = 'Apples';");
    Analyse("1", "1", true);
    EXPECT_TRUE(LogText().contains("id= 1. item1 --> Apples")) << LogText().toStdString();
    EXPECT_TRUE(LogText().contains("1. non-referenced answers found in test results."));
    EXPECT_FALSE(LogText().contains("--> Cherries"));
    EXPECT_EQ(StoredVariables(1).at("var3"), "3");
}

// With the box unticked the unmatched answers are neither counted nor listed, so the
// closing message says nothing of them; failing formulas are still told and logged.
TEST_F(PosteriorAnalysis, UntickedCountLeavesTheUnmatchedAnswersOutOfTheMessage)
{
    BuildTest();
    TakeAllRuns();
    ExecSQL("update answers set caption = 'Edited' where itemid = 1 and caption like 'This is 1.%';");
    struct Case {
        const char* name;
        const char* brokenFormula;  // null: the formulas as they are
        bool logShown;
        QString message;
    };
    const Case cases[] = {
        {"only unmatched answers", nullptr, false,
         "Posterior analysis successfully finished.\r\n\r\nNumber of records updated: 4"},
        {"and a failing formula", "ln(0-1-var2)", true,
         "Posterior analysis finished, but not everything succeeded.\r\n\r\nNumber of records updated: 4\r\n"
         "Variables that could not be calculated: 4\r\n\r\nThe log window lists them."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.brokenFormula)
            ExecSQL(QString("update formula set formula = '%1' where varid = 6;").arg(c.brokenFormula));
        const QStringList texts = Analyse("1", QString::number(kRuns), c.logShown, false);
        EXPECT_EQ(texts, (QStringList{"Do A posterior analysis for interval of record(s) ID=[1..4]\r\n\r\n"
                                      "You will not be to able undo this action!!",
                                      c.message}));
        EXPECT_FALSE(LogText().contains("item1 --> This is 1.")) << LogText().toStdString();
        EXPECT_FALSE(LogText().contains("non-referenced answers")) << LogText().toStdString();
        EXPECT_EQ(Count("select count(*) from datac where aposterior = true;"), kRuns);
    }
}

TEST_F(PosteriorAnalysis, ChangedFormulaChangesExactlyTheVariablesItFeedsToWhatAFreshRunGives)
{
    BuildTest();
    TakeAllRuns();
    const auto before = AllStored(1, kRuns);
    ExecSQL("update formula set formula = 'if(item1=1,4,0)+if(item1=2,8,0)' "
            "where varid = 1 and formula like 'if(item1=1%';");
    Analyse("1", QString::number(kRuns));
    const auto rescored = AllStored(1, kRuns);
    TakeAllRuns();  // the same respondents again, under the new formula
    const auto fresh = AllStored(kRuns + 1, kRuns);
    for (int r = 0; r < kRuns; ++r) {
        SCOPED_TRACE(r + 1);
        EXPECT_EQ(rescored[r], fresh[r]);
        for (const char* untouched : {"var2", "var4", "var6"})
            EXPECT_EQ(rescored[r].at(untouched), before[r].at(untouched)) << untouched;
    }
    // Run 2 answered nothing: its variables stay; the others' var1, var3 and var5 moved.
    for (const int r : {0, 2, 3})
        for (const char* fed : {"var1", "var3", "var5"})
            EXPECT_NE(rescored[r].at(fed), before[r].at(fed)) << r + 1 << " " << fed;
    EXPECT_EQ(rescored[1], before[1]);
}

TEST_F(PosteriorAnalysis, EditedCaptionIsListedAndTheRunsOtherVariablesAreStillComputed)
{
    BuildTest();
    TakeAllRuns();
    const auto before = AllStored(1, kRuns);
    ExecSQL("update answers set caption = 'Edited' where itemid = 1 and caption like 'This is 1.%';");
    Analyse("3", "3", true);
    // Every run was re-scored: that is a success, and the log lists what did not match.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].kind, MessageKind::Information);
    EXPECT_EQ(shown[1].text, "Posterior analysis successfully finished.\r\n\r\nNumber of records updated: 1");
    EXPECT_TRUE(LogText().contains("id= 3. item1 --> This is 1.")) << LogText().toStdString();
    EXPECT_TRUE(LogText().contains("1. non-referenced answers found in test results."));
    const auto after = StoredVariables(3);
    // Its slot stays 0: the 1 of the first answer is gone, "Often" still counts.
    EXPECT_EQ(after.at("var1").toDouble(), before[2].at("var1").toDouble() - 1);
    EXPECT_EQ(after.at("var2"), before[2].at("var2"));
}

// The closing message and the log window come up over the dialog alone: the progress
// window is gone, the cursor is the normal one and Compute can be pressed again.
TEST_F(PosteriorAnalysis, ClosingMessageAndLogWindowComeAfterTheProgressWindowIsGone)
{
    BuildTest();
    TakeAllRuns();
    ExecSQL("update answers set caption = 'Edited' where itemid = 1 and caption like 'This is 1.%';");
    QStringList looked;
    onShown = [&](TForm19& dialog, const QString& what) {
        if (what.startsWith("Do A posterior analysis"))
            return;
        looked << what;
        for (QWidget* window : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<TForm20*>(window) && window->isVisible()) << what.toStdString();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << what.toStdString();
        EXPECT_TRUE(dialog.btnCompute->isEnabled()) << what.toStdString();
    };
    Analyse("1", QString::number(kRuns), true);
    EXPECT_EQ(looked.size(), 2) << looked.join(" | ").toStdString();
    EXPECT_EQ(looked.last(), "the log window");
}

TEST_F(PosteriorAnalysis, FailingFormulaIsLoggedPerRunAndCountedAndTheOthersAreStored)
{
    BuildTest();
    TakeAllRuns();
    const auto before = AllStored(1, kRuns);
    ExecSQL("update formula set formula = 'ln(0-1-var2)' where varid = 6;");
    ExecSQL("update answers set caption = 'Edited' where itemid = 1 and caption like 'This is 1.%';");
    Analyse("2", "3", true);
    // Only what could not be computed makes the warning; the unmatched answer is listed.
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[1].kind, MessageKind::Warning);
    EXPECT_EQ(shown[1].text, "Posterior analysis finished, but not everything succeeded.\r\n\r\nNumber of records "
                             "updated: 2\r\nVariables that could not be calculated: 2\r\n\r\nThe log window lists them.");
    for (const char* line : {"id= 2. var6--> formula: ln(0-1-var2)", "id= 3. var6--> formula: ln(0-1-var2)",
                             "id= 3. item1 --> This is 1."})
        EXPECT_TRUE(LogText().contains(line)) << line;
    for (const int id : {2, 3}) {
        const auto after = StoredVariables(id);
        EXPECT_EQ(after.at("var6"), "null");  // its start value, stored as Null
        EXPECT_EQ(after.at("var2"), before[id - 1].at("var2"));
    }
    EXPECT_EQ(StoredVariables(1), before[0]);
}

TEST_F(PosteriorAnalysis, MissingLaterBlockIsInsertedAloneAndMissingRowsAreMade)
{
    BuildTest();
    AddVariable(300, "far", "true", 0, "null", {"var2*4"});
    Lock();
    TakeAllRuns();
    const QString far = StoredVariables(3).at("var1");
    ExecSQL("delete from datav2 where id = 3;");
    ExecSQL("delete from datav1 where id = 4;");
    ExecSQL("delete from datav2 where id = 4;");
    const RowSet expected = SelectToVariant("select var300 from datav2 where id = 1;");
    Analyse("1", QString::number(kRuns));
    for (int id = 1; id <= kRuns; ++id) {
        EXPECT_EQ(Count(QString("select count(*) from datav1 where id = %1;").arg(id)), 1) << id;
        EXPECT_EQ(Count(QString("select count(*) from datav2 where id = %1;").arg(id)), 1) << id;
    }
    EXPECT_EQ(StoredVariables(3).at("var1"), far);
    // var2 of run 3 is 0.5 + 7.25 * 2 / 3 before its two decimals are applied; values
    // are stored with 15 significant digits.
    EXPECT_NEAR(SelectToVariant("select var300 from datav2 where id = 3;").number(0, 0), (0.5 + 7.25 * 2 / 3) * 4, 1e-13);
    EXPECT_EQ(SelectToVariant("select var300 from datav2 where id = 1;").at(0, 0), expected.at(0, 0));
}

// A run still being taken in the test window has its row in datac but no answers yet.
// Re-scoring passes over it, so that the respondent's own values are stored when the run
// ends and the run stays a finished one.
TEST_F(PosteriorAnalysis, RunStillBeingTakenIsPassedOverAndKeepsTheRespondentsValues)
{
    CreateTest();
    AddVariable(1, "first", "true", 0, "null", {"if(item1=1,3,0)+1"});
    Lock();
    const auto takeRun = [this](const std::function<void()>& meanwhile) {
        DialogScript script;
        script.answerQuestion(true);  // "End test?"
        TakeTest([&](TForm2* window) {
            meanwhile();
            QTest::mouseClick(Child<QAbstractButton>(window, "answer0"), Qt::LeftButton);
        });
        EXPECT_TRUE(script.texts().contains(kEndMessage)) << script.texts().join(" | ").toStdString();
    };
    takeRun([] {});
    QStringList texts;
    takeRun([&] { texts = Analyse("1", "2"); });
    EXPECT_TRUE(texts.contains("Posterior analysis successfully finished.\r\n\r\nNumber of records updated: 1"))
        << texts.join(" | ").toStdString();
    EXPECT_EQ(StoredVariables(2), (std::map<QString, QString>{{"var1", "4"}}));
    EXPECT_EQ(Count("select count(*) from datac where id = 2 and finished = true and aposterior = false;"), 1);
    EXPECT_EQ(Count("select count(*) from datac where id = 1 and aposterior = true;"), 1);
}

TEST_F(PosteriorAnalysis, IntervalIsCheckedAndDeletedRunsArePassedOver)
{
    BuildTest();
    TakeAllRuns();
    struct Case {
        const char* start;
        const char* stop;
        const char* message;
    };
    const Case cases[] = {
        {"", "2", "Start ID and/or Stop (ID) are not valid!\r\n\r\nEnter integer values"},
        {"3", "2", "Start ID must be less than or equal to Stop ID!"},
        {"0", "2", "Start ID or Stop ID are out of valid data range (1..4)."},
        {"2", "5", "Start ID or Stop ID are out of valid data range (1..4)."},
    };
    for (const Case& c : cases) {
        const QStringList texts = Analyse(c.start, c.stop);
        EXPECT_EQ(texts, QStringList{c.message}) << c.start << ".." << c.stop;
    }
    EXPECT_EQ(Count("select count(*) from datac where aposterior = true;"), 0);
    ExecSQL("delete from datac where id = 2;");
    ExecSQL("delete from datac where id = 3;");
    const QStringList texts = Analyse("2", "3");
    EXPECT_EQ(texts.last(), "No records were found within a given interval!\r\n\r\nOperation aborted..");
    EXPECT_TRUE(Analyse("1", "4").contains("Posterior analysis successfully finished.\r\n\r\nNumber of records updated: 2"));
}

TEST_F(PosteriorAnalysis, ResultsEditorOpensItOnTheSelectedRunAndRefreshesAfterwards)
{
    BuildTest();
    TakeAllRuns();
    TForm15 editor;
    editor.show();
    bool opened = false;
    kelvo::testing::answerModal<TForm19>([&](TForm19* dialog) {
        opened = true;
        EXPECT_EQ(dialog->eStart->text(), "4");
        EXPECT_EQ(dialog->eStop->text(), "4");
        DialogScript script;
        script.answerQuestion(true);
        QTest::mouseClick(dialog->btnCompute, Qt::LeftButton);
        EXPECT_EQ(script.lastText(), "No found unmatched answers during the calculation.");
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(editor.aposterior, Qt::LeftButton);
    EXPECT_TRUE(opened);
    EXPECT_EQ(editor.query->value("aposterior").toBool(), true);
    ExecSQL("delete from formula;");
    DialogScript script;
    QTest::mouseClick(editor.aposterior, Qt::LeftButton);
    EXPECT_EQ(script.lastText(), "The selected operation can not be achieved because of this test is not defined by any "
                                 "one formula (or variable)!");
}

TEST_F(PosteriorAnalysis, IntervalEndingAtTheLargestIdEndsAndTouchesNoRunOutsideIt)
{
    BuildTest();
    TakeAllRuns();
    constexpr int kLargest = std::numeric_limits<int>::max();
    // Runs 3 and 4 move to the top of the id range; runs 1 and 2 stay far below it.
    const std::map<int, int> moved = {{3, kLargest - 7}, {4, kLargest}};
    for (const auto& [from, to] : moved)
        for (const char* table : {"datac", "dataf", "datai1", "datav1"})
            ExecSQL(QString("update %1 set id = %2 where id = %3;").arg(table).arg(to).arg(from));
    std::map<int, std::map<QString, QString>> computed;
    for (const int id : {1, 2, kLargest - 7, kLargest})
        computed[id] = StoredVariables(id);

    struct Case {
        int start;
        int stop;
        std::vector<int> rescored;
    };
    const Case cases[] = {
        {kLargest - 7, kLargest, {kLargest - 7, kLargest}},
        {3, kLargest - 1, {kLargest - 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        ExecSQL("update datav1 set var2 = 999;");
        ExecSQL("update datac set aposterior = false;");
        const QStringList texts = Analyse(QString::number(c.start), QString::number(c.stop));
        EXPECT_TRUE(texts.contains(QString("Posterior analysis successfully finished.\r\n\r\nNumber of records "
                                           "updated: %1").arg(c.rescored.size())))
            << texts.join(" | ").toStdString();
        for (const auto& [id, values] : computed) {
            const bool inside = std::find(c.rescored.begin(), c.rescored.end(), id) != c.rescored.end();
            const auto stored = StoredVariables(id);
            EXPECT_EQ(Count(QString("select count(*) from datac where id = %1 and aposterior = true;").arg(id)),
                      inside ? 1 : 0) << id;
            if (inside) {
                EXPECT_EQ(stored, values) << id;
            } else {
                EXPECT_EQ(stored.at("var2"), "999") << id;
            }
        }
    }
}

}  // namespace
