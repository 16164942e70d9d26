#include <sys/vfs.h>
#include <syslog.h>

#include <new>
#include <string>

#include "platform/blockdev.h"
#include "usbcopy_int.hpp"
#include "velm/usbcopy.h"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/proc_run.hpp"
#include "vlib/root.h"
#include "vlib/walk.hpp"
#include "vlib/velminfo.h"

namespace {

/* Asked of the button when no device is being applied and the camera is found: not one
 * of the two signals the daemon knows, so nothing is sent. */
const int kSignalCamera = 40;

int WriteFolder(const char *szKey, const char *szValue)
{
    if (VLIBCFileLock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 5) != 0) {
        VLOG_ERR("Failed to lock velminfo");
        return -1;
    }
    int set = VLIBCFileSetKeyValue(vlib::rooted(VLIB_VELMINFO_CONF).c_str(), szKey, szValue,
                                   "%s=\"%s\"\n");
    int released = VLIBCFileUnlock(VLIB_LOCK_VELMINFO);
    return set == 1 && released == 0 ? 0 : -1;
}

/* The signal for the destination at szSharePath; 0 when none is to be sent. */
int ChooseSignal(const velm::UsbCopyKeys &keys, const char *szSharePath)
{
    const char *applying = "/tmp/usbdiskapplying";
    char szDev[64] = "";
    /* Only a table this system wrote names a device: /tmp is open to everyone. */
    if (vlib::TmpGetKeyValue(applying, keys.dev, szDev, sizeof(szDev)) <= 0 || !szDev[0]) {
        if (vlib::RunRooted("/usr/velm/bin/velmusbcam", "--detect") != 0)
            return 0;
        return kSignalCamera;
    }
    std::string devPath(4096, '\0');
    if (vlib::TmpGetKeyValue(applying, keys.path, devPath.data(), (int)devPath.size()) <= 0 ||
        !devPath[0])
        return 0;
    struct statfs share, dev;
    if (PLATStatfs(vlib::HostPath(szSharePath).c_str(), &share) != 0 ||
        PLATStatfs(vlib::HostPath(devPath.c_str()).c_str(), &dev) != 0)
        return 0;
    unsigned long long room = (unsigned long long)share.f_bavail * share.f_bsize;
    unsigned long long used = (unsigned long long)(dev.f_blocks - dev.f_bavail) * dev.f_bsize;
    return room > used ? USBCOPY_SIGNAL_ROOM : USBCOPY_SIGNAL_NO_ROOM;
}

int SetDest(int type, const VELMSHARE *pShare)
{
    const velm::UsbCopyKeys *keys = velm::UsbCopyKeysOf(type);
    if (!keys) {
        VLOG_ERR("Bad parameter");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *szName = pShare && pShare->szName ? pShare->szName : "";
    if (WriteFolder(keys->folder, szName) != 0)
        return -1;
    // Once the destination is written, a signal that cannot be told fails nothing.
    int sig = szName[0] ? ChooseSignal(*keys, pShare->szPath ? pShare->szPath : "")
                        : USBCOPY_SIGNAL_NO_ROOM;
    if (sig)
        USBCopyButtonSignalSend(sig);
    return 0;
}

}  // namespace

int USBCopySetDestFolder(int type, const VELMSHARE *pShare)
{
    try {
        return SetDest(type, pShare);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
