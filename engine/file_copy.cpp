/*
 * Copies a file through raw descriptors so that a failure keeps the errno the system gave.
 * copyWholeFile opens the source, creates the destination with the source's permission bits, pumps
 * the bytes through copyInto, then syncs and closes, checking each step; on failure it removes the
 * half-made copy. fileErrorText turns the resulting code into words.
 */
#include "engine/file_copy.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvo::engine {
namespace {

// Closes its descriptor when it goes out of scope, unless close() already has.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closing can be where a full disk shows (delayed allocation).
    int close()
    {
        const int rc = ::close(fd_);
        // Setting -1 keeps the destructor from closing the same number a second time.
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

std::error_code lastError() { return {errno, std::generic_category()}; }

std::error_code copyInto(int from, int to)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0)
            return {};
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        // A write may take only part of the chunk, so this loop resumes at `done` until all `got`
        // bytes are out; an interrupted call is retried.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return lastError();
            }
            done += put;
        }
    }
}

}  // namespace

std::error_code copyWholeFile(const QString& source, const QString& dest)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(dest);
    Descriptor in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return lastError();
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        return lastError();
    // O_EXCL makes an existing `dest` fail before anything is written, so the unlink below only
    // removes a file this call created.
    Descriptor out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
    if (out.get() < 0)
        return lastError();
    std::error_code error = copyInto(in.get(), out.get());
    if (!error && ::fsync(out.get()) != 0)
        error = lastError();
    if (out.close() != 0 && !error)
        error = lastError();
    if (error)
        ::unlink(to.constData());
    return error;
}

QString fileErrorText(const std::error_code& error)
{
    if (error == std::errc::no_space_on_device
        || error.default_error_condition() == std::error_condition(EDQUOT, std::generic_category()))
        return QStringLiteral("the disk is full");
    return QString::fromStdString(error.message());
}

}  // namespace kelvo::engine
