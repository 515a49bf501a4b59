#pragma once
// A claim on a database file that every connection holds for as long as it is open.
// SQLite locks the file only while a statement runs, so it cannot tell whether another
// program has the file open and idle; a program that replaces the file (compaction)
// must know, or the other goes on writing runs into a file that no longer has a name.
// The claim is a lock on two small files: one beside the database, named as the
// database with "-lock" added (shorter than SQLite's "-journal", so any name that can
// have a journal can have it), which programs on other machines sharing the folder see;
// and one in this machine's temporary folder named by the database's device and inode,
// which every name of the file shares (hard links and bind mounts have names of their
// own). Shared claims go together; an exclusive claim is had only while nobody else, in
// this process or another, holds any.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace kelvo::engine {

class FileClaim {
public:
    enum class Kind { Shared, Exclusive };

    // The claim on `databasePath`, taken at once, or none while claims of others keep
    // `kind` out. Throws EngineError when a lock file cannot be made, or when something
    // other than a plain file (a link, a pipe) stands in its place; where the file
    // system has no such locks, that part of the claim holds nothing.
    static std::optional<FileClaim> take(const QString& databasePath, Kind kind);

    FileClaim(FileClaim&& other) noexcept;
    FileClaim& operator=(FileClaim&& other) noexcept;
    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;
    // Lets go of the claim; the last holder removes the lock files.
    ~FileClaim();

    // The name of the lock file beside `databasePath`.
    static QString lockFilePath(const QString& databasePath);

private:
    struct Held {
        int descriptor = -1;
        QByteArray lockPath;
    };

    explicit FileClaim(std::vector<Held> held);
    void release() noexcept;

    std::vector<Held> held_;
};

}  // namespace kelvo::engine
