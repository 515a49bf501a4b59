// Opening, creating and compacting files: bad input gives a clear message and leaves
// the file as it was; exclusive and shared opening across connections and processes.

#include "engine/connection_string.h"
#include "engine/file_claim.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/small_file_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <sqlite3.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <string_view>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo::engine::testing {
namespace {

// Another program writing a large change: SQLite's exclusive lock on the file, which
// keeps even readers out, held for `holdMs` before the change is committed.
void writeForAWhile(const QString& path, int holdMs)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE; INSERT INTO items (id, caption) VALUES (2, 'Written');", nullptr,
                                nullptr, nullptr);
    std::printf(rc == SQLITE_OK ? "writing\n" : "error: %s\n", sqlite3_errmsg(db));
    std::fflush(stdout);
    QThread::msleep(static_cast<unsigned long>(holdMs));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::_Exit(rc == SQLITE_OK ? 0 : 2);
}

// A respondent's program recording runs one after the other, each in a transaction of
// its own, saying "recorded <id>" once it is committed, until its input closes. A
// failed run says "error: <message>" and the next one is tried.
void recordUntilToldToStop(Connection& connection)
{
    for (int id = 1;; ++id) {
        pollfd input{0, POLLIN, 0};
        if (::poll(&input, 1, 20) > 0) {
            char buffer[64];
            if (::read(0, buffer, sizeof buffer) <= 0)
                return;
        }
        try {
            Transaction run(connection);
            connection.execute(QStringLiteral("insert into datac (id, username) values (%1, 'respondent');").arg(id));
            connection.execute(QStringLiteral("update datac set finished = true where id = %1;").arg(id));
            run.commit();
            std::printf("recorded %d\n", id);
        } catch (const EngineError& e) {
            std::printf("error: %s\n", e.what());
        }
        std::fflush(stdout);
    }
}

// Another program that replaces the file as a whole, as compaction (`how` "compact":
// an exclusive opening, the compacted copy renamed over the file before it closes) or
// an Access export into it (`how` "export", from the file `source`) do. Says "replaced"
// or "error: <message>".
[[noreturn]] void replaceTheFile(const QString& path, const QString& how, const QString& source)
{
    int argc = 1;
    char name[] = "engine-helper";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    int status = 0;
    try {
        Connection connection;
        if (how == u"compact") {
            connection.setConnectionString(connectionString(path, QString::fromLatin1(kTestPassword), true));
            connection.open();
            const QString compacted = path + QStringLiteral(".compacted");
            compactDatabase(connection, compacted, QString::fromLatin1(kTestPassword));
            if (std::rename(QFile::encodeName(compacted).constData(), QFile::encodeName(path).constData()) != 0)
                throw EngineError("the compacted copy cannot take the file's name");
        } else {
            connection.setConnectionString(connectionString(source));
            connection.open();
            connection.execute(QStringLiteral("SELECT * INTO [exported] IN \"%1\"  FROM items").arg(path));
        }
        std::printf("replaced\n");
    } catch (const EngineError& e) {
        std::printf("error: %s\n", e.what());
        status = 2;
    }
    std::fflush(stdout);
    std::_Exit(status);
}

// The test program doubles as a second process that uses a file: with
// KELVO_ENGINE_HOLD it opens the file exclusively (KELVO_ENGINE_HOLD_SHARED: shared),
// says "held" and keeps it until its input closes; with KELVO_ENGINE_RECORD it opens
// the file shared, says "held" and records runs until its input closes; with
// KELVO_ENGINE_OPEN it opens the file shared, runs KELVO_ENGINE_SQL and says
// "ok <count>" or "error: <message>"; with KELVO_ENGINE_WRITE it writes into the file
// for three seconds as another program would, having said "writing".
int runAsSecondProcessWhenAsked()
{
    const QString holdShared = qEnvironmentVariable("KELVO_ENGINE_HOLD_SHARED");
    const QString recordPath = qEnvironmentVariable("KELVO_ENGINE_RECORD");
    const QString holdPath = !recordPath.isEmpty() ? recordPath
                             : holdShared.isEmpty() ? qEnvironmentVariable("KELVO_ENGINE_HOLD")
                                                    : holdShared;
    const QString openPath = qEnvironmentVariable("KELVO_ENGINE_OPEN");
    if (const QString writePath = qEnvironmentVariable("KELVO_ENGINE_WRITE"); !writePath.isEmpty())
        writeForAWhile(writePath, 3000);
    if (const QString replacePath = qEnvironmentVariable("KELVO_ENGINE_REPLACE"); !replacePath.isEmpty())
        replaceTheFile(replacePath, qEnvironmentVariable("KELVO_ENGINE_HOW"), qEnvironmentVariable("KELVO_ENGINE_SOURCE"));
    if (holdPath.isEmpty() && openPath.isEmpty())
        return 0;
    int argc = 1;
    char name[] = "engine-helper";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        Connection connection;
        try {
            if (!holdPath.isEmpty()) {
                connection.setConnectionString(connectionString(
                    holdPath, QString::fromLatin1(kTestPassword), holdShared.isEmpty() && recordPath.isEmpty()));
                connection.open();
                std::printf("held\n");
                std::fflush(stdout);
                if (!recordPath.isEmpty())
                    recordUntilToldToStop(connection);
                char buffer[64];
                while (::read(0, buffer, sizeof buffer) > 0) {
                }
            } else {
                connection.setConnectionString(connectionString(openPath));
                connection.open();
                const QString sql = qEnvironmentVariable("KELVO_ENGINE_SQL");
                const int count = sql.isEmpty() ? 0 : connection.execute(sql);
                std::printf("ok %d\n", count);
            }
        } catch (const EngineError& e) {
            std::printf("error: %s\n", e.what());
            status = 2;
        }
        std::fflush(stdout);
    }
    std::_Exit(status);
}

