// Opening a test with the editor's Open button: login, the account's permissions in every
// window, and files that are not what they claim to be.
#include "data/accounts.h"
#include "model/run_recording.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/interrupted_change.h"

#include <QDir>

using namespace kelvo;
using kelvo::testing::answerModal;
using kelvo::testing::EditorFixture;

namespace {

// Exercises the editor's Open button: logging in, spreading an account's permission flags to the
// buttons of three windows, and refusing files that are no valid test while the previous test
// stays current. TestWithAccounts builds a fresh file with identification on, a chosen lock state,
// five accounts with differing flags and, optionally, one finished run. Shown gathers six enabled
// states into an Enabled, whose defaulted equality and printer let one comparison report every
// mismatch. ExpectLoggedOut checks that the connection, the session and the buttons are all
// cleared after a refusal. The constants are the texts the script must record.
const QString kInvalidLogin = QStringLiteral("Invalid Username or Password!\r\n\r\nDo you would like to retry?");
const QString kOpeningFailed =
    QStringLiteral("Opening the test failed!\r\n\r\nMake sure you choose the correct Kelvo. mdb file.");
const QString kNotValid = QStringLiteral(
    "This Access file is not valid Kelvo.mdb file or it is not supported by this Kelvo product version!\r\n\r\n"
    "Check product version of Kelvo.mdb test file and Kelvo application!");

// What the account may use, as the buttons of the three windows show it.
struct Enabled {
    bool test = false;
    bool result = false;
    bool administratorPage = false;
    bool lock = false;
    bool exportResults = false;
    bool modifyResults = false;

    // Compares all six flags member by member, so one EXPECT_EQ covers the whole window state.
    bool operator==(const Enabled&) const = default;
};

// GoogleTest prints values with operator<< when an equality fails, so each flag is named instead
// of raw bytes being dumped.
std::ostream& operator<<(std::ostream& out, const Enabled& e)
{
    return out << "test " << e.test << ", result " << e.result << ", administrator page " << e.administratorPage
               << ", lock " << e.lock << ", export " << e.exportResults << ", modify " << e.modifyResults;
}

class OpenButton : public EditorFixture {
protected:
    // A test with identification on and the accounts the cases log in with.
    QString TestWithAccounts(bool locked, bool withRun)
    {
        // The columns are act, then per0 to per5. The cases pair per1 with the Test button, per2
        // and per3 with Result and export, and per4 and per5 with lock and modify.
        const QString path = NewTest();
        ExecSQL("insert into users (usr, pas, act, per0, per1, per2, per3, per4, per5) values "
                "('runner', 'r1', true, false, true, false, false, false, false);");
        ExecSQL("insert into users (usr, pas, act, per0, per1, per2, per3, per4, per5) values "
                "('viewer', 'v1', true, false, false, true, true, false, false);");
        ExecSQL("insert into users (usr, pas, act, per0, per1, per2, per3, per4, per5) values "
                "('editor', 'e1', true, false, false, false, false, true, true);");
        // An inactive account holding every flag but per0, so act alone must refuse it.
        ExecSQL("insert into users (usr, pas, act, per0, per1, per2, per3, per4, per5) values "
                "('sleeper', 's1', false, false, true, true, true, true, true);");
        // Written past the editor, which keeps accounts in lower case.
        ExecSQL("insert into users (usr, pas, act, per0, per1, per2, per3, per4, per5) values "
                "('boss', 'Secret9', true, true, true, true, true, true, true);");
        // The row with id -14 turns identification on, here written as 'TRUE', so opening asks for
        // a login.
        ExecSQL("update testd set v = 'TRUE' where id = -14;");
        // The row with id 0 holds the lock state, "true" when locked.
        ExecSQL(locked ? "update testd set v = 'true' where id = 0;" : "update testd set v = 'false' where id = 0;");
        if (withRun)
            ExecSQL("insert into datac (id, username, finished) values (1, 'runner', true);");
        return path;
    }

    Enabled Shown() const
    {
        // Fields in Enabled's order: test, result, administrator page, lock, export, modify.
        return {Form1->btnTest->isEnabled(),       Form1->btnResult->isEnabled(),
                AdministratorPageShown(),           Form3->btnLock->isEnabled(),
                Form13->toolExport->isEnabled(),    Form13->toolModify->isEnabled()};
    }

