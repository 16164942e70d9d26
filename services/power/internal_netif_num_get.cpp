/*
 * Finds the number of network ports: a positive number from the kernel's entry wins, then the
 * maxlanport setting, then 1.
 */
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "power_int.hpp"
#include "services_int.hpp"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

static int NetifNum()
{
    if (FILE *fp = fopen(vlib::rooted("/proc/sys/kernel/velm_internal_netif_num").c_str(), "re")) {
        int n = 0;
        bool read = fscanf(fp, "%d", &n) == 1;
        fclose(fp);
        if (read && n > 0)
            return n;
    }
    char szMax[16];
    // A value without digits gives 0 here, which VELMModifyEuPStatus answers with an error.
    if (VLIBCFileGetKeyValue(vlib::rooted(VLIB_VELMINFO_DEFAULTS).c_str(), "maxlanport", szMax, sizeof(szMax),
                             0) > 0)
        return (int)strtol(szMax, nullptr, 10);
    return 1;
}

int VELMInternalNetifNumGet(void)
{
    return velm::Guarded(1, [] { return NetifNum(); });
}