[[maybe_unused]] const int secondProcess = runAsSecondProcessWhenAsked();

std::unique_ptr<QProcess> startSecondProcess(const char* variable, const QString& path, const QString& sql = {},
                                             const QStringList& moreVariables = {})
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), path);
    if (!sql.isEmpty())
        environment.insert(QStringLiteral("KELVO_ENGINE_SQL"), sql);
    for (const QString& variable : moreVariables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    process->setProcessEnvironment(environment);
    process->start(QCoreApplication::applicationFilePath(), {});
    return process;
}

QString finishedOutput(QProcess& process)
{
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Runs `sql` on `path` (made when missing) as another SQLite program would, past the
// engine.
void runOutsideTheEngine(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

class FileOpening : public EngineFileTest {
public:
    // The test file with one question, closed.
    void makeTestFile()
    {
        Connection connection;
        createTestFile(connection);
        connection.execute("insert into items (id, caption) values (1, 'First');");
    }

    QStringList folderEntries() const
    {
        return QDir(folder_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(FileOpening, BadFilesFailAtConnectWithAClearMessageAndStayUnchanged)
{
    struct Case {
        const char* what;
        std::function<void(FileOpening&)> prepare;
        QString password;
        const char* messagePart;
    };
    const QString password = QString::fromLatin1(kTestPassword);
    const std::vector<Case> cases{
        {"missing file", [](FileOpening&) {}, password, "does not exist"},
        {"text file named .mdb",
         [](FileOpening& t) {
             QFile file(t.testFile());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             for (int i = 0; i < 200; ++i)
                 file.write("This is a plain text file, not a database.\n");
         },
         password, "not a database"},
        {"empty file",
         [](FileOpening& t) {
             QFile file(t.testFile());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         password, "empty"},
        {"truncated database",
         [](FileOpening& t) {
             t.makeTestFile();
             QFile file(t.testFile());
             ASSERT_TRUE(file.resize(file.size() / 2));
         },
         password, "damaged"},
        {"wrong password", [](FileOpening& t) { t.makeTestFile(); }, QStringLiteral("wrong"), "Not a valid password"},
        {"no password given", [](FileOpening& t) { t.makeTestFile(); }, QString(), "Not a valid password"},
        {"password record dropped",
         [](FileOpening& t) {
             t.makeTestFile();
             runOutsideTheEngine(t.testFile(), "DROP TABLE kelvo_password");
         },
         password, "password of"},
        {"password record emptied",
         [](FileOpening& t) {
             t.makeTestFile();
             runOutsideTheEngine(t.testFile(), "DELETE FROM kelvo_password");
         },
         password, "is missing"},
        {"database of another program",
         [](FileOpening& t) { runOutsideTheEngine(t.testFile(), "CREATE TABLE items (id INTEGER)"); }, password,
         "is missing"},
        {"read-only file",
         [](FileOpening& t) {
             t.makeTestFile();
             ASSERT_TRUE(QFile::setPermissions(t.testFile(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
         },
         password, "read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir fresh;
        folder_.swap(fresh);
        c.prepare(*this);
        const bool existed = QFileInfo::exists(testFile());
        const QByteArray before = fileBytes(testFile());
        const QStringList entries = folderEntries();
        Connection connection;
        connection.setConnectionString(connectionString(testFile(), c.password));
        try {
            connection.open();
            ADD_FAILURE() << "opened";
        } catch (const EngineError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.messagePart), Qt::CaseInsensitive))
                << e.message().toStdString();
        }
        EXPECT_FALSE(connection.isOpen());
        EXPECT_EQ(QFileInfo::exists(testFile()), existed);
        EXPECT_EQ(fileBytes(testFile()), before);
        EXPECT_EQ(folderEntries(), entries);
        QFile::setPermissions(testFile(), QFile::ReadOwner | QFile::WriteOwner);
    }
}

TEST_F(FileOpening, ExclusiveOpeningKeepsOtherConnectionsOut)
{
    makeTestFile();
    const QByteArray before = fileBytes(testFile());
    {
        Connection holder;
        holder.setConnectionString(connectionString(testFile(), QString::fromLatin1(kTestPassword), true));
        holder.open();
        Connection other;
        other.setConnectionString(connectionString(testFile()));
        try {
            other.open();
            ADD_FAILURE() << "opened beside an exclusive connection";
        } catch (const EngineError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("already in use"))) << e.message().toStdString();
        }
        EXPECT_FALSE(other.isOpen());
        // The holder itself works on.
        EXPECT_EQ(holder.select("select caption from items").rows[0][0].toString(), "First");

        auto process = startSecondProcess("KELVO_ENGINE_OPEN", testFile());
        const QString answer = finishedOutput(*process);
        EXPECT_TRUE(answer.startsWith(u"error:") && answer.contains(u"already in use")) << answer.toStdString();
    }
    EXPECT_EQ(fileBytes(testFile()), before);

    auto holderProcess = startSecondProcess("KELVO_ENGINE_HOLD", testFile());
    ASSERT_TRUE(holderProcess->waitForReadyRead(30000));
    ASSERT_EQ(QString::fromUtf8(holderProcess->readLine()).trimmed(), "held");
    Connection other;
    other.setConnectionString(connectionString(testFile()));
    try {
        other.open();
        ADD_FAILURE() << "opened beside an exclusive process";
    } catch (const EngineError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("already in use"))) << e.message().toStdString();
    }
    finishedOutput(*holderProcess);
    EXPECT_EQ(fileBytes(testFile()), before);
    other.open();  // free again once the holder has gone
    EXPECT_TRUE(other.isOpen());
}

// Opening waits for another program's write to end, for longer than a large change
// takes (up to ten seconds), and then sees it.
TEST_F(FileOpening, SharedOpeningWaitsForAWriterToFinish)
{
    makeTestFile();
    auto writer = startSecondProcess("KELVO_ENGINE_WRITE", testFile());
    ASSERT_TRUE(writer->waitForReadyRead(30000));
    ASSERT_EQ(QString::fromUtf8(writer->readLine()).trimmed(), "writing");
    Connection connection;
    connection.setConnectionString(connectionString(testFile()));
    connection.open();
    EXPECT_EQ(connection.select("select caption from items where id = 2").rows.at(0).at(0).toString(), "Written");
    EXPECT_TRUE(writer->waitForFinished(30000));
    EXPECT_EQ(writer->exitCode(), 0);
}

// Every connection claims the file while it is open, even idle, so that an exclusive
// opening (which compaction uses) is refused while any other is open, here or in
// another process; the last one to close takes the lock file away.
TEST_F(FileOpening, AnIdleConnectionKeepsExclusiveOpeningsOut)
{
    makeTestFile();
    const QString lockFile = FileClaim::lockFilePath(testFile());
    Connection exclusive;
    exclusive.setConnectionString(connectionString(testFile(), QString::fromLatin1(kTestPassword), true));
    const auto expectRefused = [&](const char* why) {
        try {
            exclusive.open();
            ADD_FAILURE() << "opened exclusively beside " << why;
        } catch (const EngineError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("in use by another user or program")))
                << e.message().toStdString();
        }
        EXPECT_FALSE(exclusive.isOpen());
    };
    {
        Connection idle;
        idle.setConnectionString(connectionString(testFile()));
        idle.open();
        EXPECT_TRUE(QFileInfo::exists(lockFile));
        expectRefused("an idle connection");
        // A second shared one goes with the first, and its closing leaves the claim of the first.
        Connection second;
        second.setConnectionString(connectionString(testFile()));
        second.open();
        second.close();
        expectRefused("an idle connection whose neighbour closed");
    }
    EXPECT_FALSE(QFileInfo::exists(lockFile));

    // Another process that holds the file open shared, through a link to it.
    ASSERT_TRUE(QFile::link(testFile(), pathOf("link.mdb")));
    auto process = startSecondProcess("KELVO_ENGINE_HOLD_SHARED", pathOf("link.mdb"));
    ASSERT_TRUE(process->waitForReadyRead(30000));
    ASSERT_EQ(QString::fromUtf8(process->readLine()).trimmed(), "held");
    expectRefused("another process");
    finishedOutput(*process);
    exclusive.open();
    EXPECT_TRUE(exclusive.isOpen());
    exclusive.close();
    EXPECT_FALSE(QFileInfo::exists(lockFile));
}

// However a program names the file, its claim is the file's: while another program
// records runs through one name, an exclusive opening (compaction's) through any other
// name of the same file is refused.
TEST_F(FileOpening, EveryNameOfTheFileSharesItsClaim)
{
    makeTestFile();
    ASSERT_TRUE(QDir().mkpath(pathOf("elsewhere")));
    const auto hardLink = [](const QString& file, const QString& name) {
        return ::link(QFile::encodeName(file).constData(), QFile::encodeName(name).constData()) == 0;
    };
    const auto symbolicLink = [](const QString& file, const QString& name) { return QFile::link(file, name); };
    const struct {
        const char* what;
        QString name;
        std::function<bool(const QString&, const QString&)> make;
    } names[] = {
        {"a symbolic link", pathOf("symbolic.mdb"), symbolicLink},
        {"a hard link beside it", pathOf("hard.mdb"), hardLink},
        {"a hard link in another folder", pathOf("elsewhere/hard.mdb"), hardLink},
    };
    for (const auto& name : names)
        ASSERT_TRUE(name.make(testFile(), name.name)) << name.what;

    auto recorder = startSecondProcess("KELVO_ENGINE_RECORD", testFile());
    ASSERT_TRUE(recorder->waitForReadyRead(30000));
    ASSERT_EQ(QString::fromUtf8(recorder->readLine()).trimmed(), "held");
    for (const auto& name : names) {
        SCOPED_TRACE(name.what);
        Connection exclusive;
        exclusive.setConnectionString(connectionString(name.name, QString::fromLatin1(kTestPassword), true));
        try {
            exclusive.open();
            ADD_FAILURE() << "opened exclusively while another program records";
        } catch (const EngineError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("in use by another user or program")))
                << e.message().toStdString();
        }
    }
    // A bind mount of the file under another name, in a mount namespace of its own
    // where the system lets this program make one.
    {
        const QString bound = pathOf("elsewhere/bound.mdb");
        QFile mountPoint(bound);
        ASSERT_TRUE(mountPoint.open(QIODevice::WriteOnly));
        mountPoint.close();
        QProcess boundHolder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KELVO_ENGINE_HOLD"), bound);
        boundHolder.setProcessEnvironment(environment);
        boundHolder.start(QStringLiteral("unshare"),
                          {"-m", "sh", "-c", "mount --bind \"$0\" \"$1\" && exec \"$2\"", testFile(), bound,
                           QCoreApplication::applicationFilePath()});
        const QString output = finishedOutput(boundHolder);
        if (output.isEmpty())
            std::printf("no bind mount here: %s\n", boundHolder.readAllStandardError().constData());
        else
            EXPECT_TRUE(output.contains(QLatin1String("in use by another user or program"))) << output.toStdString();
    }

    const QString recorded = finishedOutput(*recorder);
    EXPECT_FALSE(recorded.contains("error")) << recorded.toStdString();

    // Once it has closed, each name opens exclusively, and leaves no lock file behind.
    for (const auto& name : names) {
        SCOPED_TRACE(name.what);
        Connection exclusive;
        exclusive.setConnectionString(connectionString(name.name, QString::fromLatin1(kTestPassword), true));
        EXPECT_NO_THROW(exclusive.open());
    }
    EXPECT_FALSE(QFileInfo::exists(FileClaim::lockFilePath(testFile())));
}

