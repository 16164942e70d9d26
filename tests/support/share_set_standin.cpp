// Stands in for the share writer until it is part of the library: stores the record
// under its old name and regenerates smb.conf, nothing more.
#include "velm/share.h"

int VELMShareSet(const char *szOldName, PVELMSHARE pShare, const struct _tag_VELMCOPYARGS *)
{
    PVELMSHAREDB db = VELMShareDBOpenDefault();
    if (!db)
        return -1;
    int ret = VELMShareDBSet(db, szOldName, pShare) == 0 && VELMShareDBDump(db) == 0 ? 0 : -1;
    VELMShareDBClose(db);
    return ret;
}
