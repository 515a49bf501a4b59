// A run's recording against the worst the world does to it: the program killed at any
// moment, and two respondents recording into one shared file at once. The respondents
// are other processes: this test program run again with the environment below, taking
// runs in the test window as a person would.

#include "editor/editor_window.h"
#include "model/run_recording.h"
#include "tests/run/run_window_fixture.h"
#include "tests/support/kill_points.h"
#include "ui/dialog_service.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>

using namespace kelvo;
using kelvo::testing::KillStep;
using kelvo::testing::TestWindowFixture;

namespace {

// The environment of a respondent process: the test file, the name it runs under, how
// many runs it takes (none given: runs until it is killed) and where its daily backup
// file goes.
constexpr char kFileVariable[] = "KELVO_RESPONDENT_FILE";
constexpr char kUserVariable[] = "KELVO_RESPONDENT_USER";
constexpr char kRunsVariable[] = "KELVO_RESPONDENT_RUNS";
constexpr char kDataVariable[] = "KELVO_RESPONDENT_DATA";  // the user's data folder
// After this many runs the respondent says "paused", keeps the test open and waits for
// a line on its input before it takes the rest.
constexpr char kPauseVariable[] = "KELVO_RESPONDENT_PAUSE";

// A process that holds the file in a write of its own until a line comes on its input.
constexpr char kHolderVariable[] = "KELVO_HOLDER_FILE";

constexpr int kQuestions = 300;  // two answer tables
constexpr int kVariables = 40;

// A child process's side: writes `word` on a line of its own, then waits for a line on
// its input.
void SayAndWaitForALine(const char* word)
{
    std::printf("%s\n", word);
    std::fflush(stdout);
    QFile input;
    ASSERT_TRUE(input.open(stdin, QIODevice::ReadOnly));
    input.readLine();
}

class SharedRecording : public TestWindowFixture {
protected:
    // A test whose runs write every result table: a text data field, questions in two
    // blocks, variables from the answers and the data field.
    void BuildTest()
    {
        CreateTest();
        {
            engine::Transaction transaction(Form1->con);
            ExecSQL("delete from items;");
            for (int id = 1; id <= kQuestions; ++id)
                AddQuestion(id, QString("Question %1").arg(id), {"Yes", "No"});
            AddDataField(1, 1, "Name", "string");
            for (int id = 1; id <= kVariables; ++id)
                AddVariable(id, QString("v%1").arg(id), "true", 0, "2",
                            {QString("if(item%1=1,%2,0)").arg(id % 3 == 0 ? kQuestions : 1).arg(id),
                             "if(item2=2,1,0)"});
            Setting(-29, "false");
            transaction.commit();
        }
        Lock();
    }

