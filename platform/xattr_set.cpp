/*
 * Writes an attribute under the same stored name that the reader derives, so a value set through
 * here is found again.
 */
#include <sys/xattr.h>

#include "platform/xattr.h"
#include "xattr_sim.hpp"

int PLATSetxattr(const char *szPath, const char *szName, const void *pValue, size_t cbValue, int flags)
{
    return setxattr(szPath, velmplat::StoredXattrName(szPath, szName).c_str(), pValue, cbValue, flags);
}
