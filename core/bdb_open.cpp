/*
 * Passes mode 0644 to BdbOpenMode, so others may read the cache but not write it.
 */
#include "bdb_internal.hpp"

VLIB_BDB *VLIBCBdbOpen(const char *szPath, int flags, int dup)
{
    return vlib::BdbOpenMode(szPath, flags, dup, 0644, false);
}