    // Starts this test program again as a respondent on `path`. Its temporary folders
    // stand in this test's own, so that a killed respondent leaves nothing behind.
    // With a kill step named it dies at that step of its last run's recording.
    std::unique_ptr<QProcess> StartRespondent(const QString& path, const QString& user, int runs,
                                              const KillStep& step = {}, int pauseAfter = 0)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString temporary = dir.filePath("respondents");
        QDir().mkpath(temporary);
        environment.insert("TMPDIR", temporary);
        environment.insert(kDataVariable, dataHome.path());
        environment.insert(kFileVariable, path);
        environment.insert(kUserVariable, user);
        if (runs > 0)
            environment.insert(kRunsVariable, QString::number(runs));
        if (!step.event.isEmpty())
            environment.insert(kelvo::testing::kKillStepVariable, step.text());
        if (pauseAfter > 0)
            environment.insert(kPauseVariable, QString::number(pauseAfter));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QCoreApplication::applicationFilePath(),
                       {"--gtest_filter=SharedRecording.DISABLED_RespondentTakesRunsForAnotherTest",
                        "--gtest_also_run_disabled_tests"});
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // Waits until the respondent has written `line` (false when it ended first or took
    // too long); what it wrote so far is kept in `output`.
    static bool WaitForLine(QProcess& process, QByteArray& output, const QByteArray& line, int timeoutMs = 20000)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            output += process.readAllStandardOutput();
            if (output.contains(line))
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(20);
        }
        return false;
    }

    // Every finished run has its rows in every result table, and no other run has any.
    static void ExpectOnlyWholeRuns()
    {
        for (const char* table : {"datai1", "datai2", "dataf", "datav1"}) {
            EXPECT_EQ(Count(QString("select count(*) from datac where finished = true and id not in "
                                    "(select id from %1);")
                                .arg(table)),
                      0)
                << table;
            EXPECT_EQ(Count(QString("select count(*) from %1 where id not in "
                                    "(select id from datac where finished = true);")
                                .arg(table)),
                      0)
                << table;
        }
    }

    // The daily backup file, replaced whole at every record, holds whole records numbered
    // from 1 (a run killed after its commit may have none). Gives the file's lines.
    static QStringList ExpectOnlyWholeBackupRecords()
    {
        QFile daily(BackupFolder() + "/" + DailyBackupFileName(QDate::currentDate()));
        if (!daily.open(QIODevice::ReadOnly))
            return {};  // no record yet
        const QString text = QString::fromUtf8(daily.readAll());
        EXPECT_TRUE(text.endsWith("\n\n")) << "the file ends inside a record";
        const QStringList lines = text.split('\n');
        int number = 0;
        for (const QString& line : lines) {
            if (line.contains(kBackupRecordMark)) {
                EXPECT_EQ(line, QString("%1\tKelvo backup record\t_ _ _ _ _").arg(++number));
            }
        }
        EXPECT_EQ(lines.count("item300"), number);
        return lines;
    }

    struct Newest {
        int id = 0;  // none
        bool finished = false;
    };

    // Opens the file a killed respondent left and finds in it only whole runs, every run
    // finished before the kill as it was, and whole backup records. `finishedBefore`
    // becomes the runs finished now; `newest` is the newest run.
    // When the kill left a hot journal, the user is told once that the test was
    // recovered (`told`; unset: whichever the kill left).
    static void OpenAfterKill(const QString& path, std::map<int, QString>& finishedBefore, Newest& newest,
                              std::optional<bool> told = std::nullopt)
    {
        {
            DialogScript script;
            ASSERT_TRUE(Form1->OpenTestDatabase(path, false, false)) << "the file no longer opens";
            ASSERT_LE(script.texts().size(), 1) << script.texts().join(" | ").toStdString();
            if (told) {
                EXPECT_EQ(script.texts().size(), *told ? 1 : 0) << script.texts().join(" | ").toStdString();
            }
            for (const QString& text : script.texts())
                EXPECT_TRUE(text.contains("was recovered after an interrupted change")) << text.toStdString();
        }
        const RowSet rows = SelectToVariant("select id, finished from datac order by id desc;");
        if (!rows.isNull())
            newest = {rows.integer(0, 0), rows.at(0, 1).toBool()};
        ExpectOnlyWholeRuns();
        const std::map<int, QString> finished = FinishedRuns();
        for (const auto& [id, run] : finishedBefore) {
            ASSERT_TRUE(finished.count(id)) << "run " << id << " was lost";
            EXPECT_EQ(finished.at(id).toStdString(), run.toStdString());
        }
        finishedBefore = finished;
        ExpectOnlyWholeBackupRecords();
    }

    // A finished run as it reads back: its answers, data field and a variable.
    static std::map<int, QString> FinishedRuns()
    {
        const RowSet rows = SelectToVariant(
            "select datac.id, datac.username, datai1.item1, datai2.item300, dataf.data1, datav1.var3 "
            "from datac, datai1, datai2, dataf, datav1 where datac.id = datai1.id and datac.id = datai2.id "
            "and datac.id = dataf.id and datac.id = datav1.id and datac.finished = true order by datac.id;");
        std::map<int, QString> runs;
        for (int r = 0; r < rows.rows(); ++r)
            runs[rows.integer(r, 0)] = QStringList{rows.text(r, 1), rows.text(r, 2), rows.text(r, 3), rows.text(r, 4),
                                                   rows.text(r, 5)}
                                           .join('|');
        return runs;
    }
};

