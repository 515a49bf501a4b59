#include "engine/file_claim.h"

#include "engine/connection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kelvo::engine {
namespace {

// A literal, not a static QString: a claim may be taken before static objects are made.
constexpr char kLockSuffix[] = "-lock";
constexpr std::chrono::milliseconds kLettingGoWait {100};

// Whether the lock file's name still leads to the file open on `descriptor`.
bool stillNamed(int descriptor, const QByteArray& lockPath)
{
    struct stat held { };
    struct stat named { };
    return ::fstat(descriptor, &held) == 0 && ::lstat(lockPath.constData(), &named) == 0 && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

int lockRetryingInterrupts(int descriptor, int operation)
{
    int rc = 0;
    do
        rc = ::flock(descriptor, operation);
    while (rc != 0 && errno == EINTR);
    return rc;
}

[[noreturn]] void failToMake(const QByteArray& lockPath, const QString& why)
{
    throw EngineError(QStringLiteral("The lock file \"%1\" of the database cannot be made: %2.")
                          .arg(QFile::decodeName(lockPath), why)
                          .toStdString());
}

// The lock file every name of the database shares, keyed by the file itself; empty when
// the database cannot be looked at.
QByteArray lockPathOfTheFile(const QString& databasePath)
{
    struct stat file { };
    if (::stat(QFile::encodeName(databasePath).constData(), &file) != 0)
        return {};
    // Not the user's temporary folder: every user's programs must meet in the same one.
    return QByteArrayLiteral("/tmp/.kelvo-claim-") + QByteArray::number(static_cast<qulonglong>(file.st_dev), 16)
           + '-' + QByteArray::number(static_cast<qulonglong>(file.st_ino), 16);
}

enum class Locking { Held, Refused, Unsupported };

// Opens `lockPath` (made when missing) and locks it with `operation`; on Held,
// `descriptor` has the lock.
Locking lockOneFile(const QByteArray& lockPath, int operation, int& descriptor)
{
    for (;;) {
        // Read access is enough for a lock, so a lock file another user made serves too.
        // A link there is never followed (it could make us create a file anywhere), and
        // a pipe is opened without waiting for a writer, then refused.
        descriptor = ::open(lockPath.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (descriptor < 0) {
            const int error = errno;
            if (error == ELOOP)
                failToMake(lockPath, QStringLiteral("a symbolic link stands in its place; remove it"));
            failToMake(lockPath, QString::fromLocal8Bit(std::strerror(error)));
        }
        struct stat opened { };
        if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(descriptor);
            failToMake(lockPath, QStringLiteral("something other than a plain file stands in its place; remove it"));
        }
        if (lockRetryingInterrupts(descriptor, operation) != 0) {
            const int error = errno;
            // A file system without these locks (some network shares) cannot tell who
            // has the file open. Nobody can hold a lock on the file there, so it goes
            // again rather than stay behind.
            if (error != EWOULDBLOCK && stillNamed(descriptor, lockPath))
                ::unlink(lockPath.constData());
            ::close(descriptor);
            descriptor = -1;
            return error == EWOULDBLOCK ? Locking::Refused : Locking::Unsupported;
        }
        // The last holder of an earlier claim may have removed the file between our
        // opening and our lock: a lock on a file without the name keeps nobody out.
        if (stillNamed(descriptor, lockPath))
            return Locking::Held;
        ::close(descriptor);
    }
}

}  // namespace

QString FileClaim::lockFilePath(const QString& databasePath)
{
    // Two programs that reach the file through a symbolic link share one lock file.
    const QFileInfo file(databasePath);
    const QString canonical = file.canonicalFilePath();
    const QFileInfo named(canonical.isEmpty() ? file.absoluteFilePath() : canonical);
    const QString lockName = named.fileName() + QLatin1StringView(kLockSuffix);
    const long longestName = ::pathconf(QFile::encodeName(named.absolutePath()).constData(), _PC_NAME_MAX);
    if (QFile::encodeName(lockName).size() <= (longestName > 0 ? longestName : 255))
        return named.absoluteDir().filePath(lockName);
    // A name with no room for the suffix: every program derives the same short name.
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(named.fileName()), QCryptographicHash::Sha256);
    return named.absoluteDir().filePath(QStringLiteral(".kelvo-%1").arg(QString::fromLatin1(digest.toHex().left(16)))
                                        + QLatin1StringView(kLockSuffix));
}

std::optional<FileClaim> FileClaim::take(const QString& databasePath, Kind kind)
{
    std::vector<QByteArray> lockPaths{QFile::encodeName(lockFilePath(databasePath))};
    if (QByteArray ofTheFile = lockPathOfTheFile(databasePath); !ofTheFile.isEmpty())
        lockPaths.push_back(std::move(ofTheFile));
    const int operation = (kind == Kind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    // The last holder letting go holds the lock alone for a moment while it removes the
    // file: a claim refused in that moment is tried again before it counts as refused.
    const auto deadline = std::chrono::steady_clock::now() + kLettingGoWait;
    for (;;) {
        FileClaim claim {std::vector<Held> {}};
        bool refused = false;
        for (const QByteArray& lockPath : lockPaths) {
            int descriptor = -1;
            const Locking locking = lockOneFile(lockPath, operation, descriptor);
            if (locking == Locking::Held)
                claim.held_.push_back({descriptor, lockPath});
            refused = locking == Locking::Refused;
            if (refused)
                break;
        }
        if (!refused)
            return claim;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

FileClaim::FileClaim(std::vector<Held> held) : held_(std::move(held)) { }

FileClaim::FileClaim(FileClaim&& other) noexcept : held_(std::exchange(other.held_, {})) { }

FileClaim& FileClaim::operator=(FileClaim&& other) noexcept
{
    if (this != &other) {
        release();
        held_ = std::exchange(other.held_, {});
    }
    return *this;
}

FileClaim::~FileClaim() { release(); }

void FileClaim::release() noexcept
{
    // Whoever can have a lock alone is the last: it takes the file away, so that no lock
    // file stays behind once nobody has the test open. Others that opened the file in
    // the meantime find it gone once they hold their lock, and make it again.
    for (const Held& held : held_) {
        if (::flock(held.descriptor, LOCK_EX | LOCK_NB) == 0 && stillNamed(held.descriptor, held.lockPath))
            ::unlink(held.lockPath.constData());
        ::close(held.descriptor);
    }
    held_.clear();
}

}  // namespace kelvo::engine
