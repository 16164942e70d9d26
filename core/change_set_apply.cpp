/*
 * Puts a change set's staged files in place. VLIBCChangeSetApply runs Apply through ChangeSetStep,
 * so a failure part way has the whole set put back. Apply takes the items in order: PutInPlace
 * links an existing old file to its backup name and renames the temporary file to the target. The
 * touched folders are synced last.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <new>
#include <set>
#include <string>

#include "change_set_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "walk_int.hpp"

namespace {

/* The first new content of a target that existed keeps the old file under its second name
 * first; a new target must still be absent; a later content replaces the earlier one. */
bool PutInPlace(const VLIB_CHANGE_SET_ITEM &item)
{
    unsigned int flags = 0;
    if (item.first && item.existed) {
        vlib::ContentDigest now;
        if (vlib::DigestOfFile(item.target, now) != 1 || !(now == item.old)) {
            VLOG_ERR("%s was changed by another writer: the change is refused", item.target.c_str());
            VLIB_ERR(VLIB_ERR_RENAME);
            return false;
        }
        // The link comes before the rename, which takes the target's name away from the old file.
        if (vlib::gChangeSetCalls.link(item.target.c_str(), item.backup.c_str()) != 0) {
            VLOG_ERR("cannot keep the old %s, errno=%m", item.target.c_str());
            VLIB_ERR(errno == ENOSPC ? VLIB_ERR_NO_SPACE : VLIB_ERR_WRITE);
            return false;
        }
    } else if (item.first) {
        // A target that has appeared since makes the rename fail instead of being overwritten.
        flags = RENAME_NOREPLACE;
    }
    if (vlib::walk::RenameKnown(item.temp, item.target, flags, vlib::gChangeSetCalls.renameat2) != 0) {
        VLOG_ERR("cannot put %s in place, errno=%m", item.target.c_str());
        VLIB_ERR(errno == EROFS ? VLIB_ERR_READONLY_FS : VLIB_ERR_RENAME);
        return false;
    }
    return true;
}

int Apply(VLIB_CHANGE_SET &set)
{
    std::set<std::string> folders;
    for (VLIB_CHANGE_SET_ITEM &item : set.items) {
        // Commit runs Apply again, so items placed by an earlier call are skipped.
        if (item.applied)
            continue;
        if (!PutInPlace(item))
            return -1;
        item.applied = true;
        // /etc/a.conf gives "/etc/.", which SyncFolderOf cuts back to /etc; the std::set keeps one
        // entry for a folder with several targets.
        folders.insert(item.target.substr(0, item.target.rfind('/') + 1) + ".");
    }
    for (const std::string &folder : folders) {
        if (!vlib::SyncFolderOf(folder)) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return -1;
        }
    }
    return 0;
}

}  // namespace

int VLIBCChangeSetApply(VLIB_CHANGE_SET *pSet)
{
    VLIB_CHECK_ARG(nullptr != pSet, -1);
    return vlib::ChangeSetStep(*pSet, [&] { return Apply(*pSet); });
}
