/*
 * Creates new database files and compacted copies without writing over any existing file. Each
 * result is first written under a hidden temporary name beside the target, then given the target's
 * name by a rename that refuses to replace. requireFreeTarget checks the name before any work
 * starts, NativeDatabase creates the new SQLite file, and protectWithPassword adds the password to
 * a compacted copy that lacks one. On failure the temporary file and its journal are removed
 * before the error is passed on, so no partial target is left behind.
 */
#include "engine/connection.h"

#include "engine/connection_string.h"
#include "engine/database_password.h"
#include "engine/export/export_support.h"
#include "engine/sqlite_call.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace kelvo::engine {
namespace {

// Failures leave as an EngineError carrying the message as UTF-8, which EngineError::message
// decodes again.
[[noreturn]] void fail(const QString& message) { throw EngineError(message.toStdString()); }

// A short hidden name beside `target` for the file being written (SQLite creates it).
exporting::TemporaryBeside temporaryBeside(const QString& target)
{
    // The path is made absolute before encoding, so the temporary name lands in the target's
    // folder even when the target is given relative to the working directory.
    return {std::filesystem::path(QFile::encodeName(QFileInfo(target).absoluteFilePath()).toStdString()),
            exporting::TemporaryBeside::Reserve::NameOnly};
}

QString pathText(const exporting::TemporaryBeside& temporary) { return QFile::decodeName(temporary.path().c_str()); }

const QString kJournalSuffix = QStringLiteral("-journal");

// Removes a failed file together with any journal SQLite left beside it; a file that is not there
// is no error.
void removeWithJournal(const QString& path)
{
    QFile::remove(path);
    QFile::remove(path + kJournalSuffix);
}

// Gives `from` the name `to` unless a file of that name appeared meanwhile.
bool renameWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // With RENAME_NOREPLACE the existence check and the rename are one step: it fails with EEXIST
    // when `to` exists.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only errors meaning the flag is unsupported go on to the fallbacks; any other failure,
    // EEXIST included, is reported as is.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // File systems without RENAME_NOREPLACE: a hard link fails as well when `to` exists.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return true;
    }
    // A link that failed for some other reason falls back to a plain rename, but only while `to`
    // still does not exist.
    if (errno == EEXIST || QFileInfo::exists(to))
        return false;
    return ::rename(source.constData(), target.constData()) == 0;
}

// Flushes the copy to disk before it takes its final name; a file that cannot be opened is passed
// over silently.
void syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void requireFreeTarget(const QString& path)
{
    if (path.trimmed().isEmpty())
        fail(QStringLiteral("No file name is given."));
    const QFileInfo info(path);
    // isSymLink also catches a dangling link, which exists() reports as absent because it follows
    // the link.
    if (info.exists() || info.isSymLink())
        fail(QStringLiteral("The file \"%1\" already exists.").arg(path));
    if (!info.absoluteDir().exists())
        fail(QStringLiteral("The folder of \"%1\" does not exist.").arg(path));
    // SQLite writes its journal beside the file under the file's name with "-journal"
    // added: a name that leaves no room for it could be created but never written.
    const long longestName = ::pathconf(QFile::encodeName(info.absolutePath()).constData(), _PC_NAME_MAX);
    const qsizetype nameBytes = QFile::encodeName(info.fileName()).size();
    // Worked example: with a limit of 255 bytes, a 247-byte name passes (247 + 8 = 255), a
    // 248-byte name fails and the message gives 247 as the most. A pathconf result of -1 (no known
    // limit) skips the check.
    if (longestName > 0 && nameBytes + kJournalSuffix.size() > longestName)
        fail(QStringLiteral("The name of the file \"%1\" is too long: it has %2 bytes, and a test file's name can have "
                            "at most %3, since the database writes its journal beside it under the name with "
                            "\"-journal\" added.")
                 .arg(path)
                 .arg(nameBytes)
                 .arg(longestName - static_cast<long>(kJournalSuffix.size())));
}

