#include <errno.h>
#include <unistd.h>

#include <new>

#include "change_set_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

/* Once the journal says the change is made, the old files are only kept copies. */
int Commit(VLIB_CHANGE_SET &set)
{
    if (VLIBCChangeSetApply(&set) != 0)
        return -1;
    const off_t before = lseek(set.journalFd, 0, SEEK_END);
    if (before < 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        vlib::ChangeSetFail(set);
        return -1;
    }
    if (!vlib::JournalAppendRecords(set.journalFd, set.nonce, {{"C"}})) {
        // Not known to be durable: the change is put back from the journal as it stood
        // before the line, which is cut off, and goes with the journal once all is back. A
        // line that cannot be cut off while the put-back fails too leaves the next recovery
        // to settle the change: made or put back, but never reported made.
        if (ftruncate(set.journalFd, before) != 0)
            VLOG_ERR("errno=%d/%m, the commit record of %s cannot be cut off", errno, set.journal.c_str());
        vlib::ChangeSetFail(set, before);
        if (set.journalFd >= 0)
            VLOG_ERR("change of %s not put back whole: the next recovery settles it", set.journal.c_str());
        return -1;
    }
    close(set.journalFd);
    set.journalFd = -1;
    if (vlib::ChangeSetUndo(set.journal) != 0)
        VLOG_ERR("the old files of %s stay until the next change", set.journal.c_str());
    return 0;
}

}  // namespace

int VLIBCChangeSetCommit(VLIB_CHANGE_SET *pSet)
{
    VLIB_CHECK_ARG(nullptr != pSet, -1);
    int rc = -1;
    if (pSet->failed) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
    } else {
        try {
            rc = Commit(*pSet);
        } catch (const std::bad_alloc &) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            vlib::ChangeSetFail(*pSet);
        }
    }
    vlib::ChangeSetFree(pSet);
    return rc;
}
