// Preloaded into a program (LD_PRELOAD) to make it run as on a file system without
// flock, as some network shares are: every flock fails with ENOLCK.
#include <cerrno>

extern "C" int flock(int, int)
{
    errno = ENOLCK;
    return -1;
}