// Something other than a lock file where the lock file goes is never opened as one: a
// pipe would make opening wait for ever for a writer, and a link that leads nowhere
// would make opening create the file it names. The test is refused, saying what stands
// in the way; nothing is created.
TEST_F(FileOpening, SomethingElseInThePlaceOfTheLockFileIsRefusedAtOnce)
{
    makeTestFile();
    const QString lockFile = FileClaim::lockFilePath(testFile());
    const QString target = pathOf("made by the link");
    const struct {
        const char* what;
        std::function<bool()> make;
        const char* said;
    } cases[] = {
        {"a pipe", [&] { return ::mkfifo(QFile::encodeName(lockFile).constData(), 0644) == 0; },
         "something other than a plain file stands in its place"},
        {"a link that leads nowhere", [&] { return QFile::link(target, lockFile); },
         "a symbolic link stands in its place"},
    };
    for (const auto& [what, make, said] : cases) {
        SCOPED_TRACE(what);
        QFile::remove(lockFile);
        ASSERT_TRUE(make());
        auto opening = startSecondProcess("KELVO_ENGINE_OPEN", testFile());
        const bool finished = opening->waitForFinished(10000);
        if (!finished)
            opening->kill();
        EXPECT_TRUE(finished) << "opening hangs";
        const QString output = QString::fromUtf8(opening->readAllStandardOutput()).trimmed();
        EXPECT_TRUE(output.startsWith("error:") && output.contains(lockFile) && output.contains(said))
            << output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(target));
        opening->waitForFinished();
    }
    QFile::remove(lockFile);
}

