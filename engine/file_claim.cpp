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
    return ::fstat(descriptor, &held) == 0 && ::stat(lockPath.constData(), &named) == 0 && held.st_dev == named.st_dev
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

}  // namespace

QString FileClaim::lockFilePath(const QString& databasePath)
{
    // Two programs that reach the file through different names (a link) share one lock.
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
    const QByteArray lockPath = QFile::encodeName(lockFilePath(databasePath));
    const int operation = (kind == Kind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    // The last holder letting go holds the lock alone for a moment while it removes the
    // file: a claim refused in that moment is tried again before it counts as refused.
    const auto deadline = std::chrono::steady_clock::now() + kLettingGoWait;
    for (;;) {
        // Read access is enough for a lock, so a lock file another user made serves too.
        const int descriptor = ::open(lockPath.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (descriptor < 0)
            throw EngineError(QStringLiteral("The lock file \"%1\" beside the database cannot be made: %2.")
                                  .arg(QFile::decodeName(lockPath), QString::fromLocal8Bit(std::strerror(errno)))
                                  .toStdString());
        if (lockRetryingInterrupts(descriptor, operation) != 0) {
            const int error = errno;
            ::close(descriptor);
            if (error == EWOULDBLOCK) {
                if (std::chrono::steady_clock::now() >= deadline)
                    return std::nullopt;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // A file system without these locks (some network shares) cannot tell who has
            // the file open: the test still opens, guarded by SQLite's own locks alone.
            return FileClaim(-1, QByteArray());
        }
        // The last holder of an earlier claim may have removed the file between our
        // opening and our lock: a lock on a file without the name keeps nobody out.
        if (stillNamed(descriptor, lockPath))
            return FileClaim(descriptor, lockPath);
        ::close(descriptor);
    }
}

FileClaim::FileClaim(int descriptor, QByteArray lockPath) : descriptor_(descriptor), lockPath_(std::move(lockPath)) { }

FileClaim::FileClaim(FileClaim&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), lockPath_(std::move(other.lockPath_))
{ }

FileClaim& FileClaim::operator=(FileClaim&& other) noexcept
{
    if (this != &other) {
        release();
        descriptor_ = std::exchange(other.descriptor_, -1);
        lockPath_ = std::move(other.lockPath_);
    }
    return *this;
}

FileClaim::~FileClaim() { release(); }

void FileClaim::release() noexcept
{
    if (descriptor_ < 0)
        return;
    // Whoever can have the claim alone is the last: it takes the file away, so that no
    // lock file stays beside a test nobody has open. Others that opened the file in the
    // meantime find it gone once they hold their lock, and make it again.
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0 && stillNamed(descriptor_, lockPath_))
        ::unlink(lockPath_.constData());
    ::close(descriptor_);
    descriptor_ = -1;
}

}  // namespace kelvo::engine
