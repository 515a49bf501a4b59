#pragma once
// A claim on a database file that every connection holds for as long as it is open.
// SQLite locks the file only while a statement runs, so it cannot tell whether another
// program has the file open and idle; a program that replaces the file (compaction)
// must know, or the other goes on writing runs into a file that no longer has a name.
// The claim is a lock on a small file beside the database, named as the database with
// "-lock" added (shorter than SQLite's "-journal", so any name that can have a journal
// can have it). Shared claims go together; an exclusive claim is had only while nobody
// else, in this process or another, holds any.

#include <QString>

#include <optional>

namespace kelvo::engine {

class FileClaim {
public:
    enum class Kind { Shared, Exclusive };

    // The claim on `databasePath`, taken at once, or none while claims of others keep
    // `kind` out. Throws EngineError when the lock file cannot be made; where the file
    // system has no such locks, the claim holds nothing and keeps nobody out.
    static std::optional<FileClaim> take(const QString& databasePath, Kind kind);

    FileClaim(FileClaim&& other) noexcept;
    FileClaim& operator=(FileClaim&& other) noexcept;
    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;
    // Lets go of the claim; the last holder removes the lock file.
    ~FileClaim();

    // The lock file's name for `databasePath`.
    static QString lockFilePath(const QString& databasePath);

private:
    FileClaim(int descriptor, QByteArray lockPath);
    void release() noexcept;

    int descriptor_ = -1;
    QByteArray lockPath_;
};

}  // namespace kelvo::engine
