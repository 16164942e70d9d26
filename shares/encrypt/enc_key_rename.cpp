// Action 7: a renamed share's key file rewrapped for its new name and moved to it.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "enc_int.hpp"
#include "vlib/log.h"
#include "vlib/unicode.h"

namespace velm::enc {

namespace {

/* A key file or a backup filed under the new name (in any letters) belongs to the data of
 * an earlier share of that name, kept to be opened again: it is never replaced. */
bool NameHoldsKey(const char *szOld, const char *szNew, const std::string &newKey)
{
    if (VLIBCUnicodeUTF8StrCaseCmp(szOld, szNew) == 0)
        return false;
    struct stat st;
    const bool keyFile = lstat(newKey.c_str(), &st) == 0;
    if (!keyFile && errno != ENOENT) {
        VLOG_ERR("stat(%s) failed [%m]", newKey.c_str());
        VLIB_ERR(VLIB_ERR_STAT);
        return true;
    }
    if (!keyFile && BackupsFind(szNew).empty())
        return false;
    VLOG_ERR("a key of [%s] is kept for its data; [%s] is not renamed to it", szNew, szOld);
    VLIB_ERR(VELM_ERR_SHARE_EXISTS);
    return true;
}

/* A backup is a copy of the key file, wrapped for the name it is filed under: the old
 * name's backups give way to a fresh one of the new key once that is on the disk (they
 * stay when it cannot be made). */
void BackupsFollow(const char *szOld, const char *szNew, const std::string &newKey)
{
    const std::vector<std::string> old = BackupsFind(szOld);
    if (old.empty())
        return;
    if (!BackupWrite(szNew, newKey)) {
        VLOG_ERR("cannot back up the renamed key of [%s]; the backups of [%s] stay", szNew, szOld);
        return;
    }
    /* Names that differ only in letters find the same backups: BackupWrite dropped them. */
    if (VLIBCUnicodeUTF8StrCaseCmp(szOld, szNew) != 0)
        for (const std::string &path : old)
            unlink(path.c_str());
}

}  // namespace

int KeyRename(VELMSHAREENC &ctx)
{
    if (!ctx.pShare || !ctx.pShare->szName || !NameUsable(ctx)) {
        if (!ctx.pShare)
            VLOG_ERR("Invaild Argument (%s)=[%d]", "share record", 0);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *szOld = ctx.pShare->szName;
    if (strcmp(szOld, ctx.szName) == 0)
        return 0;
    if (!*szOld || strchr(szOld, '/') || strcmp(szOld, ".") == 0 || strcmp(szOld, "..") == 0) {
        VLOG_ERR("Invaild Argument (%s)=[%d]", "old share name", 0);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const std::string oldKey = DefaultKeyPath(szOld), newKey = DefaultKeyPath(ctx.szName);
    if (NameHoldsKey(szOld, ctx.szName, newKey))
        return -1;
    const std::string oldWrap = WrapPass(szOld), newWrap = WrapPass(ctx.szName);
    if (oldWrap.empty() || newWrap.empty()) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    /* The copy is rewrapped, so that the old key stays whole until the new one stands. */
    std::string work;
    if (!KeyDirMake() || !WorkDirMake("rename", work))
        return -1;
    const std::string copy = work + "/key";
    int ret = -1;
    if (CopyFile(oldKey, copy)) {
        ToolIo io;
        io.input = oldWrap + "\n" + newWrap + "\n";
        int status = RunTool({kRewrapTool, copy}, io);
        if (status != 0) {
            VLOG_ERR("rewrap key failed.");
            if (status > 0)
                VLIB_ERR(VLIB_ERR_CHILD);
        } else if (rename(copy.c_str(), newKey.c_str()) != 0) {
            VLOG_ERR("Rename [%s] to [%s] failed, errno=%d/%m", oldKey.c_str(), newKey.c_str(), errno);
            VLIB_ERR(VLIB_ERR_RENAME);
        } else if (!FolderSynced(work) || !OnDisk(newKey)) {
            /* The old key stays the share's until the new one would outlast a power cut (a
             * name moved out of a folder is on the disk once both folders are). */
            unlink(newKey.c_str());
        } else {
            unlink(oldKey.c_str());
            BackupsFollow(szOld, ctx.szName, newKey);
            ret = 0;
        }
    }
    unlink(copy.c_str());
    rmdir(work.c_str());
    return ret;
}

}  // namespace velm::enc