// The respondent's side of the tests below, run only in a process of its own (disabled
// for the test run itself, so that it is neither listed nor skipped there).
TEST_F(SharedRecording, DISABLED_RespondentTakesRunsForAnotherTest)
{
    // Made before the test opens, so that the file layer of a kill step stands under it.
    kelvo::testing::KillStepInChild kill;
    const QString path = qEnvironmentVariable(kFileVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by the tests of this file in a process of its own";
    ASSERT_TRUE(Form1->OpenTestDatabase(path, false, false));
    Session::current().user = qEnvironmentVariable(kUserVariable);
    qputenv("XDG_DATA_HOME", qgetenv(kDataVariable));
    const int runs = qEnvironmentVariableIntValue(kRunsVariable);
    std::printf("respondent ready\n");
    std::fflush(stdout);
    QElapsedTimer alive;
    alive.start();
    // Without a number of runs it goes on until killed, but never for long.
    for (int n = 0; runs > 0 ? n < runs : alive.elapsed() < 30000; ++n) {
        DialogScript script;
        script.answerQuestion(true);
        // A kill step counts from the last run's question whether to end: what its
        // recording writes (the end message follows the recording).
        if (n == runs - 1)
            kill.armAtBox(script, kEndQuestion);
        TakeTest([&](TForm2* window) {
            QTest::keyClicks(Child<QLineEdit>(window, "data1"), Session::current().user);
            QTest::mouseClick(window->btnInstruction, Qt::LeftButton);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_1);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_2);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_1);
        });
        ASSERT_EQ(script.texts().size(), 2) << script.texts().join(" | ").toStdString();
        std::printf("run done\n");
        std::fflush(stdout);
        if (n + 1 == qEnvironmentVariableIntValue(kPauseVariable))
            SayAndWaitForALine("paused");
    }
}

// A run is recorded in one transaction: whenever the program dies, the file holds the
// run whole or holds none of what its end writes, and earlier runs are as they were.
TEST_F(SharedRecording, KilledWhileRecordingLeavesOnlyWholeRuns)
{
    BuildTest();
    const QString path = Session::current().testFile;
    const QString journal = path + "-journal";
    std::map<int, QString> finishedBefore;
    int lastRunBefore = 0;

    // First at named steps of a recording, whatever the machine's load: each respondent
    // takes a whole run and dies at the step, counted from the question whether to end its
    // second run, so that only that run's recording can reach it.
    const QString test = "^" + QRegularExpression::escape(QFileInfo(path).fileName());
    struct Case {
        KillStep step;
        bool recorded;  // the kill came after the recording was made
    };
    const Case cases[] = {
        {{"write", test + "-journal$", 1}, false},  // the recording begun
        {{"write", test + "$", 1}, false},          // about to be written into the test
        {{"write", test + "$", 5}, false},          // half written into the test (of some ten pages)
        {{"sync", test + "$", 1}, false},           // all written, the journal not yet removed
        {{"delete", test + "-journal$", 1}, true},  // made
    };
    for (const Case& killed : cases) {
        SCOPED_TRACE(killed.step.text().toStdString());
        Form1->con.close();
        auto respondent = StartRespondent(path, "killed", 2, killed.step);
        ASSERT_TRUE(respondent->waitForFinished(60000));
        EXPECT_EQ(respondent->exitStatus(), QProcess::CrashExit)
            << "the step was never reached\n"
            << respondent->readAllStandardOutput().toStdString();
        EXPECT_EQ(QFileInfo::exists(journal), !killed.recorded) << "the kill fell outside the recording's write";
        Newest newest;
        // Killed before anything was written into the journal, it leaves none to recover.
        const bool hot = !killed.recorded && killed.step.pattern != test + "-journal$";
        ASSERT_NO_FATAL_FAILURE(OpenAfterKill(path, finishedBefore, newest, hot));
        EXPECT_TRUE(finishedBefore.count(lastRunBefore + 1)) << "the respondent's first run is not kept";
        EXPECT_EQ(newest.id, lastRunBefore + 2);
        // A recording cut short leaves the run's starting row alone.
        EXPECT_EQ(newest.finished, killed.recorded);
        lastRunBefore = newest.id;
    }

    // Then at moments of the respondent's own pace, where the steps above do not look.
    std::mt19937 random(20261210);
    int killedInsideAWrite = 0;
    int killedInsideARecording = 0;  // inside a run's recording, not its starting insert
    QElapsedTimer spent;
    spent.start();
    qint64 runMs = 0;  // how long the respondent takes for one run
    for (int round = 0; round < 8 && (round < 2 || spent.elapsed() < 8000); ++round) {
        SCOPED_TRACE(round);
        Form1->con.close();
        auto respondent = StartRespondent(path, "killed", 0);
        QByteArray output;
        ASSERT_TRUE(WaitForLine(*respondent, output, "respondent ready"));
        if (round == 0) {
            // The first kill comes after a whole run, at some moment of the next one.
            QElapsedTimer run;
            run.start();
            ASSERT_TRUE(WaitForLine(*respondent, output, "run done"));
            runMs = std::max<qint64>(run.elapsed(), 10);
            QThread::msleep(std::uniform_int_distribution<int>(0, static_cast<int>(runMs))(random));
        } else if (round % 2 == 0) {
            // Any moment of the first runs.
            QThread::msleep(std::uniform_int_distribution<int>(0, static_cast<int>(3 * runMs))(random));
        } else {
            // Inside a write: as soon as the rollback journal shows one has begun, and a
            // little later; or once it holds more pages than a run's starting insert
            // changes, which only the recording of its end does.
            const qint64 journalSize = round % 4 == 1 ? 0 : 5 * (4096 + 8) + 512;
            QElapsedTimer waited;
            waited.start();
            while (QFileInfo(journal).size() <= journalSize && waited.elapsed() < 10000)
                QThread::usleep(100);
            QThread::usleep(std::uniform_int_distribution<int>(0, 3000)(random));
        }
        respondent->kill();  // SIGKILL
        ASSERT_TRUE(respondent->waitForFinished(5000));
        const bool insideAWrite = QFileInfo::exists(journal);
        killedInsideAWrite += insideAWrite;
        Newest newest;
        ASSERT_NO_FATAL_FAILURE(OpenAfterKill(path, finishedBefore, newest));
        // A write cut short is undone: when the newest run is one this respondent started
        // and is unfinished, the write it was in was the recording of that run's end.
        if (insideAWrite && newest.id > lastRunBefore && !newest.finished)
            ++killedInsideARecording;
        lastRunBefore = newest.id;
    }
    RecordProperty("killed_inside_a_write_at_random", killedInsideAWrite);
    RecordProperty("killed_inside_a_recording_at_random", killedInsideARecording);
    RecordProperty("finished_runs", static_cast<int>(finishedBefore.size()));
    EXPECT_FALSE(finishedBefore.empty());
    for (const auto& [id, run] : finishedBefore)
        EXPECT_EQ(run.toStdString(), "killed|Yes|Yes|killed|4") << id;  // var3: 3 for item300, 1 for item2
}