// The environment of a second process that runs as on a file system without flock: its
// claims hold nothing.
QStringList withoutFlock()
{
    QString sanitizerOptions = qEnvironmentVariable("ASAN_OPTIONS");
    if (!sanitizerOptions.isEmpty())
        sanitizerOptions += u':';
    return {QStringLiteral("LD_PRELOAD=") + QStringLiteral(KELVO_NO_FLOCK_LIBRARY),
            // The sanitizer's runtime comes after the preloaded library.
            QStringLiteral("ASAN_OPTIONS=") + sanitizerOptions + QStringLiteral("verify_asan_link_order=0")};
}

// The ids a recording process said it committed, read until it has said `count` more.
void readRecorded(QProcess& recorder, std::set<int>& recorded, QStringList& errors, int count)
{
    const std::size_t wanted = recorded.size() + static_cast<std::size_t>(count);
    QElapsedTimer waited;
    waited.start();
    while ((recorded.size() < wanted && !waited.hasExpired(30000) && recorder.waitForReadyRead(1000))
           || recorder.canReadLine()) {
        while (recorder.canReadLine()) {
            const QString line = QString::fromUtf8(recorder.readLine()).trimmed();
            if (line.startsWith(u"recorded "))
                recorded.insert(line.mid(9).toInt());
            else if (!line.isEmpty())
                errors << line;
        }
    }
}

// On a file system without flock the claims hold nothing, and compaction or an Access
// export replaces the file while a respondent's program has it open and records. Every
// run that program was told is committed is in the file afterwards: the replacing
// program holds SQLite's lock from its copy until the copy has the file's name, and the
// recording one writes each run into the file that has the name.
TEST_F(FileOpening, WithoutFlockNoRecordedRunIsLostWhenTheFileIsReplaced)
{
    const QString source = pathOf("source.mdb");
    makeTestFile();
    ASSERT_TRUE(QFile::copy(testFile(), source));
    const QString path = pathOf("recorded.mdb");
    for (const char* how : {"compact", "export"}) {
        SCOPED_TRACE(how);
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(source, path));
        std::set<int> recorded;
        QStringList errors;
        auto recorder = startSecondProcess("KELVO_ENGINE_RECORD", path, {}, withoutFlock());
        ASSERT_TRUE(recorder->waitForReadyRead(30000));
        ASSERT_EQ(QString::fromUtf8(recorder->readLine()).trimmed(), "held");
        readRecorded(*recorder, recorded, errors, 5);

        struct stat before { };
        ::stat(QFile::encodeName(path).constData(), &before);
        // Without flock only SQLite's locks keep the two apart: a busy respondent can keep
        // the replacing program's exclusive lock out for longer than it waits, which is
        // refused with a message and tried again, as a person would.
        QString replaced;
        for (int attempt = 1; attempt <= 3 && !replaced.startsWith(u"replaced"); ++attempt) {
            auto replacer = startSecondProcess("KELVO_ENGINE_REPLACE", path, {},
                                               withoutFlock() << QStringLiteral("KELVO_ENGINE_HOW=") + how
                                                              << QStringLiteral("KELVO_ENGINE_SOURCE=") + source);
            replaced = finishedOutput(*replacer);
            if (!replaced.contains(u"in use by another user or program"))
                break;
        }
        EXPECT_EQ(replaced, "replaced") << replaced.toStdString();
        struct stat after { };
        ::stat(QFile::encodeName(path).constData(), &after);
        EXPECT_NE(before.st_ino, after.st_ino) << "the file was not replaced";

        readRecorded(*recorder, recorded, errors, 5);
        recorder->closeWriteChannel();
        ASSERT_TRUE(recorder->waitForFinished(30000));
        readRecorded(*recorder, recorded, errors, 0);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        // A lock file that could not be locked is not left behind.
        EXPECT_FALSE(QFileInfo::exists(FileClaim::lockFilePath(path)));

        Connection connection;
        connection.setConnectionString(connectionString(path));
        connection.open();
        std::set<int> kept;
        for (const auto& row : connection.select("select id from datac where finished = true").rows)
            kept.insert(row.at(0).toInt());
        std::vector<int> lost;
        std::set_difference(recorded.begin(), recorded.end(), kept.begin(), kept.end(), std::back_inserter(lost));
        EXPECT_TRUE(lost.empty()) << lost.size() << " of " << recorded.size() << " recorded runs lost";
        if (std::string_view(how) == "export") {
            EXPECT_TRUE(connection.tableNames().contains("exported"));
        }

    }
}

