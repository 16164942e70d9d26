#include "snap_origin_int.hpp"

/* The layer keeps no configuration. */
int SnapshotOrg_ConfSearch(VSPACE_CONF_QUERY *, void **)
{
    return 0;
}
