/*
 * Tells whether "runftpd" is set to "yes", in any letter case, reading it under a shared lock. A
 * lock that cannot be had counts as not enabled, so 0 does not prove the setting is off.
 */
#include <strings.h>

#include "control_int.hpp"
#include "services_int.hpp"
#include "velm/servicectl.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

int VELMServiceFTPIsEnabled(void)
{
    return velm::Guarded(0, [] {
        velm::VelminfoLock lock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_SH | VLIB_FILE_LOCK_NB, 10);
        if (!lock.Held())
            return 0;
        char szValue[20] = "";
        int got = VLIBCFileGetKeyValue(vlib::rooted(VLIB_VELMINFO_CONF).c_str(), "runftpd",
                                       szValue, sizeof(szValue), 0);
        lock.Release();
        return got > 0 && strcasecmp(szValue, "yes") == 0 ? 1 : 0;
    });
}
