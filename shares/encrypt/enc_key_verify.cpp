// Action 4 and the verification step of the unlock: the passphrase against the key file,
// or read back from it.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "enc_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"

namespace velm::enc {

namespace {

/* A passphrase read from a key file, which may come from anywhere (an import). */
bool PasswordSet(VELMSHAREENC &ctx, const std::string &value)
{
    if (!LineSafe(value, "stored key"))
        return false;
    if (value.size() >= sizeof(ctx.szPassword)) {
        VLOG_ERR("stored key of [%s] too long", ctx.szName);
        VLIB_ERR(0xBF00);
        return false;
    }
    memcpy(ctx.szPassword, value.c_str(), value.size() + 1);
    return true;
}

/* Mode 1: the share's automatic mounting tells whether its key file holds the passphrase
 * or its hash. */
int ModeOfShare(const VELMSHAREENC &ctx)
{
    PVELMSHARE owned = nullptr;
    const VELMSHARE *p = ctx.pShare;
    if (!p) {
        if (VELMShareGet(ctx.szName, &owned) != 0 || !owned) {
            VLOG_ERR("ShareGet(%s) failed, velmerr=0x%04X", ctx.szName, VLIBCErrGet());
            VELMShareFree(owned);
            return -1;
        }
        p = owned;
    }
    int mode = p->status & VELM_SHARE_STATUS_AUTODECRYPT ? VELM_ENC_KEYMODE_PLAIN : VELM_ENC_KEYMODE_HASH;
    VELMShareFree(owned);
    return mode;
}

/* A share's missing key file comes back from its newest backup: 1 restored, 0 the share
 * has no backup, -1 (a backup that could not be restored to this key path). */
int KeyRestore(const VELMSHAREENC &ctx)
{
    std::vector<std::string> backups = BackupsFind(ctx.szName);
    if (backups.empty())
        return 0;
    if (ctx.szKeyPath != DefaultKeyPath(ctx.szName)) {
        VLOG_ERR("%s not found", ctx.szKeyPath);
        VLIB_ERR(VELM_ERR_ENC_KEY_MISSING);
        return -1;
    }
    VLOG(LOG_WARNING, "share[%s] restore key file from [%s]", ctx.szName, backups[0].c_str());
    return CopyFile(backups[0], ctx.szKeyPath) ? 1 : -1;
}

/* The share's store already holds files: they were written under a key that is gone (a
 * key of another name, or lost), and a passphrase typed now can be checked against
 * nothing. 1 holds files, 0 empty or no store (or no such share), -1. */
int StoreHoldsData(const VELMSHAREENC &ctx)
{
    std::string store = ctx.szEncPath;
    if (store.empty()) {
        PVELMSHARE owned = nullptr;
        const VELMSHARE *p = ctx.pShare;
        if (!p && VELMShareGet(ctx.szName, &owned) != 0) {
            VELMShareFree(owned);
            return VLIBCErrGet() == VELM_ERR_SHARE_NOT_FOUND ? 0 : -1;
        }
        char szStore[sizeof(ctx.szEncPath)];
        int rc = VELMShareEncStorePathGet((p ? p : owned)->szPath, szStore, sizeof(szStore));
        VELMShareFree(owned);
        if (rc != 0)
            return -1;
        store = szStore;
    }
    /* A link planted in the store's place is no store. */
    int fd = open(vlib::HostPath(store).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        int err = errno;
        if (fd >= 0)
            close(fd);
        if (err == ENOENT || err == ENOTDIR || err == ELOOP)
            return 0;
        VLOG_ERR("cannot read the store %s [%s]", store.c_str(), strerror(err));
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    int found = 0;
    while (const struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            found = 1;
    closedir(d);
    return found;
}

/* A share without key file or backup gets its first key from the passphrase given, or
 * from an imported key; never over a store that holds data. */
int FirstKey(VELMSHAREENC &ctx, int mode, bool imported)
{
    VLOG_ERR("%s not found!", ctx.szKeyPath);
    int holds = imported ? 0 : StoreHoldsData(ctx);
    if (holds < 0)
        return -1;
    if (holds > 0) {
        VLOG_ERR("the store of [%s] holds data but its key is missing: passphrase refused", ctx.szName);
        VLIB_ERR(VELM_ERR_ENC_KEY_MISMATCH);
        return -1;
    }
    return KeyWrite(ctx, mode);
}

int Verify(VELMSHAREENC &ctx, int mode, bool imported);

}  // namespace

int KeyVerify(VELMSHAREENC &ctx, int mode)
{
    return Verify(ctx, mode, false);
}

namespace {

int Verify(VELMSHAREENC &ctx, int mode, bool imported)
{
    if (!NameUsable(ctx))
        return -1;
    if (mode < VELM_ENC_KEYMODE_SHARE || mode > VELM_ENC_KEYMODE_EXPORT) {
        VLOG_ERR("Invaild Argument (%s)=[%d]", "key mode", mode);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!KeyPathDefault(ctx))
        return -1;
    std::string wrap = WrapPass(ctx.szName);
    if (mode == VELM_ENC_KEYMODE_SHARE && (mode = ModeOfShare(ctx)) < 0)
        return -1;
    if (mode == VELM_ENC_KEYMODE_EXPORT)
        wrap = ExportPass();
    if (wrap.empty()) {
        VLOG_ERR("crypt failed [%s]", ctx.szName);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    const bool needsPassword = mode == VELM_ENC_KEYMODE_PLAIN || mode == VELM_ENC_KEYMODE_HASH;
    if (needsPassword && !PasswordUsable(ctx))
        return -1;

    struct stat st;
    if (lstat(ctx.szKeyPath, &st) != 0) {
        if (errno != ENOENT) {
            VLOG_ERR("stat(%s) failed [%m]", ctx.szKeyPath);
            VLIB_ERR(VLIB_ERR_STAT);
            return -1;
        }
        int restored = mode == VELM_ENC_KEYMODE_EXPORT ? 0 : KeyRestore(ctx);
        if (restored < 0)
            return -1;
        if (restored == 0 && !needsPassword) {
            VLOG_ERR("%s not found", ctx.szKeyPath);
            VLIB_ERR(VELM_ERR_ENC_KEY_MISSING);
            return -1;
        }
        if (restored == 0)
            return FirstKey(ctx, mode, imported);
    }

    std::string value;
    if (!KeyUnwrap(ctx.szKeyPath, wrap, value))
        return -1;
    switch (mode) {
    case VELM_ENC_KEYMODE_PLAIN:
    case VELM_ENC_KEYMODE_HASH: {
        std::string expected =
            mode == VELM_ENC_KEYMODE_PLAIN ? std::string(ctx.szPassword) : Md5Crypt(ctx.szPassword, wrap);
        if (expected.empty() || value != expected) {
            VLIB_ERR(VELM_ERR_ENC_KEY_MISMATCH);
            return -1;
        }
        return 0;
    }
    case VELM_ENC_KEYMODE_READ:
        return PasswordSet(ctx, value) ? 0 : -1;
    default:
        /* An imported key: its passphrase now checks against (or becomes) the share's. */
        if (!PasswordSet(ctx, value))
            return -1;
        unlink(ctx.szKeyPath);
        ctx.szKeyPath[0] = '\0';
        return Verify(ctx, VELM_ENC_KEYMODE_SHARE, true);
    }
}

}  // namespace

}  // namespace velm::enc