TEST_F(FileOpening, SharedOpeningLetsConnectionsAndProcessesWorkTogether)
{
    makeTestFile();
    Connection first;
    Connection second;
    first.setConnectionString(connectionString(testFile()));
    second.setConnectionString(connectionString(testFile()));
    first.open();
    second.open();
    EXPECT_EQ(second.execute("insert into items (id, caption) values (2, 'Second')"), 1);
    EXPECT_EQ(first.select("select id from items").rowCount(), 2);

    // A writer in another process waits for this one's transaction instead of failing.
    first.beginTransaction();
    first.execute("insert into items (id, caption) values (3, 'Third')");
    auto process = startSecondProcess("KELVO_ENGINE_OPEN", testFile(),
                                      QStringLiteral("insert into items (id, caption) values (4, 'Fourth')"));
    ASSERT_TRUE(process->waitForStarted());
    QThread::msleep(700);
    first.commit();
    EXPECT_EQ(finishedOutput(*process), "ok 1");
    EXPECT_EQ(second.select("select id from items").rowCount(), 4);
}

// A statement waits for another connection's write only as long as the busy wait set on
// its own connection, kept from before opening, and then fails as a file in use, which a
// caller may try again; a failure of the statement itself is no such thing.
TEST_F(FileOpening, WriteOutlastingTheBusyWaitFailsAsFileInUse)
{
    makeTestFile();
    Connection writer;
    Connection waiting;
    writer.setConnectionString(connectionString(testFile()));
    waiting.setConnectionString(connectionString(testFile()));
    waiting.setBusyTimeout(50);
    writer.open();
    waiting.open();
    writer.beginTransaction();
    writer.execute("insert into items (id, caption) values (2, 'Second')");
    QElapsedTimer waited;
    waited.start();
    EXPECT_THROW(waiting.execute("insert into items (id, caption) values (3, 'Third')"), FileInUseError);
    EXPECT_LT(waited.elapsed(), Connection::kDefaultBusyTimeoutMs / 2) << "the busy wait set was not used";
    writer.commit();
    EXPECT_EQ(waiting.execute("insert into items (id, caption) values (3, 'Third')"), 1);
    try {
        waiting.execute("insert into items (id, caption) values (3, 'Again')");
        ADD_FAILURE() << "a duplicate key was stored";
    } catch (const FileInUseError&) {
        ADD_FAILURE() << "a duplicate key taken for a file in use";
    } catch (const EngineError&) {
    }
}

TEST_F(FileOpening, PathsMayHoldAnyCharacter)
{
    const QString odd = pathOf(QStringLiteral("odd ;#?%20 b=c 'č'.mdb"));
    createDatabase(odd, QStringLiteral("pw"));
    Connection connection;
    connection.setConnectionString(connectionString(odd, QStringLiteral("pw"), true));
    connection.open();
    EXPECT_EQ(connection.filePath(), odd);
    connection.execute("create table t ( id counter primary key, v varchar(10) )");
    EXPECT_EQ(connection.execute("insert into t (v) values ('x')"), 1);
    connection.close();
    EXPECT_EQ(folderEntries(), QStringList{QFileInfo(odd).fileName()});
}

