#pragma once
// A writer killed in the middle of a change: a child process changes a test file in a
// transaction and ends without committing, as a program killed or a machine that lost
// power would. Its cache is small, so the changed pages reach the file before the end,
// and the journal of the change (hot) stays beside it.

#include <QFile>
#include <QString>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace kelvo::testing {

// True when the child ran `sql` (SQLite's dialect) and ended inside its transaction.
inline bool interruptChange(const QString& path, const char* sql)
{
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "PRAGMA cache_size = 2; BEGIN;", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        std::_Exit(rc == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0
           && QFile::exists(path + QStringLiteral("-journal"));
}

}  // namespace kelvo::testing
