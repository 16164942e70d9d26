// The sources' modification times, kept by the files built from them.
#include <errno.h>
#include <sys/stat.h>

#include "user_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"

// Needs all six files open. It does not change the effective uid itself; during a build the
// caller's EuidRoot is still in force.
int UserDbConfSyncTimeSet(PVELMUSERDB pDb)
{
    VLIB_CHECK_ARG(nullptr != pDb, -1);
    VLIB_CHECK_ARG(pDb->pName && pDb->pUid && pDb->pSmb && pDb->pMisc && pDb->pShadow &&
                       pDb->pAppPriv,
                   -1);
    return velm::NoThrow([&] {
        // /etc/passwd appears twice because each cache file keeps its own copy of its source's
        // time.
        const struct {
            VLIB_BDB *pDb;
            const char *szSource;
        } pairs[] = {
            {pDb->pName, "/etc/passwd"},
            {pDb->pUid, "/etc/passwd"},
            {pDb->pShadow, "/etc/shadow"},
            {pDb->pMisc, "/etc/velmuser.conf"},
            {pDb->pSmb, "/usr/velm/etc/private/smbpasswd"},
            {pDb->pAppPriv, "/etc/velmappprivilege.conf"},
        };
        for (const auto &p : pairs) {
            const std::string source = vlib::rooted(p.szSource);
            struct stat st;
            // A source that cannot be examined, a missing one included, ends the call with -1;
            // times already stored for earlier pairs stay.
            if (stat(source.c_str(), &st) != 0) {
                VLOG_ERR("stat [%s] failed!! errno=%d/%m", source.c_str(), errno);
                VLIB_ERR(VLIB_ERR_STAT);
                return -1;
            }
            // The time is stored as whole seconds, narrowed to 32 bits.
            if (VLIBCBdbConfSyncTimeSet(p.pDb, (int32_t)st.st_mtime) != 0) {
                VLOG_ERR("VLIBCBdbConfSyncTimeSet() failed!! velmerr=0x%04X", VLIBCErrGet());
                return -1;
            }
        }
        return 0;
    });
}
