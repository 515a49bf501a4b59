// The posterior analysis while a respondent shares the file: another instance that
// re-scores every stored run, again and again, never keeps a respondent's run out. The
// re-scoring instance is this test program run again with the environment below.

#include "results/posterior_analysis_window.h"
#include "tests/run/run_window_fixture.h"
#include "ui/dialog_service.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QThread>

#include <cstdio>

using namespace kelvo;
using kelvo::testing::TestWindowFixture;

namespace {

constexpr char kFileVariable[] = "KELVO_RESCORING_FILE";
// The re-scoring instance goes on until this file exists.
constexpr char kStopVariable[] = "KELVO_RESCORING_STOP";

const QString kFirstAnswer = "This is 1. answer on first question your test..";
const QString kSecondAnswer = "This is 2. answer on first question your test..";

constexpr int kStoredRuns = 6000;
constexpr int kVariables = 12;

class SharedRescoring : public TestWindowFixture {
protected:
    // The sample question and variables of a few formulas each over its answer and each
    // other, with runs stored as a respondent's end of a run leaves them: answers and
    // variables, none of them re-scored yet.
    void BuildTest()
    {
        CreateTest();
        {
            engine::Transaction transaction(Form1->con);
            for (int id = 1; id <= kVariables; ++id)
                AddVariable(id, QString("v%1").arg(id), "true", 0, "null",
                            {"if(item1=1,3,0)/7", QString("if(item1=2,%1,0)").arg(id), "sqrt(2)*var1",
                             "trunc(var1*100)/9"});
            transaction.commit();
        }
        Lock();
        engine::Transaction transaction(Form1->con);
        for (int id = 1; id <= kStoredRuns; ++id) {
            const QVariantMap run{{"id", id}, {"answer", id % 2 ? kFirstAnswer : kSecondAnswer}};
            Form1->con.executePrepared("insert into datac (id, test_date, username, finished) "
                                       "values (:id, '2026-01-01', 'stored', true);",
                                       run);
            Form1->con.executePrepared("insert into datai1 (id, item1) values (:id, :answer);", run);
            Form1->con.executePrepared("insert into datav1 (id, var1) values (:id, 0);", run);
        }
        transaction.commit();
    }

    // Starts this test program again re-scoring runs 1 to the last stored one of `path`
    // until `stopFile` exists.
    static std::unique_ptr<QProcess> StartRescoring(const QString& path, const QString& stopFile)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kFileVariable, path);
        environment.insert(kStopVariable, stopFile);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process->setProcessEnvironment(environment);
        process->start(QCoreApplication::applicationFilePath(),
                       {"--gtest_filter=SharedRescoring.DISABLED_RescoresUntilTold", "--gtest_also_run_disabled_tests"});
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }
};

// The re-scoring side of the test below, run only in a process of its own.
TEST_F(SharedRescoring, DISABLED_RescoresUntilTold)
{
    const QString path = qEnvironmentVariable(kFileVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by the tests of this file in a process of its own";
    ASSERT_TRUE(Form1->OpenTestDatabase(path, false, false));
    const QString last = QString::number(FirstInteger("select max(id) from datac;"));
    const QString stopFile = qEnvironmentVariable(kStopVariable);
    QElapsedTimer alive;
    alive.start();
    for (int analyses = 0; !QFileInfo::exists(stopFile) && alive.elapsed() < 60000; ++analyses) {
        DialogScript script;
        script.answerQuestion(true);
        TForm19 dialog;
        dialog.show();
        dialog.eStart->setText("1");
        dialog.eStop->setText(last);
        if (analyses == 0) {
            std::printf("rescoring\n");
            std::fflush(stdout);
        }
        QTest::mouseClick(dialog.btnCompute, Qt::LeftButton);
        ASSERT_TRUE(script.texts().join("|").contains("Number of records updated: " + last))
            << script.texts().join(" | ").toStdString();
    }
}

// A run started and ended while another instance re-scores every stored run is stored
// whole, without a message but its end, also when the busy wait is short.
TEST_F(SharedRescoring, RunTakenWhileAnotherInstanceRescoresIsStored)
{
    BuildTest();
    const QString path = Session::current().testFile;
    const QString journal = path + "-journal";
    const QString stopFile = dir.filePath("stop");
    auto rescoring = StartRescoring(path, stopFile);
    QByteArray output;
    while (!output.contains("rescoring") && rescoring->waitForReadyRead(30000))
        output += rescoring->readAllStandardOutput();
    ASSERT_TRUE(output.contains("rescoring")) << output.toStdString();
    // The run starts once the other instance writes its first new values.
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(journal) && waited.elapsed() < 30000)
        QThread::usleep(100);
    ASSERT_TRUE(QFileInfo::exists(journal) || waited.elapsed() < 30000) << "the re-scoring never wrote";

    Form1->con.setBusyTimeout(1000);
    DialogScript script;
    script.answerQuestion(true);  // "End test?"
    TakeTest([](TForm2* window) { QTest::mouseClick(Child<QAbstractButton>(window, "answer0"), Qt::LeftButton); });
    EXPECT_EQ(rescoring->state(), QProcess::Running) << "the re-scoring ended before the run: nothing was shown";
    QFile(stopFile).open(QIODevice::WriteOnly);
    ASSERT_TRUE(rescoring->waitForFinished(120000));
    EXPECT_EQ(rescoring->exitCode(), 0) << (output + rescoring->readAllStandardOutput()).toStdString();

    EXPECT_EQ(script.texts(), (QStringList{kEndQuestion, kEndMessage})) << script.texts().join(" | ").toStdString();
    const RowSet run = SelectToVariant(QString("select datac.finished, datai1.item1, datav1.var2 from datac, datai1, "
                                               "datav1 where datac.id = %1 and datai1.id = %1 and datav1.id = %1;")
                                           .arg(kStoredRuns + 1));
    ASSERT_FALSE(run.isNull()) << "the run was lost";
    EXPECT_TRUE(run.at(0, 0).toBool());
    EXPECT_EQ(run.text(0, 1), kFirstAnswer);
    EXPECT_EQ(Count("select count(*) from datac where aposterior = true;"), kStoredRuns);
}

}  // namespace