    void ExpectLoggedOut() const
    {
        EXPECT_FALSE(Form1->con.isOpen());
        EXPECT_TRUE(Session::current().user.isEmpty());
        EXPECT_TRUE(Session::current().password.isEmpty());
        EXPECT_FALSE(Session::current().permissions.has_value());
        // Every button is off, as in the value-initialised Enabled.
        EXPECT_EQ(Shown(), Enabled{});
        EXPECT_FALSE(Form3->PageControl->isEnabled());
    }
};

struct AccountCase {
    const char* user;
    const char* password;
    bool locked;
    bool withRun;
    Enabled expected;
};

TEST_F(OpenButton, EachAccountGetsExactlyWhatItsFlagsAllowInEveryWindow)
{
    // A locked test enables Test and Result to accounts with those flags, while an unlocked one
    // disables both, even for the administrator. The editor account without a run gets lock but no
    // modify.
    const AccountCase cases[] = {
        {"quorv", "quorv", true, true, {true, true, true, true, true, true}},
        {"quorv", "quorv", true, false, {true, true, true, true, true, false}},
        {"quorv", "quorv", false, true, {false, false, true, true, true, true}},
        {"runner", "r1", true, true, {true, false, false, false, false, false}},
        {"runner", "r1", false, true, {false, false, false, false, false, false}},
        {"viewer", "v1", true, true, {false, true, false, false, true, false}},
        {"editor", "e1", true, true, {false, false, false, true, false, true}},
        {"editor", "e1", true, false, {false, false, false, true, false, false}},
    };
    // Case index, printed so that a failure names the row of the table.
    int n = 0;
    for (const AccountCase& c : cases) {
        const QString path = TestWithAccounts(c.locked, c.withRun);
        OpenWithLogin(path, c.user, c.password);
        EXPECT_TRUE(script.shown().empty()) << c.user << ": " << script.texts().join(" | ").toStdString();
        EXPECT_TRUE(Form1->con.isOpen()) << c.user;
        EXPECT_EQ(Session::current().user, c.user);
        EXPECT_EQ(Shown(), c.expected) << "case " << n << ": " << c.user;
        // An unlocked test opens for editing to an account that may change it.
        EXPECT_EQ(Form3->PageControl->isEnabled(), c.expected.lock && !c.locked) << "case " << n;
        // Closing the editor gives the main window the same buttons.
        Form1->RefreshMainButtons();
        // RefreshMainButtons recomputes the main window's buttons, which must match the same case.
        EXPECT_EQ(Form1->btnTest->isEnabled(), c.expected.test) << c.user;
        EXPECT_EQ(Form1->btnResult->isEnabled(), c.expected.result) << c.user;
        script.clear();
        ++n;
        // Each case starts on a fresh file of its own.
        Form1->con.close();
        QFile::remove(path);
    }
}

TEST_F(OpenButton, IdentificationOffTakesTheAdministratorWithoutAsking)
{
    // A quote, accents, a semicolon and non-ASCII letters in the name; identification is not
    // turned on here, so no login window is queued.
    const QString path = NewTest(QStringLiteral("a 'quoted' tést; Größe.mdb"));
    ExecSQL("update testd set v = 'true' where id = 0;");
    ClickOpen(path);
    EXPECT_TRUE(script.shown().empty()) << script.texts().join(" | ").toStdString();
    EXPECT_EQ(Session::current().user, "quorv");
    EXPECT_EQ(Session::current().testFile, path);
    // Modify stays off because the file has no run, as in the second case above.
    EXPECT_EQ(Shown(), (Enabled{true, true, true, true, true, false}));
    EXPECT_FALSE(Form3->PageControl->isEnabled());
    EXPECT_EQ(Form3->btnLock->text(), "&Locked");
}

struct RefusedLogin {
    const char* user;
    const char* password;
};

TEST_F(OpenButton, ARefusedLoginLeavesNothingOfThePreviousAccountOrFile)
{
    // A wrong password, an inactive account, a password in the wrong letter case, pairs made of
    // quotes and an SQL comment marker, and an empty pair; each must be refused the same way.
    const RefusedLogin logins[] = {
        {"runner", "wrong"},
        {"sleeper", "s1"},  // inactive
        {"boss", "secret9"},  // a password counts its letter case
        {"' or ''='", "' or ''='"},
        {"quorv' --", "x"},
        {"", ""},
    };
    for (const RefusedLogin& login : logins) {
        const QString path = TestWithAccounts(true, true);
        // The administrator of this file is logged in: everything is enabled.
        OpenWithLogin(path, "quorv", "quorv");
        ASSERT_EQ(Shown(), (Enabled{true, true, true, true, true, true}));
        // The comma operator closes the connection first, so every write is in the file before its
        // bytes are taken.
        const QByteArray before = (Form1->con.close(), Bytes(path));
        // Reopened so the administrator is still logged in when the refused attempt starts, and
        // the checks can see that state cleared.
        Form1->con.open();
        script.clear();

        // One "no" to the retry question ends the attempt after a single login, giving a question
        // and then an error.
        script.answerQuestion(false);
        OpenWithLogin(path, login.user, login.password);
        ASSERT_EQ(script.shown().size(), 2u) << login.user << ": " << script.texts().join(" | ").toStdString();
        EXPECT_EQ(script.shown()[0].kind, MessageKind::Question);
        EXPECT_EQ(script.shown()[1].kind, MessageKind::Error);
        EXPECT_EQ(script.lastText(), kInvalidLogin);
        ExpectLoggedOut();
        // The refused attempt writes nothing into the file.
        EXPECT_EQ(Bytes(path), before) << login.user;
        script.clear();
        QFile::remove(path);
    }
}

TEST_F(OpenButton, APasswordComparesExactlyWhileANameIgnoresLetterCase)
{
    const QString path = TestWithAccounts(true, false);
    OpenWithLogin(path, "runner", "r1");
    ASSERT_EQ(Session::current().user, "runner");
    // Names match without regard to letter case, passwords only exactly: "QUORV" is refused as a
    // password, and "secret9" is refused for "Secret9".
    EXPECT_FALSE(LoginAccount(false, "quorv", "QUORV"));
    EXPECT_FALSE(LoginAccount(false, "boss", "secret9"));
    EXPECT_TRUE(LoginAccount(false, "boss", "Secret9"));
    EXPECT_TRUE(LoginAccount(false, "QUORV", "quorv"));
    // The session holds the name as stored, in lower case, not as typed.
    EXPECT_EQ(Session::current().user, "quorv");
    EXPECT_TRUE(ReadUserPermissions("Runner", "r1"));
    // Runner's per0 to per5 come back as text, in column order.
    EXPECT_EQ(Session::current().permissions, (QStringList{"false", "true", "false", "false", "false", "false"}));
    script.clear();
    // A password in the wrong case fails here as well and shows the permission error.
    EXPECT_FALSE(ReadUserPermissions("runner", "R1"));
    EXPECT_EQ(script.lastText(),
              "Error in reading user permissions!\r\n\r\nKelvo can't open Test without reading users permissions!");
}

TEST_F(OpenButton, ThreeWrongLoginsEndWithTheErrorAndNoFurtherQuestion)
{
    const QString path = TestWithAccounts(true, false);
    // Two "yes" answers to the retry question allow three login windows; after the third failure
    // only the error follows, three messages in all.
    script.answerQuestion(true);
    script.answerQuestion(true);
    for (int i = 0; i < 3; ++i) {
        // Each queued handler fills one login window with the right name and a wrong password,
        // then accepts it.
        answerModal<LoginWindow>([](LoginWindow* window) {
            QTest::keyClicks(window->userEdit, "quorv");
            QTest::keyClicks(window->passwordEdit, "nope");
            window->accept();
        });
    }
    ClickOpen(path);
    ASSERT_EQ(script.shown().size(), 3u);
    EXPECT_EQ(script.shown()[2].kind, MessageKind::Error);
    ExpectLoggedOut();
}

TEST_F(OpenButton, AnInactiveAdministratorWithIdentificationOffCannotOpenTheTest)
{
    const QString path = NewTest();
    // With identification off, the only account used is inactive, so reading its permissions
    // fails.
    ExecSQL("update users set act = false where usr = 'quorv';");
    ClickOpen(path);
    EXPECT_EQ(script.lastText(),
              "Error in reading user permissions!\r\n\r\nKelvo can't open Test without reading users permissions!");
    ExpectLoggedOut();
}

TEST_F(OpenButton, AFileOfAnotherProgramIsRefusedAndThePreviousTestStaysOpen)
{
    const QString previous = NewTest(QStringLiteral("previous.mdb"));
    const QString foreign = dir.filePath("foreign.mdb");
    // Made with the same password as a test, so it connects, but it holds only an items table.
    engine::createDatabase(foreign, kDatabasePassword);
    {
        engine::Connection connection;
        OpenDirectly(connection, foreign);
        connection.execute("create table items ( id integer primary key, caption longtext );");
    }
    const QByteArray before = Bytes(foreign);

    ClickOpen(foreign);
    // First the not-valid message, then the general failure, in that order.
    EXPECT_EQ(script.texts(), (QStringList{kNotValid, kOpeningFailed}));
    EXPECT_EQ(Bytes(foreign), before);
    EXPECT_TRUE(Form1->con.isOpen());
    EXPECT_EQ(Session::current().testFile, previous);
    EXPECT_FALSE(Form3->btnLock->isEnabled());
    EXPECT_FALSE(Form3->PageControl->isEnabled());

    // A text file is no database at all.
    script.clear();
    const QString text = dir.filePath("notes.mdb");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("just some notes\n");
    }
    ClickOpen(text);
    ASSERT_FALSE(script.shown().empty());
    EXPECT_TRUE(script.texts().front().startsWith("Connecting to the selected Access (*.mdb) file failed!"));
    EXPECT_EQ(script.lastText(), kOpeningFailed);
    EXPECT_EQ(Bytes(text), "just some notes\n");
    EXPECT_EQ(Session::current().testFile, previous);

