/*
 * Turns an exact file-system name into its code; an unknown name is logged and gives a negative
 * value.
 */
#include "fs_int.hpp"
#include "velm/fs.h"
#include "vlib/log.h"

int VELMFSGetFSIdByName(const char *szName)
{
    int code = velm::FSTypeCodeByName(szName);
    if (code < 0)
        VLOG_ERR("%s is not valid file system name.", szName ? szName : "(null)");
    return code;
}
