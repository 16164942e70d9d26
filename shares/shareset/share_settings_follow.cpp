// The settings that name a share follow its rename: the SD and USB copy destinations, the
// anonymous FTP root and the default share.
#include <string.h>

#include "share_set_int.hpp"
#include "velm/afp.h"
#include "velm/share_recycle.h"
#include "velm/usbcopy.h"
#include "vlib/log.h"
#include "vlib/unicode.h"
#include "vlib/velminfo.h"

namespace velm::shareset {

namespace {

bool CopyDestFollows(const ShareChange &c, const char *szCap, const char *szKey, int type,
                     const char *szWhat)
{
    if (!VLIBCConfSupportCheck(szCap))
        return true;
    char szDest[492];
    if (InfoKeyGet(szKey, szDest, sizeof(szDest)) < 0 ||
        (strcmp(szDest, c.szOldName) == 0 && USBCopySetDestFolder(type, c.pReq) != 0)) {
        VLOG_ERR("Failed to get %s destination folder", szWhat);
        return false;
    }
    return true;
}

bool FtpRootFollows(const ShareChange &c)
{
    char szRoot[492];
    if (InfoKeyGet("ftpanonymousroot", szRoot, sizeof(szRoot)) < 0 ||
        (VLIBCUnicodeUTF8StrCaseCmp(szRoot, c.szOldName) == 0 &&
         VLIBCINFOSetKeyValue("ftpanonymousroot", c.pReq->szName) != 0)) {
        VLOG_ERR("VLIBCFileGetKeyValue failed!! velmerr=[0x%04X]", VLIBCErrGet());
        return false;
    }
    return true;
}

/* "defshare" names the default share ("public" when absent): it follows the share it
 * names, like its siblings. A setting that cannot be read fails the change, which would
 * otherwise leave it naming a share gone. */
bool DefShareFollows(const ShareChange &c)
{
    /* Room for any share name: a longer one cut short could name another share. */
    char szDef[492];
    int found = InfoKeyGet("defshare", szDef, sizeof(szDef));
    if (found < 0) {
        VLOG_ERR("VLIBCFileGetKeyValue failed!! velmerr=[0x%04X]", VLIBCErrGet());
        return false;
    }
    if (found == 0)
        snprintf(szDef, sizeof(szDef), "public");
    if (VLIBCUnicodeUTF8StrCaseCmp(szDef, c.szOldName) != 0 || strcmp(c.szOldName, c.pReq->szName) == 0)
        return true;
    if (VLIBCINFOSetKeyValue("defshare", c.pReq->szName) != 0)
        VLOG_ERR("Failed to set key value(%s=\"%s\").", "defshare", c.pReq->szName);
    return true;
}

}  // namespace

int ShareSettingsFollow(const ShareChange &c)
{
    if (!CopyDestFollows(c, "sdcopy", "sdcopyfolder", 2, "SDCopy") ||
        !CopyDestFollows(c, "usbcopy", "usbcopyfolder", 1, "USBCopy") || !FtpRootFollows(c) ||
        !DefShareFollows(c))
        return -1;
    return 0;
}

int ShareMapsFollow(const char *szOldName, const VELMSHARE &share)
{
    int rc = 0;
    if (VELMShareMapSet(szOldName ? szOldName : share.szName, &share, nullptr) != 0) {
        if (szOldName)
            VLOG_ERR("Failed to set share right map: old name: %s, new name: %s, errno=0x%04X", szOldName,
                     share.szName, VLIBCErrGet());
        else
            VLOG_ERR("Failed to set share right map: [%s], errno=0x%04X", share.szName, VLIBCErrGet());
        rc = -1;
    }
    ErrKeep keep;
    if (szOldName && VELMAFPUtilTimeMachineSet(szOldName, share.szName) != 0)
        VLOG_ERR("Failed to rename time machine share: old: %s, new name: %s, errno=0x%04X", szOldName,
                 share.szName, VLIBCErrGet());
    return rc;
}

}  // namespace velm::shareset
