// Action 2: a locked share's key verified and its store mounted at the share's path.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "enc_int.hpp"
#include "velm/fs.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace velm::enc {

namespace {

/* A folder at an appliance path, made (mode 0777) when something else or nothing is
 * there. A share's folder may lie in another share's, which others can write: it is
 * reached through its folder walked with no link at any component, and a link in its
 * place is removed, never followed. */
bool FolderReady(const char *szPath, bool &made)
{
    made = false;
    std::string leaf;
    vlib::UniqueFd parent(vlib::WalkParent(vlib::HostPath(szPath), leaf));
    struct stat st;
    if (parent.Ok() && fstatat(parent.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return true;
    if (!parent.Ok() || (unlinkat(parent.Get(), leaf.c_str(), 0) != 0 && errno != ENOENT) ||
        mkdirat(parent.Get(), leaf.c_str(), 0700) != 0) {
        VLOG_ERR("Failed to mkdir(%s)", szPath);
        VLIB_ERR(VLIB_ERR_WRITE);
        return false;
    }
    made = true;
    vlib::UniqueFd folder(openat(parent.Get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.Ok() || fchmod(folder.Get(), 0777) != 0) {
        VLOG_ERR("Failed to chmod(%s)", szPath);
        VLIB_ERR(VLIB_ERR_WRITE);
        return false;
    }
    return true;
}

bool Mount(const VELMSHAREENC &ctx, const VELMSHARE &share)
{
    /* The mount tool reads "passphrase_passwd=" up to the line end. */
    if (!LineSafe(ctx.szPassword, "passphrase"))
        return false;
    char szOptions[512];
    snprintf(szOptions, sizeof(szOptions),
             "key=passphrase:passphrase_passwd_fd=%d,ecryptfs_cipher=aes,ecryptfs_key_bytes=%d,"
             "ecryptfs_passthrough=n,no_sig_cache,ecryptfs_enable_filename_crypto",
             kPassFd, share.lenEncKey);
    const std::string pass = std::string("passphrase_passwd=") + ctx.szPassword + "\n";
    ToolIo io;
    io.passFd = &pass;
    /* The mount point is handed over through its folder, walked with no link: a folder above
     * it that another user swaps for a link after the check never puts the store elsewhere. */
    if (RunToolOnWalked({kMountTool, vlib::HostPath(ctx.szEncPath)}, vlib::HostPath(share.szPath),
                        {"-o", szOptions}, io) != 0) {
        VLOG_ERR("decrypt(%s) failed.", ctx.szName);
        VLIB_ERR(VLIB_ERR_CHILD);
        return false;
    }
    return true;
}

/* A store still mounted at a locked share's path was left by an unlock cut off before it
 * saved the record: it goes first, or the new mount would hide it and the share's lock would
 * leave it readable. */
bool StaleMountGone(const VELMSHARE &share)
{
    int mounted = VELMFSHasMountPoint(share.szPath);
    if (mounted == 0)
        return true;
    if (mounted == 1 && RunToolOnWalked({kUmount, "-fk"}, vlib::HostPath(share.szPath), {}, ToolIo()) == 0)
        return true;
    VLOG_ERR("umount(%s) of a store left mounted failed. errno=%d/%m", share.szPath, errno);
    VLIB_ERR(VLIB_ERR_CHILD);
    return false;
}

/* The folders an unlock made for a mount that did not stand go again while empty: an empty
 * store folder left at a name would refuse a later rename of a share onto that name. */
struct MadeFolders {
    std::vector<std::string> paths;
    bool kept = false;
    ~MadeFolders()
    {
        if (kept)
            return;
        ErrKeep keep;
        for (auto it = paths.rbegin(); it != paths.rend(); ++it)
            FolderRmdir(vlib::HostPath(*it));
    }
};

bool FoldersReady(const char *szStore, const char *szPath, MadeFolders &made)
{
    for (const char *szFolder : {szStore, szPath}) {
        bool madeNow = false;
        const bool ready = FolderReady(szFolder, madeNow);
        if (madeNow)
            made.paths.push_back(szFolder);
        if (!ready)
            return false;
    }
    return true;
}

}  // namespace

int Unlock(VELMSHAREENC &ctx)
{
    ShareRef ref;
    if (!ShareTake(ctx, ref))
        return -1;
    VELMSHARE &share = *ref.p;
    if (!ref.owned)
        share.lenEncKey = ctx.lenKey;
    if ((share.status & VELM_SHARE_ENC_MASK) != VELM_SHARE_ENC_LOCKED) {
        VLOG(LOG_INFO, "[%s] is not an encrypted share.", ctx.szName);
        return 0;
    }
    if (KeyVerify(ctx, ctx.keyMode) != 0) {
        VLOG(LOG_DEBUG, "KeyVerify failed.");
        return -1;
    }
    if (!ctx.szEncPath[0] &&
        VELMShareEncStorePathGet(share.szPath, ctx.szEncPath, sizeof(ctx.szEncPath)) != 0) {
        VLOG_ERR("get EncPath failed.");
        return -1;
    }
    MadeFolders made;
    if (!FoldersReady(ctx.szEncPath, share.szPath, made) || !StaleMountGone(share))
        return -1;
    share.lenEncKey = share.lenEncKey == 16 ? 16 : 32;
    if (!Mount(ctx, share))
        return -1;
    share.status &= ~VELM_SHARE_STATUS_LOCKED;
    if (!ShareSave(ctx, ref)) {
        /* The stored state says locked: so is the share again. */
        ErrKeep keep;
        RunToolOnWalked({kUmount, "-fk"}, vlib::HostPath(share.szPath), {}, ToolIo());
        share.status |= VELM_SHARE_STATUS_LOCKED;
        return -1;
    }
    made.kept = true;
    return 0;
}

}  // namespace velm::enc
