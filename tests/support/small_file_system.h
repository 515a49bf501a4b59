#pragma once
// A small file system (tmpfs) of the test's own, mounted on a folder in a mount namespace
// of this process, so that a test can fill it up and see what a full disk does. Where the
// system does not let the test mount one, mounted() is false and the test is skipped.

#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <vector>

namespace kelvo::testing {

class SmallFileSystem {
public:
    SmallFileSystem(const QString& folder, int kilobytes) : folder_(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        mounted_ = ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                   && ::mount("tmpfs", folder_.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }

    // Writes a file that takes every byte still free.
    void fill() const
    {
        const int fd = ::open((folder_ + "/filler").constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::vector<char> block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }

private:
    QByteArray folder_;
    bool mounted_ = false;
};

}  // namespace kelvo::testing
