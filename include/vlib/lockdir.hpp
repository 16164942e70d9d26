// The folder of the named lock files, /tmp/lock/, as the lock functions and the lock
// files of their own (the crontab's, the scheduler's) reach it, and the holder of such a
// lock file.
#ifndef VLIB_LOCKDIR_HPP
#define VLIB_LOCKDIR_HPP

#include <sys/types.h>

namespace vlib {

/* The mode of a lock file in it: only the superuser may open one, so no other user can
 * take its lock and hold the system's writers off. */
constexpr mode_t kLockFileMode = 0600;

/* /tmp/lock as a folder of the superuser closed to others: missing, it is made 0700 and
 * then given 0755; anything else standing there (a link, a file, another user's folder, a
 * folder others can write) is set aside first (logged). Its descriptor, or -1 (logged). */
int LockDirOpen();

/* Opens the lock file name of the lock folder dirFd (one only root may write, such as
 * LockDirOpen's) with the access mode of flags; with O_CREAT it is made (kLockFileMode) when
 * missing. Root's own regular file there is kept whatever names it has (a second name
 * elsewhere cannot take the lock from its holders, and a new file would give the lock a
 * second holder) and closed on its descriptor to kLockFileMode when it is more open; one of
 * more names that is more open is refused, as closing it would change the file its other
 * name stands for. With
 * O_CREAT anything else there (a link, a FIFO, a folder, another user's file: nothing this
 * system locks) is set aside (logged) and the file made anew; without it, refused. The
 * descriptor (close-on-exec, blocking), or -1 with errno and the error record set (0x0700
 * missing, 0x0300 refused, 0x0900 another failure; logged). */
int LockFileOpenAt(int dirFd, const char *szName, int flags);

/* An exclusive flock on a lock file of its own in that folder (szLockFile "/tmp/lock/<name>",
 * rooted), held for the holder's lifetime: for files the named-lock table has no lock for.
 * szWhat names it in the messages. Held() is false (0x0400 set) when it could not be
 * taken. */
class NamedFlock {
public:
    NamedFlock(const char *szLockFile, const char *szWhat);
    virtual ~NamedFlock();
    NamedFlock(const NamedFlock &) = delete;
    NamedFlock &operator=(const NamedFlock &) = delete;
    bool Held() const { return fd_ >= 0; }

protected:
    NamedFlock() = default;
    /* Waits for the flock; Held() tells whether it was taken. */
    void Take(const char *szLockFile, const char *szWhat);
    /* Gives the lock up before the holder goes (Held() false from then on). */
    void Release();

private:
    int fd_ = -1;
};

}  // namespace vlib

#endif
