// The makers' records of /tmp while others may write it: how a file at a fixed name there
// is known as one this system made. Root's regular file of one name, closed to others, is
// not proof enough: where hard links are not protected another user can give such a file a
// second name at an absent fixed name, and once root replaces the file's first name the
// planted one is all that is left. No one but root can write a record, and a record names the
// one file its maker made, as the kernel tells files apart (inode and generation), whatever
// other names it is given later. Every file a record names, or named, stays known while a
// name is left to it, so that a second name of one at a name another program writes is never
// taken for that program's file.
#include <errno.h>
#include <stddef.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/walk.hpp"
#include "walk_int.hpp"

namespace vlib::walk {
HandleCalls gHandleCalls = {name_to_handle_at, open_by_handle_at};
}

namespace {

/* Root's alone, 0711: a record (a link holding the identity of the file made at its name) is
 * read by its name, the folder is listed and locked by root only. */
constexpr const char kRecords[] = ".velm.made";
/* In it, one entry (a link) per file a record names or named while a name is left to it. */
constexpr const char kKnown[] = ".known";
constexpr mode_t kRecordsMode = 0711;
constexpr size_t kIdMax = 2 * MAX_HANDLE_SZ + 64;

union Handle {
    struct file_handle h;
    char room[sizeof(struct file_handle) + MAX_HANDLE_SZ];
};

/* What tells the file open on fd from every other file for as long as it exists: its file
 * system and the kernel's handle of it, or its inode number where the file system gives no
 * handle. */
bool Identity(int fd, std::string &id)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    Handle handle;
    handle.h.handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    char head[64];
    if (vlib::walk::gHandleCalls.nameToHandleAt(fd, "", &handle.h, &mount, AT_EMPTY_PATH) == 0) {
        snprintf(head, sizeof(head), "%llu %d ", (unsigned long long)st.st_dev, handle.h.handle_type);
        id = head;
        /* The handle's bytes lie in the room after the record's head, where its array of no
         * fixed size starts. */
        const unsigned char *bytes =
            reinterpret_cast<const unsigned char *>(handle.room) + offsetof(struct file_handle, f_handle);
        for (unsigned i = 0; i < handle.h.handle_bytes; ++i) {
            snprintf(head, sizeof(head), "%02x", (unsigned)bytes[i]);
            id += head;
        }
        return true;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    /* An inode number goes to another file once this one is gone: with its birth time, where
     * the file system keeps one, a later file at the same number is another. */
    struct statx born;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &born) == 0 && (born.stx_mask & STATX_BTIME))
        snprintf(head, sizeof(head), "%llu ino %llu born %lld.%09u", (unsigned long long)st.st_dev,
                 (unsigned long long)st.st_ino, (long long)born.stx_btime.tv_sec, born.stx_btime.tv_nsec);
    else
        snprintf(head, sizeof(head), "%llu ino %llu", (unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
    id = head;
    return true;
}

/* The name of an identity's entry among the known files. */
std::string KnownName(const std::string &id)
{
    std::string name = id;
    for (char &c : name)
        c = c == ' ' ? '.' : c;
    if (name.size() <= 200)
        return name;
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : id) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char digest[24];
    snprintf(digest, sizeof(digest), "h.%016llx", (unsigned long long)h);
    return digest;
}

/* The record of leaf: 1 read into id, 0 none, -1 it cannot be read (errno). */
int ReadRecord(int recordsFd, const std::string &leaf, std::string &id)
{
    char text[kIdMax];
    ssize_t n = readlinkat(recordsFd, leaf.c_str(), text, sizeof(text));
    if (n < 0)
        return errno == ENOENT || errno == EINVAL ? 0 : -1;
    id.assign(text, (size_t)std::min<ssize_t>(n, (ssize_t)sizeof(text)));
    return 1;
}

/* Whether the file of id still has a name: 1 yes, 0 it has none (no name can be given to it
 * again), -1 the file system cannot tell (no handles). */
