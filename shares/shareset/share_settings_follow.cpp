// The settings that name a share follow its rename: the SD and USB copy destinations, the
// anonymous FTP root and the default share.
#include <string.h>

#include "share_set_int.hpp"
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
 * names, like its siblings. */
void DefShareFollows(const ShareChange &c)
{
    char szDef[32];
    int found = InfoKeyGet("defshare", szDef, sizeof(szDef));
    if (found == 0)
        snprintf(szDef, sizeof(szDef), "public");
    if (found < 0 || VLIBCUnicodeUTF8StrCaseCmp(szDef, c.szOldName) != 0 ||
        strcmp(c.szOldName, c.pReq->szName) == 0)
        return;
    if (VLIBCINFOSetKeyValue("defshare", c.pReq->szName) != 0)
        VLOG_ERR("Failed to set key value(%s=\"%s\").", "defshare", c.pReq->szName);
}

}  // namespace

int ShareSettingsFollow(const ShareChange &c)
{
    if (!CopyDestFollows(c, "sdcopy", "sdcopyfolder", 2, "SDCopy") ||
        !CopyDestFollows(c, "usbcopy", "usbcopyfolder", 1, "USBCopy") || !FtpRootFollows(c))
        return -1;
    DefShareFollows(c);
    return 0;
}

}  // namespace velm::shareset
