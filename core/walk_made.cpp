// The makers' records of /tmp while others may write it: how a file at a fixed name there
// is known as one this system made. Root's regular file of one name, closed to others, is
// not proof enough: where hard links are not protected another user can give such a file a
// second name at an absent fixed name, and once root replaces the file's first name the
// planted one is all that is left. No one but root can write a record, and a record names the
// one file its maker made, as the kernel tells files apart (inode and generation), whatever
// other names it is given later.
#include <errno.h>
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

namespace {

/* Root's alone, 0711: a record is read by its name, the folder is listed and locked by root
 * only. */
constexpr const char kRecords[] = ".velm.made";
constexpr mode_t kRecordsMode = 0711;

/* What tells the file open on fd from every other file for as long as it exists: its file
 * system and the kernel's handle of it, or its inode number where the file system gives no
 * handle. */
bool Identity(int fd, std::string &id)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    union {
        struct file_handle h;
        char room[sizeof(struct file_handle) + MAX_HANDLE_SZ];
    } handle;
    handle.h.handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    char head[64];
    if (name_to_handle_at(fd, "", &handle.h, &mount, AT_EMPTY_PATH) == 0) {
        snprintf(head, sizeof(head), "%llu %d ", (unsigned long long)st.st_dev, handle.h.handle_type);
        id = head;
        for (unsigned i = 0; i < handle.h.handle_bytes; ++i) {
            snprintf(head, sizeof(head), "%02x", (unsigned)handle.h.f_handle[i]);
            id += head;
        }
    } else if (errno == EOPNOTSUPP || errno == ENOSYS) {
        snprintf(head, sizeof(head), "%llu ino %llu", (unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
        id = head;
    } else {
        return false;
    }
    id += '\n';
    return true;
}

/* Whether the record of leaf in the records folder (root's alone) names id. */
bool RecordNames(int recordsFd, const std::string &leaf, const std::string &id)
{
    vlib::UniqueFd fd(openat(recordsFd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    char text[2 * MAX_HANDLE_SZ + 64];
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0 || st.st_size != (off_t)id.size() || id.size() > sizeof(text))
        return false;
    return pread(fd.Get(), text, sizeof(text), 0) == (ssize_t)id.size() && memcmp(text, id.data(), id.size()) == 0;
}

}  // namespace

bool vlib::walk::KnownByRecords(int dirFd)
{
    struct stat st, tmp;
    return fstat(dirFd, &st) == 0 && !OursStat(st) && stat(rooted("/tmp").c_str(), &tmp) == 0 &&
           st.st_dev == tmp.st_dev && st.st_ino == tmp.st_ino;
}

bool vlib::walk::Recorded(int dirFd, const std::string &leaf, int fd, const struct stat &st)
{
    bool owner = st.st_uid == 0 || st.st_uid == geteuid();
    if (!S_ISREG(st.st_mode) || !owner || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return false;
    UniqueFd records(openat(dirFd, kRecords, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat rs;
    std::string id;
    return records.Ok() && fstat(records.Get(), &rs) == 0 && OursStat(rs) && Identity(fd, id) &&
           RecordNames(records.Get(), leaf, id);
}

bool vlib::walk::OursAt(int dirFd, const std::string &leaf, int fd, const struct stat &st)
{
    return S_ISREG(st.st_mode) && KnownByRecords(dirFd) ? Recorded(dirFd, leaf, fd, st) : OursStat(st);
}

vlib::walk::MakersLock::MakersLock(int dirFd)
    : records_(OursOpenAt(dirFd, kRecords, O_RDONLY | O_DIRECTORY | O_CREAT, kRecordsMode))
{
    int rc;
    while (records_.Ok() && (rc = flock(records_.Get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (records_.Ok() && rc != 0)
        records_.Reset();
    if (!records_.Ok())
        VLOG_ERR("errno=%d/%m, the makers' records of a folder others can write cannot be opened.", errno);
}

int vlib::walk::MakersLock::Record(const std::string &leaf, int fd) const
{
    std::string id;
    if (!Identity(fd, id) || WriteWholeAt(records_.Get(), leaf, id) != 0) {
        VLOG_ERR("errno=%d/%m, the making of [%s] cannot be recorded.", errno, leaf.c_str());
        return -1;
    }
    return 0;
}

int vlib::walk::MakersLock::Make(int dirFd, const std::string &leaf, mode_t mode, std::string_view text) const
{
    std::string temp;
    UniqueFd fd(MakeTempAt(records_.Get(), ".new.", 0600, temp));
    if (!fd.Ok())
        return -1;
    /* Made in the records folder, where no one else may reach it, and moved to its name only
     * once recorded: no reader finds it there without its record. */
    bool written = text.empty() || (write(fd.Get(), text.data(), text.size()) == (ssize_t)text.size() &&
                                    fsync(fd.Get()) == 0);
    if (!written || fchmod(fd.Get(), mode & 07755) != 0 || Record(leaf, fd.Get()) != 0 ||
        renameat2(records_.Get(), temp.c_str(), dirFd, leaf.c_str(), RENAME_NOREPLACE) != 0) {
        int err = errno;
        unlinkat(records_.Get(), temp.c_str(), 0);
        errno = err;
        return -1;
    }
    if (fsync(dirFd) != 0)
        VLOG_ERR("errno=%d/%m, cannot sync the folder of [%s].", errno, leaf.c_str());
    return 0;
}