int Named(int mountFd, const std::string &id)
{
    unsigned long long dev = 0;
    int type = 0, used = 0;
    struct stat st;
    if (sscanf(id.c_str(), "%llu %d %n", &dev, &type, &used) != 2 || used <= 0 || fstat(mountFd, &st) != 0 ||
        dev != (unsigned long long)st.st_dev)
        return -1;
    const std::string hex = id.substr((size_t)used);
    Handle handle;
    if (hex.size() % 2 || hex.size() / 2 > MAX_HANDLE_SZ)
        return -1;
    handle.h.handle_bytes = (unsigned)(hex.size() / 2);
    handle.h.handle_type = type;
    unsigned char *bytes = reinterpret_cast<unsigned char *>(handle.room) + offsetof(struct file_handle, f_handle);
    for (size_t i = 0; i < handle.h.handle_bytes; ++i) {
        unsigned byte = 0;
        if (sscanf(hex.c_str() + 2 * i, "%2x", &byte) != 1)
            return -1;
        bytes[i] = (unsigned char)byte;
    }
    vlib::UniqueFd fd(vlib::walk::gHandleCalls.openByHandleAt(mountFd, &handle.h, O_PATH | O_CLOEXEC));
    if (!fd.Ok())
        return errno == ESTALE || errno == ENOENT ? 0 : -1;
    return fstat(fd.Get(), &st) == 0 ? (st.st_nlink > 0 ? 1 : 0) : -1;
}

/* The records folder of dirFd when it is root's (O_PATH), or -1: ENOENT when nothing of ours
 * stands there (nothing is recorded), another errno when it cannot be looked at. */