// Compaction replaces the test file. While a respondent has the test open, even idle
// between two runs, it is refused with a message that says why, so that the runs the
// respondent takes afterwards go into the test and none is lost; once the respondent
// has gone, the test compacts with every run in it.
TEST_F(SharedRecording, CompactionIsRefusedWhileARespondentHasTheTestOpen)
{
    BuildTest();
    const QString path = Session::current().testFile;
    constexpr int kRuns = 3;
    auto respondent = StartRespondent(path, "ann", kRuns, {}, 1);
    QByteArray output;
    ASSERT_TRUE(WaitForLine(*respondent, output, "paused")) << output.toStdString();

    const auto compact = [] {
        DialogScript script;
        script.answerQuestion(true);
        if (!Form3->PageControl->isEnabled())
            Form3->ShowLockLook(true);
        Form3->Speed8->click();
        EXPECT_TRUE(Form1->con.isOpen());
        EXPECT_FALSE(Form1->con.connectionString().contains("Mode="));
        return script.texts();
    };
    const QStringList refused = compact();
    ASSERT_FALSE(refused.isEmpty());
    EXPECT_TRUE(refused.last().contains(QStringLiteral("Could not open \"%1\" exclusively: the file is in use by "
                                                       "another user or program")
                                            .arg(path)))
        << refused.join(" | ").toStdString();
    EXPECT_FALSE(refused.contains("Successfully Compact and Repair Kelvo .mdb database"));

    respondent->write("go on\n");
    ASSERT_TRUE(respondent->waitForFinished(60000));
    EXPECT_EQ(respondent->exitCode(), 0) << output.toStdString() << respondent->readAllStandardOutput().toStdString()
                                         << respondent->readAllStandardError().toStdString();
    ExpectOnlyWholeRuns();
    EXPECT_EQ(FinishedRuns().size(), static_cast<std::size_t>(kRuns));

    EXPECT_EQ(compact().last(), "Successfully Compact and Repair Kelvo .mdb database");
    EXPECT_EQ(FinishedRuns().size(), static_cast<std::size_t>(kRuns));
}

