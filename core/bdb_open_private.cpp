/*
 * Passes mode 0600 and the private mark to BdbOpenMode, leaving group and others nothing.
 */
#include "bdb_internal.hpp"

VLIB_BDB *VLIBCBdbOpenPrivate(const char *szPath, int flags, int dup)
{
    return vlib::BdbOpenMode(szPath, flags, dup, 0600, true);
}
