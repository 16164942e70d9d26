/* A power cut for tests, loaded with LD_PRELOAD into a program and every program it runs.
 *
 * A power cut keeps what was made durable and loses the rest: a file's bytes last synced with
 * fsync (or fdatasync), a name (made, renamed or removed) once the folder holding it was
 * synced. This library notes, before each change, what it changes from: the bytes of a file
 * opened for writing, truncated or removed, and the entries a name change touches. Each note is
 * one line appended to the record file $VELM_POWERCUT_DIR/record, with copies of old bytes in
 * that folder; a sync is noted as well. The test's restorer (powercut.hpp) reads the record
 * after the program was killed and undoes, newest first, every change not yet durable.
 *
 * Paths below the prefixes of $VELM_POWERCUT_KEEP (colon-separated) are durable at once (the
 * simulated flash); /proc, /sys and /dev are never noted, but a name that an open follows to a
 * file (/proc/<pid>/fd/N of a descriptor another process holds) counts as that file. An open
 * through the kernel's openat2 (issued through syscall()) is noted as any other. Programs
 * started through exec or posix_spawn get the library and its variables back in their
 * environment if it was replaced.
 *
 * Each change the library notes (a write to a regular file, an open for writing, a name made,
 * removed or renamed, a sync) is one step of the run, counted in $VELM_POWERCUT_DIR/steps
 * across every process. With $VELM_POWERCUT_STOP=N the run stops before its Nth step acts,
 * as at a power loss at that moment: the file "stopped" is made in the folder, every process
 * of the run is killed (all of the process namespace named by $VELM_POWERCUT_PIDNS when the
 * process is in it, else itself), and any process of the run that comes to another step
 * before it is gone dies there. With $VELM_POWERCUT_SYNCFS_FAILS set every syncfs fails (EIO).
 *
 * Lines of the record (fields separated by tabs):
 *   D dev:ino path copy   bytes of the file at path before a change ("-": empty)
 *   S dev:ino             the file's bytes are durable
 *   C dev parent path     a name was made (a file, folder or link)
 *   R dev parent path what file   a name was removed; what: "file:COPY:MODE", "dir:MODE",
 *                         "link:TARGET"; file: the dev:ino of the regular file it named ("-")
 *   M dev parentA parentB from to what file   from was renamed to to; what: what stood at to
 *                         ("-": nothing), file: as for R
 *   X dev parentA parentB a b   a and b were exchanged
 *   Y path                the folder's names are durable
 *   F dev                 everything on that file system is durable (syncfs)
 *   A                     everything is durable (sync)
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include "sparse_copy.h"

#define ENV_DIR "VELM_POWERCUT_DIR"
#define ENV_KEEP "VELM_POWERCUT_KEEP"
#define ENV_STOP "VELM_POWERCUT_STOP"
#define ENV_PIDNS "VELM_POWERCUT_PIDNS"
/* Set: every syncfs fails with EIO, as on a disk that cannot write back. */
#define ENV_SYNCFS_FAILS "VELM_POWERCUT_SYNCFS_FAILS"
#define VARIABLES 5

static int gBusy;
static unsigned long gCopies;

/* The library's variables as the program started with them: a program may clear its
 * environment (env -i) before it runs another. */
static const char *const kNames[VARIABLES] = {"LD_PRELOAD", ENV_DIR, ENV_KEEP, ENV_STOP,
                                              ENV_PIDNS};
static char gSaved[VARIABLES][PATH_MAX * 2];
static int gHave[VARIABLES];

__attribute__((constructor)) static void SaveVariables(void)
{
    for (int k = 0; k < VARIABLES; ++k) {
        const char *value = getenv(kNames[k]);
        if (value && strlen(value) < sizeof(gSaved[k])) {
            snprintf(gSaved[k], sizeof(gSaved[k]), "%s", value);
            gHave[k] = 1;
        }
    }
}

static const char *Saved(int k)
{
    return gHave[k] ? gSaved[k] : NULL;
}

static const char *Dir(void)
{
    const char *d = Saved(1);
    return d && d[0] == '/' ? d : NULL;
}

/* ---- the library's own file access, around every interposed function ---- */

/* O_LARGEFILE, and stat64 throughout: a 32-bit program's files beyond 2 GiB (or of inode
 * numbers beyond 32 bits) are noted as any other. */
static int RawOpen(const char *path, int flags, mode_t mode)
{
    return (int)syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC | O_LARGEFILE, mode);
}

