/*
 * Tells whether a given name equals this machine's own host name in any letter case, answering 0
 * when either is missing.
 */
#include <strings.h>

#include "join_int.hpp"
#include "vlib/log.h"

int WINIHostNameIsDCName(const char *szName)
{
    char host[256] = "";
    if (!szName || WINIGetHostName(host, sizeof(host)) != 0 || !host[0])
        return 0;
    if (strcasecmp(host, szName) != 0)
        return 0;
    VLOG_ERR("QB HostName [%s] is the same as DC netbios name [%s]", host, szName);
    return 1;
}
