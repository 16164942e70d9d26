// The modification times of /etc/group and /etc/group_desc, kept by the group files.
#include <errno.h>
#include <sys/stat.h>

#include "user/user_int.hpp"
#include "velm/group.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

/* The time of an open stream, or of the file opened here when none is given. */
static int SourceTime(FILE *fp, const char *szPath, int32_t &mtime)
{
    // Holds a stream opened here and closes it on return; a stream passed in by the caller stays
    // open.
    vlib::FilePtr own;
    const std::string path = vlib::rooted(szPath);
    if (!fp) {
        own.reset(fopen(path.c_str(), "re"));
        if (!own) {
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        fp = own.get();
    }
    struct stat st;
    // Asks the descriptor, not the path, so the time belongs to the file being read even if the
    // path has been replaced since.
    if (fstat(fileno(fp), &st) != 0) {
        VLOG_ERR("stat [%s] failed!! errno=%d/%m", path.c_str(), errno);
        VLIB_ERR(VLIB_ERR_STAT);
        return -1;
    }
    mtime = (int32_t)st.st_mtime;
    return 0;
}

int GroupDbConfSyncTimeSet(PVELMGROUPDB pDb, FILE *fpGroup, FILE *fpGroupDesc)
{
    VLIB_CHECK_ARG(nullptr != pDb && pDb->pName && pDb->pId && pDb->pDesc, -1);
    return velm::NoThrow([&] {
        // Both times are read before a database is stamped, so an unreadable source leaves the
        // three stamps as they were.
        int32_t groupTime = 0, descTime = 0;
        if (SourceTime(fpGroup, "/etc/group", groupTime) != 0 ||
            SourceTime(fpGroupDesc, "/etc/group_desc", descTime) != 0)
            return -1;
        // The id and name databases both follow /etc/group; a failure here leaves the databases
        // before it already stamped.
        if (VLIBCBdbConfSyncTimeSet(pDb->pId, groupTime) != 0 ||
            VLIBCBdbConfSyncTimeSet(pDb->pName, groupTime) != 0 ||
            VLIBCBdbConfSyncTimeSet(pDb->pDesc, descTime) != 0) {
            VLOG_ERR("VLIBCBdbConfSyncTimeSet() failed!! velmerr=0x%04X", VLIBCErrGet());
            return -1;
        }
        return 0;
    });
}
