/*
 * Reads an attribute under its stored name, which in a declared HFS+ folder may have "user." put
 * in front.
 */
#include <sys/xattr.h>

#include "platform/xattr.h"
#include "xattr_sim.hpp"

ssize_t PLATGetxattr(const char *szPath, const char *szName, void *pValue, size_t cbValue)
{
    return getxattr(szPath, velmplat::StoredXattrName(szPath, szName).c_str(), pValue, cbValue);
}