// Two respondents on one file each get run ids of their own, and neither loses a run.
TEST_F(SharedRecording, TwoRespondentsAtOnceKeepTheirOwnRuns)
{
    BuildTest();
    constexpr int kRunsEach = 4;
    const QString path = Session::current().testFile;
    auto first = StartRespondent(path, "ann", kRunsEach);
    auto second = StartRespondent(path, "bob", kRunsEach);
    for (QProcess* process : {first.get(), second.get()}) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardOutput().toStdString()
                                          << process->readAllStandardError().toStdString();
    }
    ExpectOnlyWholeRuns();
    const std::map<int, QString> runs = FinishedRuns();
    ASSERT_EQ(runs.size(), 2u * kRunsEach);
    EXPECT_EQ(runs.begin()->first, 1);
    EXPECT_EQ(runs.rbegin()->first, 2 * kRunsEach);
    std::map<QString, int> perRespondent;
    for (const auto& [id, run] : runs) {
        const QString user = run.section('|', 0, 0);
        ++perRespondent[user];
        // The data field each typed is stored with its own run.
        EXPECT_EQ(run.section('|', 3, 3), user) << id;
    }
    EXPECT_EQ(perRespondent["ann"], kRunsEach);
    EXPECT_EQ(perRespondent["bob"], kRunsEach);
    // Both wrote to the one daily file, one after the other.
    const QStringList backup = ExpectOnlyWholeBackupRecords();
    EXPECT_EQ(backup.count("username = ann"), kRunsEach);
    EXPECT_EQ(backup.count("username = bob"), kRunsEach);
}

// The holder's side of the test below, run only in a process of its own.
TEST_F(SharedRecording, DISABLED_HoldsTheFileInAWrite)
{
    const QString path = qEnvironmentVariable(kHolderVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by the tests of this file in a process of its own";
    const auto connection = kelvo::testing::OpenFile(path);
    engine::Transaction write(*connection);
    connection->execute("update testd set v = v where id = 2;");
    SayAndWaitForALine("holding");
}

// While another program keeps the file in a write of its own, a run cannot store its
// answers: the respondent is told so before the first question, after the run's row
// was tried for a while, and is not led through a test whose answers would be lost.
TEST_F(SharedRecording, FileKeptInUseIsToldBeforeTheFirstQuestion)
{
    CreateTest();
    Lock();
    const QString path = Session::current().testFile;
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kHolderVariable, path);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    holder.setProcessEnvironment(environment);
    holder.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=SharedRecording.DISABLED_HoldsTheFileInAWrite", "--gtest_also_run_disabled_tests"});
    QByteArray output;
    ASSERT_TRUE(WaitForLine(holder, output, "holding")) << output.toStdString();

    Form1->con.setBusyTimeout(200);
    const QString cannotWrite = "Error code: 273.\r\n\r\nProgram can not set (write) a new test in the database."
                                "\r\n\r\nCheck status of database file!";
    DialogScript script;
    script.answerQuestion(true);  // "End test?", should it come to that
    bool questionShownFirst = false;
    script.onShown([&](const ShownMessage& message) {
        if (message.text != cannotWrite)
            return;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<TForm2*>(widget))
                questionShownFirst |= !QuestionShown(window).isEmpty();
    });
    // A run that does start is answered as a respondent would, to its end.
    QTimer respondent;
    int runsStarted = 0;
    QObject::connect(&respondent, &QTimer::timeout, [&] {
        auto* window = qobject_cast<TForm2*>(QApplication::activeModalWidget());
        if (!window || !window->panel3->isVisible() || window->property("answered").toBool())
            return;
        window->setProperty("answered", true);
        ++runsStarted;
        QTest::mouseClick(Child<QAbstractButton>(window, "answer0"), Qt::LeftButton);
    });
    respondent.start(5);
    Form1->btnTest->setEnabled(true);
    QTest::mouseClick(Form1->btnTest, Qt::LeftButton);
    respondent.stop();

    EXPECT_EQ(script.texts(), QStringList{cannotWrite}) << script.texts().join(" | ").toStdString();
    EXPECT_FALSE(questionShownFirst);
    EXPECT_EQ(runsStarted, 0);
    EXPECT_FALSE(LogText().contains("Kelvo backup record"));
    holder.write("go on\n");
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardOutput().toStdString();
    EXPECT_EQ(Count("select count(*) from datac;"), 0);
}

}  // namespace