class NativeDatabase {
public:
    // A failure names `shownAs`, the file the person chose.
    NativeDatabase(const QString& path, const QString& shownAs)
    {
        // CREATE with EXCLUSIVE makes the open fail when a file of that name is already there.
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, nullptr);
        if (rc != SQLITE_OK)
            fail(QStringLiteral("The file \"%1\" could not be created: %2").arg(shownAs, describeFailure(db_, rc)));
        sqlite3_extended_result_codes(db_, 1);
    }
    ~NativeDatabase() { sqlite3_close_v2(db_); }
    NativeDatabase(const NativeDatabase&) = delete;
    NativeDatabase& operator=(const NativeDatabase&) = delete;
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Gives the compacted copy at `path` the password when it carries none, in one
// transaction: a source whose password was removed comes out protected again.
void protectWithPassword(const QString& path, const QString& password)
{
    if (password.isEmpty())
        return;
    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    // The handle is closed on every way out, the early return and a throw from runNative included;
    // sqlite3_open_v2 can hand out a handle even when it fails, and describeFailure reads it for
    // the message.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(opened, sqlite3_close_v2);
    if (rc != SQLITE_OK)
        fail(QStringLiteral("The compacted file \"%1\" could not be opened: %2").arg(path, describeFailure(db.get(), rc)));
    sqlite3_extended_result_codes(db.get(), 1);
    // A copy that already carries a password keeps it unchanged.
    if (hasDatabasePassword(db.get()))
        return;
    // BEGIN IMMEDIATE takes the write lock at once, so the password is written in one transaction.
    runNative(db.get(), QStringLiteral("BEGIN IMMEDIATE"));
    writeDatabasePassword(db.get(), password);
    runNative(db.get(), QStringLiteral("COMMIT"));
}

QString connectionStringFor(const QString& path, const QString& password)
{
    return QStringLiteral("Data Source=%1;Jet OLEDB:Database Password=%2;")
        .arg(connectionStringValue(path), connectionStringValue(password));
}

}  // namespace

void createDatabase(const QString& path, const QString& password)
{
    requireFreeTarget(path);
    const exporting::TemporaryBeside reserved = temporaryBeside(path);
    const QString temporary = pathText(reserved);
    try {
        {
            NativeDatabase file(temporary, path);
            // DELETE mode keeps the journal in a separate "-journal" file removed after each
            // commit, the file that requireFreeTarget leaves room for and removeWithJournal cleans
            // up.
            runNative(file.handle(), QStringLiteral("PRAGMA journal_mode = DELETE"));
            // "KLVO": marks the file as a test of this program for tools that read it.
            runNative(file.handle(), QStringLiteral("PRAGMA application_id = 1263289935"));
            runNative(file.handle(), QStringLiteral("BEGIN"));
            writeDatabasePassword(file.handle(), password);
            runNative(file.handle(), QStringLiteral("COMMIT"));
        }
        // The inner block has closed the handle by now, so the file is complete before it takes
        // its name. The rename fails if a file of that name appeared after requireFreeTarget.
        if (!renameWithoutReplacing(temporary, path))
            fail(QStringLiteral("The file \"%1\" could not be created (%2).")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        // Covers a half-created temporary as well as one whose rename failed.
        removeWithJournal(temporary);
        throw;
    }
}

void compactDatabase(Connection& source, const QString& destPath, const QString& password)
{
    requireFreeTarget(destPath);
    const exporting::TemporaryBeside reserved = temporaryBeside(destPath);
    const QString temporary = pathText(reserved);
    try {
        // The order matters: compact, add the password, flush, then rename, so the copy takes the
        // target's name only once it is protected and on disk.
        source.vacuumInto(temporary);
        protectWithPassword(temporary, password);
        syncFile(temporary);
        if (!renameWithoutReplacing(temporary, destPath))
            fail(QStringLiteral("The compacted file \"%1\" could not be written (%2).")
                     .arg(destPath, QString::fromLocal8Bit(std::strerror(errno))));
    } catch (const EngineError& e) {
        removeWithJournal(temporary);
        // The person chose the compacted file's name, not the hidden one written first.
        throw EngineError(e.message().replace(temporary, destPath).toStdString());
    } catch (...) {
        // Other exceptions get the same clean-up and pass on with their message unchanged.
        removeWithJournal(temporary);
        throw;
    }
}

void compactDatabase(const QString& sourcePath, const QString& destPath, const QString& password)
{
    // Checked first so the message names the source file instead of coming from the failed open.
    if (!QFileInfo::exists(sourcePath))
        fail(QStringLiteral("The file \"%1\" does not exist.").arg(sourcePath));
    requireFreeTarget(destPath);
    // The source is opened with the same password the copy is to carry.
    Connection source;
    source.setConnectionString(connectionStringFor(sourcePath, password));
    source.open();
    compactDatabase(source, destPath, password);
}

}  // namespace kelvo::engine
