#pragma once
// Copies of a database file and of what SQLite would recover it from (the journal of a
// change cut short, or a write-ahead log), kept before the first read lets it. Such a
// recovery rewrites the file and deletes the journal, and a journal that is not whole
// (cut off by a full disk or a copy made at the wrong moment, or damaged in its header)
// is rolled back only in part or not at all, and the file may still pass every check:
// the copies are the only record of what the file was, so they are kept, and named.

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo::engine {

class RecoveryCopies {
public:
    RecoveryCopies(QString folder, QStringList names);

    // A sentence for the message that refuses the file.
    QString description() const;
    // What the user is told once the file at `path` has opened after its recovery.
    QString notice(const QString& path) const;

private:
    QString folder_;
    QStringList names_;
};

// Keeps copies of the file at `path` and of its hot journal or its write-ahead log in a
// new folder under `parentFolder` (empty: the file's own folder), or none when nothing
// is there to recover. Throws EngineError, leaving the file as it was, when the copies
// cannot be made.
std::optional<RecoveryCopies> keepCopiesBeforeRecovery(const QString& path, const QString& parentFolder);

// For a file that is written without being opened as a connection (an export target):
// keeps the copies as above and then lets SQLite recover the file, which is checked
// afterwards. None when there was nothing to recover. Throws EngineError when the copies
// cannot be made (the file left as it was) or when the recovered file is damaged (the
// message naming the copies). The caller holds the file's claim exclusively.
std::optional<RecoveryCopies> recoverInterruptedChange(const QString& path, const QString& parentFolder);

}  // namespace kelvo::engine
