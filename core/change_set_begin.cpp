/*
 * Starts a change set: takes the lock, settles a journal left behind, then creates a fresh one
 * under a new nonce. The order matters, since the undo needs the lock held and JournalCreate's
 * O_EXCL fails while an old journal still has the name. On success the caller holds the set, with
 * its lock and open journal, until commit or abort frees it.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <new>

#include "change_set_int.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/log.h"

namespace {

/* A fresh journal, synced with its name: no act of the change comes before it. */
int JournalCreate(const std::string &path, uint64_t nonce)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        VLOG_ERR("cannot make change journal %s, errno=%m", path.c_str());
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    if (!vlib::JournalAppend(fd, vlib::JournalHeader(nonce)) || !vlib::SyncFolderOf(path)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        // No item is staged yet, so the journal can go without an undo.
        close(fd);
        unlink(path.c_str());
        return -1;
    }
    return fd;
}

VLIB_CHANGE_SET *Begin(const char *szJournal, unsigned int lockRequest, int timeoutSec)
{
    // A request of 0 takes no lock, and ChangeSetFree then releases none.
    if (lockRequest && VLIBCFileLock(lockRequest, timeoutSec) != 0)
        return nullptr;
    VLIB_CHANGE_SET *pSet = new VLIB_CHANGE_SET;
    // Set before the undo, so that ChangeSetFree on the failure returns below gives the lock back.
    pSet->lockRequest = lockRequest;
    pSet->journal = szJournal;
    // What a change cut off earlier left is finished before a new one starts.
    if (vlib::ChangeSetUndo(pSet->journal) != 0 && VLIBCErrGet() != VLIB_ERR_MALFORMED) {
        vlib::ChangeSetFree(pSet);
        return nullptr;
    }
    // Also reached after a malformed journal, which the undo has set aside under another name.
    pSet->nonce = vlib::JournalNonce();
    pSet->journalFd = JournalCreate(pSet->journal, pSet->nonce);
    if (pSet->journalFd < 0) {
        vlib::ChangeSetFree(pSet);
        return nullptr;
    }
    return pSet;
}

}  // namespace

VLIB_CHANGE_SET *VLIBCChangeSetBegin(const char *szJournal, unsigned int lockRequest, int timeoutSec)
{
    VLIB_CHECK_ARG(nullptr != szJournal, nullptr);
    VLIB_CHECK_ARG('\0' != *szJournal, nullptr);
    try {
        return Begin(szJournal, lockRequest, timeoutSec);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
}
