/*
 * Reads the time zone from the settings file in two stages: it first has a zone change that was
 * cut off recovered from its journal, then reads the key under a shared lock. The caller gets the
 * needed size in any case where the key was read, and the text when a large enough buffer was
 * given.
 */
#include <string.h>
#include <syslog.h>

#include <string>

#include "services_int.hpp"
#include "velm/timezone.h"
#include "vlib/changeset.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

static int ZoneRead(char *szBuf, int cbBuf, int *pcbNeed)
{
    // A null buffer is accepted only together with size 0, which asks for the size alone.
    if (!pcbNeed || (!szBuf && cbBuf != 0)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    char szZone[256];
    int need = VLIBCFileGetKeyValue(vlib::rooted(VLIB_VELMINFO_CONF).c_str(), "timezone", szZone,
                                    sizeof(szZone), 0);
    if (need <= 0)
        return -1;
    *pcbNeed = need;
    if (!szBuf && cbBuf == 0)
        return 0;
    // The size is stored before this check, so a caller refused here can come back with a buffer
    // of *pcbNeed bytes.
    if (cbBuf < need) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    memcpy(szBuf, szZone, (size_t)need);
    return 0;
}

int VELMZoneGet(char *szBuf, int cbBuf, int *pcbNeed)
{
    // A change of the zone cut off is finished first: the zone read is that of its files.
    if (velm::Guarded(-1, [] {
            // The recovery is given the exclusive form of the lock taken shared below, so it has
            // to come before that one. Its failure is only logged, and the read goes on.
            return VLIBCChangeSetRecover(vlib::rooted(velm::kZoneJournal).c_str(),
                                         VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 5);
        }) < 0)
        VLIBCLog(LOG_ERR, "%s (%d) the zone change cut off before is not put back yet (0x%04X)",
                 VLIB_SRC_FILE, __LINE__, VLIBCErrGet());
    if (VLIBCFileLock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_SH | VLIB_FILE_LOCK_NB, 5) != 0) {
        VLIB_ERR(VLIB_ERR_LOCK_BUSY);
        return -1;
    }
    int rc = velm::Guarded(-1, [&] { return ZoneRead(szBuf, cbBuf, pcbNeed); });
    // A failed unlock turns even a good read into -1, with the buffer already filled.
    if (VLIBCFileUnlock(VLIB_LOCK_VELMINFO) != 0) {
        VLIB_ERR(VLIB_ERR_LOCK_RELEASE);
        return -1;
    }
    return rc;
}
