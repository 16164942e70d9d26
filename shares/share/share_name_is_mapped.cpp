/*
 * External and eSATA names count as mapped at once, others only where VELMEBoxIsSupport says so; a
 * null name leaves pClass unwritten.
 */
#include "share_int.hpp"
#include "velm/ebox.h"

int ShareNameIsMapped(const char *szName, int *pClass)
{
    if (!szName)
        return 0;
    int cls = ShareNameClassGet(szName);
    if (pClass)
        *pClass = cls;
    if (cls & (VELM_SHARE_CLASS_EXTERNAL | VELM_SHARE_CLASS_ESATA))
        return 1;
    return VELMEBoxIsSupport() ? 1 : 0;
}