// A file name travels into the connection string in quotes where a plain value would be
// read as more keys or lose its blanks, and the engine opens exactly that file.
TEST_F(FileOpening, ConnectionStringsCarryAnyFileNameWhole)
{
    const QString decoy = pathOf("other.mdb");
    createDatabase(decoy, QStringLiteral("pw"));
    const QString templateText = QStringLiteral("Data Source=C:\\db2.mdb;Provider=Microsoft.Jet.OLEDB.4.0;Jet "
                                                "OLEDB:Engine Type=5;Jet OLEDB:Database Password=pw;");
    const QString names[] = {"a;Mode=Share Deny None;b.mdb", "a;Data Source=other.mdb", "a;Provider=x;.mdb",
                             "ends in a blank.mdb ", " starts with one.mdb", "\"double\" and 'single'.mdb",
                             "'quoted whole'", "plain.mdb"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = pathOf(name);
        createDatabase(path, QStringLiteral("pw"));
        for (const bool exclusive : {false, true}) {
            QString text = withoutMode(withDataSource(templateText, path));
            if (exclusive)
                text += QStringLiteral("Mode=Share Deny Read|Share Deny Write;");
            const ConnectionSettings settings = parseConnectionString(text);
            EXPECT_EQ(settings.dataSource, path);
            EXPECT_EQ(settings.password, "pw");
            EXPECT_EQ(settings.exclusive, exclusive);
            EXPECT_EQ(parseConnectionString(withoutMode(text)).dataSource, path);
            EXPECT_FALSE(parseConnectionString(withoutMode(text)).exclusive);
            Connection connection;
            connection.setConnectionString(text);
            connection.open();
            EXPECT_EQ(connection.filePath(), path);
            connection.execute(exclusive ? "create table opened_exclusively (id integer)"
                                         : "create table opened_shared (id integer)");
        }
        EXPECT_EQ(withDataSource(withDataSource(templateText, path), decoy), withDataSource(templateText, decoy));
    }
    EXPECT_EQ(withDataSource(templateText, pathOf("plain.mdb")),
              QString(templateText).replace("C:\\db2.mdb", pathOf("plain.mdb")));
    Connection decoyConnection;
    decoyConnection.setConnectionString(withDataSource(templateText, decoy));
    decoyConnection.open();
    EXPECT_TRUE(decoyConnection.tableNames().isEmpty());
}

// Opening and reading change nothing in a file, whatever journal mode it was left in by
// another program: a file refused after a look at its tables stays as it was. The
// program's own mode comes with the first write.
TEST_F(FileOpening, OnlyTheFirstWriteSetsTheJournalMode)
{
    makeTestFile();
    runOutsideTheEngine(testFile(), "PRAGMA journal_mode = WAL");
    const QByteArray before = fileBytes(testFile());
    ASSERT_EQ(before.mid(18, 2), QByteArray("\x02\x02"));
    const QStringList entries = folderEntries();
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive);
        Connection connection;
        connection.setConnectionString(connectionString(testFile(), QString::fromLatin1(kTestPassword), exclusive));
        connection.open();
        EXPECT_EQ(connection.tableNames().size(), 9);
        EXPECT_EQ(connection.select("select count(*) from items").rows[0][0].toInt(), 1);
        connection.close();
        EXPECT_EQ(fileBytes(testFile()), before);
        EXPECT_EQ(folderEntries(), entries);
    }
    {
        Connection connection;
        connection.setConnectionString(connectionString(testFile()));
        connection.open();
        EXPECT_EQ(connection.execute("insert into items (id, caption) values (2, 'Second');"), 1);
    }
    EXPECT_EQ(fileBytes(testFile()).mid(18, 2), QByteArray("\x01\x01"));
    EXPECT_EQ(folderEntries(), entries);
    Connection connection;
    connection.setConnectionString(connectionString(testFile()));
    connection.open();
    EXPECT_EQ(connection.select("select count(*) from items").rows[0][0].toInt(), 2);
}

TEST_F(FileOpening, OpeningNeverCreatesAFile)
{
    Connection connection;
    connection.setConnectionString(connectionString(pathOf("missing.mdb")));
    EXPECT_THROW(connection.open(), EngineError);
    connection.setConnectionString(connectionString(QString()));
    EXPECT_THROW(connection.open(), EngineError);
    EXPECT_TRUE(folderEntries().isEmpty());
    EXPECT_THROW(connection.select("select 1"), EngineError);
}

TEST_F(FileOpening, DatabasePasswordIsCheckedAtEveryOpeningAndChangedOnlyExclusively)
{
    makeTestFile();
    Connection connection;
    auto opens = [&](const QString& password) {
        connection.setConnectionString(connectionString(testFile(), password));
        try {
            connection.open();
            return true;
        } catch (const EngineError&) {
            return false;
        }
    };
    EXPECT_TRUE(opens(QString::fromLatin1(kTestPassword)));
    EXPECT_FALSE(opens(QStringLiteral("qv7lm2xp_9rt4hw8kd3n")));  // letter case counts

    ASSERT_TRUE(opens(QString::fromLatin1(kTestPassword)));
    EXPECT_THROW(connection.execute("ALTER DATABASE PASSWORD other Qv7Lm2Xp_9Rt4Hw8Kd3N;"), EngineError);

    connection.setConnectionString(connectionString(testFile(), QString::fromLatin1(kTestPassword), true));
    connection.open();
    EXPECT_THROW(connection.execute("ALTER DATABASE PASSWORD other wrongold;"), EngineError);
    EXPECT_THROW(connection.execute("ALTER DATABASE PASSWORD other null;"), EngineError);
    connection.execute("ALTER DATABASE PASSWORD null Qv7Lm2Xp_9Rt4Hw8Kd3N;");
    EXPECT_TRUE(opens(QString()));
    EXPECT_TRUE(opens(QStringLiteral("anything")));  // a file without password opens with any

    connection.setConnectionString(connectionString(testFile(), QString::fromLatin1(kTestPassword), true));
    connection.open();
    connection.execute("ALTER DATABASE PASSWORD [2047_Kavor_Plim_1963] null");
    EXPECT_FALSE(opens(QString::fromLatin1(kTestPassword)));
    EXPECT_TRUE(opens(QStringLiteral("2047_Kavor_Plim_1963")));
    EXPECT_FALSE(connection.tableNames().contains(QStringLiteral("kelvo_password")));
}

