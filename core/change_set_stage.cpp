#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <string_view>

#include "change_set_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "walk_int.hpp"

namespace {

std::string Hex(uint64_t v)
{
    char buf[17];
    snprintf(buf, sizeof(buf), "%016llx", (unsigned long long)v);
    return buf;
}

/* The target as the set found it: what the first item of the target noted, or the file
 * itself (a regular file, or nothing), with its owner and mode. */
bool OldState(const VLIB_CHANGE_SET &set, VLIB_CHANGE_SET_ITEM &item, struct stat &st)
{
    for (const VLIB_CHANGE_SET_ITEM &earlier : set.items) {
        if (earlier.target == item.target) {
            item.first = false;
            item.existed = earlier.existed;
            item.old = earlier.old;
        }
    }
    if (lstat(item.target.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            VLIB_ERR(VLIB_ERR_STAT);
            return false;
        }
        if (item.first)
            item.existed = false;
        st.st_uid = geteuid();
        st.st_gid = getegid();
        st.st_mode = S_IFREG | 0644;
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        VLOG_ERR("%s is not a regular file: not changed", item.target.c_str());
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    if (item.first) {
        item.existed = true;
        return vlib::DigestOfFile(item.target, item.old) == 1;
    }
    return true;
}

/* A name beside the target that nothing holds yet; "" when no random name can be drawn. */
std::string FreeName(const std::string &target)
{
    struct stat st;
    std::string name;
    int attempt = 0;
    do {
        std::string part = vlib::walk::RandomPart();
        if (part.empty())
            return "";
        name = target + "." + part;
    } while (lstat(name.c_str(), &st) == 0 && ++attempt < 100);
    return name;
}

/* The temporary file beside the target, made only once its name (and the name that will
 * keep the old file) is in the journal: a process cut off leaves no file the journal does
 * not know. */
int TempMake(VLIB_CHANGE_SET &set, VLIB_CHANGE_SET_ITEM &item)
{
    item.temp = FreeName(item.target);
    item.backup = item.first && item.existed ? FreeName(item.target) : "-";
    if (item.temp.empty() || item.backup.empty()) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    if (!vlib::JournalAppendRecords(set.journalFd, set.nonce,
                                    {{"F", item.target, item.temp, item.backup, item.existed ? "1" : "0",
                                      std::to_string(item.old.size), Hex(item.old.fnv), std::to_string(item.neu.size),
                                      Hex(item.neu.fnv)}}))
        return -1;
    int fd = open(item.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        VLIB_ERR(errno == ENOSPC ? VLIB_ERR_NO_SPACE : VLIB_ERR_OPEN);
    return fd;
}

bool Fill(int fd, std::string_view bytes, const struct stat &st, int mode)
{
    const mode_t perm = mode >= 0 ? (mode_t)mode & 07777 : st.st_mode & 07777;
    if (!vlib::WriteWhole(fd, bytes) || fchown(fd, st.st_uid, st.st_gid) != 0 || fchmod(fd, perm) != 0 ||
        vlib::gChangeSetCalls.fsync(fd) != 0) {
        VLIB_ERR(errno == ENOSPC ? VLIB_ERR_NO_SPACE : VLIB_ERR_WRITE);
        return false;
    }
    return true;
}

int Stage(VLIB_CHANGE_SET &set, const char *szTarget, std::string_view bytes, int mode)
{
    VLIB_CHANGE_SET_ITEM item;
    item.target = szTarget;
    item.neu = vlib::DigestOf(bytes);
    struct stat st;
    if (!OldState(set, item, st))
        return -1;
    int fd = TempMake(set, item);
    if (fd < 0)
        return -1;
    bool filled = Fill(fd, bytes, st, mode);
    if (close(fd) != 0 && filled) {
        VLIB_ERR(VLIB_ERR_WRITE);
        filled = false;
    }
    set.items.push_back(item);
    return filled ? 0 : -1;
}

}  // namespace

int VLIBCChangeSetStage(VLIB_CHANGE_SET *pSet, const char *szTarget, const void *pData, size_t cbData, int mode)
{
    VLIB_CHECK_ARG(nullptr != pSet, -1);
    VLIB_CHECK_ARG(nullptr != szTarget, -1);
    VLIB_CHECK_ARG('\0' != *szTarget, -1);
    VLIB_CHECK_ARG(nullptr != pData || 0 == cbData, -1);
    const std::string_view bytes =
        cbData ? std::string_view(static_cast<const char *>(pData), cbData) : std::string_view();
    return vlib::ChangeSetStep(*pSet, [&] { return Stage(*pSet, szTarget, bytes, mode); });
}
