/*
 * Wraps calls into SQLite. describeFailure turns a result code and the connection's message into a
 * sentence for the user. throwFailure raises that sentence as FileInUseError for busy and locked
 * codes and as EngineError otherwise. NativeStatement prepares one statement, binds Qt values to
 * it and steps it, throwing through throwFailure on any error. runNative runs a statement to its
 * end, and quotedLiteral makes an SQL string literal.
 */
#include "engine/sqlite_call.h"

#include "engine/connection.h"
#include "engine/date_text.h"

#include <QDateTime>

#include <sqlite3.h>

namespace kelvo::engine {
namespace {

// The part of SQLite's message after "... failed: ", e.g. "users.usr".
QString detailOf(const QString& message)
{
    // For "UNIQUE constraint failed: users.usr" the first ": " gives "users.usr"; a message
    // without ": " is returned whole.
    const qsizetype colon = message.indexOf(QLatin1StringView(": "));
    return colon < 0 ? message : message.mid(colon + 2);
}

}  // namespace

void throwFailure(sqlite3* db, int rc)
{
    const std::string why = describeFailure(db, rc).toStdString();
    // An extended code keeps its primary code in the low byte, so SQLITE_BUSY_SNAPSHOT also throws
    // FileInUseError.
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw FileInUseError(why);
    throw EngineError(why);
}

QString describeFailure(sqlite3* db, int rc)
{
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    // The full extended code is matched first, so specific cases get their own text; other
    // constraint and I/O codes are caught by their primary code below, and every other code keeps
    // SQLite's message.
    switch (rc) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        return QStringLiteral("The change was not made because it would create a duplicate value in a key or "
                              "unique field (%1).")
            .arg(detailOf(message));
    case SQLITE_CONSTRAINT_NOTNULL:
        return QStringLiteral("The field %1 cannot hold a Null value; enter a value.").arg(detailOf(message));
    case SQLITE_CONSTRAINT_CHECK:
        return QStringLiteral("One or more values are prohibited by the validation rule of the table (%1).")
            .arg(detailOf(message));
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        return QStringLiteral("The record cannot be added or changed because a related record is required "
                              "(the value of the key is missing in the table it refers to).");
    case SQLITE_BUSY:
    case SQLITE_BUSY_SNAPSHOT:
    case SQLITE_LOCKED:
        return QStringLiteral("The database file is in use by another user or program (it is locked); try again "
                              "later.");
    case SQLITE_READONLY_DBMOVED:
        return QStringLiteral("The database file was moved or replaced (for instance compacted) by another "
                              "connection; open it again.");
    case SQLITE_READONLY:
        return QStringLiteral("The database file is read-only; it cannot be changed.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("The database file is damaged or is not a database.");
    case SQLITE_FULL:
        return QStringLiteral("The disk is full; the change was not written.");
    default:
        break;
    }
    if ((rc & 0xff) == SQLITE_CONSTRAINT)
        return QStringLiteral("The change violates a rule of the table (%1).").arg(detailOf(message));
    if ((rc & 0xff) == SQLITE_IOERR)
        return QStringLiteral("The database file could not be read or written (%1).").arg(message);
    return message;
}

NativeStatement::NativeStatement(sqlite3* db, const QString& sqliteText) : db_(db)
{
    const QByteArray utf8 = sqliteText.toUtf8();
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), static_cast<int>(utf8.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        // Read before anything else runs, so the error thrown is the one the prepare left.
        const int failure = sqlite3_extended_errcode(db);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throwFailure(db, failure);
    }
    // Text holding only white space or comments prepares without error yet yields no statement.
    if (!stmt_)
        throw EngineError("The statement is empty.");
}

NativeStatement::~NativeStatement() { sqlite3_finalize(stmt_); }

void NativeStatement::bindText(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT has SQLite copy the bytes, as `utf8` is gone once this returns.
    sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void NativeStatement::bindValue(int index, const QVariant& value)
{
    // An invalid QVariant and a null one of any type both bind SQL NULL.
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(stmt_, index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        sqlite3_bind_int(stmt_, index, value.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        sqlite3_bind_int64(stmt_, index, value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(stmt_, index, value.toDouble());
        return;
    case QMetaType::QDateTime:
        // Dates are stored as text in kStoredDateFormat; a QDate is bound as the start of its day
        // in local time.
        bindText(index, value.toDateTime().toString(kStoredDateFormat));
        return;
    case QMetaType::QDate:
        bindText(index, value.toDate().startOfDay().toString(kStoredDateFormat));
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(stmt_, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return;
    }
    // Any other type is bound as its toString() text.
    default:
        bindText(index, value.toString());
    }
}

bool NativeStatement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Every code other than ROW and DONE is thrown, so a caller never mistakes a failed step for
    // the end of the rows.
    throwFailure(db_, sqlite3_extended_errcode(db_));
}

int NativeStatement::columnCount() const { return sqlite3_column_count(stmt_); }

QString NativeStatement::columnText(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The byte count gives the text's exact length; a NULL column yields a null pointer and zero
    // bytes, hence an empty string.
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column));
}

void runNative(sqlite3* db, const QString& sqliteText)
{
    NativeStatement st(db, sqliteText);
    // Result rows are stepped through and dropped, so a statement that returns rows still runs to
    // completion.
    while (st.step()) {
    }
}

QString quotedLiteral(const QString& text)
{
    QString doubled = text;
    // Quotes inside are doubled: it's becomes 'it''s'.
    doubled.replace(u'\'', QLatin1StringView("''"));
    return u'\'' + doubled + u'\'';
}

}  // namespace kelvo::engine
