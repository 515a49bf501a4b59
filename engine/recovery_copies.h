#pragma once
// Copies of a database file and of what SQLite would recover it from (the journal of a
// change cut short, or a write-ahead log), kept before the first read lets it. Such a
// recovery rewrites the file and deletes the journal, and a journal that is not whole
// (cut off by a full disk or a copy made at the wrong moment) leaves a file that is
// refused afterwards: without the copies nothing would show what it was.

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo::engine {

class RecoveryCopies {
public:
    RecoveryCopies(QString folder, QStringList names);

    // A sentence for the message that refuses the file.
    QString description() const;
    // Used once the file has opened sound: the recovery did its work.
    void remove() const;

private:
    QString folder_;
    QStringList names_;
};

// Keeps copies of the file at `path` and of its hot journal or its write-ahead log in a
// new folder under `parentFolder` (empty: the file's own folder), or none when nothing
// is there to recover. Throws EngineError, leaving the file as it was, when the copies
// cannot be made.
std::optional<RecoveryCopies> keepCopiesBeforeRecovery(const QString& path, const QString& parentFolder);

}  // namespace kelvo::engine