int RecordsOf(int dirFd)
{
    vlib::UniqueFd fd(openat(dirFd, kRecords, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd.Ok())
        return errno == ENOTDIR || errno == ELOOP ? (errno = ENOENT, -1) : -1;
    if (fstat(fd.Get(), &st) != 0)
        return -1;
    if (!vlib::OursStat(st)) {
        errno = ENOENT;
        return -1;
    }
    return fd.Release();
}

/* A failure to tell, never taken for a refusal (which sets what stands at the name aside). */
int CannotTell(const std::string &leaf)
{
    int err = errno == EPERM || errno == ELOOP || errno == ENOTDIR || errno == EINVAL || errno == 0 ? EIO : errno;
    VLOG_ERR("errno=%d, whether [%s] is the system's own cannot be told.", err, leaf.c_str());
    errno = err;
    return -1;
}

/* Whether a file of this system made elsewhere in /tmp is the one open as id: 1 known, 0
 * not, -1 cannot tell. */
int Known(int recordsFd, const std::string &id)
{
    vlib::UniqueFd known(openat(recordsFd, kKnown, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!known.Ok())
        return errno == ENOENT ? 0 : -1;
    if (fstatat(known.Get(), KnownName(id).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return 1;
    return errno == ENOENT ? 0 : -1;
}

/* The makers' locks this thread holds: a maker's own look at a name waits for no one. */
thread_local int gMakersHeld = 0;

/* A record that names another file than the one open at leaf: a maker may be between
 * recording its file and moving it there. Once the makers' lock is free the record is
 * final: 1 it names the file after all, 0 it does not, -1 with EAGAIN the name was
 * replaced meanwhile (look again). 0 when the lock cannot be had (not root). */
int AfterPlacement(int recordsFd, int dirFd, const std::string &leaf, const struct stat &st, const std::string &id)
{
    vlib::UniqueFd lock(openat(recordsFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int rc = -1;
    while (lock.Ok() && (rc = flock(lock.Get(), LOCK_SH)) != 0 && errno == EINTR) {
    }
    if (rc != 0)
        return 0;
    std::string recorded;
    if (ReadRecord(recordsFd, leaf, recorded) == 1 && recorded == id)
        return 1;
    struct stat now;
    if (fstatat(dirFd, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino) {
        errno = EAGAIN;
        return -1;
    }
    return 0;
}

}  // namespace

bool vlib::walk::KnownByRecords(int dirFd)
{
    struct stat st, tmp;
    return fstat(dirFd, &st) == 0 && !OursStat(st) && stat(rooted("/tmp").c_str(), &tmp) == 0 &&
           st.st_dev == tmp.st_dev && st.st_ino == tmp.st_ino;
}

int vlib::walk::Trust(int dirFd, const std::string &leaf, int fd, const struct stat &st)
{
    bool owner = st.st_uid == 0 || st.st_uid == geteuid();
    if (!S_ISREG(st.st_mode) || !owner || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return 0;
    std::string id, recorded;
    UniqueFd records(RecordsOf(dirFd));
    if ((!records.Ok() && errno != ENOENT) || !Identity(fd, id))
        return CannotTell(leaf);
    int got = records.Ok() ? ReadRecord(records.Get(), leaf, recorded) : 0;
    if (got < 0)
        return CannotTell(leaf);
    if (got == 1 && recorded == id)
        return 1;
    if (got == 1 && gMakersHeld == 0) {
        int settled = AfterPlacement(records.Get(), dirFd, leaf, st, id);
        if (settled != 0)
            return settled;
    }
    /* A program outside this system makes its file and leaves no record: its own file is
     * root's of one name, unless it is one of this system's given that name. */
    if (!OutsideMade(leaf) || !OursStat(st))
        return 0;
    int known = records.Ok() ? Known(records.Get(), id) : 0;
    return known < 0 ? CannotTell(leaf) : !known;
}

int vlib::walk::OursAt(int dirFd, const std::string &leaf, int fd, const struct stat &st)
{
    return S_ISREG(st.st_mode) && KnownByRecords(dirFd) ? Trust(dirFd, leaf, fd, st) : OursStat(st);
}

vlib::walk::MakersLock::MakersLock(int dirFd)
    : records_(OursOpenAt(dirFd, kRecords, O_RDONLY | O_DIRECTORY | O_CREAT, kRecordsMode))
{
    int rc;
    while (records_.Ok() && (rc = flock(records_.Get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (records_.Ok() && rc != 0)
        records_.Reset();
    held_ = records_.Ok();
    gMakersHeld += held_;
    if (records_.Ok())
        known_.Reset(WalkMakeDirAt(records_.Get(), kKnown, kRecordsMode, kWalkOurs));
    if (!known_.Ok())
        records_.Reset();
    if (!records_.Ok())
        VLOG_ERR("errno=%d/%m, the makers' records of a folder others can write cannot be opened.", errno);
}

vlib::walk::MakersLock::~MakersLock()
{
    gMakersHeld -= held_;
}

int vlib::walk::MakersLock::Keep(int fd, std::string &id) const
{
    if (!Identity(fd, id) || (symlinkat(".", known_.Get(), KnownName(id).c_str()) != 0 && errno != EEXIST)) {
        VLOG_ERR("errno=%d/%m, a file of the system's cannot be kept known.", errno);
        return -1;
    }
    return 0;
}

void vlib::walk::MakersLock::Forget(const std::string &id) const
{
    if (!id.empty() && Named(records_.Get(), id) == 0)
        unlinkat(known_.Get(), KnownName(id).c_str(), 0);
}

int vlib::walk::MakersLock::Record(const std::string &leaf, int fd)
{
    std::string id, temp;
    int had = ReadRecord(records_.Get(), leaf, previous_);
    if (had < 0 || Keep(fd, id) != 0 || MakeTempLinkAt(records_.Get(), ".new.", id, temp) != 0) {
        VLOG_ERR("errno=%d/%m, the making of [%s] cannot be recorded.", errno, leaf.c_str());
        return -1;
    }
    if (renameat(records_.Get(), temp.c_str(), records_.Get(), leaf.c_str()) != 0) {
        int err = errno;
        unlinkat(records_.Get(), temp.c_str(), 0);
        VLOG_ERR("errno=%d, the making of [%s] cannot be recorded.", err, leaf.c_str());
        errno = err;
        return -1;
    }
    if (had == 0)
        previous_.clear();
    leaf_ = leaf;
    current_ = id;
    return 0;
}

void vlib::walk::MakersLock::Settle(bool moved)
{
    if (leaf_.empty())
        return;
    if (!moved) {
        std::string temp;
        if (previous_.empty())
            unlinkat(records_.Get(), leaf_.c_str(), 0);
        else if (MakeTempLinkAt(records_.Get(), ".new.", previous_, temp) != 0 ||
                 renameat(records_.Get(), temp.c_str(), records_.Get(), leaf_.c_str()) != 0)
            unlinkat(records_.Get(), temp.c_str(), 0);
        Forget(current_);
    } else if (previous_ != current_) {
        Forget(previous_);
    }
    leaf_.clear();
    previous_.clear();
    current_.clear();
}

int vlib::walk::MakersLock::Make(int dirFd, const std::string &leaf, mode_t mode, std::string_view text)
{
    std::string temp;
    UniqueFd fd(MakeTempAt(records_.Get(), ".new.", 0600, temp));
    if (!fd.Ok())
        return -1;
    /* Made in the records folder, where no one else may reach it, and moved to its name only
     * once recorded: no reader finds it there without its record. */
    bool written = text.empty() || (write(fd.Get(), text.data(), text.size()) == (ssize_t)text.size() &&
                                    fsync(fd.Get()) == 0);
    bool recorded = written && fchmod(fd.Get(), mode & 07755) == 0 && Record(leaf, fd.Get()) == 0;
    if (!recorded || renameat2(records_.Get(), temp.c_str(), dirFd, leaf.c_str(), RENAME_NOREPLACE) != 0) {
        int err = errno;
        unlinkat(records_.Get(), temp.c_str(), 0);
        if (recorded)
            Settle(false);
        errno = err;
        return -1;
    }
    Settle(true);
    if (fsync(dirFd) != 0)
        VLOG_ERR("errno=%d/%m, cannot sync the folder of [%s].", errno, leaf.c_str());
    return 0;
}
