// Action 3: the key file written in a key mode, and its backup brought up to date.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "enc_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace velm::enc {

namespace {

bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

/* Whether the passphrase opens the share's present key (the key file, else its newest
 * backup); a share with neither has nothing to verify against. */
bool PasswordVerified(const VELMSHAREENC &ctx, const std::vector<std::string> &backups,
                      const std::string &wrap)
{
    std::string against = Exists(ctx.szKeyPath) ? std::string(ctx.szKeyPath)
                          : backups.empty()     ? std::string()
                                                : backups[0];
    if (against.empty())
        return true;
    std::string value;
    ErrKeep keep;
    return KeyUnwrap(against, wrap, value) && KeyMatches(value, ctx.szPassword, wrap);
}

bool BackupHolds(const std::string &backup, const std::string &value, const std::string &wrap)
{
    std::string held;
    ErrKeep keep;
    return KeyUnwrap(backup, wrap, held) && held == value;
}

bool CopyToFd(const std::string &src, int fd)
{
    int in = open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    char buf[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (write(fd, buf, (size_t)n) != n) {
            ok = false;
            break;
        }
    }
    close(in);
    return ok && fsync(fd) == 0;
}

/* Mode 5: the passphrase wrapped with the export text, wrapped first inside the private
 * key folder and then copied into an export file the library makes itself, so that the
 * tool never writes into the shared temporary folder. */
int ExportWrite(const VELMSHAREENC &ctx)
{
    std::string work;
    if (!KeyDirMake() || !WorkDirMake("export", work))
        return -1;
    const std::string wrapped = work + "/key";
    const std::string target = vlib::rooted(VELM_ENC_EXPORT_FILE) + ctx.szName;
    int ret = -1;
    if (KeyWrap(wrapped, ctx.szPassword, ExportPass())) {
        /* A file of this system made afresh: whatever else stands at the name (a link, a
         * FIFO, another user's file or folder) is set aside, never written through. */
        int fd = vlib::TmpOpen(std::string(VELM_ENC_EXPORT_FILE) + ctx.szName,
                               O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) {
            VLOG_ERR("open(%s) failed [%m]", target.c_str());
            VLIB_ERR(VLIB_ERR_OPEN);
        } else {
            bool ok = fchmod(fd, 0600) == 0 && CopyToFd(wrapped, fd);
            close(fd);
            if (ok) {
                ret = 0;
            } else {
                VLOG_ERR("write(%s) failed [%m]", target.c_str());
                VLIB_ERR(VLIB_ERR_WRITE);
                unlink(target.c_str());
            }
        }
    }
    unlink(wrapped.c_str());
    rmdir(work.c_str());
    return ret;
}

}  // namespace

int KeyWrite(VELMSHAREENC &ctx, int mode)
{
    if (!NameUsable(ctx) || !KeyPathDefault(ctx) || !PasswordUsable(ctx))
        return -1;
    const std::string wrap = WrapPass(ctx.szName);
    if (wrap.empty()) {
        VLOG_ERR("crypt failed [%s]", ctx.szName);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    if (mode == VELM_ENC_KEYMODE_READ && KeyVerify(ctx, VELM_ENC_KEYMODE_READ) != 0)
        return -1;
    std::string value;
    switch (mode) {
    case VELM_ENC_KEYMODE_PLAIN:
        value = ctx.szPassword;
        break;
    case VELM_ENC_KEYMODE_HASH:
    case VELM_ENC_KEYMODE_READ:
        value = Md5Crypt(ctx.szPassword, wrap);
        break;
    case VELM_ENC_KEYMODE_EXPORT:
        return ExportWrite(ctx);
    default:
        VLOG_ERR("Invaild Argument (%s)=[%d]", "key mode", mode);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (value.empty() || !KeyDirMake())
        return -1;

    std::vector<std::string> backups = BackupsFind(ctx.szName);
    /* The passphrase read back in mode 4 is the key itself. */
    const bool verified = mode == VELM_ENC_KEYMODE_READ || PasswordVerified(ctx, backups, wrap);
    if (!verified && backups.empty() && Exists(ctx.szKeyPath)) {
        /* The key being replaced is the only one the share has: it becomes the backup. */
        VLOG_ERR("share[%s] passphrase not verified, backup key file[%s]", ctx.szName, ctx.szKeyPath);
        if (!BackupWrite(ctx.szName, ctx.szKeyPath))
            return -1;
    }
    if (!KeyWrap(ctx.szKeyPath, value, wrap))
        return -1;
    if (!verified)
        return 0;
    if (!backups.empty()) {
        if (mode == VELM_ENC_KEYMODE_PLAIN ||
            (mode == VELM_ENC_KEYMODE_READ && !BackupHolds(backups[0], value, wrap))) {
            VLOG_ERR("share[%s] restore key file", ctx.szName);
            return BackupWrite(ctx.szName, ctx.szKeyPath) ? 0 : -1;
        }
    } else if (mode == VELM_ENC_KEYMODE_PLAIN || mode == VELM_ENC_KEYMODE_HASH) {
        VLOG_ERR("first mount enc share[%s], backup key file[%s]", ctx.szName, ctx.szKeyPath);
        return BackupWrite(ctx.szName, ctx.szKeyPath) ? 0 : -1;
    }
    return 0;
}

}  // namespace velm::enc