    // A test whose password was taken out past the program opens no more, and says why.
    script.clear();
    const QString stripped = dir.filePath("stripped.mdb");
    // A copy of the previous test whose password table is then dropped.
    QFile::copy(previous, stripped);
    {
        engine::Connection connection;
        OpenDirectly(connection, stripped);
        connection.execute("drop table kelvo_password;");
    }
    const QByteArray strippedBefore = Bytes(stripped);
    ClickOpen(stripped);
    ASSERT_EQ(script.shown().size(), 2u) << script.texts().join(" | ").toStdString();
    EXPECT_TRUE(script.texts().front().startsWith("Connecting to the selected Access (*.mdb) file failed!"));
    // The connection error names the password as the cause.
    EXPECT_TRUE(script.texts().front().contains("password")) << script.texts().front().toStdString();
    EXPECT_EQ(script.lastText(), kOpeningFailed);
    EXPECT_EQ(Bytes(stripped), strippedBefore);
    EXPECT_TRUE(Form1->con.isOpen());
    EXPECT_EQ(Session::current().testFile, previous);
}

TEST_F(OpenButton, AMissingFileIsOnlyWarnedAbout)
{
    ClickOpen(dir.filePath("nowhere.mdb"));
    EXPECT_EQ(script.lastText(),
              "File not exists!\r\n\r\nFor creating new Kelvo Test you should click on \"New\" button!");
    EXPECT_EQ(script.shown().back().kind, MessageKind::Warning);
    // Nothing was opened.
    EXPECT_FALSE(Form1->con.isOpen());
}

