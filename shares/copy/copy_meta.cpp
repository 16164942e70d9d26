// Metadata given to a copied file or directory.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "copy_int.hpp"
#include "ea/ea_int.hpp"
#include "platform/fattr.h"
#include "velm/ea.h"
#include "vlib/log.h"
#include "vlib/proc_run.hpp"

namespace velm::copy {

// Settles which owner the copy gets. The caller passes the source's ids in uid and gid; they stay
// as they are under blKeepOwner and are overwritten with the defaults when root copies without it.
// On false they are untouched and no chown must follow.
bool OwnerFor(const VELMCOPYARGS &a, int dstType, uint32_t &uid, uint32_t &gid)
{
    if (dstType == kFsFat)
        return false;
    if (a.blKeepOwner == 1)
        return true;
    if (geteuid() != 0)
        return false;
    // A default of 0 counts as not given, so uidDefault 0 yields 1024 and never hands the copy to
    // root.
    uid = a.uidDefault ? a.uidDefault : 1024;
    gid = a.gidDefault ? a.gidDefault : 100;
    return true;
}

// The owner is given before the mode because a chown may clear the set-ID bits that fchmod then
// puts back. Failures are only logged, so the caller goes on with the copy.
void SetOwnerAndMode(int fd, uint32_t uid, uint32_t gid, mode_t mode, const VELMCOPYARGS &a,
                     int dstType, bool chmod, const std::string &path)
{
    uint32_t u = uid, g = gid;
    bool given = OwnerFor(a, dstType, u, g);
    bool chowned = given && fchown(fd, (uid_t)u, (gid_t)g) == 0;
    if (given && !chowned)
        VLOG_ERR("failed to fchown destination to uid=%u, gid=%u, errno=%d/%m", u, g, errno);
    if (!chmod)
        return;
    struct stat now;
    // Without a chown the file keeps the ids it has, so those are read back for the comparison
    // with the source's.
    if (!chowned && fstat(fd, &now) == 0) {
        u = now.st_uid;
        g = now.st_gid;
    } else if (!chowned) {
        // Ids that cannot be read are set to a value no real user has, which makes the set-ID bits
        // go.
        u = g = (uint32_t)-1;
    }
    // A set-user-ID program of one user never becomes one of another.
    mode_t bits = mode & 07777;
    // One differing id drops both bits: 06755 from uid 1000 becomes 0755 when the copy belongs to
    // 1024.
    if (u != uid || g != gid)
        bits &= ~(mode_t)(S_ISUID | S_ISGID);
    if (fchmod(fd, bits) != 0 && dstType != kFsFat)
        VLOG_ERR("failed to chmod [%s] (errno:%d %m)", path.c_str(), errno);
}

// Bits are only ever set: one missing from attrWord is not cleared on the destination. A failed
// bit is logged and the next still tried.
void SetAttributes(int fd, const char *szPath, uint32_t attrWord, int logPriority)
{
    static const struct {
        uint32_t bit;
        int request;
        const char *name;
    } kBits[] = {{VELM_FATTR_ARCHIVE, F_SETSMB_ARCHIVE, "F_SETSMB_ARCHIVE"},
                 {VELM_FATTR_HIDDEN, F_SETSMB_HIDDEN, "F_SETSMB_HIDDEN"},
                 {VELM_FATTR_SYSTEM, F_SETSMB_SYSTEM, "F_SETSMB_SYSTEM"}};
    for (const auto &b : kBits)
        if ((attrWord & b.bit) && PLATFileAttrCtl(fd, b.request) != 0)
            VLOG(logPriority, "%s(%s): (errno:%d %m)", b.name, szPath, errno);
}

void SetTimes(int fd, const std::string &shown, const VELMSTAT &src)
{
    // futimens reads just the first two entries; the third serves the creation time call below.
    struct timespec t[3] = {{src.st_atim.tv_sec, src.st_atim.tv_nsec},
                            {src.st_mtim.tv_sec, src.st_mtim.tv_nsec},
                            {src.st_crtim.tv_sec, src.st_crtim.tv_nsec}};
    if (futimens(fd, t) != 0)
        VLOG_ERR("VLIBCFileUTime(%s) (errno:%d %m)", shown.c_str(), errno);
    // A source without a creation time of its own gives none.
    if (src.st_crtim.tv_sec > 0 && VLIBCFileUTime(velm::ea::SelfFdPath(fd).c_str(), VELM_UTIME_CREATE, t) != 0)
        VLOG_ERR("VLIBCFileUTime(%s) (errno:%d %m)", shown.c_str(), errno);
}

// Both files are handed to the tool as descriptor paths; the names serve the log alone.
void CopyAcl(const VELMCOPYARGS &a, int srcFd, int dstFd, const std::string &src, const std::string &dst)
{
    if (a.blCopyAcl &&
        vlib::RunRooted(VELM_EA_ACLTOOL, "-copy", vlib::FdPath(srcFd).c_str(), vlib::FdPath(dstFd).c_str()) != 0)
        VLOG_ERR("Failed to copy ACL from [%s] to [%s]", src.c_str(), dst.c_str());
}

int RunEACopy(const VELMCOPYARGS &a, const char *szSrc, const char *szDst, int srcType,
              int dstType, int belowShare, const velm::ea::CopyKnown &known)
{
    // noMediaIndex is passed on inverted, and only the value 1 turns indexing off.
    return velm::ea::CopyWithKnown(szSrc, szDst, a.blMove != 0, a.eaFlag, srcType, dstType, belowShare,
                                   a.noMediaIndex != 1, known);
}

}  // namespace velm::copy
