#include <signal.h>

#include <new>
#include <string>

#include "velm/usbcopy.h"
#include "vlib/proc.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

static int SignalSend(int sig)
{
    if (!VLIBCConfSupportCheck("sdcopy") && !VLIBCConfSupportCheck("usbcopy"))
        return -1;
    if (sig != USBCOPY_SIGNAL_ROOM && sig != USBCOPY_SIGNAL_NO_ROOM)
        return -1;
    // As every pid-file reader: 0 and 1 (init) are no daemon's number and are never signalled.
    return VLIBCProcSignalByPidFile(vlib::rooted("/var/run/sysctrld.pid").c_str(), sig) == 0 ? 0 : -1;
}

int USBCopyButtonSignalSend(int sig)
{
    try {
        return SignalSend(sig);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}