// A test without its identification row is refused like a file that is no test: the test
// open before stays open, current and logged in.
TEST_F(OpenButton, ATestWithoutItsIdentificationRowIsRefusedAndThePreviousTestStaysOpen)
{
    const QString path = NewTest();
    // Deletes the identification row from the first file only.
    ExecSQL("delete from testd where id = -14;");
    const QString previous = NewTest(QStringLiteral("previous.mdb"));
    ExecSQL("update testd set v = 'true' where id = 0;");
    // Opened through the button, so the snapshot below reflects a normal open of the locked
    // previous test.
    ClickOpen(previous);
    ASSERT_TRUE(script.shown().empty()) << script.texts().join(" | ").toStdString();
    // Tables, buttons and file bytes are taken before the refused open, to compare against
    // afterwards.
    const QStringList tables = Session::current().tableNames;
    const Enabled enabled = Shown();
    const QByteArray before = Bytes(path);

    ClickOpen(path);
    ASSERT_EQ(script.shown().size(), 2u) << script.texts().join(" | ").toStdString();
    EXPECT_EQ(script.shown()[0].kind, MessageKind::Error);
    EXPECT_TRUE(script.texts()[0].contains("(-14) is missing"));
    EXPECT_EQ(script.lastText(), kOpeningFailed);
    EXPECT_EQ(Bytes(path), before);
    EXPECT_TRUE(Form1->con.isOpen());
    EXPECT_EQ(Form1->con.filePath(), previous);
    EXPECT_EQ(Session::current().testFile, previous);
    EXPECT_EQ(Session::current().tableNames, tables);
    EXPECT_EQ(Session::current().user, "quorv");
    // The previous file still has its -14 row, so the connection never moved to the damaged file.
    EXPECT_EQ(SelectToVariant("select count(*) from testd where id = -14;").integer(0, 0), 1);
    Form1->RefreshMainButtons();
    EXPECT_EQ(Form1->btnTest->isEnabled(), enabled.test);

    // With no test open before, nothing stays open.
    Form1->con.close();
    script.clear();
    ClickOpen(path);
    EXPECT_EQ(script.lastText(), kOpeningFailed);
    EXPECT_FALSE(Form1->con.isOpen());
}

