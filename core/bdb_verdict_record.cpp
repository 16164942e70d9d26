#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "bdb_verdict_int.hpp"
#include "vlib/bdb_verdict.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/walk.hpp"

namespace {

bool OnlyRootCanChange(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && vlib::OnlyRootWrites(st);
}

}  // namespace

int vlib::BdbVerdictRecord(int fd)
{
    struct stat st;
    if (geteuid() != 0 || fstat(fd, &st) != 0 || !OnlyRootCanChange(st) || !BdbVerdictHold(fd))
        return -1;
    /* Whatever else stands at the folder's name is set aside: the folder is root's alone. */
    UniqueFd dir(TmpOpen(kVerdictFolder, O_RDONLY | O_DIRECTORY | O_CREAT, 0755));
    if (!dir.Ok() || WriteWholeAt(dir.Get(), VerdictName(st), VerdictText(st)) != 0) {
        VLOG_ERR("errno=%d/%m, the verdict on a cache file cannot be recorded: the next open checks it.", errno);
        return -1;
    }
    /* A file replaced meanwhile was dropped by its replacer, perhaps before the record was
     * there: a record of a file that is gone would stay in /tmp for good. */
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_nlink != 1) {
        unlinkat(dir.Get(), VerdictName(st).c_str(), 0);
        return -1;
    }
    return 0;
}
