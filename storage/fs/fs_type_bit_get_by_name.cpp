/*
 * Turns a type name into its mask bit; an unknown or null name gives 0, no bit.
 */
#include "fs_int.hpp"
#include "velm/fs.h"

int VELMFSTypeBitGetByName(const char *szTypeName)
{
    int code = velm::FSTypeCodeByName(szTypeName);
    return code < 0 ? 0 : FS_TYPE_BIT(code);
}