TEST_F(FileOpening, CreatingAFileNeverReplacesOneAndLeavesNothingOnFailure)
{
    createDatabase(testFile(), QStringLiteral("secret"));
    Connection connection;
    connection.setConnectionString(connectionString(testFile(), QString()));
    EXPECT_THROW(connection.open(), EngineError);
    connection.setConnectionString(connectionString(testFile(), QStringLiteral("secret")));
    connection.open();
    EXPECT_TRUE(connection.tableNames().isEmpty());
    connection.close();

    const QByteArray before = fileBytes(testFile());
    EXPECT_THROW(createDatabase(testFile(), QString()), EngineError);
    EXPECT_EQ(fileBytes(testFile()), before);
    EXPECT_THROW(createDatabase(pathOf("no/such/folder/new.mdb"), QString()), EngineError);
    EXPECT_EQ(folderEntries(), QStringList{"test.mdb"});
}

TEST_F(FileOpening, CompactionWritesAWholeSmallerCopyAndKeepsTheSource)
{
    {
        Connection connection;
        createTestFile(connection);
        connection.execute("insert into items (id, caption) values (1, 'First');");
        Transaction bulk(connection);
        for (int i = 0; i < 300; ++i)
            connection.execute(QStringLiteral("insert into answers (itemid, caption) values (1, '%1')")
                                   .arg(QString(200, QChar(u'a' + i % 26))));
        bulk.commit();
        connection.execute("delete from answers where id > 2");
    }
    const QByteArray source = fileBytes(testFile());
    const QString dest = pathOf("tmp_test.mdb");
    compactDatabase(testFile(), dest, QString::fromLatin1(kTestPassword));
    EXPECT_EQ(fileBytes(testFile()), source);
    EXPECT_LT(QFileInfo(dest).size(), source.size());
    EXPECT_EQ(folderEntries(), (QStringList{"test.mdb", "tmp_test.mdb"}));

    Connection compacted;
    compacted.setConnectionString(connectionString(dest, QStringLiteral("wrong")));
    EXPECT_THROW(compacted.open(), EngineError);  // the password came along
    compacted.setConnectionString(connectionString(dest));
    compacted.open();
    EXPECT_EQ(compacted.select("select count(*) from answers").rows[0][0].toInt(), 2);
    compacted.execute("insert into answers (itemid, caption) values (1, 'after')");
    EXPECT_GT(compacted.select("select max(id) from answers").rows[0][0].toInt(), 300);
    compacted.close();

    const QByteArray compactedBytes = fileBytes(dest);
    EXPECT_THROW(compactDatabase(testFile(), dest, QString::fromLatin1(kTestPassword)), EngineError);
    EXPECT_EQ(fileBytes(dest), compactedBytes);
    EXPECT_THROW(compactDatabase(testFile(), pathOf("other.mdb"), QStringLiteral("wrong")), EngineError);
    EXPECT_THROW(compactDatabase(pathOf("missing.mdb"), pathOf("other.mdb"), QString()), EngineError);
    EXPECT_EQ(folderEntries(), (QStringList{"test.mdb", "tmp_test.mdb"}));
}

}  // namespace
}  // namespace kelvo::engine::testing