static void RawClose(int fd)
{
    syscall(SYS_close, fd);
}

static int RawWriteAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        long w = syscall(SYS_write, fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

/* The library's own reads and writes at a 64-bit offset go through the C library, which
 * hands the offset to the kernel as its word size wants it (two words on a 32-bit one); the
 * write passes this library's own pwrite64, which would count it as a step. */
static ssize_t RawPread(int fd, void *buf, size_t n, off64_t at)
{
    return pread64(fd, buf, n, at);
}

static ssize_t RawPwrite(int fd, const void *buf, size_t n, off64_t at)
{
    static ssize_t (*real)(int, const void *, size_t, off64_t);
    if (!real)
        real = (ssize_t (*)(int, const void *, size_t, off64_t))dlsym(RTLD_NEXT, "pwrite64");
    return real ? real(fd, buf, n, at) : -1;
}

static void Note(const char *line)
{
    const char *dir = Dir();
    char path[PATH_MAX];
    if (!dir || snprintf(path, sizeof(path), "%s/record", dir) >= (int)sizeof(path))
        return;
    int fd = RawOpen(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0)
        return;
    RawWriteAll(fd, line, strlen(line));
    RawClose(fd);
}

/* ---- the steps of the run, and the stop ---- */

/* 0 when the folder's name leaves no room for it. */
static int StopPath(char *out, size_t cb)
{
    return snprintf(out, cb, "%s/stopped", Dir()) < (int)cb;
}

/* Every process of the run ends here. */
__attribute__((noreturn)) static void Die(void)
{
    const char *ns = Saved(4);
    char link[128];
    ssize_t n = readlink("/proc/self/ns/pid", link, sizeof(link) - 1);
    if (ns && n > 0) {
        link[n] = '\0';
        if (strcmp(link, ns) == 0)
            kill(-1, SIGKILL);
    }
    kill(getpid(), SIGKILL);
    /* The first process of a process namespace does not end by its own SIGKILL. */
    _exit(137);
}

/* One step of the run, before it acts: counted (and traced in "steps.trace": its number, the
 * process, what and where), and the stop when it is the one asked for. */
static void Step(const char *what, const char *where)
{
    const char *dir = Dir();
    char path[PATH_MAX];
    if (!dir)
        return;
    if (StopPath(path, sizeof(path)) && syscall(SYS_faccessat, AT_FDCWD, path, F_OK) == 0)
        Die();
    if (snprintf(path, sizeof(path), "%s/steps", dir) >= (int)sizeof(path))
        return;
    int fd = RawOpen(path, O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return;
    syscall(SYS_flock, fd, LOCK_EX);
    char text[32] = "";
    ssize_t got = RawPread(fd, text, sizeof(text) - 1, 0);
    text[got > 0 ? got : 0] = '\0';
    unsigned long steps = strtoul(text, NULL, 10) + 1;
    int len = snprintf(text, sizeof(text), "%lu\n", steps);
    RawPwrite(fd, text, (size_t)len, 0);
    RawClose(fd);
    char line[PATH_MAX + 128];
    snprintf(line, sizeof(line), "%lu\t%d\t%s\t%s\n", steps, (int)getpid(), what,
             where ? where : "");
    fd = snprintf(path, sizeof(path), "%s/steps.trace", dir) < (int)sizeof(path)
             ? RawOpen(path, O_WRONLY | O_APPEND | O_CREAT, 0600)
             : -1;
    if (fd >= 0) {
        RawWriteAll(fd, line, strlen(line));
        RawClose(fd);
    }
    const char *stop = Saved(3);
    if (stop && strtoul(stop, NULL, 10) == steps) {
        if (StopPath(path, sizeof(path)))
            RawClose(RawOpen(path, O_WRONLY | O_CREAT, 0600));
        Die();
    }
}

/* Copies the bytes of a file open for reading into a new copy file, its name into out ("-":
 * empty). -1 when the bytes could not all be read or copied: no copy then. */
static int CopyBytes(int src, char *out, size_t cb)
{
    const char *dir = Dir();
    snprintf(out, cb, "-");
    if (!dir)
        return -1;
    char path[PATH_MAX];
    if (snprintf(path, sizeof(path), "%s/copy.%d.%lu", dir, (int)getpid(), gCopies++) >=
        (int)sizeof(path))
        return -1;
    int dst = RawOpen(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (dst < 0)
        return -1;
    int copied = SparseCopy(src, dst, RawPwrite);
    RawClose(dst);
    if (copied != 0) {
        syscall(SYS_unlinkat, AT_FDCWD, path, 0);
        return -1;
    }
    snprintf(out, cb, "%s", path);
    return 0;
}

/* A descriptor of its own that reads the file fd is open on: fd itself may be write-only. */
static int ReadableAgain(int fd)
{
    char link[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    return RawOpen(link, O_RDONLY | O_NONBLOCK, 0);
}

static void CopyPath(const char *path, char *out, size_t cb)
{
    int fd = RawOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    snprintf(out, cb, "-");
    if (fd >= 0) {
        (void)CopyBytes(fd, out, cb);
        RawClose(fd);
    }
}

/* ---- paths ---- */

/* The folder a *at call starts from, as a path. */
static int BaseOf(int dirFd, char *out, size_t cb)
{
    if (dirFd == AT_FDCWD)
        return getcwd(out, cb) ? 0 : -1;
    char link[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", dirFd);
    ssize_t n = readlink(link, out, cb - 1);
    if (n <= 0)
        return -1;
    out[n] = '\0';
    return 0;
}

/* The absolute path of name below dirFd with its folder resolved (the last component is not
 * followed), and that folder in parent. */
static int Resolve(int dirFd, const char *name, char *full, char *parent)
{
    char joined[PATH_MAX * 2], base[PATH_MAX];
    if (!name || !name[0])
        return -1;
    if (name[0] == '/') {
        snprintf(joined, sizeof(joined), "%s", name);
    } else {
        if (BaseOf(dirFd, base, sizeof(base)) != 0)
            return -1;
        snprintf(joined, sizeof(joined), "%s/%s", base, name);
    }
    size_t len = strlen(joined);
    while (len > 1 && joined[len - 1] == '/')
        joined[--len] = '\0';
    char *slash = strrchr(joined, '/');
    const char *leaf = slash + 1;
    *slash = '\0';
    char folder[PATH_MAX];
    if (!realpath(joined[0] ? joined : "/", folder))
        return -1;
    if (strcmp(leaf, ".") == 0 || strcmp(leaf, "..") == 0 || !leaf[0])
        return -1;
    snprintf(parent, PATH_MAX, "%s", folder);
    if (snprintf(full, PATH_MAX, "%s/%s", strcmp(folder, "/") == 0 ? "" : folder, leaf) >= PATH_MAX)
        return -1;
    return 0;
}

static int Kept(const char *path)
{
    static const char *const kNever[] = {"/proc/", "/sys/", "/dev/"};
    for (size_t i = 0; i < sizeof(kNever) / sizeof(kNever[0]); ++i) {
        if (strncmp(path, kNever[i], strlen(kNever[i])) == 0)
            return 1;
    }
    const char *dir = Dir();
    if (!dir || strncmp(path, dir, strlen(dir)) == 0)
        return 1;
    const char *keep = Saved(2);
    while (keep && *keep) {
        const char *end = strchr(keep, ':');
        size_t n = end ? (size_t)(end - keep) : strlen(keep);
        if (n > 0 && strncmp(path, keep, n) == 0)
            return 1;
        keep = end ? end + 1 : NULL;
    }
    return 0;
}

static unsigned long long DevOf(const char *path)
{
    struct stat64 st;
    return stat64(path, &st) == 0 ? (unsigned long long)st.st_dev : 0;
}

/* A step on name below dirFd, unless it is a path never noted. */
static void StepAt(const char *what, int dirFd, const char *path)
{
    char full[PATH_MAX], parent[PATH_MAX];
    if (!gBusy && Resolve(dirFd, path, full, parent) == 0 && !Kept(full))
        Step(what, full);
}

/* A step on an open regular file (or, for a sync, a folder), unless it is never noted. */
static void StepFd(const char *what, int fd, int folderToo)
{
    struct stat64 st;
    char path[PATH_MAX];
    if (gBusy || fstat64(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (folderToo && S_ISDIR(st.st_mode))))
        return;
    if (BaseOf(fd, path, sizeof(path)) == 0 && !Kept(path))
        Step(what, path);
}

/* What stands at a path, for a later undo of its removal or replacement. */
static void WhatIs(const char *full, char *out, size_t cb)
{
    struct stat64 st;
    snprintf(out, cb, "-");
    if (lstat64(full, &st) != 0)
        return;
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        ssize_t n = readlink(full, target, sizeof(target) - 1);
        target[n > 0 ? n : 0] = '\0';
        snprintf(out, cb, "link:%s", target);
    } else if (S_ISDIR(st.st_mode)) {
        snprintf(out, cb, "dir:%o", (unsigned)(st.st_mode & 07777));
    } else if (S_ISREG(st.st_mode)) {
        char copy[PATH_MAX];
        CopyPath(full, copy, sizeof(copy));
        snprintf(out, cb, "file:%s:%o", copy, (unsigned)(st.st_mode & 07777));
    }
}

/* ---- notes ---- */

/* The bytes the file fd is open on holds now (read through a descriptor of its own), to be
 * put back at a cut before they are next made durable. */
static void NoteData(const char *full, int fd)
{
    struct stat64 st;
    char copy[PATH_MAX], line[PATH_MAX * 3];
    if (fstat64(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    int src = ReadableAgain(fd);
    if (src < 0)
        return;
    gBusy = 1;
    int copied = CopyBytes(src, copy, sizeof(copy));
    gBusy = 0;
    RawClose(src);
    if (copied != 0)
        return;
    snprintf(line, sizeof(line), "D\t%llu:%llu\t%s\t%s\n", (unsigned long long)st.st_dev,
             (unsigned long long)st.st_ino, full, copy);
    Note(line);
}

/* Before an open: the bytes of an existing file opened for writing; after it, a made name
 * and an empty first state. */
struct OpenNote {
    int active, existed;
    char full[PATH_MAX], parent[PATH_MAX];
};

static void BeforeOpen(struct OpenNote *n, int dirFd, const char *path, int flags)
{
    n->active = 0;
    if (gBusy || (flags & O_ACCMODE) == O_RDONLY || Resolve(dirFd, path, n->full, n->parent) != 0)
        return;
    /* An open follows a final link: note the file it reaches. */
    char real[PATH_MAX];
    if (!(flags & O_NOFOLLOW) && realpath(n->full, real)) {
        snprintf(n->full, sizeof(n->full), "%s", real);
        char *slash = strrchr(real, '/');
        *slash = '\0';
        snprintf(n->parent, sizeof(n->parent), "%s", real[0] ? real : "/");
    }
    if (Kept(n->full))
        return;
    n->active = 1;
    Step("open", n->full);
    struct stat64 st;
    n->existed = lstat64(n->full, &st) == 0;
    if (n->existed && S_ISREG(st.st_mode)) {
        int fd = RawOpen(n->full, O_RDONLY | O_NONBLOCK, 0);
        if (fd >= 0) {
            NoteData(n->full, fd);
            RawClose(fd);
        }
    }
}

static void AfterOpen(const struct OpenNote *n, int fd)
{
    if (!n->active || fd < 0 || n->existed)
        return;
    char line[PATH_MAX * 3];
    snprintf(line, sizeof(line), "C\t%llu\t%s\t%s\n", DevOf(n->parent), n->parent, n->full);
    Note(line);
    struct stat64 st;
    if (fstat64(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        snprintf(line, sizeof(line), "D\t%llu:%llu\t%s\t-\n", (unsigned long long)st.st_dev,
                 (unsigned long long)st.st_ino, n->full);
        Note(line);
    }
}

static void NoteMade(int dirFd, const char *path)
{
    char full[PATH_MAX], parent[PATH_MAX], line[PATH_MAX * 3];
    if (gBusy || Resolve(dirFd, path, full, parent) != 0 || Kept(full))
        return;
    snprintf(line, sizeof(line), "C\t%llu\t%s\t%s\n", DevOf(parent), parent, full);
    Note(line);
}

/* Before a name goes: what it was. */
/* The dev:ino of the regular file at a path, "-" for anything else: the file a put-back
 * makes anew, whose earlier byte changes then go to the new one. */
static void FileKey(const char *full, char *out, size_t cb)
{
    struct stat64 st;
    if (lstat64(full, &st) == 0 && S_ISREG(st.st_mode))
        snprintf(out, cb, "%llu:%llu", (unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
    else
        snprintf(out, cb, "-");
}

static int BeforeRemove(int dirFd, const char *path, char *line, size_t cb)
{
    char full[PATH_MAX], parent[PATH_MAX], what[PATH_MAX * 2], key[64];
    if (gBusy || Resolve(dirFd, path, full, parent) != 0 || Kept(full))
        return 0;
    WhatIs(full, what, sizeof(what));
    if (strcmp(what, "-") == 0)
        return 0;
    FileKey(full, key, sizeof(key));
    snprintf(line, cb, "R\t%llu\t%s\t%s\t%s\t%s\n", DevOf(parent), parent, full, what, key);
    return 1;
}

static int BeforeRename(int fromFd, const char *from, int toFd, const char *to, char *line,
                        size_t cb, int exchange)
{
    char fullA[PATH_MAX], parentA[PATH_MAX], fullB[PATH_MAX], parentB[PATH_MAX],
        what[PATH_MAX * 2], key[64];
    if (gBusy || Resolve(fromFd, from, fullA, parentA) != 0 || Resolve(toFd, to, fullB, parentB) != 0 ||
        (Kept(fullA) && Kept(fullB)))
        return 0;
    if (exchange) {
        snprintf(line, cb, "X\t%llu\t%s\t%s\t%s\t%s\n", DevOf(parentA), parentA, parentB, fullA,
                 fullB);
        return 1;
    }
    WhatIs(fullB, what, sizeof(what));
    FileKey(fullB, key, sizeof(key));
    return snprintf(line, cb, "M\t%llu\t%s\t%s\t%s\t%s\t%s\t%s\n", DevOf(parentA), parentA,
                    parentB, fullA, fullB, what, key) < (int)cb;
}

static void NoteSync(int fd)
{
    struct stat64 st;
    char line[PATH_MAX + 64];
    if (gBusy || fstat64(fd, &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        char path[PATH_MAX];
        if (BaseOf(fd, path, sizeof(path)) == 0) {
            snprintf(line, sizeof(line), "Y\t%s\n", path);
            Note(line);
        }
        return;
    }
    if (!S_ISREG(st.st_mode))
        return;
    snprintf(line, sizeof(line), "S\t%llu:%llu\n", (unsigned long long)st.st_dev,
             (unsigned long long)st.st_ino);
    Note(line);
    /* What is written after the sync (through this descriptor or any other open for
     * writing, read-only as this one may be) is not durable: the synced bytes are what a
     * cut puts back. */
    char path[PATH_MAX];
    if (BaseOf(fd, path, sizeof(path)) == 0 && !Kept(path))
        NoteData(path, fd);
}

/* After a sync of everything (dev NULL) or of one file system: what this process writes next
 * through a descriptor it holds open for writing is not durable, and no open notes it, so
 * the bytes of each such file are noted again, as after an fsync. Descriptors that only
 * other processes hold are not seen. */
static void NoteOpenFiles(const dev_t *dev)
{
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return;
    int own = dirfd(d);
    for (struct dirent *e; (e = readdir(d)) != NULL;) {
        int fd = atoi(e->d_name);
        struct stat64 st;
        char path[PATH_MAX];
        int flags = fcntl(fd, F_GETFL);
        if (e->d_name[0] == '.' || fd == own || flags < 0 || (flags & O_ACCMODE) == O_RDONLY ||
            fstat64(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            (dev && st.st_dev != *dev) || BaseOf(fd, path, sizeof(path)) != 0 ||
            Kept(path))
            continue;
        NoteData(path, fd);
    }
    closedir(d);
}

/* ---- the interposed functions ---- */

#define REAL(name) static __typeof__(name) *real; if (!real) real = (__typeof__(name) *)dlsym(RTLD_NEXT, #name)

static int OpenCommon(int (*fn)(int, const char *, int, ...), int dirFd, const char *path,
                      int flags, mode_t mode)
{
    struct OpenNote n;
    int err = errno;
    BeforeOpen(&n, dirFd, path, flags);
    errno = err;
    int fd = fn(dirFd, path, flags, mode);
    err = errno;
    AfterOpen(&n, fd);
    errno = err;
    return fd;
}

static mode_t ModeArg(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

int openat(int dirFd, const char *path, int flags, ...)
{
    REAL(openat);
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    return OpenCommon(real, dirFd, path, flags, mode);
}

int openat64(int dirFd, const char *path, int flags, ...)
{
    REAL(openat64);
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    return OpenCommon(real, dirFd, path, flags, mode);
}

static int RealOpenAt(int dirFd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    return (int)syscall(SYS_openat, dirFd, path, flags, mode);
}

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    return OpenCommon(RealOpenAt, AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    return OpenCommon(RealOpenAt, AT_FDCWD, path, flags | O_LARGEFILE, mode);
}

int __open_2(const char *path, int flags)
{
    return OpenCommon(RealOpenAt, AT_FDCWD, path, flags, 0);
}

int __open64_2(const char *path, int flags)
{
    return OpenCommon(RealOpenAt, AT_FDCWD, path, flags | O_LARGEFILE, 0);
}

int __openat_2(int dirFd, const char *path, int flags)
{
    return OpenCommon(RealOpenAt, dirFd, path, flags, 0);
}

int __openat64_2(int dirFd, const char *path, int flags)
{
    return OpenCommon(RealOpenAt, dirFd, path, flags | O_LARGEFILE, 0);
}

int creat(const char *path, mode_t mode)
{
    return OpenCommon(RealOpenAt, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int creat64(const char *path, mode_t mode)
{
    return OpenCommon(RealOpenAt, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC | O_LARGEFILE, mode);
}

static int StdioFlags(const char *mode)
{
    if (!mode || mode[0] == 'r')
        return mode && strchr(mode, '+') ? O_RDWR : O_RDONLY;
    return O_WRONLY | O_CREAT | (mode[0] == 'w' ? O_TRUNC : O_APPEND);
}

static FILE *FopenCommon(FILE *(*fn)(const char *, const char *), const char *path, const char *mode)
{
    struct OpenNote n;
    int err = errno;
    BeforeOpen(&n, AT_FDCWD, path, StdioFlags(mode));
    errno = err;
    FILE *fp = fn(path, mode);
    err = errno;
    AfterOpen(&n, fp ? fileno(fp) : -1);
    errno = err;
    return fp;
}

FILE *fopen(const char *path, const char *mode)
{
    REAL(fopen);
    return FopenCommon(real, path, mode);
}

FILE *fopen64(const char *path, const char *mode)
{
    REAL(fopen64);
    return FopenCommon(real, path, mode);
}

FILE *freopen(const char *path, const char *mode, FILE *fp)
{
    REAL(freopen);
    struct OpenNote n;
    if (path)
        BeforeOpen(&n, AT_FDCWD, path, StdioFlags(mode));
    FILE *r = real(path, mode, fp);
    if (path)
        AfterOpen(&n, r ? fileno(r) : -1);
    return r;
}

static int TruncateCommon(const char *path)
{
    struct OpenNote n;
    int err = errno;
    BeforeOpen(&n, AT_FDCWD, path, O_WRONLY);
    errno = err;
    return 0;
}

int truncate(const char *path, off_t length)
{
    REAL(truncate);
    TruncateCommon(path);
    return real(path, length);
}

int truncate64(const char *path, off64_t length)
{
    REAL(truncate64);
    TruncateCommon(path);
    return real(path, length);
}

static int MkstempNote(int fd, const char *tmpl)
{
    int err = errno;
    if (fd >= 0 && !gBusy) {
        struct OpenNote n = {0};
        if (Resolve(AT_FDCWD, tmpl, n.full, n.parent) == 0 && !Kept(n.full)) {
            n.active = 1;
            AfterOpen(&n, fd);
        }
    }
    errno = err;
    return fd;
}

int mkstemp(char *tmpl)
{
    REAL(mkstemp);
    StepAt("mkstemp", AT_FDCWD, tmpl);
    return MkstempNote(real(tmpl), tmpl);
}

int mkstemp64(char *tmpl)
{
    REAL(mkstemp64);
    StepAt("mkstemp", AT_FDCWD, tmpl);
    return MkstempNote(real(tmpl), tmpl);
}

int mkostemp(char *tmpl, int flags)
{
    REAL(mkostemp);
    StepAt("mkstemp", AT_FDCWD, tmpl);
    return MkstempNote(real(tmpl, flags), tmpl);
}

int mkostemp64(char *tmpl, int flags)
{
    REAL(mkostemp64);
    StepAt("mkstemp", AT_FDCWD, tmpl);
    return MkstempNote(real(tmpl, flags), tmpl);
}

int mkstemps(char *tmpl, int suffix)
{
    REAL(mkstemps);
    StepAt("mkstemp", AT_FDCWD, tmpl);
    return MkstempNote(real(tmpl, suffix), tmpl);
}

int mkostemps(char *tmpl, int suffix, int flags)
{
    REAL(mkostemps);
    StepAt("mkstemp", AT_FDCWD, tmpl);
    return MkstempNote(real(tmpl, suffix, flags), tmpl);
}

/* A name change: the note is made before it (the old state is read then) and kept only
 * when the change was made. */
#define NAME_CHANGE(what, where, noted, call)          \
    do {                                               \
        char line[PATH_MAX * 5];                       \
        int err = errno;                               \
        int have = (noted);                            \
        if (have)                                      \
            Step((what), (where));                     \
        errno = err;                                   \
        int r = (call);                                \
        err = errno;                                   \
        if (r == 0 && have)                            \
            Note(line);                                \
        errno = err;                                   \
        return r;                                      \
    } while (0)

int unlink(const char *path)
{
    REAL(unlink);
    NAME_CHANGE("unlink", path, BeforeRemove(AT_FDCWD, path, line, sizeof(line)), real(path));
}

int unlinkat(int dirFd, const char *path, int flags)
{
    REAL(unlinkat);
    NAME_CHANGE("unlink", path, BeforeRemove(dirFd, path, line, sizeof(line)),
                real(dirFd, path, flags));
}

int rmdir(const char *path)
{
    REAL(rmdir);
    NAME_CHANGE("rmdir", path, BeforeRemove(AT_FDCWD, path, line, sizeof(line)), real(path));
}

int remove(const char *path)
{
    REAL(remove);
    NAME_CHANGE("unlink", path, BeforeRemove(AT_FDCWD, path, line, sizeof(line)), real(path));
}

int rename(const char *from, const char *to)
{
    REAL(rename);
    NAME_CHANGE("rename", to, BeforeRename(AT_FDCWD, from, AT_FDCWD, to, line, sizeof(line), 0),
                real(from, to));
}

int renameat(int fromFd, const char *from, int toFd, const char *to)
{
    REAL(renameat);
    NAME_CHANGE("rename", to, BeforeRename(fromFd, from, toFd, to, line, sizeof(line), 0),
                real(fromFd, from, toFd, to));
}

int renameat2(int fromFd, const char *from, int toFd, const char *to, unsigned int flags)
{
    REAL(renameat2);
    NAME_CHANGE("rename", to,
                BeforeRename(fromFd, from, toFd, to, line, sizeof(line), flags & RENAME_EXCHANGE),
                real(fromFd, from, toFd, to, flags));
}

#define MADE(call, dirFd, path)         \
    do {                                \
        StepAt("made", (dirFd), (path)); \
        int r = (call);                 \
        if (r == 0)                     \
            NoteMade((dirFd), (path));  \
        return r;                       \
    } while (0)

int mkdir(const char *path, mode_t mode)
{
    REAL(mkdir);
    MADE(real(path, mode), AT_FDCWD, path);
}

int mkdirat(int dirFd, const char *path, mode_t mode)
{
    REAL(mkdirat);
    MADE(real(dirFd, path, mode), dirFd, path);
}

int link(const char *from, const char *to)
{
    REAL(link);
    MADE(real(from, to), AT_FDCWD, to);
}

int linkat(int fromFd, const char *from, int toFd, const char *to, int flags)
{
    REAL(linkat);
    MADE(real(fromFd, from, toFd, to, flags), toFd, to);
}

int symlink(const char *target, const char *path)
{
    REAL(symlink);
    MADE(real(target, path), AT_FDCWD, path);
}

int symlinkat(const char *target, int dirFd, const char *path)
{
    REAL(symlinkat);
    MADE(real(target, dirFd, path), dirFd, path);
}

static int Synced(int r, int fd)
{
    int err = errno;
    if (r == 0)
        NoteSync(fd);
    errno = err;
    return r;
}

int fsync(int fd)
{
    REAL(fsync);
    StepFd("fsync", fd, 1);
    return Synced(real(fd), fd);
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    StepFd("fsync", fd, 1);
    return Synced(real(fd), fd);
}

int syncfs(int fd)
{
    REAL(syncfs);
    Step("syncfs", NULL);
    if (getenv(ENV_SYNCFS_FAILS)) {
        errno = EIO;
        return -1;
    }
    int r = real(fd);
    int err = errno;
    struct stat64 st;
    if (r == 0 && fstat64(fd, &st) == 0) {
        char line[64];
        snprintf(line, sizeof(line), "F\t%llu\n", (unsigned long long)st.st_dev);
        Note(line);
        NoteOpenFiles(&st.st_dev);
    }
    errno = err;
    return r;
}

void sync(void)
{
    REAL(sync);
    Step("sync", NULL);
    real();
    Note("A\n");
    NoteOpenFiles(NULL);
}

/* Writes change a file's bytes without a note (the open noted them before): each is a step. */
ssize_t write(int fd, const void *buf, size_t n)
{
    REAL(write);
    int err = errno;
    StepFd("write", fd, 0);
    errno = err;
    return real(fd, buf, n);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t at)
{
    REAL(pwrite);
    int err = errno;
    StepFd("write", fd, 0);
    errno = err;
    return real(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off64_t at)
{
    REAL(pwrite64);
    int err = errno;
    StepFd("write", fd, 0);
    errno = err;
    return real(fd, buf, n, at);
}

ssize_t writev(int fd, const struct iovec *iov, int count)
{
    REAL(writev);
    int err = errno;
    StepFd("write", fd, 0);
    errno = err;
    return real(fd, iov, count);
}

/* ---- the programs it runs keep the library ---- */

static int Has(char *const envp[], const char *name)
{
    size_t n = strlen(name);
    for (size_t i = 0; envp && envp[i]; ++i) {
        if (strncmp(envp[i], name, n) == 0 && envp[i][n] == '=')
            return 1;
    }
    return 0;
}

/* envp with the library's variables added when missing; static storage (an exec follows). */
static char *const *WithLibrary(char *const envp[])
{
    static char entries[VARIABLES][PATH_MAX * 2 + 32];
    static char *out[4096];
    size_t count = 0;
    for (size_t i = 0; envp && envp[i] && count < 4096 - VARIABLES - 1; ++i)
        out[count++] = envp[i];
    for (size_t k = 0; k < VARIABLES; ++k) {
        const char *value = Saved((int)k);
        if (!value || Has(envp, kNames[k]))
            continue;
        if (snprintf(entries[k], sizeof(entries[k]), "%s=%s", kNames[k], value) <
            (int)sizeof(entries[k]))
            out[count++] = entries[k];
    }
    out[count] = NULL;
    return out;
}

extern char **environ;

int execve(const char *path, char *const argv[], char *const envp[])
{
    REAL(execve);
    return real(path, argv, WithLibrary(envp));
}

int execvpe(const char *file, char *const argv[], char *const envp[])
{
    REAL(execvpe);
    return real(file, argv, WithLibrary(envp));
}

int execv(const char *path, char *const argv[])
{
    REAL(execve);
    return real(path, argv, WithLibrary(environ));
}

int execvp(const char *file, char *const argv[])
{
    REAL(execvpe);
    return real(file, argv, WithLibrary(environ));
}

int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *fa,
                const posix_spawnattr_t *attr, char *const argv[], char *const envp[])
{
    REAL(posix_spawn);
    return real(pid, path, fa, attr, argv, WithLibrary(envp));
}

int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *fa,
                 const posix_spawnattr_t *attr, char *const argv[], char *const envp[])
{
    REAL(posix_spawnp);
    return real(pid, file, fa, attr, argv, WithLibrary(envp));
}

/* The walk below folders others can write opens through the kernel's openat2, which glibc has
 * no wrapper for: it comes through syscall(), so the open is noted here like any other. Every
 * other call (this library's own raw calls among them) passes straight through. */
#ifndef SYS_openat2
#define SYS_openat2 437
#endif
#define RESOLVE_NO_SYMLINKS_BIT 0x04

struct OpenHowArg {
    unsigned long long flags, mode, resolve;
};

long syscall(long number, ...)
{
    static long (*real)(long, ...);
    if (!real)
        real = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (int i = 0; i < 6; i++)
        a[i] = va_arg(ap, long);
    va_end(ap);
    if (number != SYS_openat2 || !a[2])
        return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    const struct OpenHowArg *how = (const struct OpenHowArg *)a[2];
    int flags = (int)how->flags;
    if (how->resolve & RESOLVE_NO_SYMLINKS_BIT)
        flags |= O_NOFOLLOW;
    struct OpenNote n;
    int err = errno;
    BeforeOpen(&n, (int)a[0], (const char *)a[1], flags);
    errno = err;
    long fd = real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    err = errno;
    AfterOpen(&n, (int)fd);
    errno = err;
    return fd;
}
