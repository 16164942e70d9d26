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
    if (!vlib::JournalAppend(set.journalFd, vlib::JournalLine(set.nonce, {"C"}))) {
        // Not known to be durable: without the line the change is put back; a line that
        // cannot be taken away again keeps it made.
        if (before >= 0 && ftruncate(set.journalFd, before) == 0) {
            vlib::ChangeSetFail(set);
            return -1;
        }
        VLOG_ERR("change of %s recorded as made without a sync", set.journal.c_str());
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
