/*
 * Decides whether a stored record still vouches for a file. VerdictHolds opens the folder through
 * VerdictFolderOpen, finds the record by VerdictName and compares its bytes with a fresh
 * VerdictText, so a change of size or of either time makes the record stale. Folder and record
 * alike must pass OnlyRootWrites.
 */
#include "bdb_verdict_int.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace vlib {

namespace {

constexpr size_t kRecordMax = 256;

}  // namespace

bool OnlyRootWrites(const struct stat &st)
{
    // Root's file with 0644 passes; 0664 fails on the group's write bit, and uid 1000 fails
    // whatever the mode.
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string VerdictName(const struct stat &st)
{
    char name[64];
    // In hexadecimal: device 2049 and inode 255 give 801.ff.
    snprintf(name, sizeof(name), "%llx.%llx", (unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
    return name;
}

std::string VerdictText(const struct stat &st)
{
    char text[kRecordMax];
    snprintf(text, sizeof(text), "%llu %llu %lld %lld.%09ld %lld.%09ld\n", (unsigned long long)st.st_dev,
             (unsigned long long)st.st_ino, (long long)st.st_size, (long long)st.st_mtim.tv_sec,
             st.st_mtim.tv_nsec, (long long)st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    return text;
}

int VerdictFolderOpen()
{
    const std::string path = rooted(kVerdictFolder);
    const size_t slash = path.rfind('/');
    UniqueFd parent(open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.Ok())
        return -1;
    // O_NOFOLLOW makes a link in the folder's place fail; the owner and mode are then read from
    // the opened descriptor, so they belong to the folder that is used.
    UniqueFd dir(openat(parent.Get(), path.c_str() + slash + 1, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!dir.Ok() || fstat(dir.Get(), &st) != 0 || !OnlyRootWrites(st))
        return -1;
    return dir.Release();
}

bool VerdictHolds(const struct stat &st)
{
    UniqueFd dir(VerdictFolderOpen());
    if (!dir.Ok())
        return false;
    // O_NONBLOCK keeps a FIFO of that name from stalling the open; S_ISREG then turns it away.
    UniqueFd fd(openat(dir.Get(), VerdictName(st).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat rec;
    if (!fd.Ok() || fstat(fd.Get(), &rec) != 0 || !S_ISREG(rec.st_mode) || rec.st_nlink != 1 ||
        !OnlyRootWrites(rec))
        return false;
    char text[kRecordMax];
    ssize_t n = read(fd.Get(), text, sizeof(text));
    return n > 0 && std::string(text, (size_t)n) == VerdictText(st);
}

}  // namespace vlib