// A test whose writer was killed in the middle of a change is recovered when it opens:
// the user is told so once, with the folder where the copies made before are kept.
TEST_F(OpenButton, ATestRecoveredAfterAnInterruptedChangeIsToldOnceWithItsCopies)
{
    // The copies stand with the backup records, in a data folder of the test's own (the
    // session took its folder before the test chose one).
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    // Points the recovery copies at that backup folder.
    Session::current().con.setRecoveryCopiesFolder(BackupFolder());
    const QString path = NewTest();
    ExecSQL("update testd set v = 'true' where id = 0;");
    // Forty finished runs by runner, the data the interrupted change must not lose.
    for (int id = 1; id <= 40; ++id)
        ExecSQL(QStringLiteral("insert into datac (id, username, finished) values (%1, 'runner', true);").arg(id));
    Form1->con.close();
    // The change renames every run and adds 300 rows of 800 hex characters each (hex doubles
    // randomblob's 400 bytes), so it spans much of the file.
    ASSERT_TRUE(kelvo::testing::interruptChange(
        path, "UPDATE datac SET username = 'half-written'; CREATE TABLE filler (t TEXT); "
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
              "INSERT INTO filler SELECT hex(randomblob(400)) FROM n;"));

    ClickOpen(path);
    ASSERT_EQ(script.shown().size(), 1u) << script.texts().join(" | ").toStdString();
    EXPECT_EQ(script.shown()[0].kind, MessageKind::Warning);
    const QString told = script.texts()[0];
    EXPECT_TRUE(told.contains("was recovered after an interrupted change")) << told.toStdString();
    // The kept copies sit in one folder named after the test file, t.mdb, followed by " before
    // recovery".
    const QStringList kept = QDir(BackupFolder()).entryList({QStringLiteral("t.mdb before recovery*")}, QDir::Dirs);
    ASSERT_EQ(kept.size(), 1) << told.toStdString();
    const QString folder = QDir(BackupFolder()).filePath(kept.front());
    EXPECT_TRUE(told.contains(folder)) << told.toStdString();
    // The copies include the journal, which holds the original pages needed to undo the change.
    EXPECT_TRUE(QFile::exists(folder + "/t.mdb-journal"));
    EXPECT_EQ(Session::current().testFile, path);
    // All 40 runs still read 'runner', so the half-written rename was rolled back.
    EXPECT_EQ(SelectToVariant("select count(*) from datac where username = 'runner';").integer(0, 0), 40);

    script.clear();
    ClickOpen(path);
    // A second open finds nothing to recover and shows no message.
    EXPECT_TRUE(script.shown().empty()) << script.texts().join(" | ").toStdString();
}

}  // namespace
