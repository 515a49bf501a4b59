/*
 * Before SQLite may replay an interrupted change, copies the database file together with its hot
 * journal, its non-empty write-ahead log, or both into a fresh folder. The folder and the copied
 * names are kept in a RecoveryCopies, whose texts tell the user where the copies are.
 * keepCopiesBeforeRecovery only copies. recoverInterruptedChange calls it first, then opens the
 * file read-write so that SQLite recovers it, and checks the result. A failure to copy removes the
 * partial folder and throws before the file is opened.
 */
#include "engine/recovery_copies.h"

#include "engine/connection.h"
#include "engine/file_copy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace kelvo::engine {
namespace {

bool nonEmptyFile(const QString& path)
{
    const QFileInfo info(path);
    // A zero-length journal or log holds nothing to replay, so it gets no copy.
    return info.isFile() && info.size() > 0;
}

// A journal beside the file is either the live journal of a change another connection
// is making, or the hot journal of one that was cut short. A connection that may not
// write tells them apart without changing anything: it cannot roll the hot one back.
bool journalIsHot(const QString& path)
{
    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &opened, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(opened, sqlite3_close_v2);
    if (rc != SQLITE_OK)
        return false;
    sqlite3_extended_result_codes(db.get(), 1);
    // The query's result is ignored; only the extended error it leaves decides, and any outcome
    // other than SQLITE_READONLY_ROLLBACK, a failed open included, counts as not hot.
    sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    return sqlite3_extended_errcode(db.get()) == SQLITE_READONLY_ROLLBACK;
}

QString newFolderFor(const QString& path, const QString& parentFolder)
{
    const QFileInfo file(path);
    const QDir parent(parentFolder.isEmpty() ? file.absolutePath() : parentFolder);
    const QString stem = file.fileName() + QStringLiteral(" before recovery ")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    QString name = stem;
    // The stem joins the file name and the current local time; when that name is taken, " (2)", "
    // (3)" and so on are tried, so a second recovery within the same second still gets its own
    // folder.
    for (int number = 2; parent.exists(name); ++number)
        name = stem + QStringLiteral(" (%1)").arg(number);
    return parent.filePath(name);
}

}  // namespace

RecoveryCopies::RecoveryCopies(QString folder, QStringList names) : folder_(std::move(folder)), names_(std::move(names))
{ }

QString RecoveryCopies::description() const
{
    // The log is always copied last: names {"t.db", "t.db-journal", "t.db-wal"} give "its
    // write-ahead log", while {"t.db", "t.db-journal"} give "its journal".
    return QStringLiteral("Copies of the file and of %1 as they were before the database recovered them are kept in "
                          "\"%2\".")
        .arg(names_.size() > 1 && names_.last().endsWith(QLatin1String("-wal")) ? QStringLiteral("its write-ahead log")
                                                                                : QStringLiteral("its journal"),
             folder_);
}

QString RecoveryCopies::notice(const QString& path) const
{
    return QStringLiteral("The test \"%1\" was recovered after an interrupted change: a program that was writing "
                          "it stopped before the change was complete, and the change was undone as far as %2 "
                          "allowed. The runs recorded last may be incomplete. %3")
        .arg(path, names_.size() > 1 && names_.last().endsWith(QLatin1String("-wal")) ? QStringLiteral("its write-ahead log")
                                                                                     : QStringLiteral("its journal"),
             description());
}

std::optional<RecoveryCopies> keepCopiesBeforeRecovery(const QString& path, const QString& parentFolder)
{
    const QString journal = path + QStringLiteral("-journal");
    const QString log = path + QStringLiteral("-wal");
    QStringList sources {path};
    // Only a hot journal is copied; a live one belongs to another connection's change in progress
    // and is nothing to recover from.
    if (nonEmptyFile(journal) && journalIsHot(path))
        sources << journal;
    if (nonEmptyFile(log))
        sources << log;
    // The file alone: nothing to recover, so no folder is made.
    if (sources.size() == 1)
        return std::nullopt;

    const QString folder = newFolderFor(path, parentFolder);
    QStringList names;
    std::error_code error;
    // Copying stops at the first failure; on any error the folder is removed and the call throws,
    // so a partial set of copies is never returned.
    if (std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error); !error) {
        for (const QString& source : sources) {
            const QString name = QFileInfo(source).fileName();
            error = copyWholeFile(source, QDir(folder).filePath(name));
            if (error)
                break;
            names << name;
        }
    }
    if (error) {
        QDir(folder).removeRecursively();
        throw EngineError(QStringLiteral("The file \"%1\" has beside it the journal of a change that was cut short, "
                                         "which opening would recover; copies of the two could not be kept in \"%2\" "
                                         "first (%3), so the file is left as it was.")
                              .arg(path, folder, fileErrorText(error))
                              .toStdString());
    }
    return RecoveryCopies(folder, names);
}

std::optional<RecoveryCopies> recoverInterruptedChange(const QString& path, const QString& parentFolder)
{
    std::optional<RecoveryCopies> copies = keepCopiesBeforeRecovery(path, parentFolder);
    if (!copies)
        return copies;
    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(opened, sqlite3_close_v2);
    // Steps the statement once and succeeds only on a row whose first column equals `expected`, or
    // on any row when `expected` is null; a failed prepare counts as failure.
    const auto ran = [&](const char* sql, const char* expected) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql, -1, &statement, nullptr) != SQLITE_OK)
            return false;
        const bool result = sqlite3_step(statement) == SQLITE_ROW
                            && (!expected || qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                                     expected) == 0);
        sqlite3_finalize(statement);
        return result;
    };
    // The first read rolls the journal back; a write-ahead log is folded into the file
    // and removed, as the program's own connections keep no such log.
    const bool sound = rc == SQLITE_OK && ran("SELECT count(*) FROM sqlite_master", nullptr)
                       && ran("PRAGMA quick_check(1)", "ok") && ran("PRAGMA journal_mode = DELETE", "delete");
    // The copies stay on disk; the message names their folder.
    if (!sound)
        throw EngineError(QStringLiteral("The database file \"%1\" is damaged and cannot be opened. %2")
                              .arg(path, copies->description())
                              .toStdString());
    return copies;
}

}  // namespace kelvo::engine