namespace kelvo::engine::testing {
namespace {

// A test file of some hundred pages, and beside it under `crashedName` the file and the
// journal as a program killed in the middle of changing every row and adding as many
// leaves them: the change has reached the file, which has grown, and the journal holds
// the pages as they were.
class InterruptedChange : public FileOpening {
public:
    QStringList makeCrashedCopy(const QString& crashedName)
    {
        makeTestFile();
        {
            Connection connection;
            connection.setConnectionString(connectionString(testFile()));
            connection.open();
            Transaction transaction(connection);
            for (int id = 2; id <= 400; ++id)
                connection.execute(QStringLiteral("insert into items (id, caption) values (%1, '%2');")
                                       .arg(id)
                                       .arg(QString(500, QChar(u'a' + id % 26))));
            transaction.commit();
        }
        const QStringList before = contentsOf(testFile());
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(testFile()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        // A small cache makes SQLite write changed pages into the file before the commit.
        EXPECT_EQ(sqlite3_exec(db,
                               "PRAGMA cache_size = 2; BEGIN; UPDATE items SET caption = 'changed' || id; "
                               "INSERT INTO items (id, caption) SELECT id + 1000, caption || caption FROM items;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_TRUE(QFile::copy(testFile() + "-journal", pathOf(crashedName + "-journal")));
        EXPECT_TRUE(QFile::copy(testFile(), pathOf(crashedName)));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return before;
    }

    static QStringList contentsOf(const QString& path)
    {
        Connection connection;
        connection.setConnectionString(connectionString(path));
        connection.open();
        QStringList rows;
        for (const auto& row : connection.select("select id, caption from items order by id").rows)
            rows << row[0].toString() + QLatin1Char('|') + row[1].toString();
        return rows;
    }

    QStringList keptFolders() const { return QDir(pathOf("kept")).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
};

// Opening lets SQLite roll a hot journal back, but keeps copies of the file and the
// journal first, byte for byte as they were: a journal cut short or damaged in its header
// is rolled back in part or not at all, and the file may still pass every check. When
// the file opens, the copies stay and the user is told once, naming their folder; when
// it is refused, the message names them.
TEST_F(InterruptedChange, CopiesOfTheFileAndItsJournalAreKeptAndNamed)
{
    const QStringList before = makeCrashedCopy("crashed.mdb");
    const QByteArray journal = fileBytes(pathOf("crashed.mdb-journal"));
    ASSERT_GT(journal.size(), 50 * 4096);
    const auto crashedWith = [&](const QString& name, const QByteArray& journalBytes) {
        EXPECT_TRUE(QFile::copy(pathOf("crashed.mdb"), pathOf(name)));
        QFile file(pathOf(name + "-journal"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(journalBytes);
    };
    crashedWith("half.mdb", journal.left(journal.size() / 2));
    QByteArray damaged = journal;
    damaged.replace(0, 8, QByteArray(8, '\xff'));  // the journal's magic number
    crashedWith("damaged.mdb", damaged);
    // A journal cut off after its header, which says that the change began when the file
    // had three pages: the recovery cuts the file back to them, and it is damaged.
    QByteArray header = journal.left(512);
    const char noRecordsFromThreePages[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    header.replace(8, 12, noRecordsFromThreePages, 12);
    crashedWith("cut.mdb", header);

    struct Case {
        const char* name;
        bool opens;
        bool restored;  // the file as it was before the interrupted change
    };
    for (const Case& c : {Case {"crashed.mdb", true, true}, Case {"half.mdb", true, false},
                          Case {"damaged.mdb", true, false}, Case {"cut.mdb", false, false}}) {
        SCOPED_TRACE(c.name);
        const QString path = pathOf(c.name);
        const QByteArray file = fileBytes(path);
        const QByteArray journalBefore = fileBytes(path + "-journal");
        QDir(pathOf("kept")).removeRecursively();
        Connection connection;
        connection.setConnectionString(connectionString(path));
        connection.setRecoveryCopiesFolder(pathOf("kept"));
        QString told;
        try {
            connection.open();
            EXPECT_TRUE(c.opens) << "a file recovered from a journal cut short opened";
            const QStringList notices = connection.takeRecoveryNotices();
            ASSERT_EQ(notices.size(), 1);
            told = notices.front();
            EXPECT_TRUE(told.contains(QLatin1String("was recovered after an interrupted change"))) << told.toStdString();
            EXPECT_TRUE(connection.takeRecoveryNotices().isEmpty());
            connection.close();
            if (c.restored)
                EXPECT_EQ(contentsOf(path), before);
            else
                EXPECT_NE(contentsOf(path), before);
            connection.open();
            EXPECT_TRUE(connection.takeRecoveryNotices().isEmpty()) << "told twice";
        } catch (const EngineError& e) {
            EXPECT_FALSE(c.opens) << e.message().toStdString();
            told = e.message();
            EXPECT_TRUE(told.contains(QLatin1String("damaged"))) << told.toStdString();
        }
        ASSERT_EQ(keptFolders().size(), 1);
        const QString folder = pathOf("kept/" + keptFolders().front());
        EXPECT_TRUE(told.contains(QStringLiteral("kept in \"%1\"").arg(folder))) << told.toStdString();
        EXPECT_EQ(fileBytes(folder + "/" + c.name), file);
        EXPECT_EQ(fileBytes(folder + "/" + c.name + "-journal"), journalBefore);
    }
}

// The journal of a change another connection is making is no journal to recover: no
// copies are made for it, and the file opens.
TEST_F(InterruptedChange, AJournalInUseIsLeftToItsWriter)
{
    makeTestFile();
    Connection writer;
    writer.setConnectionString(connectionString(testFile()));
    writer.open();
    writer.beginTransaction();
    writer.execute("insert into items (id, caption) values (2, 'Second');");
    ASSERT_TRUE(QFileInfo::exists(testFile() + "-journal"));

    Connection reader;
    reader.setConnectionString(connectionString(testFile()));
    reader.setRecoveryCopiesFolder(pathOf("kept"));
    reader.open();
    EXPECT_EQ(reader.select("select count(*) from items").rows[0][0].toInt(), 1);
    EXPECT_FALSE(QFileInfo::exists(pathOf("kept")));
    writer.commit();
}

// A copy that cannot be kept leaves the file and its journal as they were, unrecovered,
// and says why: a copy that does not fit on the disk says that it is full.
TEST_F(InterruptedChange, NoRecoveryWithoutItsCopies)
{
    makeCrashedCopy("crashed.mdb");
    const QString crashed = pathOf("crashed.mdb");
    const QByteArray file = fileBytes(crashed);
    const QByteArray journal = fileBytes(crashed + "-journal");
    QFile blocker(pathOf("blocked"));  // a file where the folder should be made
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const kelvo::testing::SmallFileSystem disk(pathOf("small"), 64);

    struct Case {
        const char* folder;
        const char* said;
    };
    for (const Case& c : {Case {"blocked", "left as it was"}, Case {"small", "(the disk is full)"}}) {
        SCOPED_TRACE(c.folder);
        if (QLatin1String(c.folder) == QLatin1String("small") && !disk.mounted()) {
            std::printf("no small file system can be mounted here: the full disk is not tried\n");
            continue;
        }
        Connection connection;
        connection.setConnectionString(connectionString(crashed));
        connection.setRecoveryCopiesFolder(pathOf(c.folder));
        try {
            connection.open();
            ADD_FAILURE() << "opened without keeping copies";
        } catch (const EngineError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.said))) << e.message().toStdString();
        }
        EXPECT_EQ(fileBytes(crashed), file);
        EXPECT_EQ(fileBytes(crashed + "-journal"), journal);
    }
    EXPECT_TRUE(QDir(pathOf("small")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

}  // namespace
}  // namespace kelvo::engine::testing
