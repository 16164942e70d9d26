#include <new>
#include <string>

#include "velm/ftputil.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

/* The model's number of services, 128 when it is not given as a decimal number. */
static int MaxServices()
{
    char szValue[16] = "";
    if (VLIBCFileGetKeyValue(vlib::rooted(VLIB_VELMINFO_DEFAULTS).c_str(), "maxservices", szValue,
                             sizeof(szValue), 0) <= 0)
        return 128;
    int n = 0;
    for (const char *p = szValue; *p; p++) {
        if (*p < '0' || *p > '9' || n > 100000)
            return 128;
        n = n * 10 + (*p - '0');
    }
    return szValue[0] ? n : 128;
}

int VELMFTPUtilDefaultPasvPortGet(int range[2])
{
    if (!range) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int maxServices;
    try {
        maxServices = MaxServices();
    } catch (const std::bad_alloc &) {
        maxServices = 128;
    }
    /* Two ports for every 32 services, but always a range in order within the ports:
     * fewer than 32 services still get the two of one step, and a range that would run
     * past the last port ends there. */
    int ports = 2 * (maxServices / 32);
    if (ports < 2)
        ports = 2;
    range[0] = VELM_FTP_PASV_FIRST_PORT;
    range[1] = ports > 65535 - VELM_FTP_PASV_FIRST_PORT + 1 ? 65535
                                                            : VELM_FTP_PASV_FIRST_PORT - 1 + ports;
    return 0;
}
