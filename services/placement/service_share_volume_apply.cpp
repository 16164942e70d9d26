/*
 * Applies the volume of the service whose table entry has exactly this share name; a null name
 * ends the table, and an unknown share gives -1.
 */
#include <string.h>

#include "velm/serviceplace.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMServiceShareVolumeApply(const char *szShareName)
{
    VLIB_CHECK_ARG(((void *)0) != szShareName, -1);
    for (const VELM_SERVICE_SHARE_ID *p = gServiceShareIdTable; p->szShareName; ++p)
        if (strcmp(p->szShareName, szShareName) == 0)
            return VELMServiceVolumeApply(p->id);
    return -1;
}
